#include "ui/Gauge.h"

#include "app/WindowRules.h"

namespace ombrix::ui {

TGauge::TGauge(QWidget* parent) : QProgressBar(parent)
{
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
    Refresh();
}

void TGauge::SetMax(int32_t max)
{
    max_ = max < 0 ? 0 : max;
    Refresh();
}

void TGauge::SetPosition(int32_t position)
{
    position_ = position < 0 ? 0 : (position > max_ ? max_ : position);
    Refresh();
}

int32_t TGauge::Percent() const
{
    return GaugePercent(position_, max_);
}

void TGauge::Refresh()
{
    // A range of 0..0 would make the bar a busy indicator; an empty gauge stays an empty bar.
    setRange(0, max_ > 0 ? max_ : 1);
    setValue(position_);
    setFormat(QString::number(Percent()) + QStringLiteral("%"));
}

} // namespace ombrix::ui
