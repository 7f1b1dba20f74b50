// Input selection: the chooser, the merge input check, the information panel, and drops of files
// and folders onto the window.
#include "GuiTestSupport.h"
#include "GuiTests.h"

#include "engine/OmbrixManager.h"
#include "engine/OmbrixUtils.h"
#include "support/TestSupport.h"
#include "ui/NumberEdit.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>

using namespace ombrix;
using namespace ombrix::test;

namespace {

// The path's narrow string, read as UTF-8.
QString Q(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

// Drops the paths at window height y, as the desktop does.
void Drop(TTestMain& w, const QList<fs::path>& paths, int y)
{
    // The mime data lives on the stack for both events. If the drag-enter is not accepted, QVERIFY
    // records the failure and returns from this helper only, so no drop is sent.
    QMimeData mime;
    QList<QUrl> urls;
    for (const fs::path& p : paths)
        urls.append(QUrl::fromLocalFile(Q(p)));
    mime.setUrls(urls);
    // As on the desktop: the drop goes to the widget that accepted the drag.
    QDragEnterEvent enter(QPoint(200, y), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(200, y), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
}

// Heights in window coordinates; every drop is made at x = 200.
constexpr int kOnInput = 150;  // inside the input panel (80 to 232)
constexpr int kOnParams = 300; // inside the mode panel
constexpr int kOnOutput = 500; // inside the output panel (443 to 588)

// The split tiles of a 250 x 140 image in 100 x 100 tiles: 3 columns (100, 100, 50), 2 rows
// (100, 40), as TIFF.
QList<fs::path> WriteTiles(const TTempDir& dir, const char* ext = "tif")
{
    // Rows form the outer loop, so the list is in row order: x1y1, x2y1, x3y1, then x1y2, x2y2,
    // x3y2.
    QList<fs::path> tiles;
    for (int row = 1; row <= 2; ++row)
        for (int col = 1; col <= 3; ++col) {
            // The last column is 250 − 2 × 100 = 50 wide and the last row 140 − 100 = 40 high, so
            // the tile at column 3, row 2 is named pano_50X40_x3y2.
            const uint32_t w = col == 3 ? 50 : 100, h = row == 2 ? 40 : 100;
            const fs::path p = dir / ("pano_" + std::to_string(w) + "X" + std::to_string(h) + "_x" +
                                      std::to_string(col) + "y" + std::to_string(row) + "." + ext);
            // TIFF tiles are written with 3 channels; any other extension is written as KRO with 4
            // channels.
            if (std::string(ext) == "tif")
                WriteTiff(p, MakePattern(w, h, 3, 8));
            else
                WriteKro(p, MakePattern(w, h, 4, 8));
            tiles.append(p);
        }
    return tiles;
}

QStringList Names(const QList<fs::path>& paths)
{
    QStringList names;
    for (const fs::path& p : paths)
        names.append(Q(p));
    return names;
}

} // namespace

class InputTest : public QObject {
    Q_OBJECT
  private slots:
    // Runs before each test slot and clears the shared manager's input information, so one test's
    // probe does not carry into the next.
    void init() { Ombrix.InInfo = TFileInfo{}; }

    // Filter 3 is the combined filter and is selected at start. Mode 5 takes several files, and
    // going back to mode 1 returns to a single file.
    void TheChooserIsSetUpAsStated()
    {
        TTestMain w;
        QCOMPARE(w.odInputFile->windowTitle(), QStringLiteral("Ombrix Tools - input file"));
        QCOMPARE(int(w.odInputFile->nameFilters().size()), 7);
        QVERIFY(w.odInputFile->nameFilters().at(3).startsWith(QStringLiteral("All suported file types")));
        for (const char* pattern : {"*.jpg", "*.jpeg", "*.png"})
            QVERIFY(w.odInputFile->nameFilters().at(3).contains(QLatin1String(pattern)));
        QCOMPARE(w.odInputFile->nameFilters().at(6), QStringLiteral("All files (*)"));
        QCOMPARE(w.odInputFile->selectedNameFilter(), w.odInputFile->nameFilters().at(3));
        QCOMPARE(w.odInputFile->fileMode(), QFileDialog::ExistingFile);
        w.SelectMode(5);
        QCOMPARE(w.odInputFile->fileMode(), QFileDialog::ExistingFiles);
        w.SelectMode(1);
        QCOMPARE(w.odInputFile->fileMode(), QFileDialog::ExistingFile);
    }

    // A good file fills the panel. Then a KRO file with a broken header shows one message and
    // clears every value label and the input field, while Start stays enabled.
    void ARefusedInputLeavesThePanelEmpty()
    {
        TTempDir dir;
        WriteTiff(dir / "good.tif", MakePattern(20, 10, 4, 8));
        WriteBytes(dir / "bad.kro", {'k', 'r', 'o'});
        TTestMain w;
        TModalScript modals;
        w.SelectMode(1);
        w.NextFiles = {Q(dir / "good.tif")};
        w.sbInputClick();
        QCOMPARE(w.lbFileSize->text().toStdString(), FormatThousandsOf(dir / "good.tif"));
        QCOMPARE(w.lbChannels->text(), QStringLiteral("4"));
        QVERIFY(w.btStart->isEnabled());

        w.NextFiles = {Q(dir / "bad.kro")};
        w.sbInputClick();
        QCOMPARE(modals.Messages, QStringList{QStringLiteral("KRO Header error")});
        QVERIFY(!Ombrix.InInfo.ImageIsOk);
        for (QLabel* l : {w.lbFileSize, w.lbWidth, w.lbHeight, w.lbBits, w.lbChannels, w.lbImage})
            QVERIFY(l->text().isEmpty());
        // The field no longer names the good file the window will not work on.
        QVERIFY(w.EditInputFile->text().isEmpty());
        QVERIFY(w.btStart->isEnabled());

        // Cancelling the chooser changes nothing.
        w.NextFiles.clear();
        w.sbInputClick();
        // Three runs: the good file, the bad one, and the cancelled one.
        QCOMPARE(w.InputChooserRuns, 3);
        // The refused file is still held in InputFiles even though the field was emptied.
        QCOMPARE(w.InputFiles, QStringList{Q(dir / "bad.kro")});
    }

    // The six tiles are handed over in reverse order, and the grid, size and format still come out
    // of their names and contents.
    void MergeInputCheck()
    {
        TTempDir dir;
        const QList<fs::path> tiles = WriteTiles(dir);
        TTestMain w;
        TModalScript modals;
        w.SelectMode(5);
        // Any order.
        QStringList shuffled = Names(tiles);
        std::reverse(shuffled.begin(), shuffled.end());
        w.NextFiles = shuffled;
        w.sbInputClick();
        QVERIFY(modals.Messages.isEmpty());
        QCOMPARE(w.EditInputFile->text(), QStringLiteral("6 files selected"));
        QCOMPARE(w.StatusText->text(), QStringLiteral("6 files selected"));
        QCOMPARE(w.jvMergeX->Value(), int64_t(3));
        QCOMPARE(w.jvMergeY->Value(), int64_t(2));
        QCOMPARE(w.lbWidth->text(), QStringLiteral("250"));
        QCOMPARE(w.lbHeight->text(), QStringLiteral("140"));
        QCOMPARE(w.lbBits->text(), QStringLiteral("8"));
        QCOMPARE(w.lbChannels->text(), QStringLiteral("3"));
        // 250 × 140 = 35,000 pixels, shown as 35.00 Kilopixels.
        QCOMPARE(w.lbImage->text(), QStringLiteral("35.00 Kilopixels"));
        // A selection of several files shows no file size.
        QVERIFY(w.lbFileSize->text().isEmpty());

        const struct {
            QStringList Files;
            const char* Message;
        } refusals[] = {
            {Names(tiles).mid(0, 5), "The number of selected files must be : 6"},
            {{Q(tiles[0]), Q(dir / "pano_100X100_x2y1.kro")}, "You can't select two different type of files"},
            {{Q(dir / "a.tif"), Q(dir / "b.tif")}, "Can't merge the selected files"},
        };
        // Written after the table is built but before any chooser run; the table holds only paths.
        WriteBytes(dir / "a.tif", {});
        WriteBytes(dir / "b.tif", {});
        for (const auto& r : refusals) {
            modals.Messages.clear();
            w.NextFiles = r.Files;
            w.sbInputClick();
            // Only the last message is compared, so earlier ones may come first.
            QCOMPARE(modals.Messages.last(), QString::fromLatin1(r.Message));
            QVERIFY(w.InputFiles.isEmpty());
        }

        // A single tile chosen in the dialog is a 1 x 1 grid.
        modals.Messages.clear();
        // In the chooser one tile is accepted as a 1 x 1 grid, where a single dropped tile is
        // refused.
        w.NextFiles = {Q(tiles[0])};
        w.sbInputClick();
        QVERIFY(modals.Messages.isEmpty());
        QCOMPARE(w.EditInputFile->text(), QStringLiteral("1 files selected"));
    }

    // A dropped file goes in without the chooser, and the field shows only its name.
    void DropsOntoTheInputPanel()
    {
        TTempDir dir;
        WriteTiff(dir / "in.tif", MakePattern(30, 20, 3, 8));
        WriteBytes(dir / "photo.gif", {1, 2, 3});
        TTestMain w;
        TModalScript modals;
        w.SelectMode(1);
        Drop(w, {dir / "in.tif"}, kOnInput);
        QCOMPARE(w.InputChooserRuns, 0);
        QCOMPARE(w.EditInputFile->text(), QStringLiteral("in.tif"));
        QCOMPARE(w.lbWidth->text(), QStringLiteral("30"));
        // DroppedFile is cleared once the drop has been handled.
        QVERIFY(!w.DroppedFile);

        Drop(w, {dir / "photo.gif"}, kOnInput);
        QCOMPARE(modals.Messages, QStringList{QStringLiteral("Then file type is invalid")});
        // The next press opens the dialog.
        w.sbInputClick();
        QCOMPARE(w.InputChooserRuns, 1);

        // Two files onto the mode panel: the input is emptied, nothing else.
        w.NextFiles = {Q(dir / "in.tif")};
        w.sbInputClick();
        modals.Messages.clear();
        // In mode 1 two files are too many. The input is emptied without a message, and the cursor
        // ends as the arrow.
        Drop(w, {dir / "in.tif", dir / "photo.gif"}, kOnParams);
        QVERIFY(w.InputFiles.isEmpty());
        QVERIFY(w.EditInputFile->text().isEmpty());
        QVERIFY(modals.Messages.isEmpty());
        QCOMPARE(ombrix::ui::ScreenCursor(), Qt::ArrowCursor);

        // In About mode too; a single file there does nothing.
        w.SelectMode(7);
        // Set directly, so the next drops show whether they change the list.
        w.InputFiles = {QStringLiteral("kept")};
        Drop(w, {dir / "in.tif"}, kOnInput);
        QCOMPARE(w.InputFiles, QStringList{QStringLiteral("kept")});
        Drop(w, {dir / "in.tif", dir / "in.tif"}, kOnInput);
        QVERIFY(w.InputFiles.isEmpty());
    }

    // A file dropped on the output panel is ignored. A folder becomes the output folder without
    // the folder browser being run.
    void DropsOntoTheOutputPanel()
    {
        TTempDir dir;
        fs::create_directory(dir / "out");
        WriteTiff(dir / "in.tif", MakePattern(8, 8, 3, 8));
        TTestMain w;
        w.SelectMode(2);
        Drop(w, {dir / "in.tif"}, kOnOutput);
        QVERIFY(w.EditOutputFolder->text().isEmpty());
        Drop(w, {dir / "out"}, kOnOutput);
        QCOMPARE(w.EditOutputFolder->text(), Q(dir / "out"));
        QCOMPARE(w.FolderBrowserRuns, 0);
        QVERIFY(!w.DroppedFile);
        // A folder dropped on the input panel is not an input.
        Drop(w, {dir / "out"}, kOnInput);
        QVERIFY(w.InputFiles.isEmpty());
    }

    void DropsInMergeMode()
    {
        TTempDir dir;
        const QList<fs::path> tiles = WriteTiles(dir);
        TTestMain w;
        TModalScript modals;
        w.SelectMode(5);
        // A single dropped tile in merge mode is refused with a message and does not replace the
        // next press of the chooser button.
        Drop(w, {tiles[0]}, kOnInput);
        QCOMPARE(modals.Messages, QStringList{QStringLiteral("You must select 2 or more files")});
        w.sbInputClick();
        QCOMPARE(w.InputChooserRuns, 1);

        modals.Messages.clear();
        // All six tiles are dropped at once and accepted without a message.
        Drop(w, tiles, kOnInput);
        QVERIFY(modals.Messages.isEmpty());
        QCOMPARE(w.EditInputFile->text(), QStringLiteral("6 files selected"));

        // One more tile is added to the selection, and the whole list is checked again.
        WriteTiff(dir / "pano_100X100_x1y3.tif", MakePattern(100, 100, 3, 8));
        Drop(w, {dir / "pano_100X100_x1y3.tif"}, kOnInput);
        QCOMPARE(modals.Messages, QStringList{QStringLiteral("The number of selected files must be : 9")});
        QVERIFY(w.InputFiles.isEmpty());
    }

    void ALongDroppedListReportsEveryFiftyNames()
    {
        TTempDir dir;
        QList<fs::path> tiles;
        for (int i = 1; i <= 120; ++i) {
            // Each name describes a 1 x 1 tile in row 1, so together they form a 120 x 1 grid.
            tiles.append(dir / ("p_1X1_x" + std::to_string(i) + "y1.raw"));
            WriteBytes(tiles.back(), {1, 2, 3});
        }
        TTestMain w;
        TModalScript modals;
        w.SelectMode(5);
        // The spy must exist before the drop to catch the statuses emitted during it.
        QSignalSpy statuses(&w, &TTestMain::StatusShown);
        Drop(w, tiles, kOnInput);
        QStringList shown;
        for (const QList<QVariant>& s : statuses)
            shown.append(s.at(0).toString());
        // Progress is reported at 0, 50 and 100 of 120; only these first three statuses are
        // compared.
        QCOMPARE(shown.mid(0, 3), (QStringList{QStringLiteral("Processing input files list (0/120)"),
                                               QStringLiteral("Processing input files list (50/120)"),
                                               QStringLiteral("Processing input files list (100/120)")}));
        QCOMPARE(w.EditInputFile->text(), QStringLiteral("120 files selected"));
        // 120 tiles, each 1 pixel wide, in one row: a width of 120.
        QCOMPARE(w.lbWidth->text(), QStringLiteral("120"));
        QVERIFY(modals.Messages.isEmpty());
    }

  private:
    // fs::file_size throws if the file is missing, so this is called only on files the test wrote.
    static std::string FormatThousandsOf(const fs::path& p)
    {
        return FormatThousands(int64_t(fs::file_size(p)));
    }
};

REGISTER_GUI_TEST(InputTest);
#include "InputTest.moc"
