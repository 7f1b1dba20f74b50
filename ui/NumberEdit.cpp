/*
 * Implements the whole-number field. While the user types, a validator strips every character that
 * is not an ASCII digit; the program's setters clamp to the limits before showing. Every change of
 * the shown text recolours the field and emits Change, and Value reads back the digits of that
 * text. Show writes only when the text differs, which ends loops between fields whose handlers set
 * each other.
 */
#include "ui/NumberEdit.h"

#include "app/WindowRules.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QValidator>

namespace ombrix::ui {

namespace {

// Typing or pasting keeps the digits only; nothing is ever refused.
class TDigitsValidator final : public QValidator {
  public:
    using QValidator::QValidator;
    // The cursor keeps its place among the digits: in "1a23" with the cursor after '2' (pos 3),
    // the result is "123" with pos 2.
    State validate(QString& input, int& pos) const override
    {
        QString digits;
        int newPos = 0;
        for (int i = 0; i < input.size(); ++i) {
            // Only ASCII digits pass, so toLongLong can parse what is kept.
            if (input[i].isDigit() && input[i].unicode() < 128) {
                digits += input[i];
                if (i < pos) ++newPos;
            }
        }
        input = digits;
        pos = newPos;
        return Acceptable;
    }
};

// More digits than any limit needs would only overflow.
constexpr int kMaxDigits = 12;

} // namespace

TNumberEdit::TNumberEdit(int64_t lower, int64_t upper, int64_t initial, QWidget* parent)
    : QLineEdit(parent), lower_(lower), upper_(upper)
{
    setValidator(new TDigitsValidator(this));
    // Twelve digits stay far below the int64 range, so Value cannot overflow.
    setMaxLength(kMaxDigits);
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    connect(this, &QLineEdit::textChanged, this, [this] {
        ShowValidity();
        emit Change(this);
    });
    SetValue(initial);
}

QString TNumberEdit::DigitsOf(const QString& text)
{
    QString digits;
    for (QChar c : text)
        if (c.isDigit() && c.unicode() < 128) digits += c;
    // Capped like typed text, so a long pasted string still parses.
    return digits.left(kMaxDigits);
}

int64_t TNumberEdit::Value() const
{
    const QString digits = DigitsOf(text());
    return digits.isEmpty() ? 0 : digits.toLongLong();
}

void TNumberEdit::Show(int64_t value)
{
    const QString shown = QString::number(value);
    // An unchanged text is not set again, so no textChanged and no Change fire.
    if (shown != text()) setText(shown);
}

void TNumberEdit::SetValue(int64_t value)
{
    // Upper first, then lower: if the limits cross, the lower one wins.
    if (value > upper_) value = upper_;
    if (value < lower_) value = lower_;
    Show(value);
}

void TNumberEdit::SetText(const QString& text)
{
    const QString digits = DigitsOf(text);
    // A text without digits, such as "Error" or "?", reads as 0 and so shows the lower limit.
    SetValue(digits.isEmpty() ? 0 : digits.toLongLong());
}

void TNumberEdit::SetLimits(int64_t lower, int64_t upper)
{
    lower_ = lower;
    upper_ = upper;
    // ShowValidity is called directly because an unchanged text fires no textChanged to recolour
    // the field.
    SetValue(Value());
    ShowValidity();
}

bool TNumberEdit::InRange() const
{
    const int64_t v = Value();
    return v >= lower_ && v <= upper_;
}

std::string TNumberEdit::RangeError() const
{
    return FieldRangeError(caption_.toStdString(), Value(), lower_, upper_);
}

void TNumberEdit::ShowValidity()
{
    QPalette pal = palette();
    QColor base = computed_ ? QColor(224, 224, 224) : QColor(Qt::white);
    // Pink for out of range overrides the grey of a computed field; the tooltip then names the
    // error.
    if (!InRange()) base = QColor(255, 200, 200);
    pal.setColor(QPalette::Base, base);
    setPalette(pal);
    setToolTip(InRange() ? QString() : QString::fromStdString(RangeError()));
}

void TNumberEdit::SetComputed(bool computed)
{
    setReadOnly(computed);
    computed_ = computed;
    ShowValidity();
}

void TNumberEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    // Selecting after the base release handler overrides the caret placement of the click.
    if (selectAllOnClick_ && event->button() == Qt::LeftButton) selectAll();
}

} // namespace ombrix::ui
