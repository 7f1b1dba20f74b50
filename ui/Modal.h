// Every modal box of the window goes through RunModal, so that a test can answer it without a
// nested event loop; and the "screen cursor" the jobs set and the message boxes put back.
#pragma once

#include <QString>
#include <qnamespace.h>

#include <functional>

class QDialog;

namespace ombrix::ui {

// Called instead of exec() while set; returns what exec() would have returned.
using TModalHook = std::function<int(QDialog& dialog)>;

// Installs the hook (an empty one restores exec()) and returns the previous one.
TModalHook SetModalHook(TModalHook hook);

// Shows the dialog modally and returns its result.
int RunModal(QDialog& dialog);

// A modal box with the text and an OK button, titled with the application title.
void MessageBox(const QString& text);

// The cursor shown over the whole application: Qt::ArrowCursor when none is forced.
Qt::CursorShape ScreenCursor();
void SetScreenCursor(Qt::CursorShape shape);

// The application title, the title of every message box.
inline const QString kAppTitle = QStringLiteral("Ombrix Tools");

} // namespace ombrix::ui
