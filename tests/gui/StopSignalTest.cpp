// The stop signals in the window: real signals, raised in this process while the window watches
// them, abort a running job without the question (its clean-up runs) and then close the window;
// an idle window closes.
#include "GuiTestSupport.h"
#include "GuiTests.h"

#include "app/StopSignals.h"
#include "engine/OmbrixManager.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <csignal>

using namespace ombrix;
using namespace ombrix::test;

namespace {

// A window in Convert mode with a probed input of `lines` lines; KRO output into dir/out.
void Prepare(TTestMain& w, const TTempDir& dir, uint32_t lines)
{
    WriteTiff(dir / "in.tif", MakePattern(16, lines, 3, 8));
    fs::create_directories(dir / "out");
    w.SelectMode(1);
    w.NextFiles = {QString::fromStdString((dir / "in.tif").string())};
    w.sbInputClick();
    w.EditOutputFolder->setText(QString::fromStdString((dir / "out").string()));
    w.rbKro->setChecked(true);
}

} // namespace

class StopSignalTest : public QObject {
    Q_OBJECT
  private slots:
    void init() { Ombrix.InInfo = TFileInfo{}; }

    void ASignalDuringAJobAbortsItWithoutAskingThenCloses()
    {
        for (const int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
            TStopSignals stops;
            TTempDir dir;
            TTestMain w;
            w.WatchStopSignals(stops);
            TModalScript modals;
            Prepare(w, dir, 200);
            w.show();
            auto update = Ombrix.OnUpdateProgress;
            int calls = 0;
            Ombrix.OnUpdateProgress = [&](int32_t current) {
                if (++calls == 2)
                    ::raise(sig);
                update(current);
            };
            QTest::mouseClick(w.btStart, Qt::LeftButton);
            Ombrix.OnUpdateProgress = update;
            QCOMPARE(modals.Confirmations, 0);
            QVERIFY2(calls < 10, qPrintable(QString::number(calls)));
            QVERIFY(Ombrix.Aborted);
            QCOMPARE(w.StatusText->text(), QStringLiteral("Operation aborted"));
            QVERIFY(modals.Messages.isEmpty());
            QVERIFY(!fs::exists(dir / "out" / "in.kro"));
            QTRY_VERIFY(!w.isVisible());
        }
    }

    // The user asked to abort, and the question is still open when the signal comes: the box
    // goes, and closing it does not take back the stop.
    void ASignalWhileTheAbortQuestionIsOpenStillStops()
    {
        TStopSignals stops;
        TTempDir dir;
        TTestMain w;
        w.WatchStopSignals(stops);
        TModalScript modals;
        Prepare(w, dir, 200);
        w.show();
        auto update = Ombrix.OnUpdateProgress;
        int calls = 0;
        Ombrix.OnUpdateProgress = [&](int32_t current) {
            if (++calls == 2) {
                modals.Answers.push_back([](QDialog&) {
                    ::raise(SIGTERM);
                    QCoreApplication::processEvents();
                    return int(QDialog::Rejected);
                });
                QTest::mouseClick(w.btAbort, Qt::LeftButton);
            }
            update(current);
        };
        QTest::mouseClick(w.btStart, Qt::LeftButton);
        Ombrix.OnUpdateProgress = update;
        QCOMPARE(modals.Confirmations, 1);
        QVERIFY(calls < 10);
        QCOMPARE(w.StatusText->text(), QStringLiteral("Operation aborted"));
        QVERIFY(!fs::exists(dir / "out" / "in.kro"));
        QTRY_VERIFY(!w.isVisible());
    }

    void ASignalToAnIdleWindowClosesIt()
    {
        TStopSignals stops;
        TTestMain w;
        w.WatchStopSignals(stops);
        w.show();
        QVERIFY(w.isVisible());
        ::raise(SIGHUP);
        QTRY_VERIFY(!w.isVisible());
    }
};

REGISTER_GUI_TEST(StopSignalTest);
#include "StopSignalTest.moc"
