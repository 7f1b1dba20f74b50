// Files named on the program's command line (a desktop entry's %F) become the window's input.
#include "GuiTestSupport.h"
#include "GuiTests.h"

#include "app/FrontEndChecks.h"
#include "engine/Messages.h"
#include "engine/OmbrixManager.h"
#include "support/TestSupport.h"
#include "ui/NumberEdit.h"

#include <QDir>
#include <sys/stat.h>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace ombrix;
using namespace ombrix::test;

namespace {

QString Q(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

// Changes the working directory for the length of a test.
class TWorkingDir {
  public:
    explicit TWorkingDir(const fs::path& dir) : previous_(QDir::currentPath()) { QDir::setCurrent(Q(dir)); }
    ~TWorkingDir() { QDir::setCurrent(previous_); }

  private:
    QString previous_;
};

} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT
  private slots:
    void init() { Ombrix.InInfo = TFileInfo{}; }

    // One image, named relative to the working directory as a shell passes it: probed in
    // Convert mode as if chosen with the input chooser.
    void OneFileIsProbedInConvertMode()
    {
        TTempDir dir;
        WriteTiff(dir / "scan.tif", MakePattern(320, 200, 3, 16));
        TTestMain w;
        TModalScript modals;
        TWorkingDir cd(dir.Path());
        w.OpenFiles({QStringLiteral("scan.tif")});
        QVERIFY(modals.Messages.isEmpty());
        QCOMPARE(w.CurrentPanel, int(ui::TFrmMain::mConvert));
        QVERIFY(w.PInput->isVisibleTo(&w));
        QVERIFY(Ombrix.InInfo.ImageIsOk);
        QCOMPARE(QString::fromStdString(Ombrix.InInfo.FileName), Q(fs::canonical(dir / "scan.tif")));
        QCOMPARE(w.EditInputFile->text(), QStringLiteral("scan.tif"));
        QCOMPARE(w.lbWidth->text(), QStringLiteral("320"));
        QCOMPARE(w.lbHeight->text(), QStringLiteral("200"));
        QCOMPARE(w.lbBits->text(), QStringLiteral("16"));
        QVERIFY(w.btStart->isEnabled());
        QCOMPARE(w.InputChooserRuns, 0);
    }

    // Several files: the tiles of a split, in any order, ready to merge.
    void SeveralFilesAreMergeTiles()
    {
        TTempDir dir;
        QStringList names;
        for (int row = 2; row >= 1; --row)
            for (int col = 1; col <= 3; ++col) {
                const uint32_t tw = col == 3 ? 50 : 100, th = row == 2 ? 40 : 100;
                const fs::path p = dir / ("pano_" + std::to_string(tw) + "X" + std::to_string(th) + "_x" +
                                          std::to_string(col) + "y" + std::to_string(row) + ".tif");
                WriteTiff(p, MakePattern(tw, th, 3, 8));
                names.append(Q(p));
            }
        TTestMain w;
        TModalScript modals;
        w.OpenFiles(names);
        QVERIFY(modals.Messages.isEmpty());
        QCOMPARE(w.CurrentPanel, int(ui::TFrmMain::mMerge));
        QCOMPARE(w.InputFiles.size(), names.size());
        QCOMPARE(w.EditInputFile->text(), QStringLiteral("6 files selected"));
        QCOMPARE(w.jvMergeX->Value(), int64_t(3));
        QCOMPARE(w.jvMergeY->Value(), int64_t(2));
        QCOMPARE(w.lbWidth->text(), QStringLiteral("250"));
        QCOMPARE(w.lbHeight->text(), QStringLiteral("140"));
    }

    // What the window refuses from its chooser it refuses from the command line, with the same
    // message; no file named leaves the window on its About panel.
    void RefusalsAndNothingNamed()
    {
        TTempDir dir;
        WriteBytes(dir / "notes.txt", {'x'});
        WriteBytes(dir / "bad.kro", {'k', 'r', 'o'});
        {
            TTestMain w;
            TModalScript modals;
            w.OpenFiles({});
            QCOMPARE(w.CurrentPanel, int(ui::TFrmMain::mAbout));
            QVERIFY(modals.Messages.isEmpty());
        }
        {
            TTestMain w;
            TModalScript modals;
            const QString blank = w.lbWidth->text();
            w.OpenFiles({Q(dir / "notes.txt")});
            QCOMPARE(modals.Messages, QStringList{QString::fromUtf8(msg::InvalidFileType)});
            QVERIFY(!Ombrix.InInfo.ImageIsOk);
            QCOMPARE(w.lbWidth->text(), blank);
        }
        {
            TTestMain w;
            TModalScript modals;
            w.OpenFiles({Q(dir / "bad.kro")});
            QCOMPARE(modals.Messages, QStringList{QStringLiteral("KRO Header error")});
            QVERIFY(!Ombrix.InInfo.ImageIsOk);
            QVERIFY(w.btStart->isEnabled());
        }
    }

    // A folder or a named pipe with an image's name is named for what it is, not passed over in
    // silence (and a pipe is never opened: that would wait for a writer).
    void FoldersAndPipesSayWhatTheyAre()
    {
        TTempDir dir;
        fs::create_directory(dir / "scans.tif");
        QCOMPARE(::mkfifo((dir / "pipe.kro").c_str(), 0600), 0);
        const struct {
            const char* Name;
            const char* Text;
        } cases[] = {{"scans.tif", msg::InputIsDirectory}, {"pipe.kro", msg::InputIsFifo}};
        for (const auto& c : cases) {
            TTestMain w;
            TModalScript modals;
            w.OpenFiles({Q(dir / c.Name)});
            QCOMPARE(modals.Messages, QStringList{QString::fromStdString(c.Text + (dir / c.Name).string())});
            QVERIFY(!Ombrix.InInfo.ImageIsOk);
            QVERIFY(w.lbWidth->text().isEmpty());  // the panel was cleared and shows no image
        }
        // The same path typed into the input field, or handed over as the one file to open.
        for (const auto& c : cases) {
            TTestMain w;
            TModalScript modals;
            w.OpenInput(Q(dir / c.Name));
            QCOMPARE(modals.Messages, QStringList{QString::fromStdString(c.Text + (dir / c.Name).string())});
            QVERIFY(!Ombrix.InInfo.ImageIsOk);
        }
    }
};

REGISTER_GUI_TEST(CommandLineTest);
#include "CommandLineTest.moc"
