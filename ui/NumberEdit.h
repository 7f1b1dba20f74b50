// A whole-number field: digits only, an empty text counting as 0, the limits applied whenever the
// program sets it and when the user leaves it (not while typing), a Change signal on every change
// of the shown text, and the whole text selected by a click.
#pragma once

#include <QLineEdit>

#include <cstdint>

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

    static QString DigitsOf(const QString& text);

  signals:
    // The shown text changed, typed or set by the program.
    void Change(ombrix::ui::TNumberEdit* field);

  protected:
    void focusOutEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void Show(int64_t value);

    int64_t lower_;
    int64_t upper_;
    bool selectAllOnClick_ = true;
};

} // namespace ombrix::ui
