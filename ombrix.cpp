// The desktop program: the application, its main window and the event loop. Files named on the
// command line (as a desktop entry's %F passes them) become the window's inputs.
#include "ui/Main.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstring>

namespace {

void Describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "The desktop window of Ombrix Tools: convert, crop, resize, split and merge images too large "
        "for ordinary editors, and build web viewer pages of them."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Input to open: one image is probed as if chosen with the input "
                                                "chooser (Convert mode); several are taken as tiles to merge"),
                                 QStringLiteral("[FILE...]"));
}

// --help and --version need no display: they are answered before the window's application exists.
bool AsksForText(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        for (const char* flag : {"-h", "--help", "--help-all", "-v", "--version"})
            if (std::strcmp(argv[i], flag) == 0)
                return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (AsksForText(argc, argv)) {
        QCoreApplication core(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("ombrix"));
        QCoreApplication::setApplicationVersion(QStringLiteral(OMBRIX_VERSION));
        QCommandLineParser parser;
        Describe(parser);
        parser.process(core); // prints the text and ends the program
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ombrix Tools"));
    QApplication::setApplicationVersion(QStringLiteral(OMBRIX_VERSION));
    QCommandLineParser parser;
    Describe(parser);
    parser.process(app);
    // SIGHUP, SIGINT, SIGQUIT and SIGTERM abort a running job, then close the window.
    ombrix::TStopSignals stopSignals;
    ombrix::ui::TFrmMain window;
    window.WatchStopSignals(stopSignals);
    window.show();
    window.OpenFiles(parser.positionalArguments());
    return QApplication::exec();
}
