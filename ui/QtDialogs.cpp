/*
 * Shows the engine's questions with Qt, each through RunModal so a test hook can answer it; one
 * shared RAW dialog is prepared afresh for each question.
 */
#include "ui/QtDialogs.h"

#include "ui/Modal.h"
#include "ui/RawInfo.h"

#include <QApplication>
#include <QMessageBox>
#include <QRadioButton>

namespace ombrix::ui {

void TQtDialogs::ShowMessage(const std::string& msg)
{
    MessageBox(QString::fromStdString(msg));
}

TAnswer TQtDialogs::AskYesNoAll(const std::string& msg)
{
    QMessageBox box(QMessageBox::Question, kAppTitle, QString::fromStdString(msg),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll, QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    RunModal(box);
    // Only the Yes and Yes to All buttons count as such; any other outcome, including none, is No.
    QAbstractButton* clicked = box.clickedButton();
    if (clicked == box.button(QMessageBox::Yes)) return TAnswer::Yes;
    if (clicked == box.button(QMessageBox::YesToAll)) return TAnswer::All;
    return TAnswer::No;
}

void TQtDialogs::ResetCursor()
{
    SetScreenCursor(Qt::ArrowCursor);
}

bool TQtDialogs::AskRawParams(int64_t fileSize, uint32_t width, uint32_t height, TRawParams& out)
{
    rawInfo_.Prepare(fileSize, width, height, 0);
    if (RunModal(rawInfo_) != QDialog::Accepted) return false;
    out.Width = rawInfo_.ImgWidth;
    out.Height = rawInfo_.ImgHeight;
    // A 16-bit choice gives 16 bits; everything else gives 8.
    out.Bits = rawInfo_.RB16bit->isChecked() ? 16 : 8;
    return true;
}

} // namespace ombrix::ui
