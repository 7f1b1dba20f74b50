// The abort confirmation: "Are you sure you want to abort the current operation?" with Yes and No.
#pragma once

#include <QDialog>

class QPushButton;
class QLabel;

namespace ombrix::ui {

class TFrmConfirm : public QDialog {
    Q_OBJECT
  public:
    explicit TFrmConfirm(QWidget* parent = nullptr);

    // Places the dialog's top-left corner at x, y, moved inside the screen that holds that point
    // (or the nearest one) so that it is never shown off screen, then shows it modally.
    // QDialog::Accepted for Yes; Rejected for No, Escape or the window's close button.
    int CenterAndShow(int x, int y);

    QLabel* lbText;
    QPushButton* btYes;
    QPushButton* btNo;
};

} // namespace ombrix::ui
