/*
 * Builds the fixed-size abort question and shows it modally at a point kept on screen. The
 * constructor lays out the bold question with Yes and No wired to accept and reject. CenterAndShow
 * picks a screen, clamps the corner into it, gives Yes the focus and returns RunModal's result.
 */
#include "ui/Confirm.h"

#include "ui/Modal.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace ombrix::ui {

TFrmConfirm::TFrmConfirm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmConfirm"));
    setWindowTitle(QStringLiteral("Confirm"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(377, 142);

    lbText = new QLabel(QStringLiteral("Are you sure you want to abort the current operation?"), this);
    QFont bold = lbText->font();
    bold.setBold(true);
    lbText->setFont(bold);
    lbText->setAlignment(Qt::AlignCenter);
    lbText->setWordWrap(true);
    lbText->setGeometry(12, 16, 353, 60);

    btYes = new QPushButton(QStringLiteral("&Yes"), this);
    btYes->setGeometry(96, 94, 85, 28);
    // Yes is the default button, and No is not auto-default, so Return presses Yes even while No
    // has the focus.
    btYes->setDefault(true);
    btYes->setAutoDefault(true);
    btNo = new QPushButton(QStringLiteral("&No"), this);
    btNo->setGeometry(196, 94, 85, 28);
    btNo->setAutoDefault(false);
    connect(btYes, &QPushButton::clicked, this, &QDialog::accept);
    connect(btNo, &QPushButton::clicked, this, &QDialog::reject);
}

int TFrmConfirm::CenterAndShow(int x, int y)
{
    // The point's screen comes first, then the parent's, then the primary one; with none at all
    // the point is used unclamped.
    QScreen* screen = QGuiApplication::screenAt(QPoint(x, y));
    if (!screen && parentWidget()) screen = parentWidget()->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // On a screen 0..1919 wide, x 1800 becomes 1920 - 377 = 1543, so the right edge lands on
        // the screen's last column.
        x = std::max(area.left(), std::min(x, area.right() + 1 - width()));
        y = std::max(area.top(), std::min(y, area.bottom() + 1 - height()));
    }
    move(x, y);
    btYes->setFocus();
    return RunModal(*this);
}

} // namespace ombrix::ui
