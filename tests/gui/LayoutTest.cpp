// The window's layout at any font and scale: no text is cut, and the whole window with Start and
// the status bar fits its screen. The suite runs it at the default font, at a 12-point font and
// at 150 % scaling on a 1366 x 768 screen.
#include "GuiTestSupport.h"
#include "GuiTests.h"

#include "ui/Gauge.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>

using namespace ombrix;
using namespace ombrix::test;

namespace {

// A rectangle of `c` in the window's coordinates.
QRect InWindow(const QWidget* c, const QWidget& w)
{
    return QRect(c->mapTo(&w, QPoint(0, 0)), c->size());
}

} // namespace

class LayoutTest : public QObject {
    Q_OBJECT
  private slots:
    void NothingIsClipped()
    {
        TTestMain w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The longest texts the window ever shows in its value labels.
        w.lbFileSize->setText(QStringLiteral("999,999,999,999"));
        w.lbImage->setText(QStringLiteral("999.99 Gigapixels"));
        QStringList clipped;
        for (int mode = 1; mode <= 7; ++mode) {
            w.SelectMode(mode);
            w.PProgress->setVisible(mode == 1);
            w.lbNewVersion->setVisible(mode == 7);
            for (QWidget* c : w.findChildren<QWidget*>()) {
                if (!c->isVisibleTo(&w) || !c->parentWidget() || c->isWindow()) continue;
                const QString name = c->objectName().isEmpty()
                                         ? QString::fromLatin1(c->metaObject()->className())
                                         : c->objectName();
                // Inside its parent; the client panel may be larger than the scroll area's view.
                if (c != w.PClient && !c->parentWidget()->rect().contains(c->geometry()))
                    clipped << name + QStringLiteral(" outside its parent");
                // Its text fits: a word-wrapped label by its height for its width.
                QSize need = c->sizeHint();
                if (auto* l = qobject_cast<QLabel*>(c)) {
                    if (l->text().isEmpty()) continue;
                    if (l->wordWrap()) need = QSize(0, l->heightForWidth(l->width()));
                } else if (!qobject_cast<QAbstractButton*>(c)) {
                    continue;
                }
                if (need.width() > c->width() || need.height() > c->height() + 4)
                    clipped << QStringLiteral("%1 \"%2\" needs %3x%4, has %5x%6")
                                   .arg(name, c->property("text").toString())
                                   .arg(need.width())
                                   .arg(need.height())
                                   .arg(c->width())
                                   .arg(c->height());
            }
        }
        clipped.removeDuplicates();
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
    }

    void TheWholeWindowFitsItsScreen()
    {
        TTestMain w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QRect room = w.screen()->availableGeometry();
        QVERIFY2(room.contains(w.frameGeometry()),
                 qPrintable(QStringLiteral("window %1,%2 %3x%4 on a screen of %5x%6")
                                .arg(w.frameGeometry().x())
                                .arg(w.frameGeometry().y())
                                .arg(w.frameGeometry().width())
                                .arg(w.frameGeometry().height())
                                .arg(room.width())
                                .arg(room.height())));
        QVERIFY(w.rect().contains(InWindow(w.StatusBar, w)));
        for (int mode = 1; mode <= 6; ++mode) {
            w.SelectMode(mode);
            QVERIFY(w.btStart->isVisible());
            const QRect start = InWindow(w.btStart, w);
            QVERIFY(w.rect().contains(start));
            // Not scrolled out of sight.
            if (w.ScrollClient->isAncestorOf(w.btStart))
                QVERIFY(InWindow(w.ScrollClient->viewport(), w).contains(start));
            QVERIFY(!start.intersects(InWindow(w.StatusBar, w)));
        }
    }

    void TheProgressBoxComesIntoSight()
    {
        TTestMain w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.SelectMode(1);
        w.ScrollClient->ensureVisible(0, 0);
        w.ShowProgress(10, "Step");
        QVERIFY(InWindow(w.ScrollClient->viewport(), w).intersects(InWindow(w.PProgress, w)));
        QVERIFY(InWindow(w.ScrollClient->viewport(), w).contains(InWindow(w.btAbort, w)));
        w.HideProgress();
    }
};

REGISTER_GUI_TEST(LayoutTest);
#include "LayoutTest.moc"
