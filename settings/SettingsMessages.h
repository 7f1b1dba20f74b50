// User-visible texts of the settings file and the update check. Tests compare them exactly.
#pragma once

namespace ombrix::msg {

// The update-check label on the About panel.
inline constexpr const char* CheckingForUpdates = "Checking for updates...";
inline constexpr const char* NewVersionAvailable = "New software version available";
inline constexpr const char* NoNewUpdates = "No new updates available";

// stderr, when the settings cannot be read at start or written at close; the path and the
// system's reason follow.
inline constexpr const char* CannotReadSettings = "Cannot read the settings file ";
inline constexpr const char* CannotWriteSettings = "Cannot write the settings file ";

}  // namespace ombrix::msg
