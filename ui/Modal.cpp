#include "ui/Modal.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QMessageBox>

namespace ombrix::ui {

namespace {

TModalHook& Hook()
{
    static TModalHook hook;
    return hook;
}

} // namespace

TModalHook SetModalHook(TModalHook hook)
{
    TModalHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

int RunModal(QDialog& dialog)
{
    if (Hook()) {
        // The hook may be replaced while it runs (a test that answers, then restores).
        const TModalHook hook = Hook();
        return hook(dialog);
    }
    return dialog.exec();
}

void MessageBox(const QString& text)
{
    // The system's texts break lines with CR LF; a label wants a plain line feed.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(QMessageBox::NoIcon, kAppTitle, shown, QMessageBox::Ok, QApplication::activeWindow());
    RunModal(box);
}

Qt::CursorShape ScreenCursor()
{
    const QCursor* c = QApplication::overrideCursor();
    return c ? c->shape() : Qt::ArrowCursor;
}

void SetScreenCursor(Qt::CursorShape shape)
{
    // At most one override is kept, so that setting the arrow always ends a busy cursor, however
    // often a busy cursor was set.
    if (shape == Qt::ArrowCursor) {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    } else if (QApplication::overrideCursor()) {
        QApplication::changeOverrideCursor(QCursor(shape));
    } else {
        QApplication::setOverrideCursor(QCursor(shape));
    }
}

} // namespace ombrix::ui
