// Texts of the errors the image buffer raises. The resize worker catches them; the viewer job
// lets the window show them.
#pragma once

namespace ombrix::msg {

inline constexpr const char* ImageNoMemory = "Not enough memory for an image of ";  // + "W x H, format F"
inline constexpr const char* ImageTooLarge = "Image too large for one buffer: ";     // + "W x H, format F"
inline constexpr const char* RawOpenError = "Cannot open the RAW file ";
inline constexpr const char* RawCreateError = "Cannot create the RAW file ";
inline constexpr const char* RawWriteError = "Cannot write the RAW file ";
inline constexpr const char* InvalidImage = "Invalid image";

}  // namespace ombrix::msg
