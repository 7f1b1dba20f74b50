// The RAW parameters dialog, typed into as a person would, and opened by the RAW probe.
#include "GuiTestSupport.h"
#include "GuiTests.h"

#include "engine/OmbrixManager.h"
#include "support/TestSupport.h"
#include "ui/RawInfo.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>

using namespace ombrix;
using namespace ombrix::test;
using ombrix::ui::TFrmRawInfo;

namespace {

QString Q(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

// Selects all first, so the typed text replaces the contents, and each key goes through the edit's
// own key handling, as a person's would.
void TypeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

} // namespace

class RawInfoTest : public QObject {
    Q_OBJECT
  private slots:
    void init() { Ombrix.InInfo = TFileInfo{}; }

    void TypingAWidthFillsInTheHeight()
    {
        TFrmRawInfo d;
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QCOMPARE(d.windowTitle(), QStringLiteral("Open file"));
        QCOMPARE(d.size(), QSize(185, 168));
        // With the other arguments 0, the pixel count comes out as 1,500,000 / 3 = 500,000.
        d.Prepare(1'500'000, 0, 0, 0);
        QCOMPARE(d.lblSize->text(), QStringLiteral("1,500,000"));
        QCOMPARE(d.NumPixel, int64_t(500'000));
        QCOMPARE(d.EdHeight->text(), QStringLiteral("0"));

        // 500,000 is not a multiple of 99, so no height is filled in.
        TypeInto(d.edWidth, QStringLiteral("99"));
        QCOMPARE(d.EdHeight->text(), QStringLiteral("0"));
        TypeInto(d.edWidth, QStringLiteral("300")); // does not divide 500,000
        QCOMPARE(d.EdHeight->text(), QStringLiteral("0"));
        // With the height still 0, OK neither accepts nor closes the dialog.
        d.SpeedButton1Click();
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QVERIFY(d.isVisible());

        TypeInto(d.edWidth, QStringLiteral("1000"));
        // 500,000 / 1000 = 500.
        QCOMPARE(d.EdHeight->text(), QStringLiteral("500"));
        // 16 bits halves the pixel count and derives the height again.
        QTest::mouseClick(d.RB16bit, Qt::LeftButton, {}, QPoint(6, 11));
        QVERIFY(d.RB16bit->isChecked());
        // At 16 bits the pixel count is halved: 250,000, and the height becomes 250,000 / 1000 =
        // 250.
        QCOMPARE(d.NumPixel, int64_t(250'000));
        QCOMPARE(d.EdHeight->text(), QStringLiteral("250"));
        // A mismatching height is not accepted, silently.
        TypeInto(d.EdHeight, QStringLiteral("251"));
        d.SpeedButton1Click();
        QVERIFY(d.isVisible());
        TypeInto(d.EdHeight, QStringLiteral("250"));
        QTest::mouseClick(d.SpeedButton1, Qt::LeftButton);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(d.ImgWidth, 1000u);
        QCOMPARE(d.ImgHeight, 250u);
    }

    void KeyFilterAndTheLargestSide()
    {
        TFrmRawInfo d;
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        // 300,000,000 / 3 = 100,000,000 pixels.
        d.Prepare(300'000'000, 0, 0, 0); // 100,000,000 pixels at 8 bits
        TypeInto(d.edWidth, QStringLiteral("12ab"));
        // The letters are dropped and the digits kept.
        QCOMPARE(d.edWidth->text(), QStringLiteral("12"));
        QTest::keyClick(d.edWidth, Qt::Key_Up);
        QTest::keyClick(d.edWidth, Qt::Key_Down);
        QTest::keyClick(d.edWidth, Qt::Key_Minus);
        QCOMPARE(d.edWidth->text(), QStringLiteral("12"));
        QTest::keyClick(d.edWidth, Qt::Key_5, Qt::KeypadModifier);
        // A keypad digit is accepted, and 100,000,000 / 125 = 800,000 fills in the height.
        QCOMPARE(d.edWidth->text(), QStringLiteral("125"));
        QCOMPARE(d.EdHeight->text(), QStringLiteral("800000"));
        QTest::keyClick(d.edWidth, Qt::Key_Backspace);
        QCOMPARE(d.edWidth->text(), QStringLiteral("12"));

        // The ninth digit passes 100,000,000: the text becomes 100000000, and the height, 1, is
        // filled in because it divides the pixel count.
        TypeInto(d.edWidth, QStringLiteral("123456789"));
        QCOMPARE(d.edWidth->text(), QStringLiteral("100000000"));
        // 100,000,000 / 100,000,000 = 1.
        QCOMPARE(d.EdHeight->text(), QStringLiteral("1"));
        // No tenth digit without a selection.
        d.edWidth->end(false);
        QTest::keyClick(d.edWidth, Qt::Key_7);
        QCOMPARE(d.edWidth->text(), QStringLiteral("100000000"));
    }

    void TheProbeAsksAndTakesTheAnswer()
    {
        TTempDir dir;
        // 1,500,002 bytes of the value 7, probed as RAW through the dialog.
        WriteBytes(dir / "scan.raw", std::vector<uint8_t>(1'500'002, 7));
        TTestMain w;
        TModalScript modals;
        // The scripted answer types into the dialog the window opens: 8 bits, a width of 1000,
        // then OK.
        modals.Answers.push_back([](QDialog& dialog) {
            auto& d = dynamic_cast<TFrmRawInfo&>(dialog);
            d.RB8bit->setChecked(true);
            TypeInto(d.edWidth, QStringLiteral("1000"));
            d.SpeedButton1->click();
            return d.result();
        });
        w.SelectMode(1);
        w.NextFiles = {Q(dir / "scan.raw")};
        w.sbInputClick();
        QVERIFY(modals.Messages.isEmpty());
        QVERIFY(Ombrix.InInfo.ImageIsOk);
        // The main window's label shows the width with a thousands separator; the dialog's field
        // keeps plain digits.
        QCOMPARE(w.lbWidth->text(), QStringLiteral("1,000"));
        QCOMPARE(w.lbHeight->text(), QStringLiteral("500"));
        QCOMPARE(w.lbBits->text(), QStringLiteral("8"));
        // Placed beside the main window's corner.
        QCOMPARE(w.FrmRawInfo->pos(), w.pos() + QPoint(20, 20));
        // The dialog keeps its edits for the next use; the height is derived again.
        QCOMPARE(w.FrmRawInfo->edWidth->text(), QStringLiteral("1000"));

        // Cancel, or closing the window, ends the probe without a message.
        w.NextFiles = {Q(dir / "scan.raw")};
        modals.Answers.push_back([](QDialog& dialog) {
            auto& d = dynamic_cast<TFrmRawInfo&>(dialog);
            QTest::keyClick(&d, Qt::Key_Escape);
            return d.result();
        });
        w.sbInputClick();
        QVERIFY(modals.Messages.isEmpty());
        // After Escape the probe ends with no image and no message, the dialog's width is reset to
        // 0, and the width label is emptied.
        QVERIFY(!Ombrix.InInfo.ImageIsOk);
        QCOMPARE(w.FrmRawInfo->ImgWidth, 0u);
        QVERIFY(w.lbWidth->text().isEmpty());
    }
};

REGISTER_GUI_TEST(RawInfoTest);
#include "RawInfoTest.moc"
