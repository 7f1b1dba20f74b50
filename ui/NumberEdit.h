// A whole-number field: digits only, an empty text counting as 0, the limits applied whenever the
// program sets it, a Change signal on every change of the shown text, and the whole text selected
// by a click. What the user types is never changed: a value outside the limits stays as typed,
// shown as invalid, and Start refuses it naming the field (RangeError).
#pragma once

#include <QLineEdit>

#include <cstdint>
#include <string>

namespace ombrix::ui {

class TNumberEdit : public QLineEdit {
    Q_OBJECT
  public:
    TNumberEdit(int64_t lower, int64_t upper, int64_t initial, QWidget* parent = nullptr);

    // The value of the shown text: its digits, 0 when there are none.
    int64_t Value() const;
    // Sets the value, kept within the limits.
    void SetValue(int64_t value);
    // Keeps the digits of the text, then applies the limits: "Error" shows the lower limit.
    void SetText(const QString& text);

    int64_t Lower() const { return lower_; }
    int64_t Upper() const { return upper_; }
    // New limits, applied to the value at once.
    void SetLimits(int64_t lower, int64_t upper);

    // A click selects the whole text (on by default).
    void SetSelectAllOnClick(bool on) { selectAllOnClick_ = on; }

    // A read-only field shown grey.
    void SetComputed(bool computed);

    // The name the field goes by in messages ("Crop X").
    void SetCaption(const QString& caption) { caption_ = caption; }
    const QString& Caption() const { return caption_; }
    // The value lies within the limits.
    bool InRange() const;
    // Why Start cannot take the value ("Crop X must be between 0 and 100,000,000"); empty when
    // it can.
    std::string RangeError() const;

    static QString DigitsOf(const QString& text);

  signals:
    // The shown text changed, typed or set by the program.
    void Change(ombrix::ui::TNumberEdit* field);

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void Show(int64_t value);
    void ShowValidity();

    int64_t lower_;
    int64_t upper_;
    bool selectAllOnClick_ = true;
    bool computed_ = false;
    QString caption_;
};

} // namespace ombrix::ui
