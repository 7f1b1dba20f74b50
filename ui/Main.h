// The main window: seven modes, the input and output panels, the Start dispatch, the progress box
// with Pause and Abort, and the engine's five callback slots. Jobs run synchronously on the
// window's thread and keep it alive by processing pending events in their progress calls.
#pragma once

#include "app/JobRunner.h"
#include "app/StopSignals.h"
#include "update/CheckVersionTh.h"

#include <QRect>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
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
class QScrollArea;
class QStatusBar;
class QTimer;
class QToolButton;
class QUrl;

namespace ombrix {

class TSetup;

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
    // Takes files named on the program's command line as the input: one file as OpenInput does;
    // several as tiles in Merge mode, as if dropped onto the input panel. Nothing named: no change.
    void OpenFiles(const QStringList& paths);

    // Parameter fields.
    void jvSplitWidthChange(TNumberEdit* field);
    void rbViewerOpenSeaDragonClick();
    void rbViewerPanoJSClick();
    void lbAboutHomepageClick();

    // The update check on the About panel: the button, and the 500 ms timer that starts the
    // check's thread and collects its result.
    void Button1Click();
    void CheckForUpdatesTimerTimer();
    // A check's thread is running.
    bool Checking() const { return CheckVersionThread != nullptr; }

    bool JobRunning() const { return jobRunning_; }
    const TJobContext& JobContext() const { return job_; }

    // Moves the window onto the primary screen when its title bar is not wholly on the screens of
    // the desktop (a position saved on a monitor that is gone).
    void KeepOnScreen();
    // Sizes the window for its texts and its screen: every place and size grows by the factor
    // its largest text needs (1 at the default font), and on a screen too short for the window
    // the panels scroll above a bar with Start and the status bar.
    void ArrangeForScreen();
    // The factor by which the places and sizes must grow for every text to fit.
    double TextScale() const;

    // Takes one path as the input, in Convert mode, as if it had been dropped onto the input
    // panel: what a drop or the chooser refuses is refused with the same message.
    void OpenInput(const QString& path);

    // SIGHUP, SIGINT, SIGQUIT and SIGTERM (caught by `stops`, which outlives the window) stop a
    // running job as Abort does, without the question, and close the window when it has ended;
    // with no job running they close the window.
    void WatchStopSignals(TStopSignals& stops);
    // What a stop signal does.
    void StopSignalled();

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
    QScrollArea* ScrollClient; // holds PClient; scrolls only on a screen too small for the window
    QWidget* PClient;          // every panel but the status bar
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
    QLabel* lbOutputWritten; // beside the status: the file or folder the last job wrote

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
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void BuildButtons();
    void BuildInput();
    void BuildModePanels();
    void BuildOutput();
    void BuildProgress();
    void BuildAbout();
    void RecordBaseGeometry();
    void SetMultiSelect(bool multi);
    // What the fields of the current mode ask for.
    TJobInputs ReadJobInputs();
    TOutputChoice OutputChoice() const;
    // The visible mode's fields hold values its job can take; otherwise says which does not.
    bool FieldsAccepted();
    void ProcessEvents();
    void ShowVersionLabel(const char* caption, bool red);
    void ShowWrittenOutput(const TOutcome& outcome);
    // Takes a typed, pasted or given path as the single input: checked and probed as a drop is.
    void AcceptInputPath(const QString& path);
    // Opens the one file as the input: its name checked, then probed and shown, as a drop is.
    void TakeSingleInput(const QString& path);
    // The steps of sbInputClick. TakeInputChoice runs the chooser, or checks the names of files
    // dropped or named (false: nothing to take). ShowMergeInput checks and shows a set of tiles;
    // ProbeSingleInput probes one image and ShowProbedInput fills the panel with what it holds.
    bool TakeInputChoice();
    void ShowMergeInput();
    void ProbeSingleInput();
    void ShowProbedInput(const TFileInfo& in);

    class TSetupAdapter;
    std::unique_ptr<TSetupAdapter> setupWindow_;
    std::unique_ptr<TSetup> settingsFile_;  // read when the window opens, written when it closes
    TUpdateServer updateServer_;
    std::string checkId_;
    // The running update check, or none. Destroying it stops the request and joins its thread.
    std::unique_ptr<TCheckVersion> CheckVersionThread;
    std::unique_ptr<TQtDialogs> dialogs_;
    // How jobs reach the window: through the engine's slots, which tests may replace.
    TJobContext job_;
    bool jobRunning_ = false;
    bool inputTyped_ = false; // the input field was edited since it was last set
    // Every placed control with its place at the default font, before any growth.
    std::vector<std::pair<QWidget*, QRect>> baseGeometry_;
    bool arranging_ = false;
    double layoutScale_ = 1.0; // the factor ArrangeForScreen last applied
    bool closeAfterJob_ = false;
    bool stopSignalled_ = false; // a stop signal came: the window closes, and nothing undoes the stop
};

} // namespace ombrix::ui
