// The window's side of the engine's slots: the progress box, Pause and Abort, the status bar and
// the error box. Everything runs on the window's thread, inside the job's own calls.
#include "ui/Main.h"

#include "engine/OmbrixManager.h"
#include "ui/Confirm.h"
#include "ui/Gauge.h"
#include "ui/Modal.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSocketNotifier>
#include <QThread>

namespace ombrix::ui {

namespace {

void SetBackground(QWidget* w, const QColor& color)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, color);
    w->setPalette(pal);
}

} // namespace

void TFrmMain::ShowProgress(int32_t max, const std::string& desc)
{
    btAbort->setText(QStringLiteral("Abort"));
    btPause->setText(QStringLiteral("Pause"));
    SetBackground(PProgress, Qt::white);
    lbStatusDescr->setText(QString::fromStdString(desc));
    Paused = false;
    Ombrix.Aborted = false;
    PBStatus->SetMax(0);
    PBStatus->SetPosition(0);
    PBStatus->SetMax(max);
    PProgress->show();
    PProgress->raise();
    ScrollClient->ensureWidgetVisible(PProgress, 0, 0);
    ProcessEvents();
}

void TFrmMain::UpdateProgress(int32_t current)
{
    ProcessEvents();
    PBStatus->SetPosition(current);
    CheckIfPaused();
}

void TFrmMain::CheckIfPaused()
{
    while (Paused) {
        QThread::msleep(50);
        ProcessEvents();
    }
}

void TFrmMain::HideProgress()
{
    PProgress->hide();
}

void TFrmMain::ShowError(const std::string& msg)
{
    const Qt::CursorShape saved = ScreenCursor();
    SetScreenCursor(Qt::ArrowCursor);
    MessageBox(QString::fromStdString(msg));
    SetScreenCursor(saved);
}

void TFrmMain::ShowStatus(const std::string& msg)
{
    StatusText->setText(QString::fromStdString(msg));
    lbOutputWritten->clear();
    lbOutputWritten->setToolTip(QString());
    emit StatusShown(StatusText->text());
    ProcessEvents();
}

void TFrmMain::btPauseClick()
{
    Paused = !Paused;
    if (Paused) {
        btPause->setText(QStringLiteral("Continue"));
        SetBackground(PProgress, QColor(216, 216, 216));
    } else {
        btPause->setText(QStringLiteral("Pause"));
        SetBackground(PProgress, Qt::white);
    }
}

void TFrmMain::btAbortClick()
{
    // The window's frame may sit at negative coordinates (a monitor left of or above the main
    // one); CenterAndShow keeps the dialog on a screen.
    const QPoint topLeft = frameGeometry().topLeft();
    // A stop signal that came while the question was open closed it: the stop stands.
    if (FrmConfirm->CenterAndShow(topLeft.x() + 20, topLeft.y() + 100) == QDialog::Accepted || stopSignalled_) {
        Ombrix.Aborted = true;
        job_.StopRequested = true;
        Paused = false;
    } else {
        Ombrix.Aborted = false;
        job_.StopRequested = false;
    }
}

void TFrmMain::WatchStopSignals(TStopSignals& stops)
{
    if (stops.WakeFd() < 0)
        return;
    auto* notifier = new QSocketNotifier(stops.WakeFd(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, &stops] {
        stops.Drain();
        StopSignalled();
    });
}

void TFrmMain::StopSignalled()
{
    stopSignalled_ = true;
    // A modal box open now (the abort question, a message) would hold the job, or the closing,
    // until someone answers it: it is closed as Cancel or No would close it.
    while (QWidget* modal = QApplication::activeModalWidget()) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (!dialog || !dialog->isVisible())
            break;
        dialog->reject();
    }
    if (jobRunning_) {
        // Abort, answered Yes: the job stops at its next step and cleans up; btStartClick closes
        // the window once it has returned.
        Ombrix.Aborted = true;
        job_.StopRequested = true;
        Paused = false;
        closeAfterJob_ = true;
        return;
    }
    close();
}

} // namespace ombrix::ui
