// Input selection: the file chooser, the merge input check, the information panel, the output
// folder chooser and drag-and-drop onto the window.
#include "ui/Main.h"

#include "app/FrontEndChecks.h"
#include "engine/Messages.h"
#include "engine/OmbrixManager.h"
#include "engine/OmbrixUtils.h"
#include "ui/Modal.h"
#include "ui/NumberEdit.h"
#include "ui/WindowMessages.h"

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

namespace ombrix::ui {

namespace {

QString Thousands(int64_t v)
{
    return QString::fromStdString(FormatThousands(v));
}

} // namespace

// Empties the six information labels and unmarks the engine's input as a usable image, so the
// panel and the engine record stay in agreement until the next probe.
void TFrmMain::ClearInputInfoPanel()
{
    for (QLabel* l : {lbFileSize, lbWidth, lbHeight, lbChannels, lbBits, lbImage})
        l->clear();
    Ombrix.InInfo.ImageIsOk = false;
}

// Shared by the chooser button and by every path that sets DroppedFile first (a drop, a typed
// path, command-line files). Those callers skip the chooser, and only their names are checked. A
// refused or cancelled choice leaves the panel as it was.
void TFrmMain::sbInputClick()
{
    if (!TakeInputChoice())
        return;
    ClearInputInfoPanel();
    if (MultiSelect)
        ShowMergeInput();
    else
        ProbeSingleInput();
}

bool TFrmMain::TakeInputChoice()
{
    // With no drop pending, the platform chooser runs. A cancel returns false and keeps the
    // previous InputFiles. A true result is taken to carry at least one name, since front() is
    // read at once.
    if (!DroppedFile) {
        QStringList chosen;
        if (!RunInputChooser(chosen)) return false;
        InputFiles = chosen;
        InputFileName = chosen.front();
        return true;
    }
    // Dropped or named files pass the chooser's own checks of their names.
    DroppedFile = false;
    std::vector<std::string> names;
    // In merge mode every tile's name is checked; otherwise only the single input name is.
    if (MultiSelect)
        for (const QString& f : InputFiles)
            names.push_back(f.toStdString());
    else
        names.push_back(InputFileName.toStdString());
    const std::string refusal = CheckDroppedNames(names, MultiSelect);
    if (!refusal.empty()) {
        MessageBox(QString::fromStdString(refusal));
        return false;
    }
    return true;
}

// CheckMergeInput either returns an Error or the grid and the combined image. On an error, the
// tile list and the field are emptied, so no half-checked set stays selected. The file-size label
// stays empty for a merge.
void TFrmMain::ShowMergeInput()
{
    std::vector<std::string> names;
    for (const QString& f : InputFiles)
        names.push_back(f.toStdString());
    const TMergeInput merge = CheckMergeInput(Ombrix, names);
    if (!merge.Error.empty()) {
        InputFiles.clear();
        EditInputFile->clear();
        MessageBox(QString::fromStdString(merge.Error));
        return;
    }
    // For example, 12 tiles show as "12" followed by the FilesSelected text, in both the field and
    // the status bar.
    const QString text = QString::number(InputFiles.size()) + QString::fromUtf8(msg::FilesSelected);
    EditInputFile->setText(text);
    ShowStatus(text.toStdString());
    jvMergeX->SetValue(merge.Cols);
    jvMergeY->SetValue(merge.Rows);
    lbWidth->setText(Thousands(merge.Width));
    lbHeight->setText(Thousands(merge.Height));
    lbBits->setText(QString::number(merge.Bits));
    lbChannels->setText(QString::number(merge.Channels));
    lbImage->setText(QString::fromStdString(FormatPixelCount(merge.Width * merge.Height)));
}

// The non-regular-file check runs before the existence check, so a folder, pipe or device gets its
// own message rather than "not found".
void TFrmMain::ProbeSingleInput()
{
    // A dropped folder, pipe or device says what it is.
    const std::string notAFile = NotARegularFileText(InputFileName.toStdString());
    if (!notAFile.empty()) {
        EditInputFile->clear();
        MessageBox(QString::fromStdString(notAFile));
        return;
    }
    if (!QFileInfo(InputFileName).isFile()) {
        EditInputFile->clear();
        MessageBox(QString::fromUtf8(msg::FileNotFound));
        return;
    }
    Ombrix.InInfo.FileName = InputFileName.toStdString();
    // ProbeFile fills Ombrix.InInfo and sets ImageIsOk. The buttons stay disabled from here until
    // the panel is filled or cleared.
    Ombrix.ProbeFile(true);
    DisableButtons();
    TFileInfo& in = Ombrix.InInfo;
    // The size limit is checked only for an image the probe accepted. A refusal is shown and turns
    // the input into a failed one, taking the same branch below.
    if (in.ImageIsOk) {
        const std::string refusal = CheckProbedSize(in);
        if (!refusal.empty()) {
            ShowError(refusal);
            in.ImageIsOk = false;
        }
    }
    if (in.ImageIsOk) {
        ShowProbedInput(in);
    } else {
        // The field never names a file the window will not work on.
        EditInputFile->clear();
        EditInputFile->setToolTip(QString());
        ShowStatus("");
    }
    EnableButtons();
}

void TFrmMain::ShowProbedInput(const TFileInfo& in)
{
    lbFileSize->setText(Thousands(in.FileSize));
    lbWidth->setText(Thousands(in.Width));
    lbHeight->setText(Thousands(in.Height));
    // What the file holds (a grey scan shows 1 channel though it is read as RGB).
    lbChannels->setText(QString::number(in.StoredChannels));
    lbBits->setText(QString::number(in.StoredBits));
    // The first arg call fills %1 and %2 and the second fills %3. An empty Compression leaves both
    // tool tips blank.
    const QString stored = in.Compression.empty() ? QString()
                                                  : QStringLiteral("Compression: %1\nLayout: %2\nPages: %3")
                                                        .arg(QString::fromStdString(in.Compression),
                                                             QString::fromStdString(in.Layout))
                                                        .arg(in.Pages);
    lbChannels->setToolTip(stored);
    lbBits->setToolTip(stored);
    // The cast makes the product 64-bit: 50,000 × 50,000 = 2,500,000,000 would overflow a 32-bit
    // int.
    lbImage->setText(QString::fromStdString(FormatPixelCount(int64_t(in.Width) * in.Height)));
    ShowStatus(msg::ImageIsValid);
    EditInputFile->setToolTip(InputFileName);
    // The field shows only the file name; the full path stays in its tool tip.
    EditInputFile->setText(QFileInfo(InputFileName).fileName());
    // Runs the split width's change handler for the new input, just as an edit of that field
    // would.
    jvSplitWidthChange(jvSplitWidth);
    // The resize height follows the new input at once, not at the next change of the width.
    jvSplitWidthChange(jvResizeW);
}

// Ignored in merge mode and while a job runs. The name check comes first, then the kind of file,
// then existence. The first refusal found is the one shown.
void TFrmMain::AcceptInputPath(const QString& path)
{
    if (MultiSelect || jobRunning_) return;
    const QFileInfo file(path);
    std::string refusal = CheckDroppedNames({path.toStdString()}, false);
    // A folder, pipe or device says what it is; only a name that is nothing at all is not found.
    if (refusal.empty()) refusal = NotARegularFileText(path.toStdString());
    if (refusal.empty() && !file.isFile()) refusal = msg::FileNotFound;
    if (!refusal.empty()) {
        // Refused like a probe's refusal: the window does not go on with the previous input.
        EditInputFile->clear();
        ClearInputInfoPanel();
        MessageBox(QString::fromStdString(refusal));
        return;
    }
    TakeSingleInput(path);
}

// Turns a relative or dotted path into a clean absolute one, e.g. /work/dir/../a.tif becomes
// /work/a.tif. The flag then makes sbInputClick check the name instead of running the chooser.
void TFrmMain::TakeSingleInput(const QString& path)
{
    InputFileName = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    InputFiles = {InputFileName};
    DroppedFile = true;
    sbInputClick();
}

// A set DroppedFile means a folder was dropped onto the output panel and is already in the field,
// so the browser is not opened. An empty field is preset with the input's directory, and that
// preset stays if the browser is cancelled.
void TFrmMain::sbOutputFolderClick()
{
    if (DroppedFile) {
        DroppedFile = false;
        return;
    }
    if (EditOutputFolder->text().isEmpty()) {
        const QString dir = QString::fromStdString(DirectoryOf(Ombrix.InInfo.FileName));
        BrowseFolder = dir;
        EditOutputFolder->setText(dir);
    }
    QString chosen;
    if (RunFolderBrowser(chosen)) {
        BrowseFolder = chosen;
        EditOutputFolder->setText(chosen);
    }
}

// Panels are matched by the drop's height alone. On modes Convert to Viewer, a single-file mode
// looks only at the first path, while merge mode walks all of them. Anything that is not a regular
// file is skipped on the input panel.
void TFrmMain::DropPaths(const QStringList& paths, const QPoint& pos)
{
    const int n = static_cast<int>(paths.size());
    if (n > 1) {
        SetScreenCursor(Qt::WaitCursor);
        InputFiles.clear();
        EditInputFile->clear();
    }
    if (n > 0 && CurrentPanel < mAbout) {
        const int y = pos.y();
        // The panels lie on the client panel, which may scroll: compare in window coordinates.
        const QRect in(PInput->mapTo(this, QPoint(0, 0)), PInput->size());
        const QRect out(POutput->mapTo(this, QPoint(0, 0)), POutput->size());
        const int count = MultiSelect ? n : 1;
        bool onInput = false;
        for (int i = 0; i < count; ++i) {
            const QString& path = paths[i];
            // Both bounds are inclusive: a panel at top 100 with height 40 takes y from 100 to
            // 139.
            if (y >= in.top() && y <= in.top() + in.height() - 1) {
                onInput = true;
                if (!QFileInfo(path).isFile()) continue;
                DroppedFile = true;
                if (!MultiSelect) {
                    InputFileName = path;
                    InputFiles.append(path);
                    sbInputClick();
                } else {
                    // Paths 0, 50, 100 and so on report progress and let pending events run, so a
                    // drop of thousands of tiles keeps the window painting.
                    if (i % 50 == 0) {
                        ShowStatus(msg::ProcessingInputList + std::to_string(i) + "/" + std::to_string(n) +
                                   ")");
                        ProcessEvents();
                    }
                    InputFiles.append(path);
                    if (InputFiles.size() == 1) InputFileName = path;
                }
            } else if (y >= out.top() && y <= out.top() + out.height() - 1 && QFileInfo(path).isDir()) {
                DroppedFile = true;
                EditOutputFolder->setText(path);
                sbOutputFolderClick();
                break;
            }
        }
        // One sbInputClick checks the whole set after the loop. If no path was a regular file,
        // only the field is cleared.
        if (onInput && MultiSelect) {
            if (!InputFiles.isEmpty())
                sbInputClick();
            else
                EditInputFile->clear();
        }
    }
    // A drop that chose nothing leaves no stale mark for the next press of a chooser.
    DroppedFile = false;
    // The arrow cursor is set even when a single-path drop never set the wait cursor.
    SetScreenCursor(Qt::ArrowCursor);
}

// With several files, Merge mode is selected before the tile list is set. Each path is made
// absolute so later checks do not depend on the working directory.
void TFrmMain::OpenFiles(const QStringList& paths)
{
    if (paths.isEmpty()) return;
    if (paths.size() == 1) {
        OpenInput(paths.front());
        return;
    }
    QStringList files;
    for (const QString& p : paths)
        files.append(QDir::cleanPath(QFileInfo(p).absoluteFilePath()));
    SelectMode(mMerge);
    InputFiles = files;
    InputFileName = files.front();
    DroppedFile = true;
    sbInputClick();
}

void TFrmMain::dragEnterEvent(QDragEnterEvent* event)
{
    if (!jobRunning_ && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TFrmMain::dragMoveEvent(QDragMoveEvent* event)
{
    if (!jobRunning_ && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TFrmMain::dropEvent(QDropEvent* event)
{
    // A drop while a job runs would change the input under the job's feet.
    if (jobRunning_ || !event->mimeData()->hasUrls()) return;
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.append(QDir::cleanPath(url.toLocalFile()));
    event->acceptProposedAction();
    DropPaths(paths, event->position().toPoint());
}

} // namespace ombrix::ui
