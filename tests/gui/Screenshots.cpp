// Takes a picture of each mode panel of the real window (and of the progress box and the two
// small dialogs) on the display it runs on: `make screenshots` runs it under Xvfb, at the default
// font, at a 12-point font (second argument: the font's size in points) and at 150 % scaling.
#include "ui/Confirm.h"
#include "ui/Gauge.h"
#include "ui/Main.h"
#include "ui/RawInfo.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <cstdio>

using namespace ombrix::ui;

namespace {

void Settle()
{
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
}

bool Grab(QWidget& w, const QString& file)
{
    Settle();
    const QPixmap shot = w.screen()->grabWindow(w.winId());
    const bool ok = !shot.isNull() && shot.save(file);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(file));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ombrix Tools"));
    if (argc > 2) {
        QFont font = QApplication::font();
        font.setPointSizeF(QString::fromLocal8Bit(argv[2]).toDouble());
        QApplication::setFont(font);
    }
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(dir);

    // Settings of its own, without the automatic update check.
    TWindowSetup setup;
    setup.SettingsFile = (dir + "/screenshots.ini").toStdString();
    QFile ini(QString::fromStdString(setup.SettingsFile.string()));
    if (ini.open(QIODevice::WriteOnly))
        ini.write("WindowPosX=40\r\nWindowPosY=40\r\nCheckForUpdates=False\r\n");
    ini.close();
    TFrmMain w(nullptr, setup);
    w.show();
    bool ok = true;
    const char* names[] = {"",        "1-convert", "2-crop",   "3-resize",
                           "4-split", "5-merge",   "6-viewer", "7-about"};
    for (int mode = 1; mode <= 7; ++mode) {
        w.SelectMode(mode);
        ok = Grab(w, dir + "/" + names[mode] + ".png") && ok;
    }

    w.SelectMode(TFrmMain::mConvert);
    w.EditInputFile->setText(QStringLiteral("panorama_40000X20000.raw"));
    w.ShowProgress(1000, "Step 1/4");
    w.PBStatus->SetPosition(420);
    w.ShowStatus("Saving lines... (580)");
    ok = Grab(w, dir + "/8-progress.png") && ok;
    w.btPauseClick();
    ok = Grab(w, dir + "/9-paused.png") && ok;
    w.btPauseClick();
    w.HideProgress();

    w.FrmRawInfo->Prepare(1'500'000, 0, 0, 0);
    w.FrmRawInfo->show();
    ok = Grab(*w.FrmRawInfo, dir + "/10-raw-info.png") && ok;
    w.FrmRawInfo->hide();
    w.FrmConfirm->move(60, 140);
    w.FrmConfirm->show();
    ok = Grab(*w.FrmConfirm, dir + "/11-confirm.png") && ok;
    w.FrmConfirm->hide();
    return ok ? 0 : 1;
}
