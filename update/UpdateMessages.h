// User-visible texts of the update check. Tests compare them exactly.
#pragma once

namespace ombrix::msg {

// The update-check label on the About panel.
inline constexpr const char* CheckingForUpdates = "Checking for updates...";
inline constexpr const char* NewVersionAvailable = "New software version available";
inline constexpr const char* NoNewUpdates = "No new updates available";
inline constexpr const char* CouldNotCheck = "Could not check for updates";

}  // namespace ombrix::msg
