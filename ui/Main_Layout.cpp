// The window's size for its texts and its screen. The controls are placed at the default font as
// the window was designed; a larger font (or any font whose texts need more room) makes every
// place and size grow by one factor, so the look stays and nothing is cut. A screen too short for
// the window gets the panels in a scroll area above a bar with Start and the status bar.
#include "ui/Main.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace ombrix::ui {

namespace {

constexpr int kClientWidth = 494;
constexpr int kClientHeight = 589; // without the status bar
constexpr int kStatusHeight = 19;

int Grow(int v, double k)
{
    return static_cast<int>(std::lround(v * k));
}

QRect Grow(const QRect& r, double k)
{
    const int left = Grow(r.left(), k), top = Grow(r.top(), k);
    return QRect(left, top, Grow(r.left() + r.width(), k) - left, Grow(r.top() + r.height(), k) - top);
}

} // namespace

void TFrmMain::RecordBaseGeometry()
{
    baseGeometry_.clear();
    for (QWidget* c : PClient->findChildren<QWidget*>()) {
        // Controls that a layout of their own places (none of ours) follow that layout.
        if (c->isWindow() || !c->parentWidget() || c->parentWidget()->layout()) continue;
        baseGeometry_.emplace_back(c, c->geometry());
    }
}

double TFrmMain::TextScale() const
{
    double k = 1.0;
    std::vector<std::pair<const QLabel*, QRect>> wrapped;
    for (const auto& [c, base] : baseGeometry_) {
        if (base.width() <= 0 || base.height() <= 0) continue;
        QSize need;
        if (const auto* l = qobject_cast<const QLabel*>(c)) {
            if (l->text().isEmpty()) continue;
            if (l->wordWrap()) {
                wrapped.emplace_back(l, base);
                continue;
            }
            need = l->sizeHint();
        } else if (qobject_cast<const QAbstractButton*>(c)) {
            need = c->sizeHint();
        } else if (qobject_cast<const QLineEdit*>(c)) {
            need = QSize(0, c->sizeHint().height());
        } else {
            continue;
        }
        k = std::max({k, need.width() / double(base.width()), (need.height() - 4) / double(base.height())});
    }
    // A wrapped text needs fewer lines as its label widens.
    for (const auto& [l, base] : wrapped)
        while (l->heightForWidth(Grow(base.width(), k)) > Grow(base.height(), k) + 4 && k < 4)
            k *= 1.05;
    return k;
}

void TFrmMain::ArrangeForScreen()
{
    if (arranging_ || baseGeometry_.empty()) return;
    arranging_ = true;
    // Start goes back to the output panel before the places are measured.
    if (btStart->parentWidget() != POutput) {
        btStart->setParent(POutput);
        btStart->show();
    }
    const double k = TextScale();
    layoutScale_ = k;
    for (const auto& [c, base] : baseGeometry_)
        c->setGeometry(Grow(base, k));
    const int clientWidth = Grow(kClientWidth, k);
    const int clientHeight = Grow(kClientHeight, k);
    const int statusHeight = std::max(Grow(kStatusHeight, k), StatusBar->sizeHint().height());
    PClient->setFixedSize(clientWidth, clientHeight);

    // The room the screen leaves for the window's client area below its title bar.
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect room = s ? s->availableGeometry() : QRect(0, 0, clientWidth, clientHeight + statusHeight);
    const int frameTop = isVisible() ? geometry().top() - frameGeometry().top() : 0;
    const int titleHeight = std::max(frameTop, style()->pixelMetric(QStyle::PM_TitleBarHeight));
    const int fitHeight = room.height() - titleHeight;

    int width = clientWidth;
    int scrollHeight = clientHeight;
    int barHeight = 0;
    if (clientHeight + statusHeight > fitHeight) {
        // Too short: the panels scroll, Start and the status bar stay in sight below them.
        barHeight = btStart->height() + 8;
        scrollHeight = std::max(Grow(120, k), fitHeight - statusHeight - barHeight);
        width = clientWidth + ScrollClient->verticalScrollBar()->sizeHint().width();
        btStart->setParent(this);
        btStart->move(width - btStart->width() - Grow(16, k), scrollHeight + 4);
        btStart->setVisible(CurrentPanel < mAbout);
    }
    ScrollClient->setGeometry(0, 0, width, scrollHeight);
    StatusBar->setGeometry(0, scrollHeight + barHeight, width, statusHeight);
    setFixedSize(width, scrollHeight + barHeight + statusHeight);
    arranging_ = false;
}

void TFrmMain::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) ArrangeForScreen();
}

void TFrmMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Now the screen and the frame are known.
    ArrangeForScreen();
    KeepOnScreen();
}

} // namespace ombrix::ui
