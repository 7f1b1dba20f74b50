/*
 * Gives TConsoleDialogs its message box: each message becomes one line on standard error.
 */
#include "engine/Dialogs.h"

#include <cstdio>

namespace ombrix {

void TConsoleDialogs::ShowMessage(const std::string& msg) { std::fprintf(stderr, "%s\n", msg.c_str()); }

}  // namespace ombrix
