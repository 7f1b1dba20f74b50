// The main window: start-up, modes, the Start dispatch with its checks, and a real convert from
// Start to the final status.
#include "GuiTestSupport.h"
#include "GuiTests.h"

#include "engine/OmbrixManager.h"
#include "support/TestSupport.h"
#include "ui/Gauge.h"
#include "ui/NumberEdit.h"
#include "viewer/webViewer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QScreen>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <fstream>

using namespace ombrix;
using namespace ombrix::test;

namespace {

// Drives the main window through `TTestMain`, a window whose file chooser, folder browser, URL
// opener and settings are set by each case, and checks what each mode shows, how Start validates
// its inputs and what real jobs write to disk. Each case builds its own window and, where a dialog
// may open, a `TModalScript` that records message texts and confirmations and plays queued
// answers. Jobs run inside the Start click, so results are checked as soon as the click returns.
// The engine object `Ombrix` is global and outlives every window, so `init` resets its probed
// input, and cases that wrap an engine callback restore the original afterwards. Files are written
// to temporary directories and read back to compare with generated patterns.
QString Q(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

// A RAW image of width x 1 pixels, 8-bit, all black but for `marks` at column `at`: a sparse
// file, so that a side of many millions costs no disk.
fs::path WriteLongLine(const TTempDir& dir, uint32_t width, uint64_t at, const std::vector<uint8_t>& marks)
{
    // The name carries the size as width X height, like the other RAW inputs here
    // (wide_10000X4.raw), so a width of 30,000,000 gives line_30000000X1.raw.
    const fs::path p = dir / ("line_" + std::to_string(width) + "X1.raw");
    // `resize_file` needs an existing file, so an empty one is created and closed first.
    std::ofstream(p, std::ios::binary).close();
    // Three bytes per pixel: 30,000,000 pixels make a 90,000,000-byte file, and the extended range
    // is left as a hole on file systems with sparse files.
    fs::resize_file(p, uint64_t(width) * 3);
    // Opened for both reading and writing, because an output-only stream would truncate the file
    // back to zero bytes.
    std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
    // The offset is in bytes, so pixel 20,000,000 starts at byte 60,000,000; `marks` are raw
    // bytes, and nine of them cover three pixels.
    f.seekp(std::streamoff(at * 3));
    f.write(reinterpret_cast<const char*>(marks.data()), std::streamsize(marks.size()));
    return p;
}

// Focuses the field, selects its text and types over it, key by key.
void TypeInto(ombrix::ui::TNumberEdit* field, const QString& text)
{
    // The field needs focus so that the keys reach it and so that moving focus away afterwards
    // ends the edit.
    field->setFocus();
    // Selecting everything first makes the typed keys replace the old value instead of being added
    // to it.
    field->selectAll();
    QTest::keyClicks(field, text);
}

// A window with a valid single input chosen through the input chooser.
void ChooseInput(TTestMain& w, const fs::path& path)
{
    // `NextFiles` is what the window's input chooser returns on its next run; `sbInputClick` runs
    // that chooser, which probes the file just as a user's choice would.
    w.NextFiles = {Q(path)};
    w.sbInputClick();
}

} // namespace

class WindowTest : public QObject {
    Q_OBJECT
  private slots:
    // `Ombrix` is shared by every case, so the input probed by an earlier case is cleared before
    // each one runs.
    void init() { Ombrix.InInfo = TFileInfo{}; }

    void StartsOnTheAboutPanelOnly()
    {
        TTestMain w;
        w.show();
        QCOMPARE(w.windowTitle(), QStringLiteral("Ombrix Tools 2.6.1"));
        QCOMPARE(w.lbAboutInfo->text(), QStringLiteral("Ombrix Tools 2.6.1"));
        // Panel 7 is About, the mode a fresh window opens in.
        QCOMPARE(w.CurrentPanel, 7);
        QVERIFY(w.PAbout->isVisible());
        QVERIFY(w.PButtons->isVisible());
        QVERIFY(w.StatusBar->isVisible());
        QVERIFY(!w.PInput->isVisible());
        QVERIFY(!w.PMain->isVisible());
        QVERIFY(!w.POutput->isVisible());
        // `isVisibleTo` asks about the window's own widget tree: the progress box is hidden there,
        // whatever the screen shows.
        QVERIFY(!w.PProgress->isVisibleTo(&w));
        QVERIFY(!w.lbNewVersion->isVisible());
        // 494 x 608 is the fixed window size; the screen-position case below uses the same 494
        // width.
        QCOMPARE(w.size(), QSize(494, 608));
        QCOMPARE(w.NumOfCores, uint16_t(1));
        QVERIFY(w.rbTif->isChecked());
        QVERIFY(w.EditOutputFolder->text().isEmpty());
        QCOMPARE(w.lbWidth->text(), QStringLiteral("-"));
        // The engine's five slots call the window.
        QVERIFY(Ombrix.OnShowError && Ombrix.OnShowStatus && Ombrix.OnShowProgress &&
                Ombrix.OnUpdateProgress && Ombrix.OnHideProgress);
        // Calling through the engine checks that `OnShowStatus` is wired to the window's status
        // text, not only that it is set.
        Ombrix.DoShowStatus("from the engine");
        QCOMPARE(w.StatusText->text(), QStringLiteral("from the engine"));

        // The first mode button shows the three panels.
        QTest::mouseClick(w.btCrop, Qt::LeftButton);
        // Crop is mode 2; any mode other than About shows the input, main and output panels
        // together.
        QCOMPARE(w.CurrentPanel, 2);
        QVERIFY(w.PInput->isVisible() && w.PMain->isVisible() && w.POutput->isVisible());
        QVERIFY(w.PCrop->isVisible());
        QVERIFY(!w.PAbout->isVisible());
        // The main panel sits at y 233 below the input panel at y 80; if the panel layout changes,
        // these positions change.
        QCOMPARE(w.PMain->y(), 233);
        QCOMPARE(w.PInput->y(), 80);
        QTest::mouseClick(w.btAbout, Qt::LeftButton);
        QVERIFY(!w.PInput->isVisible() && !w.PMain->isVisible() && !w.POutput->isVisible());
    }

    void PicturesAreDrawn()
    {
        TTestMain w;
        for (QToolButton* b : {w.btConvert, w.btCrop, w.btResize, w.btSplit, w.btMerge, w.btViewer, w.btAbout}) {
            // The icon is asked for at 36 x 36, and the points checked below lie inside that size.
            const QImage picture = b->icon().pixmap(QSize(36, 36)).toImage();
            QVERIFY2(!picture.isNull(), qPrintable(b->text()));
            // Something is drawn: not one colour all over.
            QVERIFY2(picture.pixel(18, 18) != picture.pixel(0, 0) || picture.pixel(10, 25) != picture.pixel(0, 0),
                     qPrintable(b->text()));
            QVERIFY(b->font().bold());
        }
        QVERIFY(!w.lbLogo->pixmap().isNull());
        QCOMPARE(w.lbLogo->size(), QSize(128, 128));
    }

    void EachModeShowsItsPanelAndStartCaption()
    {
        TTestMain w;
        w.show();
        const struct {
            QToolButton* Button;
            QFrame* Panel;
            const char* Start;
        } modes[] = {{w.btConvert, w.PConvert, "Start"}, {w.btCrop, w.PCrop, "Start"},
                     {w.btResize, w.PResize, "Start"},   {w.btSplit, w.PSplit, "Split"},
                     {w.btMerge, w.PMerge, "Merge"},     {w.btViewer, w.PViewer, "Start"}};
        // All six work panels are checked on every click, so a panel left visible from an earlier
        // mode is caught.
        QFrame* panels[] = {w.PConvert, w.PCrop, w.PResize, w.PSplit, w.PMerge, w.PViewer};
        for (const auto& m : modes) {
            // A stale text is set first, to prove that changing mode empties the status.
            w.StatusText->setText(QStringLiteral("old"));
            QTest::mouseClick(m.Button, Qt::LeftButton);
            for (QFrame* p : panels)
                QCOMPARE(p->isVisible(), p == m.Panel);
            QCOMPARE(w.btStart->text(), QString::fromLatin1(m.Start));
            QVERIFY(w.StatusText->text().isEmpty());
            // Viewer mode chooses its own output, so the four format buttons are disabled there
            // and enabled in every other mode.
            const bool viewer = m.Panel == w.PViewer;
            for (QRadioButton* r : {w.rbTif, w.rbTifLzw, w.rbRaw, w.rbKro})
                QCOMPARE(r->isEnabled(), !viewer);
        }
        // Titles and subtitles.
        const auto labels = w.PSplit->findChildren<QLabel*>();
        QStringList texts;
        for (QLabel* l : labels)
            texts << l->text();
        QVERIFY(texts.contains(QStringLiteral("Split image")));
        QVERIFY(texts.contains(QStringLiteral("Slice the image into many smaller tiles")));
        QVERIFY(texts.contains(
            QStringLiteral("Note : Photoshop supports documents up to 300,000 pixels in either dimension")));
    }

    void MergeClearsTheInputAndLeavingItResetsTheSplitCounts()
    {
        TTempDir dir;
        WriteTiff(dir / "pano.tif", MakePattern(600, 300, 3, 8));
        TTestMain w;
        w.SelectMode(1);
        ChooseInput(w, dir / "pano.tif");
        QCOMPARE(w.EditInputFile->text(), QStringLiteral("pano.tif"));
        QCOMPARE(w.EditInputFile->toolTip(), Q(dir / "pano.tif"));
        // After a probe the horizontal split count reads 1, while leaving Merge for Convert
        // further down sets it to 0.
        QCOMPARE(w.jvSplitX->Value(), int64_t(1));

        // Another mode keeps the input.
        w.SelectMode(4);
        QCOMPARE(w.EditInputFile->text(), QStringLiteral("pano.tif"));
        QCOMPARE(int(w.InputFiles.size()), 1);
        QVERIFY(Ombrix.InInfo.ImageIsOk);

        // A non-zero merge count is set so that entering Merge can be seen resetting it to 0.
        w.jvMergeX->SetValue(3);
        w.SelectMode(5);
        QCOMPARE(w.lbInputFile->text(), QStringLiteral("Input files"));
        QVERIFY(w.EditInputFile->text().isEmpty());
        QVERIFY(w.InputFiles.isEmpty());
        QVERIFY(w.MultiSelect);
        QVERIFY(!Ombrix.InInfo.ImageIsOk);
        QVERIFY(w.lbWidth->text().isEmpty());
        QCOMPARE(w.jvMergeX->Value(), int64_t(0));

        // Entering Merge again clears again.
        w.InputFiles = {QStringLiteral("x")};
        w.EditInputFile->setText(QStringLiteral("1 files selected"));
        w.SelectMode(5);
        QVERIFY(w.InputFiles.isEmpty());
        QVERIFY(w.EditInputFile->text().isEmpty());

        w.InputFiles = {QStringLiteral("x")};
        w.EditInputFile->setText(QStringLiteral("1 files selected"));
        // Non-zero split counts show that leaving Merge resets them to 0 along with the input and
        // multi-select.
        w.jvSplitX->SetValue(7);
        w.jvSplitY->SetValue(9);
        w.SelectMode(1);
        QCOMPARE(w.lbInputFile->text(), QStringLiteral("Input file"));
        QVERIFY(!w.MultiSelect);
        QVERIFY(w.InputFiles.isEmpty());
        QVERIFY(w.EditInputFile->text().isEmpty());
        QCOMPARE(w.jvSplitX->Value(), int64_t(0));
        QCOMPARE(w.jvSplitY->Value(), int64_t(0));
    }

    void ConvertRunsFromStartToSuccess()
    {
        TTempDir dir;
        const TPixels pixels = MakePattern(40, 30, 3, 16);
        WriteTiff(dir / "in.tif", pixels);
        fs::create_directory(dir / "out");
        TTestMain w;
        TModalScript modals;
        w.SelectMode(1);
        ChooseInput(w, dir / "in.tif");
        QCOMPARE(w.lbWidth->text(), QStringLiteral("40"));
        QCOMPARE(w.lbHeight->text(), QStringLiteral("30"));
        QCOMPARE(w.lbBits->text(), QStringLiteral("16"));
        QCOMPARE(w.lbChannels->text(), QStringLiteral("3"));
        // 40 x 30 = 1,200 pixels, shown with two decimals as "1.20 Kilopixels".
        QCOMPARE(w.lbImage->text(), QStringLiteral("1.20 Kilopixels"));
        QCOMPARE(w.StatusText->text(), QStringLiteral("Image is valid"));

        w.EditOutputFolder->setText(Q(dir / "out"));
        w.rbKro->setChecked(true);
        int shows = 0;
        auto show = Ombrix.OnShowProgress;
        // The wrapper runs inside the job, at the moment the progress box is asked for, so it can
        // see the controls while they are disabled; it then calls the window's own handler so that
        // the box still opens.
        Ombrix.OnShowProgress = [&](int32_t max, const std::string& desc) {
            ++shows;
            // The twelve controls are disabled while the job runs.
            QVERIFY(!w.btStart->isEnabled() && !w.sbInput->isEnabled() && !w.btAbout->isEnabled());
            show(max, desc);
            QVERIFY(w.PProgress->isVisibleTo(&w));
        };
        // The click returns only after the job has finished, so the show counter and the status
        // can be read straight away.
        QTest::mouseClick(w.btStart, Qt::LeftButton);
        QCOMPARE(shows, 1);
        QVERIFY(modals.Messages.isEmpty());
        QCOMPARE(w.StatusText->text(), QStringLiteral("Operation completed successfully"));
        QVERIFY(!w.PProgress->isVisibleTo(&w));
        QVERIFY(w.btStart->isEnabled());
        // A three-channel input becomes a four-channel KRO, so the file read back is compared with
        // the pattern widened to four channels.
        QCOMPARE(Ombrix.OutInfo.ImageType, KRO4);
        QVERIFY(!Ombrix.Lzw);
        QCOMPARE(ReadKro(dir / "out" / "in.kro"), WithChannels(pixels, 4));

        // TIFF (LZW) sets the LZW flag; TIFF afterwards clears it again.
        w.rbTifLzw->setChecked(true);
        // `ReadOutputFormat` copies the chosen button into the engine's output type and LZW flag,
        // so each choice is checked without running a job.
        w.ReadOutputFormat();
        QCOMPARE(Ombrix.OutInfo.ImageType, TIF);
        QVERIFY(Ombrix.Lzw);
        w.rbTif->setChecked(true);
        w.ReadOutputFormat();
        QCOMPARE(Ombrix.OutInfo.ImageType, TIF);
        QVERIFY(!Ombrix.Lzw);
        w.rbRaw->setChecked(true);
        w.ReadOutputFormat();
        QCOMPARE(Ombrix.OutInfo.ImageType, RAW);
    }

    void OverwriteQuestionOffersYesNoAndYesToAll()
    {
        TTempDir dir;
        WriteTiff(dir / "in.tif", MakePattern(12, 9, 3, 8));
        fs::create_directory(dir / "out");
        TTestMain w;
        TModalScript modals;
        w.SelectMode(1);
        ChooseInput(w, dir / "in.tif");
        w.EditOutputFolder->setText(Q(dir / "out"));
        w.rbRaw->setChecked(true);
        QTest::mouseClick(w.btStart, Qt::LeftButton);
        // RAW output names carry the size, so a 12 x 9 input writes in_12X9.raw.
        const fs::path out = dir / "out" / "in_12X9.raw";
        QVERIFY(fs::exists(out));

        // Escape answers No: nothing is written, and the job says nothing more.
        WriteBytes(out, {1});
        QStringList buttons;
        // The answer records the standard value of every button in the box, then presses Escape,
        // and returns whatever result Escape left.
        modals.Answers.push_back([&buttons](QDialog& d) {
            auto& box = dynamic_cast<QMessageBox&>(d);
            for (QAbstractButton* b : box.buttons())
                buttons << QString::number(box.standardButton(b));
            QTest::keyClick(&box, Qt::Key_Escape);
            return box.result();
        });
        QTest::mouseClick(w.btStart, Qt::LeftButton);
        QCOMPARE(modals.Messages,
                 QStringList{QStringLiteral("Output file exists. Do you want to overwrite it?")});
        // Both lists are sorted, because the order of the buttons in the box is not part of what
        // is checked.
        buttons.sort();
        QStringList expected{QString::number(QMessageBox::Yes), QString::number(QMessageBox::No),
                             QString::number(QMessageBox::YesToAll)};
        expected.sort();
        QCOMPARE(buttons, expected);
        QCOMPARE(fs::file_size(out), uintmax_t(1));
        // Nothing was written: no success.
        QCOMPARE(w.StatusText->text(), QStringLiteral("Operation aborted"));

        // The No button itself, as in a crop too.
        w.SelectMode(2);
        w.EditCropW->SetValue(12);
        w.EditCropH->SetValue(9);
        modals.Messages.clear();
        modals.Answers.push_back(TModalScript::ClickMessageButton(QMessageBox::No));
        QTest::mouseClick(w.btStart, Qt::LeftButton);
        QCOMPARE(modals.Messages,
                 QStringList{QStringLiteral("Output file exists. Do you want to overwrite it?")});
        QCOMPARE(w.StatusText->text(), QStringLiteral("Operation aborted"));
        QCOMPARE(fs::file_size(out), uintmax_t(1));
        w.SelectMode(1);

        // Yes to All replaces it and answers the later questions of the job.
        modals.Answers.push_back(TModalScript::ClickMessageButton(QMessageBox::YesToAll));
        QTest::mouseClick(w.btStart, Qt::LeftButton);
        QVERIFY(w.JobContext().OverwriteAll);
        QCOMPARE(ReadRaw(out, 12, 9, 8), MakePattern(12, 9, 3, 8));
        // Start clears the All answer again.
        modals.Messages.clear();
        // A fresh one-byte file plus exactly one question shows that the next Start asked again
        // instead of reusing the earlier Yes to All.
        WriteBytes(out, {1});
        QTest::mouseClick(w.btStart, Qt::LeftButton);
        QCOMPARE(int(modals.Messages.size()), 1);
    }

    void SplitThenMergeFromStart()
    {
        TTempDir dir;
        const TPixels pixels = MakePattern(600, 300, 3, 8);
        WriteTiff(dir / "pano.tif", pixels);
        fs::create_directory(dir / "tiles");
        fs::create_directory(dir / "joined");
        TTestMain w;
        TModalScript modals;
        w.SelectMode(4);
        ChooseInput(w, dir / "pano.tif");
        w.jvSplitWidth->SetValue(256);
        w.jvSplitHeight->SetValue(256);
        // With 256 x 256 tiles, 600 / 256 rounds up to 3 columns and 300 / 256 rounds up to 2
        // rows, six tiles in all.
        QCOMPARE(w.jvSplitX->Value(), int64_t(3));
        QCOMPARE(w.jvSplitY->Value(), int64_t(2));
        w.EditOutputFolder->setText(Q(dir / "tiles"));
        w.rbRaw->setChecked(true);
        QTest::mouseClick(w.btStart, Qt::LeftButton);
        QVERIFY2(modals.Messages.isEmpty(), qPrintable(modals.Messages.join(QStringLiteral("; "))));
        QCOMPARE(w.StatusText->text(), QStringLiteral("Operation completed successfully"));
        QStringList tiles;
        for (const auto& e : fs::directory_iterator(dir / "tiles"))
            tiles << Q(e.path());
        QCOMPARE(int(tiles.size()), 6);
        // The last tile is 600 - 2 x 256 = 88 wide and 300 - 256 = 44 high, and its name carries
        // that size and its place x3y2.
        QVERIFY(tiles.contains(Q(dir / "tiles" / "pano_88X44_x3y2.raw")));

        w.SelectMode(5);
        w.NextFiles = tiles;
        w.sbInputClick();
        // Merge takes several inputs and shows their count instead of a name.
        QCOMPARE(w.EditInputFile->text(), QStringLiteral("6 files selected"));
        // The merged size, 600 x 300, is worked out from the six tiles and shown before any merge
        // runs.
        QCOMPARE(w.lbWidth->text(), QStringLiteral("600"));
        QCOMPARE(w.lbHeight->text(), QStringLiteral("300"));
        w.EditOutputFolder->setText(Q(dir / "joined"));
        w.rbTifLzw->setChecked(true);
        QTest::mouseClick(w.btStart, Qt::LeftButton);
        QVERIFY2(modals.Messages.isEmpty(), qPrintable(modals.Messages.join(QStringLiteral("; "))));
        QCOMPARE(w.StatusText->text(), QStringLiteral("Operation completed successfully"));
        // Split then merge must give back the original pixels exactly, here through LZW TIFF.
        QCOMPARE(ReadTiff(dir / "joined" / "pano.tif"), pixels);
    }

    void ResizeRunsFromStart()
    {
        TTempDir dir;
        // Wide enough for the resize job, and so flat that it fits one buffer: the result is the
        // width asked for, with the height from the aspect ratio.
        const TPixels pixels = MakePattern(10'000, 4, 3, 8);
        WriteRaw(dir / "wide_10000X4.raw", pixels);
        fs::create_directory(dir / "out");
        TTestMain w;
        TModalScript modals;
        w.SelectMode(3);
        ChooseInput(w, dir / "wide_10000X4.raw");
        w.jvResizeW->SetValue(5000);
        // Setting the width alone derives the height from the aspect ratio: 4 x 5000 / 10000 = 2.
        QCOMPARE(w.jvResizeH->Value(), int64_t(2));
        w.EditOutputFolder->setText(Q(dir / "out"));
        QTest::mouseClick(w.btStart, Qt::LeftButton);
        QVERIFY(w.btStart->isEnabled());
        QVERIFY(!w.PProgress->isVisibleTo(&w));
        QVERIFY2(modals.Messages.isEmpty(), qPrintable(modals.Messages.join(QStringLiteral("; "))));
        QCOMPARE(w.StatusText->text(), QStringLiteral("Operation completed successfully"));
        const TPixels result = ReadTiff(dir / "out" / "wide.tif");
        QCOMPARE(result.Width, 5000u);
        QCOMPARE(result.Height, 2u);
        // The input is read again to show that the resize left its source untouched.
        QCOMPARE(ReadRaw(dir / "wide_10000X4.raw", 10'000, 4, 8), pixels);
    }

    void ViewerStartFillsTheViewerSettings()
    {
        TTempDir dir;
        WriteTiff(dir / "in.tif", MakePattern(300, 200, 3, 8));
        fs::create_directory(dir / "out");
        TTestMain w;
        TModalScript modals;
        w.SelectMode(6);
        ChooseInput(w, dir / "in.tif");
        w.EditOutputFolder->setText(Q(dir / "out"));
        w.rbViewerPanoJS->click();
        w.JvveViewerJpgQuality->SetValue(50);
        w.rbViewerFastResize->setChecked(true);
        QTest::mouseClick(w.btStart, Qt::LeftButton);
        // Whatever the job's outcome (an asset archive it cannot read ends it with an exception
        // whose text is shown), Start leaves the window usable.
        QVERIFY(w.btStart->isEnabled());
        QVERIFY(w.btViewer->isEnabled());
        QVERIFY(!w.PProgress->isVisibleTo(&w));
        // Viewer mode disables the format buttons but leaves the user's choice in place, here the
        // default TIFF.
        QVERIFY(w.rbTif->isChecked());
        QVERIFY(w.ViewerParams.PanoJs);
        QVERIFY(!w.ViewerParams.OpenSeadragon);
        QCOMPARE(w.ViewerParams.TileSize, 256);
        QCOMPARE(int(w.ViewerParams.JpgQuality), 50);
        QCOMPARE(int(w.ViewerParams.PngCompression), 4);
        QVERIFY(w.ViewerParams.Jpg);
        QVERIFY(!w.ViewerParams.Png);
        QVERIFY(w.ViewerParams.ScaleMethodFast);
        // The output directory reaches the viewer settings with a trailing slash.
        QCOMPARE(w.ViewerParams.OutputDir, (dir / "out").string() + "/");
    }

    void StartRefusesAnInputItsProbeRefused()
    {
        TTempDir dir;
        WriteTiff(dir / "good.tif", MakePattern(300, 200, 3, 8));
        fs::create_directory(dir / "bad");
        WriteBytes(dir / "bad" / "pano.kro", {'k', 'r', 'o'});
        TTestMain w;
        TModalScript modals;
        w.SelectMode(6);
        ChooseInput(w, dir / "good.tif");
        // Choosing the bad KRO after a good file shows that a refused probe clears the earlier
        // input rather than keeping it.
        ChooseInput(w, dir / "bad" / "pano.kro");
        QCOMPARE(modals.Messages, QStringList{QStringLiteral("KRO Header error")});
        QVERIFY(w.EditInputFile->text().isEmpty());
        QVERIFY(w.lbWidth->text().isEmpty());
        QVERIFY(w.StatusText->text() != QStringLiteral("Image is valid"));

        // Every mode refuses before any work: nothing appears beside the bad file.
        for (int mode : {6, 1, 2, 3, 4}) {
            modals.Messages.clear();
            w.SelectMode(mode);
            QTest::mouseClick(w.btStart, Qt::LeftButton);
            QCOMPARE(modals.Messages, QStringList{QStringLiteral("File not found or bad file!")});
            QVERIFY(!w.StatusText->text().startsWith(QStringLiteral("Operation completed")));
            // The bad folder must still hold only pano.kro; any output written beside the input
            // would raise the count.
            QCOMPARE(std::distance(fs::directory_iterator(dir / "bad"), fs::directory_iterator()), 1L);
            QVERIFY(w.btStart->isEnabled());
        }
    }

    void StartWithoutInputDoesNothing()
    {
        TTestMain w;
        TModalScript modals;
        w.SelectMode(1);
        w.StatusText->setText(QStringLiteral("old"));
        // With no input, Start only empties the status and shows no message.
        QTest::mouseClick(w.btStart, Qt::LeftButton);
        QVERIFY(modals.Messages.isEmpty());
        QVERIFY(w.StatusText->text().isEmpty());
    }

    void OutputDirectoryRules()
    {
        TTempDir dir;
        WriteTiff(dir / "in.tif", MakePattern(8, 8, 3, 8));
        fs::create_directory(dir / "out");
        TTestMain w;
        TModalScript modals;
        w.SelectMode(1);
        ChooseInput(w, dir / "in.tif");
        const std::string input = (dir / "in.tif").string();

        // A field naming a missing directory is ignored; one naming a directory is used.
        QCOMPARE(w.ResolveOutputDir(input), dir.Prefix());
        w.EditOutputFolder->setText(Q(dir / "gone"));
        QCOMPARE(w.ResolveOutputDir(input), dir.Prefix());
        w.EditOutputFolder->setText(Q(dir / "out"));
        // A field naming an existing directory is used, with a slash added to the end.
        QCOMPARE(w.ResolveOutputDir(input), (dir / "out").string() + "/");

        // A double click empties the field.
        QTest::mouseDClick(w.EditOutputFolder, Qt::LeftButton);
        QVERIFY(w.EditOutputFolder->text().isEmpty());

        // The folder browser: an empty field is preset with the input's directory, which stays
        // when the browser is cancelled.
        w.sbOutputFolderClick();
        QCOMPARE(w.FolderBrowserRuns, 1);
        QCOMPARE(w.EditOutputFolder->text().toStdString(), dir.Prefix());
        // `NextFolder` is what the browser returns on its next run.
        w.NextFolder = Q(dir / "out");
        w.sbOutputFolderClick();
        QCOMPARE(w.EditOutputFolder->text(), Q(dir / "out"));

        // The directory chosen in the browser has gone: Start refuses, even with the field emptied.
        fs::remove(dir / "out");
        // The field is emptied after the browser choice; Start still refuses, so the folder chosen
        // in the browser is still in use even though the field is blank.
        w.EditOutputFolder->clear();
        QTest::mouseClick(w.btStart, Qt::LeftButton);
        QCOMPARE(modals.Messages, QStringList{QStringLiteral("Output directory doesn't exists")});
        // in.tif.tif would be a convert written beside the input; its absence shows nothing was
        // written.
        QVERIFY(!fs::exists(dir / "in.tif.tif"));
    }

    void CropChecksStopAtTheFirstFailure()
    {
        TTempDir dir;
        WriteTiff(dir / "in.tif", MakePattern(100, 80, 3, 8));
        TTestMain w;
        w.SelectMode(2);
        ChooseInput(w, dir / "in.tif");
        const struct {
            int64_t X, Y, W, H;
            const char* Message;
        } cases[] = {
            {100, 0, 1, 1, "X must >= 0 and < 100"},      {0, 80, 1, 1, "Y must >= 0 and < 80"},
            {90, 0, 20, 1, "Width must > 0 and <= 10"},   {0, 70, 1, 11, "Height must > 0 and <= 10"},
            {100, 80, 500, 500, "X must >= 0 and < 100"},
        };
        for (const auto& c : cases) {
            TModalScript modals;
            w.EditCropX->SetValue(c.X);
            w.EditCropY->SetValue(c.Y);
            w.EditCropW->SetValue(c.W);
            w.EditCropH->SetValue(c.H);
            QTest::mouseClick(w.btStart, Qt::LeftButton);
            QCOMPARE(modals.Messages, QStringList{QString::fromLatin1(c.Message)});
            QCOMPARE(w.StatusText->text(), QStringLiteral("Operation aborted"));
            // The folder must still hold only in.tif, so a refused crop wrote nothing.
            QCOMPARE(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1L);
        }
        // The last column and row are accepted: a 1 x 1 crop at 99, 79, as RAW.
        TModalScript modals;
        w.rbRaw->setChecked(true);
        w.EditCropX->SetValue(99);
        w.EditCropY->SetValue(79);
        w.EditCropW->SetValue(1);
        w.EditCropH->SetValue(1);
        QTest::mouseClick(w.btStart, Qt::LeftButton);
        QVERIFY(modals.Messages.isEmpty());
        QCOMPARE(w.StatusText->text(), QStringLiteral("Operation completed successfully"));
        // No output folder is set, so the 1 x 1 RAW is written beside the input and named
        // in_1X1.raw.
        const TPixels out = ReadRaw(dir / "in_1X1.raw", 1, 1, 8);
        QCOMPARE(out, Crop(MakePattern(100, 80, 3, 8), 99, 79, 1, 1));
    }

    void CropFieldsTakeEverySideTheEngineAccepts()
    {
        TTempDir dir;
        const std::vector<uint8_t> marks = {11, 12, 13, 21, 22, 23, 31, 32, 33};
        WriteLongLine(dir, 30'000'000, 20'000'000, marks);
        fs::create_directory(dir / "out");
        TTestMain w;
        TModalScript modals;
        w.show();
        // Typing and leaving a field need keyboard focus, which only an active window gets.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.SelectMode(2);
        ChooseInput(w, dir / "line_30000000X1.raw");
        QCOMPARE(w.lbWidth->text(), QStringLiteral("30,000,000"));
        w.EditOutputFolder->setText(Q(dir / "out"));
        w.rbRaw->setChecked(true);

        // A position beyond ten million stays as typed when the field is left, and the crop
        // takes the pixels from there.
        TypeInto(w.EditCropX, QStringLiteral("20000000"));
        TypeInto(w.EditCropW, QStringLiteral("3"));
        // Moving focus away ends the edit, so the typed values are committed before they are read.
        w.EditCropY->setFocus();
        QCOMPARE(w.EditCropX->Value(), int64_t(20'000'000));
        QCOMPARE(w.EditCropW->Value(), int64_t(3));
        QTest::mouseClick(w.btStart, Qt::LeftButton);
        QVERIFY2(modals.Messages.isEmpty(), qPrintable(modals.Messages.join(QStringLiteral("; "))));
        // Only the first 32 characters are compared, so any text that follows the success message
        // does not matter.
        QCOMPARE(w.StatusText->text().left(32), QStringLiteral("Operation completed successfully"));
        // The three pixels at 20,000,000 come back as the nine bytes written there.
        QCOMPARE(ReadBytes(dir / "out" / "line_3X1.raw"), marks);

        // Out of range: shown as invalid, and Start refuses naming the field and its range.
        const struct {
            ombrix::ui::TNumberEdit* Field;
            const char* Typed;
            const char* Message;
        } cases[] = {{w.EditCropX, "100000001", "Crop X must be between 0 and 100,000,000"},
                     {w.EditCropW, "0", "Crop width must be between 1 and 100,000,000"},
                     {w.EditCropH, "999999999", "Crop height must be between 1 and 100,000,000"}};
        for (const auto& c : cases) {
            modals.Messages.clear();
            const QString before = c.Field->text();
            TypeInto(c.Field, QString::fromLatin1(c.Typed));
            w.EditCropY->setFocus();
            // An out-of-range entry keeps the text as typed instead of being clamped, and the
            // field reports itself out of range.
            QCOMPARE(c.Field->text(), QString::fromLatin1(c.Typed));
            QVERIFY(!c.Field->InRange());
            // The earlier crop's output is removed so that an empty folder shows that this Start
            // wrote nothing.
            fs::remove(dir / "out" / "line_3X1.raw");
            QTest::mouseClick(w.btStart, Qt::LeftButton);
            QCOMPARE(modals.Messages, QStringList{QString::fromLatin1(c.Message)});
            QVERIFY(!w.StatusText->text().startsWith(QStringLiteral("Operation completed")));
            QVERIFY(fs::is_empty(dir / "out"));
            // The old value is typed back so that the next case fails only on its own field.
            TypeInto(c.Field, before);
        }
    }

    void MergeCountMessages()
    {
        TTestMain w;
        w.SelectMode(5);
        w.InputFiles = {QStringLiteral("/t/a_x1y1.tif"), QStringLiteral("/t/a_x2y1.tif"),
                        QStringLiteral("/t/a_x1y2.tif"), QStringLiteral("/t/a_x2y2.tif")};
        const struct {
            int64_t X, Y;
            const char* Message;
        } cases[] = {{3, 2, "One or more files are missing.\nPlease select 6 files"},
                     {1, 2, "Too many files selected.\nPlease select 2 files"},
                     {0, 0, "Too many files selected.\nPlease select 0 files"}};
        for (const auto& c : cases) {
            TModalScript modals;
            w.jvMergeX->SetValue(c.X);
            w.jvMergeY->SetValue(c.Y);
            QTest::mouseClick(w.btStart, Qt::LeftButton);
            QCOMPARE(modals.Messages, QStringList{QString::fromLatin1(c.Message)});
            QCOMPARE(w.StatusText->text(), QStringLiteral("Operation aborted"));
        }
    }

    void TheOutputKindStaysTheUsersAfterAViewerRun()
    {
        TTempDir dir;
        const TPixels pixels = MakePattern(16, 16, 3, 8);
        WriteTiff(dir / "pano.tif", pixels);
        fs::create_directory(dir / "out");
        TTestMain w;
        TModalScript modals;
        w.SelectMode(1);
        ChooseInput(w, dir / "pano.tif");
        w.EditOutputFolder->setText(Q(dir / "out"));
        w.rbTifLzw->setChecked(true);
        w.SelectMode(6);
        QTest::mouseClick(w.btStart, Qt::LeftButton);
        QVERIFY(w.btStart->isEnabled());
        QVERIFY(!w.PProgress->isVisibleTo(&w));
        // The viewer run disables the format buttons but must leave the user's LZW choice in
        // place.
        QVERIFY(w.rbTifLzw->isChecked());
        w.SelectMode(1);
        QVERIFY(w.rbTifLzw->isChecked());
        QVERIFY(w.rbTifLzw->isEnabled());

        // Convert writes the kind the user chose, not RAW.
        modals.Messages.clear();
        QTest::mouseClick(w.btStart, Qt::LeftButton);
        QVERIFY2(modals.Messages.isEmpty(), qPrintable(modals.Messages.join(QStringLiteral("; "))));
        // No RAW file means the Convert run did not pick up an output kind left behind by the
        // viewer.
        QVERIFY(!fs::exists(dir / "out" / "pano_16X16.raw"));
        QCOMPARE(ReadTiff(dir / "out" / "pano.tif"), pixels);
        QVERIFY(Ombrix.Lzw);
    }

    void TheCurrentModesButtonStaysPressed()
    {
        TTestMain w;
        w.show();
        // Buttons are in mode order, so mode m is `buttons[m - 1]`.
        QToolButton* buttons[] = {w.btConvert, w.btCrop, w.btResize, w.btSplit, w.btMerge, w.btViewer, w.btAbout};
        QVERIFY(w.btAbout->isChecked());
        // The order jumps between modes so that each button is seen released after any other one
        // was pressed.
        for (int mode : {3, 1, 5, 7, 6, 2, 4}) {
            QTest::mouseClick(buttons[mode - 1], Qt::LeftButton);
            QTest::mouseClick(buttons[mode - 1], Qt::LeftButton); // a second press keeps it pressed
            for (int i = 0; i < 7; ++i)
                QCOMPARE(buttons[i]->isChecked(), i == mode - 1);
        }
    }

    void AnInputOnTheCommandLineOpensInConvertMode()
    {
        TTempDir dir;
        WriteTiff(dir / "pano.tif", MakePattern(40, 30, 3, 8));
        TTestMain w;
        TModalScript modals;
        // A missing file still switches to Convert, and it shows "File not found" instead of
        // probing.
        w.OpenInput(Q(dir / "pano.tif"));
        QCOMPARE(w.CurrentPanel, 1);
        QVERIFY(w.PConvert->isVisibleTo(&w));
        QVERIFY(w.btConvert->isChecked());
        QCOMPARE(w.EditInputFile->text(), QStringLiteral("pano.tif"));
        QCOMPARE(w.lbWidth->text(), QStringLiteral("40"));
        QCOMPARE(w.InputFiles, QStringList{Q(dir / "pano.tif")});
        QVERIFY(modals.Messages.isEmpty());

        TTestMain missing;
        missing.OpenInput(Q(dir / "gone.tif"));
        QCOMPARE(missing.CurrentPanel, 1);
        QCOMPARE(modals.Messages, QStringList{QStringLiteral("File not found")});
        QVERIFY(missing.EditInputFile->text().isEmpty());
    }

    void ATypedOrPastedPathIsProbedWhenEditingEnds()
    {
        TTempDir dir;
        WriteTiff(dir / "first.tif", MakePattern(40, 30, 3, 8));
        WriteTiff(dir / "second.tif", MakePattern(20, 10, 3, 16));
        TTestMain w;
        TModalScript modals;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.SelectMode(1);
        ChooseInput(w, dir / "first.tif");

        // Typing changes nothing until editing ends.
        w.EditInputFile->setFocus();
        w.EditInputFile->selectAll();
        // Typing alone must not probe: the width still shows the first file until Return ends the
        // edit.
        QTest::keyClicks(w.EditInputFile, Q(dir / "second.tif"));
        QCOMPARE(w.lbWidth->text(), QStringLiteral("40"));
        QTest::keyClick(w.EditInputFile, Qt::Key_Return);
        QCOMPARE(w.EditInputFile->text(), QStringLiteral("second.tif"));
        QCOMPARE(w.lbWidth->text(), QStringLiteral("20"));
        QCOMPARE(w.lbBits->text(), QStringLiteral("16"));
        QCOMPARE(w.InputFiles, QStringList{Q(dir / "second.tif")});
        // Only `ChooseInput` ran the chooser; a typed path is probed directly.
        QCOMPARE(w.InputChooserRuns, 1);

        // Pasted, then the field is left.
        QApplication::clipboard()->setText(Q(dir / "first.tif"));
        w.EditInputFile->setFocus();
        w.EditInputFile->selectAll();
        // Ctrl+V pastes the clipboard path, and focusing the output field then ends the edit that
        // probes it.
        QTest::keyClick(w.EditInputFile, Qt::Key_V, Qt::ControlModifier);
        w.EditOutputFolder->setFocus();
        QCOMPARE(w.EditInputFile->text(), QStringLiteral("first.tif"));
        QCOMPARE(w.lbWidth->text(), QStringLiteral("40"));

        // A path to nothing, or of a kind the program does not read, is refused like a bad file.
        const struct {
            const char* Typed;
            const char* Message;
        } refused[] = {{"gone.tif", "File not found"}, {"notes.txt", "Then file type is invalid"}};
        WriteBytes(dir / "notes.txt", {'x'});
        for (const auto& r : refused) {
            modals.Messages.clear();
            w.EditInputFile->setFocus();
            w.EditInputFile->selectAll();
            QTest::keyClicks(w.EditInputFile, Q(dir / r.Typed));
            QTest::keyClick(w.EditInputFile, Qt::Key_Return);
            QCOMPARE(modals.Messages, QStringList{QString::fromLatin1(r.Message)});
            QVERIFY(w.EditInputFile->text().isEmpty());
            QVERIFY(w.lbWidth->text().isEmpty());
            QVERIFY(!Ombrix.InInfo.ImageIsOk);
        }

        // Merge mode takes its tiles through the chooser only.
        w.SelectMode(5);
        // In Merge the field is read-only, so tiles can only come through the chooser.
        QVERIFY(w.EditInputFile->isReadOnly());
        w.SelectMode(1);
        QVERIFY(!w.EditInputFile->isReadOnly());
    }

    void KeysForTheInputStartAndAbort()
    {
        TTempDir dir;
        WriteTiff(dir / "in.tif", MakePattern(40, 30, 3, 8));
        fs::create_directory(dir / "out");
        TTestMain w;
        TModalScript modals;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.SelectMode(1);

        // Ctrl+O runs the input chooser.
        w.NextFiles = {Q(dir / "in.tif")};
        // Ctrl+O on the window runs the same chooser as the input button.
        QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(w.InputChooserRuns, 1);
        QCOMPARE(w.EditInputFile->text(), QStringLiteral("in.tif"));

        // Ctrl+Return starts, and the status names the file written.
        w.EditOutputFolder->setText(Q(dir / "out"));
        w.rbKro->setChecked(true);
        QTest::keyClick(&w, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(w.StatusText->text(), QStringLiteral("Operation completed successfully"));
        QVERIFY(fs::exists(dir / "out" / "in.kro"));
        // The written file's full path goes in the label's tooltip.
        QCOMPARE(w.lbOutputWritten->toolTip(), Q(dir / "out" / "in.kro"));
        QVERIFY(!w.lbOutputWritten->text().isEmpty());
        // The next status clears it.
        w.SelectMode(2);
        QVERIFY(w.lbOutputWritten->text().isEmpty());
        w.SelectMode(1);

        // Escape while a job runs asks to abort; Yes stops it.
        fs::remove(dir / "out" / "in.kro");
        auto show = Ombrix.OnShowProgress;
        // Once the progress box is up, a Yes answer is queued and then Escape is pressed; Escape
        // opens the abort question and Yes stops the job before the file is written.
        Ombrix.OnShowProgress = [&](int32_t max, const std::string& desc) {
            show(max, desc);
            modals.Answers.push_back(TModalScript::ConfirmYes());
            QTest::keyClick(&w, Qt::Key_Escape);
        };
        QTest::keyClick(&w, Qt::Key_Return, Qt::ControlModifier);
        // The window's own handler is put back so that later jobs do not queue answers.
        Ombrix.OnShowProgress = show;
        QCOMPARE(modals.Confirmations, 1);
        QCOMPARE(w.StatusText->text(), QStringLiteral("Operation aborted"));
        QVERIFY(!fs::exists(dir / "out" / "in.kro"));
        QVERIFY(w.lbOutputWritten->text().isEmpty());
        // Without a job Escape asks nothing.
        QTest::keyClick(&w, Qt::Key_Escape);
        QCOMPARE(modals.Confirmations, 1);
    }

    void TheStatusNamesTheFolderASplitFilled()
    {
        TTempDir dir;
        WriteTiff(dir / "pano.tif", MakePattern(600, 300, 3, 8));
        fs::create_directory(dir / "tiles");
        TTestMain w;
        TModalScript modals;
        w.SelectMode(4);
        ChooseInput(w, dir / "pano.tif");
        w.EditOutputFolder->setText(Q(dir / "tiles"));
        QTest::mouseClick(w.btStart, Qt::LeftButton);
        QCOMPARE(w.StatusText->text(), QStringLiteral("Operation completed successfully"));
        // For a split, the tooltip names the output folder with its trailing slash, not a single
        // file.
        QCOMPARE(w.lbOutputWritten->toolTip(), Q(dir / "tiles") + QStringLiteral("/"));
    }

    void DisableAndEnableTouchExactlyTheTwelveControls()
    {
        TTestMain w;
        w.SelectMode(1);
        const QList<QWidget*> twelve = {w.btConvert,    w.btCrop,   w.btResize,       w.btSplit,
                                        w.btMerge,      w.btViewer, w.btAbout,        w.rbFastResize,
                                        w.rbSlowResize, w.sbInput,  w.sbOutputFolder, w.btStart};
        // `DisableButtons` must leave every other control enabled, among them Pause and Abort,
        // which a running job needs.
        w.DisableButtons();
        for (QWidget* c : twelve)
            QVERIFY(!c->isEnabled());
        for (QWidget* c : std::initializer_list<QWidget*>{w.rbTif, w.rbKro, w.EditCropX, w.jvSplitWidth,
                                                          w.btPause, w.btAbort, w.EditOutputFolder})
            QVERIFY(c->isEnabled());
        w.EnableButtons();
        for (QWidget* c : twelve)
            QVERIFY(c->isEnabled());
    }

    void HomePageLinkOpensTheAddress()
    {
        TTestMain w;
        w.SelectMode(7);
        w.show();
        QTest::mouseClick(w.lbAboutHomepage, Qt::LeftButton);
        QCOMPARE(int(w.OpenedUrls.size()), 1);
        QCOMPARE(w.OpenedUrls.front().toString(), w.lbAboutHomepage->text());
        QCOMPARE(w.lbAboutHomepage->cursor().shape(), Qt::PointingHandCursor);
    }

    void SettingsArePlacedAndSavedOnClose()
    {
        TTempDir dir;
        ombrix::ui::TWindowSetup setup = TTestMain::TestSetup();
        setup.SettingsFile = dir / "ombrix.ini";
        // The lower-case key is still read, so key names are matched without regard to case.
        WriteText(setup.SettingsFile, "windowposx=123\r\nWindowPosY=45\r\nCheckForUpdates=False\r\n");
        {
            TTestMain w(setup);
            QCOMPARE(w.pos(), QPoint(123, 45));
            QVERIFY(!w.cbCheckForUpdates->isChecked());
            QVERIFY(!w.CheckForUpdatesTimer->isActive());
            w.show();
            w.move(210, 90);
            w.cbCheckForUpdates->setChecked(true);
            // Closing the window writes the settings, with the new position and the ticked check
            // box.
            QVERIFY(w.close());
        }
        // The file is rewritten with canonical key names and CRLF line ends, whatever spelling it
        // was read with.
        QCOMPARE(ReadText(setup.SettingsFile), "WindowPosX=210\r\nWindowPosY=90\r\nCheckForUpdates=True\r\n");
        // Without a file: left 400, top 100, and the automatic check armed.
        fs::remove(setup.SettingsFile);
        TTestMain w(setup);
        // Without a settings file the window opens at 400, 100 and arms the automatic check with a
        // 500 ms timer.
        QCOMPARE(w.pos(), QPoint(400, 100));
        QVERIFY(w.cbCheckForUpdates->isChecked());
        QVERIFY(w.CheckForUpdatesTimer->isActive());
        QCOMPARE(w.CheckForUpdatesTimer->interval(), 500);
        QVERIFY(!w.lbNewVersion->isVisibleTo(&w));
    }

    void ASavedPositionOffEveryScreenComesBackOnThePrimaryOne()
    {
        TTempDir dir;
        // `availableGeometry` leaves out task bars and docks, so "on screen" means inside the
        // usable area.
        const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
        const struct {
            int X, Y;
            bool Kept;
        } cases[] = {
            {3000, 100, false},                                  // a monitor that is gone
            {-1200, 100, false},
            {100, -5000, false},
            {100, room.bottom() - 5, false},                     // only the top of the title bar shows
            {room.right() - 100, 100, false},                    // most of the title bar off the right edge
            {room.left() + 10, room.top() + 10, true},
            {room.right() - 494 - 10, room.top() + 40, true},
        };
        for (const auto& c : cases) {
            ombrix::ui::TWindowSetup setup = TTestMain::TestSetup();
            setup.SettingsFile = dir / "ombrix.ini";
            WriteText(setup.SettingsFile, "WindowPosX=" + std::to_string(c.X) + "\r\nWindowPosY=" +
                                              std::to_string(c.Y) + "\r\nCheckForUpdates=False\r\n");
            TTestMain w(setup);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            const QString where = QStringLiteral("%1,%2 -> %3,%4").arg(c.X).arg(c.Y).arg(w.x()).arg(w.y());
            if (c.Kept)
                QVERIFY2(w.pos() == QPoint(c.X, c.Y), qPrintable(where));
            else
                QVERIFY2(room.contains(w.frameGeometry()), qPrintable(where));
            // Every case, kept or moved, must overlap the usable area.
            QVERIFY2(room.intersects(w.frameGeometry()), qPrintable(where));
        }
    }

    void CheckForUpdatesShowsTheResult()
    {
        TTestMain w; // its update server refuses at once
        w.SelectMode(7);
        // The timer is stopped first, so its being active after the click shows that the click
        // started the check.
        w.CheckForUpdatesTimer->stop();
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        QCOMPARE(w.lbNewVersion->text(), QStringLiteral("Checking for updates..."));
        QVERIFY(w.lbNewVersion->isVisibleTo(&w));
        QVERIFY(w.CheckForUpdatesTimer->isActive());
        // `QTRY_COMPARE` keeps processing events until the refused request reports its failure.
        QTRY_COMPARE(w.lbNewVersion->text(), QStringLiteral("Could not check for updates"));
        // A failure is shown in black; the update cases use red only for a newer version.
        QCOMPARE(w.lbNewVersion->palette().color(QPalette::WindowText), QColor(Qt::black));
        QVERIFY(!w.CheckForUpdatesTimer->isActive());
    }

  private:
    // The bytes are written as given, so the CRLF line ends reach the file exactly.
    static void WriteText(const fs::path& p, const std::string& text)
    {
        WriteBytes(p, std::vector<uint8_t>(text.begin(), text.end()));
    }
    static std::string ReadText(const fs::path& p)
    {
        // Reading back byte for byte keeps the CRLF line ends, so they can be compared exactly.
        const std::vector<uint8_t> b = ReadBytes(p);
        return std::string(b.begin(), b.end());
    }
};

// The class has Q_OBJECT and is declared in a .cpp file, so the moc output included after this
// line must be compiled here.
REGISTER_GUI_TEST(WindowTest);
#include "WindowTest.moc"
