// The main window: seven modes, the input and output panels, the Start dispatch, the progress box
// with Pause and Abort, and the engine's five callback slots. Jobs run synchronously on the
// window's thread and keep it alive by processing pending events in their progress calls.
#pragma once

#include "app/JobRunner.h"
#include "update/CheckVersionTh.h"

#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTimer;
class QToolButton;
class QUrl;

namespace ombrix {

// The window's engine record: the probed input, the output choice, and the five slots through
// which the jobs report to the window.
extern TOmbrix Ombrix;

} // namespace ombrix

namespace ombrix::ui {

class TFrmConfirm;
class TFrmRawInfo;
class TNumberEdit;
class TQtDialogs;

// The progress gauge: a position kept between 0 and its maximum, shown as a truncated percentage
// (0 when the maximum is 0).
class TGauge;

// The product's home page, opened from the About panel.
inline constexpr const char* kHomePage = "https://www.ombrix.example/";

// Where the window keeps its settings and asks for updates; the program takes the defaults.
struct TWindowSetup {
    std::filesystem::path SettingsFile; // empty: beside the program (SettingsFileName)
    TUpdateServer UpdateServer;
};

class TFrmMain : public QWidget {
    Q_OBJECT
  public:
    explicit TFrmMain(QWidget* parent = nullptr, const TWindowSetup& setup = {});
    ~TFrmMain() override;

    // Modes, numbered as CurrentPanel holds them.
    enum TMode { mConvert = 1, mCrop, mResize, mSplit, mMerge, mViewer, mAbout };

    void SelectMode(int mode);
    void btStartClick();
    void ReadOutputFormat();
    std::string ResolveOutputDir(const std::string& inputPath) const;
    void DisableButtons();
    void EnableButtons();

    // Progress, status and errors; the engine's five slots call these.
    void ShowError(const std::string& msg);
    void ShowStatus(const std::string& msg);
    void ShowProgress(int32_t max, const std::string& desc);
    void UpdateProgress(int32_t current);
    void HideProgress();
    void CheckIfPaused();
    void btPauseClick();
    void btAbortClick();

    // Input selection.
    void sbInputClick();
    void sbOutputFolderClick();
    void EditOutputFolderDblClick();
    void ClearInputInfoPanel();
    // Handles dropped paths at a window position, as a drop event does.
    void DropPaths(const QStringList& paths, const QPoint& pos);
    // Takes files named on the program's command line as the input: one file in Convert mode, as
    // if dropped onto the input panel; several as tiles in Merge mode. Nothing named: no change.
    void OpenFiles(const QStringList& paths);

    // Parameter fields.
    void jvSplitWidthChange(TNumberEdit* field);
    void rbViewerOpenSeaDragonClick();
    void rbViewerPanoJSClick();
    void lbAboutHomepageClick();

    // The update check on the About panel.
    void Button1Click();
    void CheckForUpdatesTimerTimer();
    // Starts the update timer (the settings do when automatic checks are on).
    void EnableUpdateTimer();

    bool JobRunning() const { return jobRunning_; }
    const TJobContext& JobContext() const { return job_; }

  signals:
    // The status bar's text changed (ShowStatus).
    void StatusShown(const QString& text);

  public:
    // State
    bool DroppedFile = false;
    bool Paused = false;
    int CurrentPanel = 0;
    uint16_t NumOfCores = 1;
    // The input chooser's record of the current input: the chosen names and the file name.
    QStringList InputFiles;
    QString InputFileName;
    bool MultiSelect = false;
    // The directory the folder browser last had preset or chosen; empty before any.
    QString BrowseFolder;
    // The settings of the last viewer job.
    TViewerParams ViewerParams;

    // Panels
    QFrame* PButtons;
    QFrame* PInput;
    QFrame* PMain;
    QFrame* POutput;
    QFrame* PProgress;
    QFrame* PAbout;
    QFrame* PConvert;
    QFrame* PCrop;
    QFrame* PResize;
    QFrame* PSplit;
    QFrame* PMerge;
    QFrame* PViewer;
    QStatusBar* StatusBar;
    QLabel* StatusText;

    // Mode buttons
    QToolButton* btConvert;
    QToolButton* btCrop;
    QToolButton* btResize;
    QToolButton* btSplit;
    QToolButton* btMerge;
    QToolButton* btViewer;
    QToolButton* btAbout;

    // Input panel
    QLabel* lbInputFile;
    QLineEdit* EditInputFile;
    QToolButton* sbInput;
    QGroupBox* gbInfo;
    QLabel* lbFileSize;
    QLabel* lbWidth;
    QLabel* lbHeight;
    QLabel* lbBits;
    QLabel* lbChannels;
    QLabel* lbImage;

    // Mode panels
    TNumberEdit* EditCropX;
    TNumberEdit* EditCropY;
    TNumberEdit* EditCropW;
    TNumberEdit* EditCropH;
    TNumberEdit* jvResizeW;
    TNumberEdit* jvResizeH;
    QRadioButton* rbFastResize;
    QRadioButton* rbSlowResize;
    TNumberEdit* jvSplitWidth;
    TNumberEdit* jvSplitHeight;
    TNumberEdit* jvSplitX;
    TNumberEdit* jvSplitY;
    TNumberEdit* jvMergeX;
    TNumberEdit* jvMergeY;
    QRadioButton* rbViewerOpenSeaDragon;
    QRadioButton* rbViewerPanoJS;
    TNumberEdit* JvveViewerTileSize;
    QRadioButton* rbViewerJpg;
    QRadioButton* rbViewerPng;
    TNumberEdit* JvveViewerJpgQuality;
    TNumberEdit* JvveViewerPngCompression;
    QRadioButton* rbViewerFastResize;
    QRadioButton* rbViewerSlowResize;

    // Output panel
    QGroupBox* gbOutputFormat;
    QRadioButton* rbTif;
    QRadioButton* rbTifLzw;
    QRadioButton* rbRaw;
    QRadioButton* rbKro;
    QLineEdit* EditOutputFolder;
    QToolButton* sbOutputFolder;
    QPushButton* btStart;

    // Progress box
    QLabel* lbStatusDescr;
    TGauge* PBStatus;
    QPushButton* btPause;
    QPushButton* btAbort;

    // About panel
    QLabel* lbAboutInfo;
    QLabel* lbLogo;
    QLabel* lbAboutHomepage;
    QPushButton* Button1;
    QCheckBox* cbCheckForUpdates;
    QLabel* lbNewVersion;
    QTimer* CheckForUpdatesTimer;

    // Dialogs created once and reused.
    TFrmConfirm* FrmConfirm;
    TFrmRawInfo* FrmRawInfo;
    QFileDialog* odInputFile;
    QFileDialog* JvBrowseForFolderDialog1;

  protected:
    // The platform's choosers and the web browser; tests replace them.
    virtual bool RunInputChooser(QStringList& files);
    virtual bool RunFolderBrowser(QString& dir);
    virtual void OpenUrl(const QUrl& url);

    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildButtons();
    void BuildInput();
    void BuildModePanels();
    void BuildOutput();
    void BuildProgress();
    void BuildAbout();
    void SetMultiSelect(bool multi);
    // What the fields of the current mode ask for.
    TJobInputs ReadJobInputs();
    TOutputChoice OutputChoice() const;
    void ProcessEvents();
    void ShowVersionLabel();

    class TSetupAdapter;
    std::unique_ptr<TSetupAdapter> setupWindow_;
    std::unique_ptr<TUpdateCheck> updateCheck_;
    std::unique_ptr<TQtDialogs> dialogs_;
    // How jobs reach the window: through the engine's slots, which tests may replace.
    TJobContext job_;
    bool jobRunning_ = false;
    bool closeAfterJob_ = false;
};

} // namespace ombrix::ui
