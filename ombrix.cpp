// The desktop program: the application, its main window and the event loop.
#include "ui/Main.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ombrix Tools"));
    ombrix::ui::TFrmMain window;
    window.show();
    return QApplication::exec();
}
