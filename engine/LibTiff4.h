// Replaces the TIFF library's warning and error handlers. The library's own texts never reach
// the user: failures show through the results of the library calls (a null handle, a failed
// line), and the engine reports those in its own words.
#pragma once

namespace ombrix {

// Receives the module name and the formatted text; both hooks stay empty in this program.
using TTiffMessageHook = void (*)(const char* module, const char* text);
extern TTiffMessageHook TiffWarningHook;
extern TTiffMessageHook TiffErrorHook;

// Installs the two handlers once; safe to call from anywhere, any number of times.
void InstallTiffHandlers();

}  // namespace ombrix
