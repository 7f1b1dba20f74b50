// The parameter fields: the numeric field's rules, the split and resize arithmetic as the user
// types, and the viewer choices.
#include "GuiTestSupport.h"
#include "GuiTests.h"

#include "engine/OmbrixManager.h"
#include "support/TestSupport.h"
#include "ui/NumberEdit.h"

#include <QRadioButton>
#include <QSignalSpy>

using namespace ombrix;
using namespace ombrix::test;
using ombrix::ui::TNumberEdit;

namespace {

// An input of the given size, as a probe would describe it.
void SetInput(uint32_t width, uint32_t height)
{
    Ombrix.InInfo = TFileInfo{};
    Ombrix.InInfo.Width = width;
    Ombrix.InInfo.Height = height;
    Ombrix.InInfo.ImageIsOk = true;
}

// Focuses the field, selects its text and types over it, key by key.
void TypeInto(TNumberEdit* field, const QString& text)
{
    field->setFocus();
    QVERIFY(field->hasFocus());
    field->selectAll();
    QTest::keyClicks(field, text);
}

} // namespace

class FieldsTest : public QObject {
    Q_OBJECT
  private slots:
    void init() { Ombrix.InInfo = TFileInfo{}; }

    void NumberFieldRules()
    {
        QWidget host;
        auto* f = new TNumberEdit(256, 10'000, 1000, &host);
        auto* other = new TNumberEdit(0, 9, 4, &host);
        host.show();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        QSignalSpy changes(f, &TNumberEdit::Change);

        // Program changes keep the digits and apply the limits; each shown change is one event.
        f->SetText(QStringLiteral("12a3"));
        QCOMPARE(f->text(), QStringLiteral("256"));
        f->SetText(QStringLiteral("2x5x00"));
        QCOMPARE(f->text(), QStringLiteral("2500"));
        f->SetText(QStringLiteral("Error"));
        QCOMPARE(f->text(), QStringLiteral("256"));
        f->SetValue(99'999);
        QCOMPARE(f->Value(), int64_t(10'000));
        QCOMPARE(changes.count(), 4);
        f->SetValue(10'000); // the text it already shows: no event
        QCOMPARE(changes.count(), 4);

        // Typing keeps digits only. A value outside the limits stays as typed when the field is
        // left, shown as invalid with the reason, until the user mends it.
        f->SetCaption(QStringLiteral("Tile width"));
        QVERIFY(f->InRange());
        const QColor validBase = f->palette().color(QPalette::Base);
        TypeInto(f, QStringLiteral("9a9"));
        QCOMPARE(f->text(), QStringLiteral("99"));
        QVERIFY(changes.count() >= 6); // at least "9", then "99"
        other->setFocus();
        QCOMPARE(f->text(), QStringLiteral("99"));
        QVERIFY(!f->InRange());
        QVERIFY(f->palette().color(QPalette::Base) != validBase);
        QCOMPARE(f->RangeError(), std::string("Tile width must be between 256 and 10,000"));
        QCOMPARE(f->toolTip(), QStringLiteral("Tile width must be between 256 and 10,000"));
        TypeInto(f, QStringLiteral("123456"));
        other->setFocus();
        QCOMPARE(f->Value(), int64_t(123'456));
        QVERIFY(!f->InRange());
        TypeInto(f, QStringLiteral("4096"));
        QVERIFY(f->InRange());
        QCOMPARE(f->palette().color(QPalette::Base), validBase);
        QVERIFY(f->RangeError().empty());
        QVERIFY(f->toolTip().isEmpty());

        // An emptied field counts as 0.
        f->setFocus();
        f->selectAll();
        QTest::keyClick(f, Qt::Key_Backspace);
        QCOMPARE(f->Value(), int64_t(0));

        // A click selects the whole text.
        other->setFocus();
        QTest::mouseClick(f, Qt::LeftButton, {}, QPoint(3, f->height() / 2));
        QCOMPARE(f->selectedText(), f->text());
        f->SetSelectAllOnClick(false);
        other->setFocus();
        QTest::mouseClick(f, Qt::LeftButton, {}, QPoint(3, f->height() / 2));
        QVERIFY(f->selectedText().isEmpty());

        // Raising the upper limit keeps the value.
        f->SetLimits(256, 10'000'000);
        QCOMPARE(f->Upper(), int64_t(10'000'000));
    }

    void FieldLimitsAndDefaults()
    {
        TTestMain w;
        const struct {
            TNumberEdit* Field;
            int64_t Initial, Lower, Upper;
        } fields[] = {
            {w.EditCropX, 0, 0, 100'000'000},
            {w.EditCropY, 0, 0, 100'000'000},
            {w.EditCropW, 1, 1, 100'000'000},
            {w.EditCropH, 1, 1, 100'000'000},
            {w.jvResizeW, 1000, 512, 100'000'000},
            {w.jvResizeH, 0, 0, 100'000'000},
            {w.jvSplitWidth, 1000, 256, 10'000'000},
            {w.jvSplitHeight, 1000, 256, 10'000'000},
            {w.jvSplitX, 0, 0, 9'999'999},
            {w.jvSplitY, 0, 0, 9'999'999},
            {w.jvMergeX, 0, 0, 999'999},
            {w.jvMergeY, 0, 0, 999'999},
            {w.JvveViewerTileSize, 256, 128, 2048},
            {w.JvveViewerJpgQuality, 100, 10, 100},
            {w.JvveViewerPngCompression, 4, 0, 9},
        };
        for (const auto& f : fields) {
            QCOMPARE(f.Field->Value(), f.Initial);
            QCOMPARE(f.Field->Lower(), f.Lower);
            QCOMPARE(f.Field->Upper(), f.Upper);
        }
        QVERIFY(w.jvResizeH->isReadOnly());
        QVERIFY(w.jvMergeX->isReadOnly());
        QCOMPARE(w.jvSplitX->focusPolicy(), Qt::ClickFocus); // skipped by the tab key
        QVERIFY(w.rbSlowResize->isChecked());
        QVERIFY(w.rbViewerOpenSeaDragon->isChecked());
        QVERIFY(w.rbViewerJpg->isChecked());
        QVERIFY(w.rbViewerSlowResize->isChecked());
    }

    void TypedTileCountsSetTheTileSize()
    {
        TTestMain w;
        w.SelectMode(4);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        SetInput(10'000, 5'000);
        w.jvSplitWidthChange(w.jvSplitWidth);
        QCOMPARE(w.jvSplitX->Value(), int64_t(10));
        QCOMPARE(w.jvSplitY->Value(), int64_t(5));

        TypeInto(w.jvSplitX, QStringLiteral("3"));
        QCOMPARE(w.jvSplitWidth->Value(), int64_t(3334));
        QCOMPARE(w.jvSplitX->Value(), int64_t(3));
        QCOMPARE(w.jvSplitY->Value(), int64_t(5));

        // 50 columns would be 200 wide: the width becomes 256, which gives 40 columns.
        TypeInto(w.jvSplitX, QStringLiteral("50"));
        QCOMPARE(w.jvSplitWidth->Value(), int64_t(256));
        QCOMPARE(w.jvSplitX->Value(), int64_t(40));

        // Rows the same way.
        TypeInto(w.jvSplitY, QStringLiteral("2"));
        QCOMPARE(w.jvSplitHeight->Value(), int64_t(2500));
        QCOMPARE(w.jvSplitY->Value(), int64_t(2));

        // A tile wider than the image is cut to the image while it is typed.
        TypeInto(w.jvSplitWidth, QStringLiteral("20000"));
        QCOMPARE(w.jvSplitWidth->Value(), int64_t(10'000));
        QCOMPARE(w.jvSplitX->Value(), int64_t(1));

        // A size below 256 shows "?" in its count (0), and stays as typed when the field is left.
        TypeInto(w.jvSplitWidth, QStringLiteral("2"));
        QCOMPARE(w.jvSplitX->text(), QStringLiteral("0"));
        w.jvSplitHeight->setFocus();
        QCOMPARE(w.jvSplitWidth->Value(), int64_t(2));
        QVERIFY(!w.jvSplitWidth->InRange());
        QCOMPARE(w.jvSplitX->Value(), int64_t(0));
        TypeInto(w.jvSplitWidth, QStringLiteral("256"));
        QCOMPARE(w.jvSplitX->Value(), int64_t(40));

        // Counts set by the program (no focus) do not feed back into the size.
        w.jvSplitHeight->setFocus();
        w.jvSplitY->SetValue(3);
        QCOMPARE(w.jvSplitHeight->Value(), int64_t(2500));
    }

    void OneColumnOfAVeryWideImage()
    {
        TTestMain w;
        w.SelectMode(4);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        SetInput(20'000'000, 1000);
        TypeInto(w.jvSplitX, QStringLiteral("1"));
        QCOMPARE(w.jvSplitWidth->Value(), int64_t(256));
        QCOMPARE(w.jvSplitX->Value(), int64_t(78'125));
    }

    void NothingFollowsAnInvalidInput()
    {
        TTestMain w;
        Ombrix.InInfo.Width = 10'000;
        Ombrix.InInfo.ImageIsOk = false;
        w.jvSplitWidth->SetValue(3000);
        QCOMPARE(w.jvSplitX->Value(), int64_t(0));
    }

    void ResizeHeightFollowsTheWidth()
    {
        TTestMain w;
        w.SelectMode(3);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        SetInput(1000, 501);
        TypeInto(w.jvResizeW, QStringLiteral("500"));
        QCOMPARE(w.jvResizeH->Value(), int64_t(250));
        TypeInto(w.jvResizeW, QStringLiteral("600"));
        QCOMPARE(w.jvResizeH->Value(), int64_t(301));
        // 300 gives its height and stays 300 when the field is left, shown as invalid.
        TypeInto(w.jvResizeW, QStringLiteral("300"));
        QCOMPARE(w.jvResizeH->Value(), int64_t(150));
        w.rbFastResize->setFocus();
        QCOMPARE(w.jvResizeW->Value(), int64_t(300));
        QVERIFY(!w.jvResizeW->InRange());
        QCOMPARE(w.jvResizeH->Value(), int64_t(150));
        // Below 256 the height is left alone.
        TypeInto(w.jvResizeW, QStringLiteral("255"));
        QCOMPARE(w.jvResizeH->Value(), int64_t(150));
        // The whole range of sides: a width far beyond the old limit of 999,999.
        TypeInto(w.jvResizeW, QStringLiteral("5000000"));
        w.rbFastResize->setFocus();
        QCOMPARE(w.jvResizeW->Value(), int64_t(5'000'000));
        QVERIFY(w.jvResizeW->InRange());
        QCOMPARE(w.jvResizeH->Value(), int64_t(2'505'000));
    }

    void ResizeHeightFollowsANewInput()
    {
        TTempDir dir;
        WriteRaw(dir / "a_1000X501.raw", MakePattern(1000, 501, 3, 8));
        WriteRaw(dir / "b_2000X1000.raw", MakePattern(2000, 1000, 3, 8));
        WriteRaw(dir / "c_700X300.raw", MakePattern(700, 300, 3, 8));
        TTestMain w;
        TModalScript modals;
        w.SelectMode(3);
        // The height follows the width typed before any input.
        w.jvResizeW->SetValue(600);
        QCOMPARE(w.jvResizeH->Value(), int64_t(0));
        const struct {
            const char* Name;
            int64_t Height;
        } inputs[] = {{"a_1000X501.raw", 301}, {"b_2000X1000.raw", 300}, {"c_700X300.raw", 257}};
        for (const auto& in : inputs) {
            w.NextFiles = {QString::fromStdString((dir / in.Name).string())};
            w.sbInputClick();
            QVERIFY(Ombrix.InInfo.ImageIsOk);
            QCOMPARE(w.jvResizeH->Value(), in.Height);
        }
        QVERIFY(modals.Messages.isEmpty());
    }

    void ViewerAndMergeFieldsChangeNothingElse()
    {
        TTestMain w;
        SetInput(10'000, 5'000);
        w.jvSplitWidthChange(w.jvSplitWidth);
        const int64_t before[] = {w.jvSplitWidth->Value(), w.jvSplitX->Value(), w.jvResizeH->Value()};
        w.JvveViewerTileSize->SetValue(1024);
        w.JvveViewerJpgQuality->SetValue(50);
        w.JvveViewerPngCompression->SetValue(9);
        w.jvMergeX->SetValue(4);
        w.jvMergeY->SetValue(4);
        const int64_t after[] = {w.jvSplitWidth->Value(), w.jvSplitX->Value(), w.jvResizeH->Value()};
        QVERIFY(std::equal(std::begin(before), std::end(before), std::begin(after)));
    }

    void PanoJsDisablesTheOpenSeadragonFields()
    {
        TTestMain w;
        w.SelectMode(6);
        w.show();
        w.JvveViewerTileSize->SetValue(512);
        w.rbViewerPng->setChecked(true);
        QTest::mouseClick(w.rbViewerPanoJS, Qt::LeftButton, {}, QPoint(6, 11));
        QVERIFY(!w.JvveViewerTileSize->isEnabled());
        QVERIFY(!w.rbViewerPng->isEnabled());
        QVERIFY(!w.JvveViewerPngCompression->isEnabled());
        QVERIFY(w.JvveViewerJpgQuality->isEnabled());
        QCOMPARE(w.JvveViewerTileSize->Value(), int64_t(256));
        QVERIFY(w.rbViewerPng->isChecked()); // kept, though disabled
        QTest::mouseClick(w.rbViewerOpenSeaDragon, Qt::LeftButton, {}, QPoint(6, 11));
        QVERIFY(w.JvveViewerTileSize->isEnabled());
        QVERIFY(w.rbViewerPng->isEnabled());
        QVERIFY(w.JvveViewerPngCompression->isEnabled());
    }
};

REGISTER_GUI_TEST(FieldsTest);
#include "FieldsTest.moc"
