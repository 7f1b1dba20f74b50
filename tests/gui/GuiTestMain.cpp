// Runs the window test classes on one application instance. OMBRIX_GUI_TESTS names the classes
// to run (all when unset); OMBRIX_GUI_FONT_POINTS sets the application font's size.
#include "GuiTests.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ombrix Tools"));
    if (const char* points = std::getenv("OMBRIX_GUI_FONT_POINTS")) {
        QFont font = QApplication::font();
        font.setPointSizeF(std::atof(points));
        QApplication::setFont(font);
    }
    const QStringList only = QString::fromLocal8Bit(qgetenv("OMBRIX_GUI_TESTS")).split(u',', Qt::SkipEmptyParts);
    int failed = 0;
    for (const auto& make : ombrix::test::GuiTestClasses()) {
        std::unique_ptr<QObject> tests = make();
        if (!only.isEmpty() && !only.contains(QString::fromLatin1(tests->metaObject()->className()))) continue;
        failed += QTest::qExec(tests.get(), argc, argv);
    }
    return failed == 0 ? 0 : 1;
}
