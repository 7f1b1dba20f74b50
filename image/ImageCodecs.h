// JPEG and PNG files for image buffers: the one codec of the program. The viewer encodes its base
// tiles with the user's settings and its smaller layers with the defaults below, and reads tiles
// back to build those layers.
#pragma once

#include "image/ImageData.h"

#include <cstdint>
#include <string>

namespace ombrix {

enum class TCodec : uint8_t { Jpeg, Png };

// PNG row filters: Sub for the viewer's base tiles, Paeth for everything else.
enum class TPngFilter : uint8_t { Sub, Paeth };

// zlib's strategy for the PNG data: always the one for filtered data, or libpng's choice, which
// is the same except for a one-pixel-wide image (libpng filters nothing there and takes zlib's
// default strategy). The viewer's base tiles have always let libpng choose.
enum class TPngStrategy : uint8_t { Filtered, Library };

struct TEncodeOptions {
    int JpegQuality = 90;                   // 0 .. 100; baseline JPEG
    int PngLevel = 5;                       // zlib level 0 .. 9; larger values are taken as 9
    TPngFilter PngFilter = TPngFilter::Paeth;
    TPngStrategy PngStrategy = TPngStrategy::Filtered;
};

// Loads a JPEG or PNG file (codec chosen by extension and signature) in format 87. False, the
// record as it was, when no codec accepts the file; false, the record empty, when decoding fails
// (a truncated or corrupt JPEG included, which libjpeg would only warn about).
bool LoadEncodedImage(const std::string& fileName, TImageData& image);

// Saves in the codec with the options: RGB, not interlaced.
// Format 90 goes to PNG with 16 bits and to JPEG rounded to 8. False when the image is not
// valid, or the file cannot be created or written; a failed save leaves no file.
bool SaveEncodedImage(const std::string& fileName, const TImageData& image, TCodec codec,
                      const TEncodeOptions& options);

// Saves with the default options as JPEG (".jpg", ".jpeg", ".jfif", ".jpe", ".jif") or PNG
// (".png"), by extension alone, any case; false for any other extension.
bool SaveEncodedImage(const std::string& fileName, const TImageData& image);

}  // namespace ombrix
