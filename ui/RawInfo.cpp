/*
 * Implements the dialog that asks a RAW file's width, height and bit depth. The pixel count
 * follows from the file size and the depth; typing one side derives or clamps the other through
 * DeriveRawSide, while RawKeyPasses filters the keys. OK closes only when RawSizeAccepted gives
 * both sides. Cancel, Escape and the close button leave both sides 0. Prepare must run before each
 * show, since it sets the size, the pixel count and the start texts.
 */
#include "ui/RawInfo.h"

#include "engine/OmbrixUtils.h"
#include "app/RawInfoRules.h"

#include <QFocusEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

namespace ombrix::ui {

namespace {

// Reduces a Qt key press to the few kinds RawKeyPasses decides on.
TRawKey KeyOf(const QKeyEvent& e)
{
    switch (e.key()) {
    case Qt::Key_Backspace:
        return TRawKey::Backspace;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return TRawKey::Tab;
    case Qt::Key_End:
        return TRawKey::End;
    case Qt::Key_Home:
        return TRawKey::Home;
    case Qt::Key_Left:
        return TRawKey::Left;
    case Qt::Key_Right:
        return TRawKey::Right;
    case Qt::Key_Delete:
        return TRawKey::Delete;
    default:
        break;
    }
    // Ctrl or Alt with a digit is a shortcut, not a digit; the keypad's digits are digits.
    const Qt::KeyboardModifiers mods = e.modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (e.key() >= Qt::Key_0 && e.key() <= Qt::Key_9 && mods == Qt::NoModifier) return TRawKey::Digit;
    return TRawKey::Other;
}

QLabel* MakeLabel(const QString& text, QWidget* parent, const QRect& geometry)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(geometry);
    return l;
}

} // namespace

TFrmRawInfo::TFrmRawInfo(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmRawInfo"));
    setWindowTitle(QStringLiteral("Open file"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Every child is placed by fixed coordinates inside this 185 by 168 area.
    setFixedSize(185, 168);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(186, 205, 240));
    setPalette(pal);

    Label2 = MakeLabel(QStringLiteral("RAW Info"), this, QRect(0, 0, 185, 24));
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setAutoFillBackground(true);
    QPalette grey = Label2->palette();
    grey.setColor(QPalette::Window, QColor(160, 160, 160));
    grey.setColor(QPalette::WindowText, Qt::white);
    Label2->setPalette(grey);
    QFont bold = Label2->font();
    bold.setBold(true);
    Label2->setFont(bold);

    MakeLabel(QStringLiteral("File size :"), this, QRect(8, 30, 70, 20));
    lblSize = MakeLabel(QStringLiteral("0"), this, QRect(78, 30, 102, 20));
    MakeLabel(QStringLiteral("Width :"), this, QRect(8, 56, 70, 22));
    edWidth = new QLineEdit(QStringLiteral("0"), this);
    edWidth->setGeometry(78, 56, 99, 22);
    MakeLabel(QStringLiteral("Height :"), this, QRect(8, 82, 70, 22));
    EdHeight = new QLineEdit(QStringLiteral("0"), this);
    EdHeight->setGeometry(78, 82, 99, 22);
    MakeLabel(QStringLiteral("Bits :"), this, QRect(8, 108, 70, 22));
    RB8bit = new QRadioButton(QStringLiteral("8"), this);
    RB8bit->setGeometry(78, 108, 44, 22);
    RB8bit->setChecked(true);
    RB16bit = new QRadioButton(QStringLiteral("16"), this);
    RB16bit->setGeometry(124, 108, 50, 22);

    SpeedButton2 = new QToolButton(this);
    SpeedButton2->setIcon(QIcon(QStringLiteral(":/icons/cancel.svg")));
    SpeedButton2->setIconSize(QSize(22, 22));
    SpeedButton2->setGeometry(8, 136, 30, 28);
    SpeedButton2->setToolTip(QStringLiteral("Cancel"));
    SpeedButton2->setFocusPolicy(Qt::NoFocus);
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setIcon(QIcon(QStringLiteral(":/icons/ok.svg")));
    SpeedButton1->setIconSize(QSize(22, 22));
    SpeedButton1->setGeometry(147, 136, 30, 28);
    SpeedButton1->setToolTip(QStringLiteral("OK"));
    SpeedButton1->setFocusPolicy(Qt::NoFocus);

    // Tab runs width, height, 8, 16; the two tool buttons take no focus and stay out of the chain.
    setTabOrder(edWidth, EdHeight);
    setTabOrder(EdHeight, RB8bit);
    setTabOrder(RB8bit, RB16bit);

    // Both edits have no context menu and take no drops, so the text changes only through key
    // presses the filter sees.
    for (QLineEdit* e : {edWidth, EdHeight}) {
        e->installEventFilter(this);
        e->setContextMenuPolicy(Qt::NoContextMenu);
        e->setAcceptDrops(false);
    }
    connect(edWidth, &QLineEdit::textChanged, this, [this] { EdWidthChange(); });
    connect(EdHeight, &QLineEdit::textChanged, this, [this] { EdHeightChange(); });
    connect(RB8bit, &QRadioButton::toggled, this, [this] { RB8bitChange(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
}

// The count depends on the depth, so it must be read again when the bits change.
int64_t TFrmRawInfo::GetNumPixel() const
{
    return RawNumPixel(ImgFileSize, RB8bit->isChecked());
}

// Places the dialog 20 pixels right and below its parent's corner.
void TFrmRawInfo::Prepare(int64_t fileSize, uint32_t width, uint32_t height, uint16_t /*bits*/)
{
    if (QWidget* main = parentWidget()) move(main->pos() + QPoint(20, 20));
    ImgFileSize = fileSize;
    lblSize->setText(QString::fromStdString(FormatThousands(fileSize)));
    NumPixel = GetNumPixel();
    if (width > 0 && height > 0) edWidth->setText(QString::number(width));
    // The height is cleared before EdWidthChange, so the height is derived from the width shown.
    EdHeight->setText(QStringLiteral("0"));
    EdWidthChange();
    edWidth->setFocus();
}

void TFrmRawInfo::SideChanged(QLineEdit* own, QLineEdit* other)
{
    // The derivation reads only this side's text and the pixel count; it may clamp this side and
    // fill the other.
    const TRawDerivation d = DeriveRawSide(own->text().toStdString(), NumPixel);
    // Setting the text an edit already shows changes nothing, so the two sides settle.
    if (d.Clamp && own->text() != QString::fromStdString(d.ClampText))
        own->setText(QString::fromStdString(d.ClampText));
    // Setting the other side fires its own handler, which derives this side back; the text
    // comparisons end that exchange.
    if (d.FillOther && other->text() != QString::fromStdString(d.OtherText))
        other->setText(QString::fromStdString(d.OtherText));
}

void TFrmRawInfo::EdWidthChange()
{
    SideChanged(edWidth, EdHeight);
}

void TFrmRawInfo::EdHeightChange()
{
    SideChanged(EdHeight, edWidth);
}

// The pixel count changes with the depth; the width is kept and the height derived again.
void TFrmRawInfo::RB8bitChange()
{
    NumPixel = GetNumPixel();
    EdWidthChange();
}

// RawSizeAccepted checks both texts against the pixel count and fills w and h only when it
// accepts.
void TFrmRawInfo::SpeedButton1Click()
{
    uint32_t w = 0, h = 0;
    if (!RawSizeAccepted(edWidth->text().toStdString(), EdHeight->text().toStdString(), NumPixel, w, h))
        return; // stays open, says nothing
    ImgWidth = w;
    ImgHeight = h;
    accept();
}

void TFrmRawInfo::SpeedButton2Click()
{
    // Zero sides tell a reader after the dialog closes that nothing was chosen.
    ImgWidth = 0;
    ImgHeight = 0;
    // The base reject is named directly, since this class's own reject calls back here.
    QDialog::reject();
}

void TFrmRawInfo::reject()
{
    // Escape and the window's close button cancel like the red cross.
    SpeedButton2Click();
}

bool TFrmRawInfo::eventFilter(QObject* watched, QEvent* event)
{
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edit && (edit == edWidth || edit == EdHeight)) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Enter and Escape belong to the dialog, not to the edit.
            if (key->key() == Qt::Key_Escape) return false;
            // A refused key is swallowed and never reaches the edit; the decision uses the key
            // kind, the text length and whether a selection exists.
            if (!RawKeyPasses(KeyOf(*key), size_t(edit->text().size()), edit->hasSelectedText())) return true;
        } else if (event->type() == QEvent::FocusIn && edit == edWidth) {
            auto* focus = static_cast<QFocusEvent*>(event);
            // Selecting in the focus event itself is undone by the click that gave the focus.
            if (focus->reason() != Qt::PopupFocusReason)
                QTimer::singleShot(0, edWidth, [this] { edWidth->selectAll(); });
        } else if (event->type() == QEvent::FocusOut) {
            // Leaving a side runs its derivation once more, so both sides settle before another
            // control gets the focus.
            if (edit == edWidth)
                EdWidthChange();
            else
                EdHeightChange();
        }
    }
    // Every event, passed keys included, goes on to the base filter; only refused keys stop here.
    return QDialog::eventFilter(watched, event);
}

} // namespace ombrix::ui
