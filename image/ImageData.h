// One image held whole in memory, with the operations built on it: RAW file I/O, resampling and
// rectangle copies (JPEG and PNG files: image/ImageCodecs.h). Only tiles are ever held this way.
//
// The operations keep no state between calls: several worker threads may work on their own
// images at once.
#pragma once

#include <cstdint>
#include <string>

namespace ombrix {

// Pixel formats: three 8-bit samples, or three 16-bit samples least significant byte first.
using TImageFormat = uint8_t;
inline constexpr TImageFormat ifNone = 0;
inline constexpr TImageFormat ifR8G8B8 = 87;
inline constexpr TImageFormat ifR16G16B16 = 90;

// A plain record that owns its pixels. Copying it copies the pointer, not the pixels.
struct TImageData {
    int32_t Width = 0;
    int32_t Height = 0;
    TImageFormat Format = ifNone;
    int32_t Size = 0;           // bytes of pixel data: below 2 GiB
    uint8_t* Bits = nullptr;    // rows top to bottom, nothing between them
    void* Palette = nullptr;    // always null here
    void* Tag = nullptr;        // free for the caller
};

enum TResizeFilter : uint8_t { rfNearest, rfBilinear, rfBicubic, rfLanczos };

// Bytes per pixel of a format; 0 for an unknown one.
int32_t FormatBytes(TImageFormat format);

// True when the format is known and Size matches the dimensions.
bool IsValidImage(const TImageData& image);

// Sets every field to zero or null; frees nothing.
void ClearImageData(TImageData& image);
// Releases the image, then allocates zeroed pixels. False for an unknown format, a zero size, or
// pixel data of 2 GiB or more (never allocated short). Throws when memory runs out.
bool AllocImageData(int32_t width, int32_t height, TImageFormat format, TImageData& image);
// Frees the pixels of a valid image, then clears the record.
void ReleaseImageData(TImageData& image);

// Owns one image record from creation and releases its pixels on every way out.
class TImageOwner {
public:
    TImageOwner() { ClearImageData(image_); }
    ~TImageOwner() { ReleaseImageData(image_); }
    TImageOwner(const TImageOwner&) = delete;
    TImageOwner& operator=(const TImageOwner&) = delete;
    TImageData& operator*() noexcept { return image_; }
    TImageData* operator->() noexcept { return &image_; }

private:
    TImageData image_;
};

// Reads a headerless RAW file into the image (allocated when its size or format differs). A
// short file is not an error: what it lacks keeps its previous content. Throws when the file
// cannot be opened, or the size is invalid or makes 2 GiB of pixel data or more.
void ReadRawPixels(const std::string& fileName, int32_t width, int32_t height, TImageFormat format,
                   TImageData& image);
// Writes the rows to a new file, replacing any of that name. Throws when it cannot be created
// or written.
void WriteRawPixels(const std::string& fileName, const TImageData& image);

// Stretches the whole image onto a new size. False for an invalid image, an unchanged size or a
// new side of 0 or less. Throws (leaving the image as it was) when the target cannot be
// allocated, 2 GiB of pixel data or more included.
bool ResampleImage(TImageData& image, int32_t newWidth, int32_t newHeight, TResizeFilter filter);

// Copies a rectangle, clipped against both images, bytes unchanged. False for an invalid image
// or an empty clipped rectangle.
bool CopyImageRect(const TImageData& src, int32_t srcX, int32_t srcY, int32_t width, int32_t height,
                   TImageData& dst, int32_t dstX, int32_t dstY);

}  // namespace ombrix
