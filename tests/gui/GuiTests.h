// The registry of window test classes: each *Test.cpp adds its class with REGISTER_GUI_TEST.
#pragma once

#include <QObject>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

namespace ombrix::test {

using TGuiTestFactory = std::function<std::unique_ptr<QObject>()>;

// Returned by reference from a function-local static, so registrations from every translation unit
// reach one list, and the list exists before the first registration object is built, whatever
// order the files' statics are built in.
inline std::vector<TGuiTestFactory>& GuiTestClasses()
{
    static std::vector<TGuiTestFactory> classes;
    return classes;
}

// Each registration object appends its factory when constructed; the list keeps that order.
struct TGuiTestRegistration {
    explicit TGuiTestRegistration(TGuiTestFactory make) { GuiTestClasses().push_back(std::move(make)); }
};

} // namespace ombrix::test

// Each factory call builds a fresh test object.
#define REGISTER_GUI_TEST(Class)                                                                             \
    static const ombrix::test::TGuiTestRegistration registration##Class(                                     \
        [] { return std::make_unique<Class>(); })
