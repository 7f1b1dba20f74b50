// JPEG and PNG outputs of the engine, given one scan line at a time: libjpeg's scan-line
// compressor and libpng's row writer keep no more than a band of lines (JPEG: one row of 8x8 or
// 16x16 blocks) whatever the image's height. JPEG lines are gathered into bands of 16, a few at
// most, which a second thread compresses and writes when the machine has a core for it. Lines
// come in the engine's output layout: RGB, 16-bit samples least significant byte first.
//
// JPEG is always 8-bit: a 16-bit line gives each sample's high byte (the low byte dropped, not
// rounded). PNG keeps the line's depth, 8 or 16 bits.
#pragma once

#include "engine/OmbrixManager.h"
#include "engine/TiffMeta.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace ombrix {

// The largest width or height a JPEG can hold (its header stores them in 16 bits). PNG's
// limit, 2^31 - 1, is above kMaxSide.
inline constexpr uint32_t kMaxJpegSide = 65'535;

class TEncodedLineWriter {
public:
    virtual ~TEncodedLineWriter() = default;
    // Compresses the next line; false (Reason set) when the library or the file failed.
    [[nodiscard]] virtual bool WriteLine(const uint8_t* line) = 0;
    // Writes the end of the stream once every line was given; false (Reason set) on failure.
    // The file itself is the caller's to flush and close.
    [[nodiscard]] virtual bool Finish() = 0;
    // Every line of the image was written.
    bool Complete() const noexcept { return rows_ == height_; }
    const std::string& Reason() const noexcept { return reason_; }

protected:
    uint32_t height_ = 0;
    uint32_t rows_ = 0;
    std::string reason_;
};

struct TEncodedLayout {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint8_t Bits = 8;               // of the lines given: 8 or 16
    int JpegQuality = kDefaultJpegQuality;
    int PngCompression = kDefaultPngCompression;
};

// Starts a JPEG (baseline, 4:2:0 chroma, libjpeg's defaults otherwise) or a PNG (RGB, not
// interlaced) on `file`, with the resolution (the TIFF default when there is none) and the ICC
// profile of `meta`. Null, with the reason in `reason`, when the header could not be written.
std::unique_ptr<TEncodedLineWriter> StartJpegOutput(std::FILE* file, const TEncodedLayout& layout,
                                                    const TImageMeta& meta, std::string& reason);
std::unique_ptr<TEncodedLineWriter> StartPngOutput(std::FILE* file, const TEncodedLayout& layout,
                                                   const TImageMeta& meta, std::string& reason);

// The refusal of an output of `kind` that its format cannot hold at width x height ("" when it
// fits): "A JPEG image can be at most 65,535 pixels wide and high: this one would be 70,000 x 900".
std::string EncodedSizeRefusal(FileType kind, uint64_t width, uint64_t height);

}  // namespace ombrix
