// Runs every window test class on one application instance.
#include "GuiTests.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ombrix Tools"));
    int failed = 0;
    for (const auto& make : ombrix::test::GuiTestClasses()) {
        std::unique_ptr<QObject> tests = make();
        failed += QTest::qExec(tests.get(), argc, argv);
    }
    return failed == 0 ? 0 : 1;
}
