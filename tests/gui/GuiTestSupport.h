// Helpers for the window tests: a window whose choosers and browser are scripted, a script for the
// modal boxes, and small images made in the test.
#pragma once

#include "ui/Main.h"
#include "ui/Modal.h"

#include <QDialog>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <functional>

namespace ombrix::test {

// The real window, with the file chooser, the folder browser and the web browser scripted.
class TTestMain : public ombrix::ui::TFrmMain {
  public:
    TTestMain() : TFrmMain(nullptr, TestSetup()) {}
    explicit TTestMain(const ombrix::ui::TWindowSetup& setup) : TFrmMain(nullptr, setup) {}

    // A settings file of its own in a temporary folder (none yet), and an update server on the
    // loopback that refuses at once.
    static ombrix::ui::TWindowSetup TestSetup();

    QStringList NextFiles; // what the input chooser returns; empty: the user cancels
    int InputChooserRuns = 0;
    QString NextFolder; // what the folder browser returns; empty: the user cancels
    int FolderBrowserRuns = 0;
    QList<QUrl> OpenedUrls;

  protected:
    bool RunInputChooser(QStringList& files) override;
    bool RunFolderBrowser(QString& dir) override;
    void OpenUrl(const QUrl& url) override { OpenedUrls.append(url); }
};

// Answers every modal box while it lives. Message boxes are recorded and closed with their
// default answer unless an answer is queued; the abort confirmation and the RAW dialog take the
// queued answers in order (no answer: No, Cancel).
class TModalScript {
  public:
    using TAnswer = std::function<int(QDialog&)>;
    TModalScript();
    ~TModalScript();
    TModalScript(const TModalScript&) = delete;
    TModalScript& operator=(const TModalScript&) = delete;

    QStringList Messages;  // texts of the message boxes shown
    int Confirmations = 0; // abort confirmations shown
    std::deque<TAnswer> Answers;

    // Answers for the queue.
    static TAnswer ConfirmYes();
    static TAnswer ConfirmNo();
    static TAnswer ClickMessageButton(int standardButton);

  private:
    int Handle(QDialog& dialog);
    ombrix::ui::TModalHook previous_;
};

// Processes pending events for a moment.
void Settle(int rounds = 5);

} // namespace ombrix::test
