// The image buffer: allocation, RAW file I/O, rectangle copies and the resample entry point.
#include "image/ImageData.h"

#include "engine/Handles.h"
#include "image/ImageMessages.h"
#include "image/ImageResample.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace ombrix {

namespace {

// Pixel data must stay below 2 GiB: Size is a signed 32-bit count.
constexpr uint64_t kMaxImageBytes = 0x7FFFFFFFu;

std::string Describe(int32_t width, int32_t height, TImageFormat format)
{
    return std::to_string(width) + " x " + std::to_string(height) + ", format " + std::to_string(format);
}

// Bytes of pixel data, or 0 for an unknown format or a side of 0 or less.
uint64_t PixelBytes(int32_t width, int32_t height, TImageFormat format)
{
    if (width <= 0 || height <= 0)
        return 0;
    return uint64_t(width) * uint64_t(height) * uint64_t(FormatBytes(format));
}

// One row of `src` (format 87 or 90) in the other format: 8 to 16 bits by v × 257, 16 to 8 bits
// to the nearest 8-bit value.
void ConvertRow(const uint8_t* src, TImageFormat srcFormat, uint8_t* dst, int32_t pixels)
{
    const size_t samples = size_t(pixels) * 3;
    if (srcFormat == ifR8G8B8) {
        for (size_t i = 0; i < samples; ++i) {
            const uint16_t v = uint16_t(src[i] * 257);
            dst[2 * i] = uint8_t(v & 0xFF);
            dst[2 * i + 1] = uint8_t(v >> 8);
        }
    } else {
        for (size_t i = 0; i < samples; ++i) {
            const uint32_t v = uint32_t(src[2 * i]) | (uint32_t(src[2 * i + 1]) << 8);
            dst[i] = uint8_t((v + 128) / 257);
        }
    }
}

}  // namespace

int32_t FormatBytes(TImageFormat format)
{
    switch (format) {
    case ifR8G8B8:
        return 3;
    case ifR16G16B16:
        return 6;
    default:
        return 0;
    }
}

bool IsValidImage(const TImageData& image)
{
    const uint64_t bytes = PixelBytes(image.Width, image.Height, image.Format);
    return bytes != 0 && image.Bits != nullptr && uint64_t(image.Size) == bytes && image.Size > 0;
}

void ClearImageData(TImageData& image) { image = TImageData{}; }

bool AllocImageData(int32_t width, int32_t height, TImageFormat format, TImageData& image)
{
    ReleaseImageData(image);
    const uint64_t bytes = PixelBytes(width, height, format);
    if (bytes == 0 || bytes > kMaxImageBytes)
        return false;  // unknown format, empty, or too large for one buffer: never allocated short
    void* bits = std::calloc(bytes, 1);
    if (!bits)
        throw std::runtime_error(std::string(msg::ImageNoMemory) + Describe(width, height, format));
    image.Width = width;
    image.Height = height;
    image.Format = format;
    image.Size = int32_t(bytes);
    image.Bits = static_cast<uint8_t*>(bits);
    return true;
}

void ReleaseImageData(TImageData& image)
{
    // Only a valid image owns its pixels; anything else is merely forgotten.
    if (IsValidImage(image))
        std::free(image.Bits);
    ClearImageData(image);
}

void ReadRawPixels(const std::string& fileName, int32_t width, int32_t height, TImageFormat format,
                   TImageData& image)
{
    TFilePtr file(std::fopen(fileName.c_str(), "rb"));
    if (!file)
        throw std::runtime_error(msg::RawOpenError + fileName);
    if (!(IsValidImage(image) && image.Width == width && image.Height == height && image.Format == format)) {
        const uint64_t bytes = PixelBytes(width, height, format);
        if (!AllocImageData(width, height, format, image))
            throw std::runtime_error((bytes > kMaxImageBytes ? std::string(msg::ImageTooLarge)
                                                             : std::string(msg::InvalidImage) + ": ") +
                                     Describe(width, height, format));
    }
    // The rows lie back to back: one read, which stdio passes straight to the file. A short file
    // leaves what it lacks as it was.
    const size_t got = std::fread(image.Bits, 1, size_t(image.Size), file.get());
    (void)got;
}

void WriteRawPixels(const std::string& fileName, const TImageData& image)
{
    if (!IsValidImage(image))
        throw std::invalid_argument(msg::InvalidImage);
    TFilePtr file(std::fopen(fileName.c_str(), "wb"));
    if (!file)
        throw std::runtime_error(msg::RawCreateError + fileName);
    // The rows lie back to back: one write, which stdio passes straight to the file.
    if (std::fwrite(image.Bits, 1, size_t(image.Size), file.get()) != size_t(image.Size))
        throw std::runtime_error(msg::RawWriteError + fileName);
    // The last buffered bytes reach the disk only here; a full disk shows now.
    if (std::fclose(file.release()) != 0)
        throw std::runtime_error(msg::RawWriteError + fileName);
}

bool ResampleImage(TImageData& image, int32_t newWidth, int32_t newHeight, TResizeFilter filter)
{
    if (!IsValidImage(image) || (newWidth == image.Width && newHeight == image.Height))
        return false;
    if (newWidth <= 0 || newHeight <= 0)
        return false;  // an empty target would leave the record without pixels
    TImageData target;
    if (!AllocImageData(newWidth, newHeight, image.Format, target))
        throw std::runtime_error(msg::ImageTooLarge + Describe(newWidth, newHeight, image.Format));
    try {
        StretchImage(image, target, filter);
    } catch (...) {
        ReleaseImageData(target);
        throw;
    }
    ReleaseImageData(image);
    image = target;
    return true;
}

bool CopyImageRect(const TImageData& src, int32_t srcX, int32_t srcY, int32_t width, int32_t height,
                   TImageData& dst, int32_t dstX, int32_t dstY)
{
    if (!IsValidImage(src) || !IsValidImage(dst))
        return false;
    // Clip in 64 bits, moving both positions together.
    int64_t sx = srcX, sy = srcY, dx = dstX, dy = dstY, w = width, h = height;
    auto clipLow = [](int64_t& a, int64_t& b, int64_t& len) {
        const int64_t cut = std::max<int64_t>({0, -a, -b});
        a += cut;
        b += cut;
        len -= cut;
    };
    clipLow(sx, dx, w);
    clipLow(sy, dy, h);
    w = std::min({w, int64_t(src.Width) - sx, int64_t(dst.Width) - dx});
    h = std::min({h, int64_t(src.Height) - sy, int64_t(dst.Height) - dy});
    if (w <= 0 || h <= 0)
        return false;

    const size_t srcBpp = size_t(FormatBytes(src.Format));
    const size_t dstBpp = size_t(FormatBytes(dst.Format));
    const size_t srcRow = size_t(src.Width) * srcBpp;
    const size_t dstRow = size_t(dst.Width) * dstBpp;
    for (int64_t y = 0; y < h; ++y) {
        const uint8_t* from = src.Bits + size_t(sy + y) * srcRow + size_t(sx) * srcBpp;
        uint8_t* to = dst.Bits + size_t(dy + y) * dstRow + size_t(dx) * dstBpp;
        if (src.Format == dst.Format)
            std::memmove(to, from, size_t(w) * dstBpp);
        else
            ConvertRow(from, src.Format, to, int32_t(w));
    }
    return true;
}

}  // namespace ombrix
