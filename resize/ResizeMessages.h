// The resize job's user-visible texts, compared exactly by the tests.
#pragma once

namespace ombrix::msg {

// The job's own folder inside the output directory; every intermediate file lives there.
inline constexpr const char* ResizeTempFolder = "$$$TEMP$$$RESIZER$$$";

inline constexpr const char* ResizeTooSmall = "Width and height of the input file must be > 10000";
inline constexpr const char* CannotCreateTempDir = "Cannot create the temporary directory ";
inline constexpr const char* ResizeStep1 = "Step 1/4";
inline constexpr const char* ResizeStep2 = "Step 2/4";
inline constexpr const char* ResizeStep3 = "Step 3/4";
inline constexpr const char* ResizeStep4 = "Step 4/4";
inline constexpr const char* ResizingTile = "Resizing tile ";  // "Resizing tile 3/12"
inline constexpr const char* ErrorCreatingResizer = "Error creating the resizer thread";
inline constexpr const char* ErrorResizing = "Error resizing the image";
inline constexpr const char* KillingProcesses = "Killing processes...";
// An image one tile wide but too tall for one buffer, left so by a bogus requested height.
inline constexpr const char* ResizeTooLargeForOneStep = "The image is too large to be resized in one step";
// An enlargement is made in memory in one piece: "Cannot enlarge to 60000 x 40000 pixels: ...".
inline constexpr const char* CannotEnlargeTo = "Cannot enlarge to ";
inline constexpr const char* CannotEnlargeWhy =
    " pixels: an enlargement is made in memory in one piece, and the image or its result is too large for that";
// The size the job wrote, which a tiled pass may leave a pixel off the size asked for.
inline constexpr const char* ResizeResultSize = "Result size: ";  // "Result size: 2000 x 117"

}  // namespace ombrix::msg
