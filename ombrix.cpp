// The desktop program: the application, its main window and the event loop. An image file named
// on the command line is the first input.
#include "ui/Main.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ombrix Tools"));
    ombrix::ui::TFrmMain window;
    window.show();
    // An input named on the command line opens in Convert mode.
    if (const QStringList args = QApplication::arguments(); args.size() > 1) window.OpenInput(args.at(1));
    return QApplication::exec();
}
