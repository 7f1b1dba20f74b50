/*
 * Stands in for the user around the main window. TTestMain gives each window its own settings file
 * and a local update server address, and its choosers return the scripted NextFiles or NextFolder
 * while counting their runs. TModalScript replaces the modal hook for its lifetime, recording each
 * message box's text and answering dialogs from its queue in order, else with a default.
 */
#include "GuiTestSupport.h"

#include "ui/Confirm.h"
#include "ui/RawInfo.h"

#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace ombrix::test {

ombrix::ui::TWindowSetup TTestMain::TestSetup()
{
    // One folder serves every window of the run; the counter gives each window its own file,
    // window1.ini, window2.ini and so on.
    static TTempDir dir;
    static int count = 0;
    ombrix::ui::TWindowSetup setup;
    setup.SettingsFile = dir / ("window" + std::to_string(++count) + ".ini");
    setup.UpdateServer.Address = "https://127.0.0.1:9/";
    setup.UpdateServer.ConnectTimeout = std::chrono::milliseconds(2000);
    setup.UpdateServer.TotalTimeout = std::chrono::milliseconds(3000);
    return setup;
}

bool TTestMain::RunInputChooser(QStringList& files)
{
    ++InputChooserRuns;
    files = NextFiles;
    // An empty NextFiles reads as a cancelled chooser.
    return !files.isEmpty();
}

bool TTestMain::RunFolderBrowser(QString& dir)
{
    ++FolderBrowserRuns;
    dir = NextFolder;
    return !dir.isEmpty();
}

TModalScript::TModalScript()
{
    previous_ = ombrix::ui::SetModalHook([this](QDialog& d) { return Handle(d); });
}

TModalScript::~TModalScript()
{
    // Putting back the previous hook lets nested scripts unwind in order.
    ombrix::ui::SetModalHook(previous_);
}

int TModalScript::Handle(QDialog& dialog)
{
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
        Messages.append(box->text());
        // A queued answer wins over the default button, one answer per dialog.
        if (!Answers.empty()) {
            TAnswer a = std::move(Answers.front());
            Answers.pop_front();
            return a(dialog);
        }
        // The default button, as Enter would choose it.
        if (QAbstractButton* b = box->defaultButton() ? box->defaultButton() : box->escapeButton())
            b->click();
        return box->result();
    }
    // Confirmations are counted whether or not an answer is queued.
    if (qobject_cast<ombrix::ui::TFrmConfirm*>(&dialog)) ++Confirmations;
    if (!Answers.empty()) {
        TAnswer a = std::move(Answers.front());
        Answers.pop_front();
        return a(dialog);
    }
    // Any other dialog with nothing queued is rejected, as closing it would.
    dialog.reject();
    return QDialog::Rejected;
}

TModalScript::TAnswer TModalScript::ConfirmYes()
{
    return [](QDialog& d) {
        auto& c = dynamic_cast<ombrix::ui::TFrmConfirm&>(d);
        c.btYes->click();
        return c.result();
    };
}

TModalScript::TAnswer TModalScript::ConfirmNo()
{
    return [](QDialog& d) {
        auto& c = dynamic_cast<ombrix::ui::TFrmConfirm&>(d);
        c.btNo->click();
        return c.result();
    };
}

TModalScript::TAnswer TModalScript::ClickMessageButton(int standardButton)
{
    return [standardButton](QDialog& d) {
        auto& box = dynamic_cast<QMessageBox&>(d);
        box.button(static_cast<QMessageBox::StandardButton>(standardButton))->click();
        return box.result();
    };
}

void Settle(int rounds)
{
    for (int i = 0; i < rounds; ++i)
        QApplication::processEvents();
}

} // namespace ombrix::test
