// The progress gauge: a position kept between 0 and a maximum, shown as the truncated
// percentage position x 100 / maximum, and 0 % when the maximum is 0.
#pragma once

#include <QProgressBar>

#include <cstdint>

namespace ombrix::ui {

class TGauge : public QProgressBar {
    Q_OBJECT
  public:
    explicit TGauge(QWidget* parent = nullptr);
    void SetMax(int32_t max);
    void SetPosition(int32_t position);
    int32_t Max() const { return max_; }
    int32_t Position() const { return position_; }
    int32_t Percent() const;

  private:
    void Refresh();
    int32_t max_ = 0;
    int32_t position_ = 0;
};

} // namespace ombrix::ui
