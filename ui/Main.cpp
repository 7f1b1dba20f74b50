// The main window's layout, its modes and the Start dispatch.
#include "ui/Main.h"

#include "app/FrontEndChecks.h"
#include "engine/Messages.h"
#include "engine/OmbrixManager.h"
#include "engine/OmbrixUtils.h"
#include "app/WindowRules.h"
#include "settings/Setup.h"
#include "ui/Confirm.h"
#include "ui/Gauge.h"
#include "ui/Modal.h"
#include "ui/NumberEdit.h"
#include "ui/QtDialogs.h"
#include "ui/RawInfo.h"
#include "ui/WindowMessages.h"


#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegion>
#include <QScrollArea>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <cmath>
#include <exception>

// Resources live in the static UI library; they must be registered by name.
static void InitUiResources()
{
    // Without this registration the ":/icons/..." paths used by the window icon, the mode buttons
    // and the About logo load nothing.
    Q_INIT_RESOURCE(icons);
}

namespace ombrix {

// The single engine the window wires up in its constructor and unwires in its destructor; the job
// callbacks reach it by this name instead of capturing the window.
TOmbrix Ombrix;

} // namespace ombrix

namespace ombrix::ui {

namespace {

// The whole client area: the bottom 19 pixels go to the status bar, and the rest to the scroll
// area that holds the panels.
constexpr int kClientWidth = 494;
constexpr int kClientHeight = 608;

// Takes the font by value and returns the changed copy, so the widget's own font is left as it
// was.
QFont Bold(QFont f)
{
    f.setBold(true);
    return f;
}

// The parent owns the label; most captions use the default height of 20.
QLabel* Label(const QString& text, QWidget* parent, int x, int y, int w, int h = 20)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(x, y, w, h);
    return l;
}

QFrame* Panel(QWidget* parent, const QString& name, const QRect& geometry)
{
    auto* p = new QFrame(parent);
    p->setObjectName(name);
    p->setGeometry(geometry);
    return p;
}

// A mode panel with its bold title and subtitle.
QFrame* ModePanel(QWidget* parent, const QString& name, const QString& title, const QString& subtitle)
{
    // Each mode panel fills PMain at 210 pixels high, so the mode panels stack in the same place
    // and only visibility tells them apart. The title is made bold first and then 1.25 times
    // larger, so 10 points becomes 12.5.
    QFrame* p = Panel(parent, name, QRect(0, 0, kClientWidth, 210));
    QLabel* t = Label(title, p, 16, 6, 460, 22);
    t->setFont(Bold(t->font()));
    QFont big = t->font();
    big.setPointSizeF(big.pointSizeF() * 1.25);
    t->setFont(big);
    Label(subtitle, p, 16, 28, 460, 20);
    return p;
}

// A captioned number field: caption at the left of the field.
TNumberEdit* Field(QWidget* parent, const QString& caption, int x, int y, int64_t lower, int64_t upper,
                   int64_t initial, int captionWidth = 52, int fieldWidth = 90)
{
    // The caption sits one pixel lower than the 24-pixel field so that their texts line up. With x
    // 12 and a 60-pixel caption, a 120-pixel field runs from 72 to 192 inside a 222-pixel group
    // box.
    Label(caption, parent, x, y + 1, captionWidth, 22);
    auto* f = new TNumberEdit(lower, upper, initial, parent);
    f->setGeometry(x + captionWidth, y, fieldWidth, 24);
    return f;
}

QRadioButton* Radio(const QString& caption, QWidget* parent, int x, int y, int w, QButtonGroup* group)
{
    auto* r = new QRadioButton(caption, parent);
    r->setGeometry(x, y, w, 22);
    group->addButton(r);
    return r;
}

} // namespace

// The window as the settings file sees it: its position, the check box and the update timer.
class TFrmMain::TSetupAdapter final : public TSetupWindow {
  public:
    // Holds a reference to the window; the adapter is kept in setupWindow_, so it is destroyed
    // along with the window it points to.
    explicit TSetupAdapter(TFrmMain& w) : w_(w) {}
    int32_t Left() const override { return w_.pos().x(); }
    int32_t Top() const override { return w_.pos().y(); }
    // Each setter moves along one axis and keeps the other coordinate, so loading Left and then
    // Top places the window at both.
    void SetLeft(int32_t left) override { w_.move(left, w_.pos().y()); }
    void SetTop(int32_t top) override { w_.move(w_.pos().x(), top); }
    bool CheckForUpdates() const override { return w_.cbCheckForUpdates->isChecked(); }
    void SetCheckForUpdates(bool checked) override { w_.cbCheckForUpdates->setChecked(checked); }

  private:
    TFrmMain& w_;
};

// The order matters: the panels come before the status bar and the dialogs, the settings are
// loaded after every widget they touch exists, and the engine is wired last.
TFrmMain::TFrmMain(QWidget* parent, const TWindowSetup& setup) : QWidget(parent)
{
    InitUiResources();
    setObjectName(QStringLiteral("FrmMain"));
    setWindowTitle(QStringLiteral("Ombrix Tools " OMBRIX_VERSION));
    setWindowIcon(QIcon(QStringLiteral(":/icons/logo.svg")));
    setFixedSize(kClientWidth, kClientHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(232, 232, 232));
    setPalette(pal);

    // Everything but the status bar lies on one client panel, inside a scroll area that scrolls
    // only on a screen too small for the window.
    ScrollClient = new QScrollArea(this);
    ScrollClient->setFrameShape(QFrame::NoFrame);
    ScrollClient->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The client panel is created without a parent; setWidget hands it to the scroll area, which
    // then owns it.
    PClient = new QWidget;
    PClient->setObjectName(QStringLiteral("PClient"));
    PClient->resize(kClientWidth, kClientHeight - 19);
    ScrollClient->setWidget(PClient);
    ScrollClient->setGeometry(0, 0, kClientWidth, kClientHeight - 19);

    // Every panel is a child of PClient, and siblings created later draw on top. PProgress, built
    // after PMain and POutput and overlapping them, therefore covers the mode fields while it is
    // shown. PAbout, built last, covers everything below the buttons.
    BuildButtons();
    BuildInput();
    BuildModePanels();
    BuildOutput();
    BuildProgress();
    BuildAbout();
    // The About heading repeats the title, version included, so BuildAbout has to run before this
    // line.
    lbAboutInfo->setText(windowTitle());

    StatusBar = new QStatusBar(this);
    StatusBar->setGeometry(0, kClientHeight - 19, kClientWidth, 19);
    StatusBar->setSizeGripEnabled(false);
    StatusText = new QLabel(StatusBar);
    // StatusText takes the stretch, which leaves lbOutputWritten at its natural width on the
    // right.
    StatusBar->addWidget(StatusText, 1);
    lbOutputWritten = new QLabel(StatusBar);
    lbOutputWritten->setObjectName(QStringLiteral("lbOutputWritten"));
    StatusBar->addWidget(lbOutputWritten);

    // Ticks every 500 ms, but it starts only further down, once the loaded settings have set the
    // check box.
    CheckForUpdatesTimer = new QTimer(this);
    CheckForUpdatesTimer->setInterval(500);
    connect(CheckForUpdatesTimer, &QTimer::timeout, this, [this] { CheckForUpdatesTimerTimer(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    updateServer_ = setup.UpdateServer;
    checkId_ = AnonymousCheckId();

    FrmConfirm = new TFrmConfirm(this);
    FrmRawInfo = new TFrmRawInfo(this);
    // TQtDialogs keeps a reference to the RAW parameters dialog, so FrmRawInfo must be created
    // first; the engine and the job both use this one instance.
    dialogs_ = std::make_unique<TQtDialogs>(*FrmRawInfo);

    odInputFile = new QFileDialog(this, QString::fromUtf8(msg::InputChooserTitle));
    odInputFile->setAcceptMode(QFileDialog::AcceptOpen);
    odInputFile->setOption(QFileDialog::ReadOnly, false);
    odInputFile->setNameFilters({QStringLiteral("TIF (*.tif *.tiff *.TIF *.TIFF)"),
                                 QStringLiteral("RAW (*.raw *.rgb *.RAW *.RGB)"),
                                 QStringLiteral("KRO (*.kro *.KRO)"),
                                 QStringLiteral("All suported file types (*.tif *.tiff *.raw *.rgb *.kro *.jpg *.jpeg *.png "
                                                "*.TIF *.TIFF *.RAW *.RGB *.KRO *.JPG *.JPEG *.PNG)"),
                                 QStringLiteral("JPEG (*.jpg *.jpeg *.JPG *.JPEG)"),
                                 QStringLiteral("PNG (*.png *.PNG)"),
                                 QStringLiteral("All files (*)")});
    // Index 3 is the entry listing every supported extension, so the chooser opens on it;
    // reordering the filter list changes which one is preselected.
    odInputFile->selectNameFilter(odInputFile->nameFilters().at(3));
    odInputFile->setSizeGripEnabled(true);
    JvBrowseForFolderDialog1 = new QFileDialog(this, QStringLiteral("Output directory"));
    JvBrowseForFolderDialog1->setFileMode(QFileDialog::Directory);
    JvBrowseForFolderDialog1->setOption(QFileDialog::ShowDirsOnly, true);

    // FormCreate
    NumOfCores = static_cast<uint16_t>(std::max(1, QThread::idealThreadCount()));
    // Whatever idealThreadCount reports, the count ends up at 1, and ReadJobInputs hands that
    // value to Resize as its worker count.
    if (NumOfCores > 1) NumOfCores = 1;
    PProgress->hide();
    SetMultiSelect(false);
    // The window opens on About, which also hides the input, mode and output panels.
    SelectMode(mAbout);
    POutput->hide();
    PMain->hide();
    PInput->hide();
    // The adapter has to exist before Load, since Load moves the window and sets the update check
    // box through it. An empty SettingsFile in the setup means the default file name.
    setupWindow_ = std::make_unique<TSetupAdapter>(*this);
    settingsFile_ = std::make_unique<TSetup>();
    settingsFile_->Create(setup.SettingsFile.empty() ? SettingsFileName() : setup.SettingsFile);
    settingsFile_->Load(*setupWindow_);
    RecordBaseGeometry();
    ArrangeForScreen();
    // Runs after Load, so a saved position that no current screen shows is brought back into view.
    KeepOnScreen();
    if (cbCheckForUpdates->isChecked()) CheckForUpdatesTimer->start();
    Ombrix.Init();
    Ombrix.Boxes = dialogs_.get();
    // These slots call into the window; the destructor clears them, because the engine object
    // outlives the window.
    Ombrix.OnShowError = [this](const std::string& m) { ShowError(m); };
    Ombrix.OnShowStatus = [this](const std::string& m) { ShowStatus(m); };
    Ombrix.OnShowProgress = [this](int32_t max, const std::string& desc) { ShowProgress(max, desc); };
    Ombrix.OnUpdateProgress = [this](int32_t current) { UpdateProgress(current); };
    Ombrix.OnHideProgress = [this] { HideProgress(); };
    // The job reports through the engine's Do* functions, not through the window, so whatever is
    // in the engine's slots receives the reports, as TestSupport's ReportThrough relies on.
    job_.ShowError = [](const std::string& m) { Ombrix.DoShowError(m); };
    job_.ShowStatus = [](const std::string& m) { Ombrix.DoShowStatus(m); };
    job_.ShowProgress = [](int32_t max, const std::string& desc) { Ombrix.DoShowProgress(max, desc); };
    job_.UpdateProgress = [](int32_t current) { Ombrix.DoUpdateProgress(current); };
    job_.HideProgress = [] { Ombrix.DoHideProgress(); };
    // The job runs on this thread; pumping events between its steps keeps the window painting and
    // lets Pause and Abort be clicked. That is also why Start guards against being entered again.
    job_.ProcessEvents = [this] { ProcessEvents(); };
    job_.Starting = [this] { DisableButtons(); };
    job_.Finished = [this] { EnableButtons(); };
    job_.Dialogs = dialogs_.get();
    DroppedFile = false;
    // Drops are taken by the window alone, which decides by position what they mean.
    for (QWidget* w : findChildren<QWidget*>())
        w->setAcceptDrops(false);
    setAcceptDrops(true);
    // Raises the upper bound from the 9,999,999 given at construction to 10,000,000 and keeps the
    // lower bound of 256.
    jvSplitWidth->SetLimits(jvSplitWidth->Lower(), 10'000'000);
    jvSplitHeight->SetLimits(jvSplitHeight->Lower(), 10'000'000);

    // Keys users reach for: Ctrl+O chooses the input, Ctrl+Return starts, Escape asks to abort.
    auto* open = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this);
    connect(open, &QShortcut::activated, this, [this] {
        // Each shortcut acts only when its button could be clicked, so Ctrl+O does nothing on
        // About or during a job, when sbInput is hidden or disabled.
        if (sbInput->isVisible() && sbInput->isEnabled()) sbInputClick();
    });
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* start = new QShortcut(QKeySequence(Qt::CTRL | key), this);
        connect(start, &QShortcut::activated, this, [this] {
            if (btStart->isVisible() && btStart->isEnabled()) btStartClick();
        });
    }
    auto* abort = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(abort, &QShortcut::activated, this, [this] {
        // Escape asks to abort only while a job runs with its progress panel shown; at other times
        // it does nothing.
        if (jobRunning_ && PProgress->isVisible()) btAbortClick();
    });
}

void TFrmMain::KeepOnScreen()
{
    // The title bar is what the user drags: all of it must lie on the screens of this desktop.
    // Its height is the frame's once the window is shown, the style's guess before.
    const QRect frame = frameGeometry();
    // Before the window is shown, the frame and the client geometry coincide and the difference is
    // 0, so the style's title-bar height is used instead.
    const int titleHeight = std::max(geometry().top() - frame.top(), style()->pixelMetric(QStyle::PM_TitleBarHeight));
    QRegion desktop;
    for (const QScreen* screen : QGuiApplication::screens())
        desktop += screen->availableGeometry();
    const QRect titleBar(frame.topLeft(), QSize(frame.width(), std::max(1, titleHeight)));
    // The title bar must lie entirely within the union of the screens' available areas; a title
    // bar only partly on screen falls through to recentring.
    if (QRegion(titleBar).subtracted(desktop).isEmpty()) {
        // A window reaching past the edge of its screen (the window grew, or the screen shrank)
        // comes back in as far as the screen allows, Start and the status bar with it.
        if (QRegion(frame).subtracted(desktop).isEmpty()) return;
        // The owning screen is the one under the middle of the title bar, with the top-left corner
        // as the fallback; when neither point lies on any screen the window stays where it is.
        const QScreen* own = QGuiApplication::screenAt(frame.topLeft() + QPoint(frame.width() / 2, titleHeight / 2));
        if (!own) own = QGuiApplication::screenAt(frame.topLeft());
        if (!own) return;
        const QRect room = own->availableGeometry();
        // The clamp keeps the frame inside that screen: on a 1920-pixel-wide screen, a 494-pixel
        // frame at left 1700 moves to 1920 - 494 = 1426.
        const int left = std::max(room.left(), std::min(frame.left(), room.right() + 1 - frame.width()));
        const int top = std::max(room.top(), std::min(frame.top(), room.bottom() + 1 - frame.height()));
        move(left, top);
        return;
    }
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return;
    const QRect room = primary->availableGeometry();
    // The window is centred on the primary screen; max(0) pins the frame to the top-left of the
    // room when the frame is larger than it.
    const int left = room.left() + std::max(0, (room.width() - frame.width()) / 2);
    const int top = room.top() + std::max(0, (room.height() - frame.height()) / 2);
    move(left, top);
}

void TFrmMain::OpenInput(const QString& path)
{
    // The mode is set first, so that leaving Merge restores single selection before the path is
    // taken as the one input.
    SelectMode(mConvert);
    TakeSingleInput(path);
}

TFrmMain::~TFrmMain()
{
    // The engine outlives the window: its slots must not call into a destroyed one.
    Ombrix.OnShowError = nullptr;
    Ombrix.OnShowStatus = nullptr;
    Ombrix.OnShowProgress = nullptr;
    Ombrix.OnUpdateProgress = nullptr;
    Ombrix.OnHideProgress = nullptr;
    // Boxes is cleared only while it still points at this window's dialogs, so a pointer someone
    // else put there is left alone.
    if (Ombrix.Boxes == dialogs_.get()) Ombrix.Boxes = nullptr;
}

void TFrmMain::BuildButtons()
{
    PButtons = Panel(PClient, QStringLiteral("PButtons"), QRect(0, 0, kClientWidth, 80));
    const struct {
        QToolButton** Button;
        const char* Caption;
        const char* Icon;
        int Mode;
    } buttons[] = {{&btConvert, "Convert", "convert", mConvert}, {&btCrop, "Crop", "crop", mCrop},
                   {&btResize, "Resize", "resize", mResize},     {&btSplit, "Split", "split", mSplit},
                   {&btMerge, "Merge", "merge", mMerge},         {&btViewer, "Viewer", "viewer", mViewer},
                   {&btAbout, "About", "about", mAbout}};
    // The buttons are 64 pixels wide, 69 apart from x 7, so the seventh starts at 7 + 6 x 69 = 421
    // and ends at 485, inside the 494-pixel width.
    int x = 7;
    // The current mode's button stays pressed.
    auto* group = new QButtonGroup(PButtons);
    group->setExclusive(true);
    for (const auto& b : buttons) {
        auto* t = new QToolButton(PButtons);
        t->setCheckable(true);
        group->addButton(t);
        // The object names come out as btConvert, btCrop and so on, matching the member each
        // button is stored in.
        t->setObjectName(QStringLiteral("bt") + QString::fromLatin1(b.Caption));
        t->setText(QString::fromLatin1(b.Caption));
        t->setIcon(QIcon(QStringLiteral(":/icons/%1.svg").arg(QString::fromLatin1(b.Icon))));
        t->setIconSize(QSize(36, 36));
        t->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        // The bold captions must fit 64 pixels, "Convert" the widest.
        QFont caption = Bold(t->font());
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        t->setFont(caption);
        t->setGeometry(x, 8, 64, 64);
        t->setAutoRaise(true);
        // The mode is copied into the lambda, so each button selects its own mode rather than the
        // loop's last one.
        const int mode = b.Mode;
        connect(t, &QToolButton::clicked, this, [this, mode] { SelectMode(mode); });
        *b.Button = t;
        x += 69;
    }
}

void TFrmMain::BuildInput()
{
    PInput = Panel(PClient, QStringLiteral("PInput"), QRect(0, 80, kClientWidth, 153));
    lbInputFile = Label(QStringLiteral("Input file"), PInput, 16, 4, 200, 20);
    EditInputFile = new QLineEdit(PInput);
    // A path typed or pasted here is taken when editing ends.
    connect(EditInputFile, &QLineEdit::textEdited, this, [this] { inputTyped_ = true; });
    connect(EditInputFile, &QLineEdit::editingFinished, this, [this] {
        if (!inputTyped_) return;
        inputTyped_ = false;
        const QString typed = EditInputFile->text().trimmed();
        if (!typed.isEmpty()) AcceptInputPath(typed);
    });
    EditInputFile->setGeometry(16, 24, 428, 24);
    sbInput = new QToolButton(PInput);
    sbInput->setText(QStringLiteral("..."));
    sbInput->setGeometry(450, 24, 28, 24);
    connect(sbInput, &QToolButton::clicked, this, [this] { sbInputClick(); });

    gbInfo = new QGroupBox(QStringLiteral("Info"), PInput);
    gbInfo->setGeometry(16, 54, 462, 94);
    // Three rows of caption and value pairs; each value label starts as "-" until a probe fills
    // it.
    const int rowY[3] = {22, 44, 66};
    const char* left[3] = {"File size:", "Width:", "Height:"};
    const char* right[3] = {"Bits:", "Channels:", "Image:"};
    QLabel** leftValues[3] = {&lbFileSize, &lbWidth, &lbHeight};
    QLabel** rightValues[3] = {&lbBits, &lbChannels, &lbImage};
    for (int i = 0; i < 3; ++i) {
        Label(QString::fromLatin1(left[i]), gbInfo, 12, rowY[i], 70);
        *leftValues[i] = Label(QStringLiteral("-"), gbInfo, 84, rowY[i], 150);
        Label(QString::fromLatin1(right[i]), gbInfo, 244, rowY[i], 70);
        *rightValues[i] = Label(QStringLiteral("-"), gbInfo, 316, rowY[i], 140);
    }
}

void TFrmMain::BuildModePanels()
{
    PMain = Panel(PClient, QStringLiteral("PMain"), QRect(0, 233, kClientWidth, 210));

    PConvert = ModePanel(PMain, QStringLiteral("PConvert"), QStringLiteral("Convert image"),
                         QStringLiteral("Convert the image to a different file format"));

    PCrop = ModePanel(PMain, QStringLiteral("PCrop"), QStringLiteral("Crop image"),
                      QStringLiteral("Crop the image using the given coordinates and size"));
    auto* gbPoint = new QGroupBox(QStringLiteral("Top left point"), PCrop);
    gbPoint->setGeometry(16, 56, 222, 96);
    // The crop corner may be 0, but the crop width and height start and stay at 1 or more.
    EditCropX = Field(gbPoint, QStringLiteral("X"), 12, 26, 0, kMaxSide, 0, 60, 120);
    EditCropY = Field(gbPoint, QStringLiteral("Y"), 12, 58, 0, kMaxSide, 0, 60, 120);
    auto* gbSize = new QGroupBox(QStringLiteral("Size"), PCrop);
    gbSize->setGeometry(256, 56, 222, 96);
    EditCropW = Field(gbSize, QStringLiteral("Width"), 12, 26, 1, kMaxSide, 1, 60, 120);
    EditCropH = Field(gbSize, QStringLiteral("Height"), 12, 58, 1, kMaxSide, 1, 60, 120);

    PResize = ModePanel(PMain, QStringLiteral("PResize"), QStringLiteral("Resize image"),
                        QStringLiteral("Resize the image using the given width"));
    auto* gbImageSize = new QGroupBox(QStringLiteral("Image size"), PResize);
    gbImageSize->setGeometry(16, 56, 222, 96);
    // Resize accepts widths from 512 to kMaxSide. The height field is computed by the change
    // handler and cannot take the focus.
    jvResizeW = Field(gbImageSize, QStringLiteral("Width"), 12, 26, 512, kMaxSide, 1000, 60, 120);
    jvResizeH = Field(gbImageSize, QStringLiteral("Height"), 12, 58, 0, kMaxSide, 0, 60, 120);
    jvResizeH->SetComputed(true);
    jvResizeH->setFocusPolicy(Qt::NoFocus);
    auto* resizeGroup = new QButtonGroup(PResize);
    rbFastResize = Radio(QStringLiteral("Fast method (less quality)"), PResize, 256, 76, 222, resizeGroup);
    rbSlowResize = Radio(QStringLiteral("Slow method (better quality)"), PResize, 256, 106, 222, resizeGroup);
    rbSlowResize->setChecked(true);

    PSplit = ModePanel(PMain, QStringLiteral("PSplit"), QStringLiteral("Split image"),
                       QStringLiteral("Slice the image into many smaller tiles"));
    auto* gbTile = new QGroupBox(QStringLiteral("Tile dimensions"), PSplit);
    gbTile->setGeometry(16, 56, 222, 96);
    // Tiles are at least 256 pixels on a side and start at 1000.
    jvSplitWidth = Field(gbTile, QStringLiteral("Width"), 12, 26, 256, 9'999'999, 1000, 60, 120);
    jvSplitHeight = Field(gbTile, QStringLiteral("Height"), 12, 58, 256, 9'999'999, 1000, 60, 120);
    auto* gbTiles = new QGroupBox(QStringLiteral("Number of tiles"), PSplit);
    gbTiles->setGeometry(256, 56, 222, 96);
    jvSplitX = Field(gbTiles, QStringLiteral("X"), 12, 26, 0, 9'999'999, 0, 60, 120);
    jvSplitY = Field(gbTiles, QStringLiteral("Y"), 12, 58, 0, 9'999'999, 0, 60, 120);
    // The counts are typed only on purpose: the tab key passes them by, a click does not select.
    for (TNumberEdit* f : {jvSplitX, jvSplitY}) {
        f->setFocusPolicy(Qt::ClickFocus);
        f->SetSelectAllOnClick(false);
    }
    QLabel* note =
        Label(QStringLiteral("Note : Photoshop supports documents up to 300,000 pixels in either dimension"),
              PSplit, 16, 160, 462, 40);
    note->setWordWrap(true);

    PMerge = ModePanel(PMain, QStringLiteral("PMerge"), QStringLiteral("Merge images"),
                       QStringLiteral("Merge multiple tiles into one image"));
    auto* gbMerge = new QGroupBox(QStringLiteral("Number of tiles"), PMerge);
    gbMerge->setGeometry(16, 56, 222, 96);
    jvMergeX = Field(gbMerge, QStringLiteral("X"), 12, 26, 0, 999'999, 0, 60, 120);
    jvMergeY = Field(gbMerge, QStringLiteral("Y"), 12, 58, 0, 999'999, 0, 60, 120);
    for (TNumberEdit* f : {jvMergeX, jvMergeY}) {
        // The merge counts are computed from the chosen tiles, never typed, so they take no focus.
        f->SetComputed(true);
        f->setFocusPolicy(Qt::NoFocus);
    }

    PViewer = ModePanel(PMain, QStringLiteral("PViewer"), QStringLiteral("Web viewer"),
                        QStringLiteral("Convert the image into a set of files for a web based viewer"));
    auto* gbViewer = new QGroupBox(QStringLiteral("Viewer"), PViewer);
    gbViewer->setGeometry(16, 52, 150, 74);
    auto* viewerGroup = new QButtonGroup(PViewer);
    rbViewerOpenSeaDragon = Radio(QStringLiteral("OpenSeadragon"), gbViewer, 10, 22, 134, viewerGroup);
    rbViewerPanoJS = Radio(QStringLiteral("PanoJS"), gbViewer, 10, 46, 134, viewerGroup);
    rbViewerOpenSeaDragon->setChecked(true);
    // The viewer's tile size ranges over 128..2048, JPEG quality over 10..100 and PNG compression
    // over 0..9, starting at 256, 100 and 4.
    JvveViewerTileSize = Field(PViewer, QStringLiteral("Tile size"), 16, 136, 128, 2048, 256, 70, 80);
    auto* gbFormat = new QGroupBox(QStringLiteral("Format"), PViewer);
    gbFormat->setGeometry(180, 52, 298, 74);
    auto* formatGroup = new QButtonGroup(PViewer);
    rbViewerJpg = Radio(QStringLiteral("JPG"), gbFormat, 10, 22, 60, formatGroup);
    rbViewerPng = Radio(QStringLiteral("PNG"), gbFormat, 10, 46, 60, formatGroup);
    rbViewerJpg->setChecked(true);
    JvveViewerJpgQuality = Field(gbFormat, QStringLiteral("Quality"), 84, 20, 10, 100, 100, 100, 60);
    JvveViewerPngCompression = Field(gbFormat, QStringLiteral("Compression"), 84, 45, 0, 9, 4, 100, 60);
    auto* scaleGroup = new QButtonGroup(PViewer);
    rbViewerFastResize =
        Radio(QStringLiteral("Fast method (less quality)"), PViewer, 180, 134, 298, scaleGroup);
    rbViewerSlowResize =
        Radio(QStringLiteral("Slow method (better quality)"), PViewer, 180, 160, 298, scaleGroup);
    rbViewerSlowResize->setChecked(true);
    connect(rbViewerOpenSeaDragon, &QRadioButton::clicked, this, [this] { rbViewerOpenSeaDragonClick(); });
    connect(rbViewerPanoJS, &QRadioButton::clicked, this, [this] { rbViewerPanoJSClick(); });

    const struct {
        TNumberEdit* Field;
        const char* Caption;
    } captions[] = {{EditCropX, "Crop X"},
                    {EditCropY, "Crop Y"},
                    {EditCropW, "Crop width"},
                    {EditCropH, "Crop height"},
                    {jvResizeW, "Resize width"},
                    {jvResizeH, "Resize height"},
                    {jvSplitWidth, "Tile width"},
                    {jvSplitHeight, "Tile height"},
                    {jvSplitX, "Number of tiles X"},
                    {jvSplitY, "Number of tiles Y"},
                    {jvMergeX, "Number of tiles X"},
                    {jvMergeY, "Number of tiles Y"},
                    {JvveViewerTileSize, "Tile size"},
                    {JvveViewerJpgQuality, "Quality"},
                    {JvveViewerPngCompression, "Compression"}};
    // Several on-screen captions repeat, such as the two X fields, so each field is given a longer
    // name of its own.
    for (const auto& c : captions)
        c.Field->SetCaption(QString::fromLatin1(c.Caption));

    // One change handler keeps the split, merge and resize fields consistent with the input; the
    // crop fields stand alone.
    for (TNumberEdit* f : {jvResizeW, jvResizeH, jvSplitWidth, jvSplitHeight, jvSplitX, jvSplitY, jvMergeX,
                           jvMergeY, JvveViewerTileSize, JvveViewerJpgQuality, JvveViewerPngCompression})
        connect(f, &TNumberEdit::Change, this, [this](TNumberEdit* field) { jvSplitWidthChange(field); });
}

void TFrmMain::BuildOutput()
{
    POutput = Panel(PClient, QStringLiteral("POutput"), QRect(0, 443, kClientWidth, 146));
    gbOutputFormat = new QGroupBox(QStringLiteral(" Output format "), POutput);
    gbOutputFormat->setGeometry(16, 4, 462, 50);
    auto* formats = new QButtonGroup(POutput);
    rbTif = Radio(QStringLiteral("TIFF"), gbOutputFormat, 14, 22, 90, formats);
    rbTifLzw = Radio(QStringLiteral("TIFF (LZW)"), gbOutputFormat, 120, 22, 120, formats);
    rbRaw = Radio(QStringLiteral("RAW"), gbOutputFormat, 256, 22, 90, formats);
    rbKro = Radio(QStringLiteral("KRO"), gbOutputFormat, 362, 22, 90, formats);
    // TIFF is the kind chosen at start; the four buttons share one exclusive group.
    rbTif->setChecked(true);

    Label(QStringLiteral("Output directory"), POutput, 16, 60, 200, 20);
    EditOutputFolder = new QLineEdit(POutput);
    // The folder is set only through the browser; the event filter turns a double click into
    // clearing the field.
    EditOutputFolder->setReadOnly(true);
    EditOutputFolder->setGeometry(16, 80, 428, 24);
    EditOutputFolder->installEventFilter(this);
    sbOutputFolder = new QToolButton(POutput);
    sbOutputFolder->setText(QStringLiteral("..."));
    sbOutputFolder->setGeometry(450, 80, 28, 24);
    connect(sbOutputFolder, &QToolButton::clicked, this, [this] { sbOutputFolderClick(); });

    // Start belongs to the output panel, so it hides along with that panel in About.
    btStart = new QPushButton(QStringLiteral("Start"), POutput);
    btStart->setGeometry(364, 110, 114, 30);
    btStart->setFont(Bold(btStart->font()));
    connect(btStart, &QPushButton::clicked, this, [this] { btStartClick(); });
}

void TFrmMain::BuildProgress()
{
    // The progress box is laid over the mode panel's area, 25 pixels in from each side, with an
    // opaque white background so the fields beneath do not show through.
    PProgress = Panel(PClient, QStringLiteral("PProgress"), QRect(25, 239, 444, 193));
    PProgress->setFrameStyle(QFrame::Panel | QFrame::Raised);
    PProgress->setLineWidth(2);
    PProgress->setAutoFillBackground(true);
    QPalette pal = PProgress->palette();
    pal.setColor(QPalette::Window, Qt::white);
    PProgress->setPalette(pal);
    auto* inner = new QFrame(PProgress);
    // The sunken inner frame is inset 6 pixels on each side: 444 - 12 = 432 and 193 - 12 = 181.
    inner->setGeometry(6, 6, 432, 181);
    inner->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    QLabel* title = Label(QStringLiteral("Progress info"), PProgress, 0, 16, 444, 22);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(Bold(title->font()));
    lbStatusDescr = Label(QString(), PProgress, 12, 46, 420, 20);
    lbStatusDescr->setAlignment(Qt::AlignCenter);
    PBStatus = new TGauge(PProgress);
    PBStatus->setGeometry(22, 76, 400, 26);
    PBStatus->setStyleSheet(QStringLiteral("QProgressBar { background: white; border: 1px solid #808080; "
                                           "text-align: center; color: black; }"
                                           "QProgressBar::chunk { background: rgb(0, 224, 0); }"));
    btPause = new QPushButton(QStringLiteral("Pause"), PProgress);
    btPause->setGeometry(22, 140, 96, 30);
    btAbort = new QPushButton(QStringLiteral("Abort"), PProgress);
    btAbort->setGeometry(326, 140, 96, 30);
    connect(btPause, &QPushButton::clicked, this, [this] { btPauseClick(); });
    connect(btAbort, &QPushButton::clicked, this, [this] { btAbortClick(); });
}

void TFrmMain::BuildAbout()
{
    // The About panel runs from y 79 to 588, just above the status bar, and fills its own
    // background so the panels behind it stay hidden.
    PAbout = Panel(PClient, QStringLiteral("PAbout"), QRect(0, 79, kClientWidth, 509));
    PAbout->setAutoFillBackground(true);
    lbAboutInfo = Label(QString(), PAbout, 0, 30, kClientWidth, 24);
    lbAboutInfo->setAlignment(Qt::AlignCenter);
    QFont big = Bold(lbAboutInfo->font());
    big.setPointSizeF(big.pointSizeF() * 1.3);
    lbAboutInfo->setFont(big);
    lbLogo = new QLabel(PAbout);
    // (494 - 128) / 2 = 183 centres the 128-pixel logo.
    lbLogo->setGeometry((kClientWidth - 128) / 2, 70, 128, 128);
    lbLogo->setAlignment(Qt::AlignCenter);
    lbLogo->setPixmap(QIcon(QStringLiteral(":/icons/logo.svg")).pixmap(QSize(128, 128)));
    QLabel* home = Label(QStringLiteral("Home page"), PAbout, 0, 222, kClientWidth, 20);
    home->setAlignment(Qt::AlignCenter);
    home->setFont(Bold(home->font()));
    lbAboutHomepage = Label(QString::fromLatin1(kHomePage), PAbout, 0, 244, kClientWidth, 20);
    lbAboutHomepage->setAlignment(Qt::AlignCenter);
    lbAboutHomepage->setCursor(Qt::PointingHandCursor);
    QPalette link = lbAboutHomepage->palette();
    link.setColor(QPalette::WindowText, QColor(0, 0, 200));
    lbAboutHomepage->setPalette(link);
    QFont underlined = lbAboutHomepage->font();
    underlined.setUnderline(true);
    lbAboutHomepage->setFont(underlined);
    // The label behaves as a link: the event filter opens the home page when the mouse button is
    // released over it.
    lbAboutHomepage->installEventFilter(this);

    Button1 = new QPushButton(QStringLiteral("Check for updates"), PAbout);
    Button1->setGeometry((kClientWidth - 170) / 2, 296, 170, 30);
    cbCheckForUpdates = new QCheckBox(QStringLiteral(" Automatically check for updates on startup"), PAbout);
    cbCheckForUpdates->setGeometry(87, 338, 320, 22);
    lbNewVersion = Label(QStringLiteral("New software version available"), PAbout, 0, 372, kClientWidth, 22);
    lbNewVersion->setAlignment(Qt::AlignCenter);
    lbNewVersion->setFont(Bold(lbNewVersion->font()));
    QPalette red = lbNewVersion->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lbNewVersion->setPalette(red);
    // The new-version notice stays hidden until shown from elsewhere.
    lbNewVersion->hide();
}

void TFrmMain::SetMultiSelect(bool multi)
{
    MultiSelect = multi;
    // ExistingFiles lets the chooser return several files for Merge; ExistingFile returns exactly
    // one.
    odInputFile->setFileMode(multi ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
}

void TFrmMain::SelectMode(int mode)
{
    // Switching modes clears the status line first, so no message from the previous mode is left
    // showing.
    ShowStatus("");
    if (mode >= mAbout) {
        PInput->hide();
        PMain->hide();
        POutput->hide();
    } else {
        PInput->show();
        PMain->show();
        POutput->show();
        // The panels are placed at their unscaled offsets times layoutScale_: at 1.5, PMain moves
        // to 350 and PInput to 120.
        PMain->move(0, static_cast<int>(std::lround(233 * layoutScale_)));
        PInput->move(0, static_cast<int>(std::lround(80 * layoutScale_)));
    }
    // Entering Merge, or clicking Merge again while in it, empties the input list and both merge
    // counts and switches the chooser to several files.
    if (mode == mMerge) {
        lbInputFile->setText(QStringLiteral("Input files"));
        EditInputFile->clear();
        InputFiles.clear();
        SetMultiSelect(true);
        ClearInputInfoPanel();
        jvMergeX->SetValue(0);
        jvMergeY->SetValue(0);
    } else {
        lbInputFile->setText(QStringLiteral("Input file"));
        // CurrentPanel still holds the previous mode here, so the split counts are reset only when
        // leaving Merge.
        if (CurrentPanel == mMerge) {
            SetMultiSelect(false);
            InputFiles.clear();
            EditInputFile->clear();
            ClearInputInfoPanel();
            jvSplitX->SetValue(0);
            jvSplitY->SetValue(0);
        }
    }
    // The output kind is fixed for the viewer, which Start runs with RAW tiles whatever is
    // selected here.
    for (QRadioButton* r : {rbTif, rbTifLzw, rbRaw, rbKro})
        r->setEnabled(mode != mViewer);

    const struct {
        int Mode;
        QFrame* Panel;
        const char* Start;
    } panels[] = {{mConvert, PConvert, "Start"}, {mCrop, PCrop, "Start"},   {mResize, PResize, "Start"},
                  {mSplit, PSplit, "Split"},     {mMerge, PMerge, "Merge"}, {mViewer, PViewer, "Start"}};
    for (const auto& p : panels) {
        p.Panel->setVisible(p.Mode == mode);
        if (p.Mode == mode) btStart->setText(QString::fromLatin1(p.Start));
    }
    PAbout->setVisible(mode == mAbout);
    // Raised so that it stays above the progress box and the mode panels created before it.
    if (mode == mAbout) PAbout->raise();
    QToolButton* modeButtons[] = {btConvert, btCrop, btResize, btSplit, btMerge, btViewer, btAbout};
    // The indexing depends on the modes being numbered from mConvert as 1 in the order of these
    // buttons, with mAbout seventh.
    if (mode >= mConvert && mode <= mAbout) modeButtons[mode - 1]->setChecked(true);
    // The merge list comes only from the chooser, so typing into the field is blocked.
    EditInputFile->setReadOnly(mode == mMerge);
    // Start in the bar below the scrolling panels belongs to the modes, not to About.
    if (btStart->parentWidget() != POutput) btStart->setVisible(mode < mAbout);
    // Updated last, because the checks above compare against the mode being left.
    CurrentPanel = mode;
}

TOutputChoice TFrmMain::OutputChoice() const
{
    // LZW is checked before the others, and plain TIFF is the fallback when no button is checked.
    if (rbTifLzw->isChecked()) return TOutputChoice::TiffLzw;
    if (rbKro->isChecked()) return TOutputChoice::Kro;
    if (rbRaw->isChecked()) return TOutputChoice::Raw;
    return TOutputChoice::Tiff;
}

void TFrmMain::ReadOutputFormat()
{
    ombrix::ReadOutputFormat(Ombrix, OutputChoice());
}

std::string TFrmMain::ResolveOutputDir(const std::string& inputPath) const
{
    return ombrix::ResolveOutputDir(EditOutputFolder->text().toStdString(), inputPath);
}

void TFrmMain::DisableButtons()
{
    // Keeps the user from switching modes or changing the input, the output folder or the resize
    // method while a job runs; EnableButtons re-enables exactly this list.
    for (QWidget* w :
         std::initializer_list<QWidget*>{btConvert, btCrop, btResize, btSplit, btMerge, btViewer, btAbout,
                                         rbFastResize, rbSlowResize, sbInput, sbOutputFolder, btStart})
        w->setEnabled(false);
}

void TFrmMain::EnableButtons()
{
    for (QWidget* w :
         std::initializer_list<QWidget*>{btConvert, btCrop, btResize, btSplit, btMerge, btViewer, btAbout,
                                         rbFastResize, rbSlowResize, sbInput, sbOutputFolder, btStart})
        w->setEnabled(true);
}

void TFrmMain::btStartClick()
{
    // Events processed during a job can deliver another click or Ctrl+Return; this flag turns such
    // a call away.
    if (jobRunning_) return;
    // The overwrite question starts fresh on each run, so Yes to all from an earlier job carries
    // no further.
    job_.OverwriteAll = false;
    ShowStatus("");
    // With no input, or on About, Start does nothing and shows nothing.
    if (InputFiles.isEmpty() || CurrentPanel < mConvert || CurrentPanel > mViewer) return;
    // A single input its probe refused is not there to work on.
    if (!MultiSelect && !Ombrix.InInfo.ImageIsOk) {
        ShowError(msg::FileNotFoundOrBad);
        return;
    }
    // BrowseFolder is checked only when it has been set; an empty one passes this test.
    if (!BrowseFolder.isEmpty() && !QFileInfo(BrowseFolder).isDir()) {
        ShowError(msg::OutputDirMissing);
        return;
    }
    // FieldsAccepted has already shown the error and focused the bad field, so returning is
    // enough.
    if (!FieldsAccepted()) return;
    // The viewer's tiling step writes RAW tiles; the kind the user chose stays chosen.
    if (CurrentPanel == mViewer)
        ombrix::ReadOutputFormat(Ombrix, TOutputChoice::Raw);
    else
        ReadOutputFormat();

    jobRunning_ = true;
    job_.StopRequested = false;
    try {
        // Building the request can throw as well as running it, so both sit inside the try; the
        // viewer's parameters are saved for ShowWrittenOutput.
        const TBuiltRequest built = BuildRequest(ReadJobInputs());
        if (const auto* viewer = std::get_if<TViewerRequest>(&built.Request)) ViewerParams = viewer->Params;
        const TOutcome outcome = RunJob(built, job_);
        // Only a job that ran to its end is a success: No to the overwrite question wrote nothing.
        const bool done = outcome.Succeeded();
        Ombrix.Aborted = !done;  // the engine record tells the same
        ShowStatus(done ? msg::OperationCompleted : msg::OperationAborted);
        if (done) ShowWrittenOutput(outcome);
    } catch (const std::exception& e) {
        Ombrix.Aborted = true;
        // A throwing job counts as aborted, and its message is shown in a box; control then falls
        // through to the same cleanup as a normal end.
        MessageBox(QString::fromUtf8(e.what()));
    }
    // The cleanup runs on every path after the job started, so the buttons and the flag are always
    // restored.
    HideProgress();
    EnableButtons();
    jobRunning_ = false;
    if (closeAfterJob_) {
        closeAfterJob_ = false;
        // Closing is deferred to the event loop so that it runs after this handler returns;
        // closeEvent then finds jobRunning_ false and saves the settings.
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void TFrmMain::ShowWrittenOutput(const TOutcome& outcome)
{
    // Split and the viewer fill a folder; the other jobs write one file.
    std::string written = outcome.Written.empty() ? std::string() : outcome.Written.back();
    if (CurrentPanel == mSplit) written = ResolveOutputDir(Ombrix.InInfo.FileName);
    if (CurrentPanel == mViewer) written = ViewerParams.OutputDir;
    const QString path = QDir::toNativeSeparators(QString::fromStdString(written));
    // The path gets whatever width the status text leaves, minus 40 and never below 60: a
    // 494-pixel bar with 150 pixels of text leaves 304.
    const int room = std::max(60, StatusBar->width() - StatusText->fontMetrics().horizontalAdvance(StatusText->text()) - 40);
    // Eliding in the middle keeps both the drive or root and the file name visible; the tooltip
    // holds the full path.
    lbOutputWritten->setText(lbOutputWritten->fontMetrics().elidedText(path, Qt::ElideMiddle, room));
    lbOutputWritten->setToolTip(path);
}

bool TFrmMain::FieldsAccepted()
{
    // Indexed by mode number, with nothing at 0, so it matches the mode order used in SelectMode.
    const QFrame* panels[] = {nullptr, PConvert, PCrop, PResize, PSplit, PMerge, PViewer};
    if (CurrentPanel < mConvert || CurrentPanel > mViewer) return true;
    for (TNumberEdit* f : panels[CurrentPanel]->findChildren<TNumberEdit*>()) {
        // Computed, read-only and disabled fields are skipped; the first remaining field found out
        // of range gets the error and the focus.
        if (f->isReadOnly() || !f->isEnabled()) continue;
        const std::string error = f->RangeError();
        if (!error.empty()) {
            ShowError(error);
            f->setFocus();
            return false;
        }
    }
    return true;
}

TJobInputs TFrmMain::ReadJobInputs()
{
    TJobInputs in;
    // The job works on a copy of the probed input taken at Start, not on live engine state.
    in.Input = Ombrix.InInfo;
    in.Output = OutputChoice();
    in.OutputDir = EditOutputFolder->text().toStdString();
    switch (CurrentPanel) {
    case mCrop:
        in.Kind = TJobKind::Crop;
        in.CropX = EditCropX->Value();
        in.CropY = EditCropY->Value();
        in.CropWidth = EditCropW->Value();
        in.CropHeight = EditCropH->Value();
        break;
    case mResize:
        in.Kind = TJobKind::Resize;
        in.NewWidth = static_cast<uint32_t>(jvResizeW->Value());
        in.FastResize = rbFastResize->isChecked();
        in.Workers = NumOfCores;
        break;
    case mSplit:
        in.Kind = TJobKind::Split;
        // The split values are recomputed from the tile width just before they are read, so they
        // match it even when no change event arrived.
        jvSplitWidthChange(jvSplitWidth);
        in.TileWidth = static_cast<uint32_t>(jvSplitWidth->Value());
        in.TileHeight = static_cast<uint32_t>(jvSplitHeight->Value());
        break;
    case mMerge:
        in.Kind = TJobKind::Merge;
        // The tiles are handed over in the order the chooser returned them.
        for (const QString& f : InputFiles)
            in.Tiles.push_back(f.toStdString());
        in.MergeCols = jvMergeX->Value();
        in.MergeRows = jvMergeY->Value();
        break;
    case mViewer:
        in.Kind = TJobKind::Viewer;
        in.PanoJs = rbViewerPanoJS->isChecked();
        in.ViewerTileSize = static_cast<int32_t>(JvveViewerTileSize->Value());
        in.Png = rbViewerPng->isChecked();
        in.JpgQuality = static_cast<uint8_t>(JvveViewerJpgQuality->Value());
        in.PngCompression = static_cast<uint8_t>(JvveViewerPngCompression->Value());
        in.FastLayers = rbViewerFastResize->isChecked();
        break;
    // Convert is the case left over, since Start has already turned away About and any mode
    // outside Convert..Viewer.
    default:
        in.Kind = TJobKind::Convert;
        break;
    }
    return in;
}

void TFrmMain::lbAboutHomepageClick()
{
    OpenUrl(QUrl(QString::fromLatin1(kHomePage)));
}

void TFrmMain::EditOutputFolderDblClick()
{
    // Clearing the read-only folder field is the only way to undo a chosen folder from the window.
    EditOutputFolder->clear();
}

bool TFrmMain::RunInputChooser(QStringList& files)
{
    // A cancelled chooser and one that returns no files both leave `files` untouched and return
    // false.
    if (RunModal(*odInputFile) != QDialog::Accepted) return false;
    files = odInputFile->selectedFiles();
    return !files.isEmpty();
}

bool TFrmMain::RunFolderBrowser(QString& dir)
{
    // The browser opens on the last chosen folder when there is one.
    if (!BrowseFolder.isEmpty()) JvBrowseForFolderDialog1->setDirectory(BrowseFolder);
    if (RunModal(*JvBrowseForFolderDialog1) != QDialog::Accepted) return false;
    const QStringList chosen = JvBrowseForFolderDialog1->selectedFiles();
    if (chosen.isEmpty()) return false;
    dir = chosen.front();
    return true;
}

void TFrmMain::OpenUrl(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

void TFrmMain::closeEvent(QCloseEvent* event)
{
    // The close is refused while a job runs; the user is asked to abort, and the window closes
    // after Start returns only when the engine reports the job as aborted.
    if (jobRunning_) {
        // The job's call stack is still on this thread: ask, let it stop and clean up, and close
        // when Start has returned.
        event->ignore();
        btAbortClick();
        if (Ombrix.Aborted) closeAfterJob_ = true;
        return;
    }
    // FormClose
    settingsFile_->Save(*setupWindow_);
    settingsFile_->Release();
    CheckForUpdatesTimer->stop();
    event->accept();
}

bool TFrmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == EditOutputFolder && event->type() == QEvent::MouseButtonDblClick) {
        EditOutputFolderDblClick();
        // Returning true consumes the event, so the read-only field does not go on to select a
        // word on the double click.
        return true;
    }
    if (watched == lbAboutHomepage && event->type() == QEvent::MouseButtonRelease) {
        lbAboutHomepageClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TFrmMain::ProcessEvents()
{
    // AllEvents includes user input, so clicks and shortcuts can arrive mid-job; the jobRunning_
    // checks and the disabled buttons keep them from starting work.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace ombrix::ui
