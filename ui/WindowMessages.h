// The window's own user-visible texts (the engine's are in engine/Messages.h, those of the checks
// it shares with the command line in app/FrontEndChecks.h).
#pragma once

namespace ombrix::msg {

inline constexpr const char* AbortQuestion = "Are you sure you want to abort the current operation?";

// Input selection
inline constexpr const char* ProcessingInputList = "Processing input files list (";

// The input chooser
inline constexpr const char* InputChooserTitle = "Ombrix Tools - input file";

} // namespace ombrix::msg
