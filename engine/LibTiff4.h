// Silences the TIFF library's warning and error handlers. The library's own texts never reach
// the user or stderr: failures show through the results of the library calls (a null handle, a
// failed line), and the engine reports those in its own words.
#pragma once

namespace ombrix {

// Installs the handlers once; safe to call from anywhere, any number of times.
void InstallTiffHandlers();

}  // namespace ombrix
