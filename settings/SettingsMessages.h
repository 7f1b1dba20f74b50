// User-visible texts of the settings file. Tests compare them exactly.
#pragma once

namespace ombrix::msg {

// stderr, when the settings cannot be read at start or written at close; the path and the
// system's reason follow.
inline constexpr const char* CannotReadSettings = "Cannot read the settings file ";
inline constexpr const char* CannotWriteSettings = "Cannot write the settings file ";

}  // namespace ombrix::msg
