// The update check on the About panel: the button, the timer that runs the check's thread, and
// the label that tells what the check found.
#include "ui/Main.h"

#include "update/UpdateMessages.h"

#include <QLabel>
#include <QTimer>

namespace ombrix::ui {

void TFrmMain::Button1Click()
{
    // A check already running (the automatic one) is not doubled: the next tick finds it.
    ShowVersionLabel(msg::CheckingForUpdates, false);
    CheckForUpdatesTimer->start();
}

void TFrmMain::CheckForUpdatesTimerTimer()
{
    if (!CheckForUpdatesTimer->isActive()) return; // a tick queued before the timer stopped
    if (!CheckVersionThread) {
        CheckVersionThread = std::make_unique<TCheckVersion>(updateServer_, checkId_);
        CheckVersionThread->CurrVersion = OMBRIX_VERSION;
        CheckVersionThread->Start();
        return;
    }
    if (!CheckVersionThread->Finished()) return;
    CheckForUpdatesTimer->stop();
    switch (CheckVersionThread->Result()) {
    case TCheckResult::NewVersion:
        ShowVersionLabel(msg::NewVersionAvailable, true);
        break;
    case TCheckResult::UpToDate:
        ShowVersionLabel(msg::NoNewUpdates, false);
        break;
    case TCheckResult::Failed:
        ShowVersionLabel(msg::CouldNotCheck, false);
        break;
    }
    CheckVersionThread.reset();
}

void TFrmMain::ShowVersionLabel(const char* caption, bool red)
{
    lbNewVersion->setText(QString::fromUtf8(caption));
    QPalette pal = lbNewVersion->palette();
    pal.setColor(QPalette::WindowText, red ? QColor(Qt::red) : QColor(Qt::black));
    lbNewVersion->setPalette(pal);
    lbNewVersion->show();
}

} // namespace ombrix::ui
