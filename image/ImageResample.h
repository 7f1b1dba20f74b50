// The stretch behind ResampleImage, open to the tests and the benchmark so that they can run
// each code path on its own.
#pragma once

#include "image/ImageData.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace ombrix {

enum class TStretchPath : uint8_t {
    Auto,    // the fastest the processor runs
    Plain,   // one sample at a time; any processor
    Avx2,    // eight samples at a time; needs AVX2 (false from StretchImage without it)
};

// True when the processor can run TStretchPath::Avx2.
bool CpuHasAvx2();

// Draws the whole of `src` onto the whole of `dst` (both valid, the same format). Nothing is
// drawn when a side is 0 or less. False when the requested path cannot run here.
bool StretchImage(const TImageData& src, TImageData& dst, TResizeFilter filter,
                  TStretchPath path = TStretchPath::Auto);

// Where the rows of a row-by-row resample come from: row(i) is the first byte of source row i,
// counted from the source's left edge (the source may be part of wider lines).
using TSourceRow = std::function<const uint8_t*(int32_t)>;

// A separable resample (bilinear, Catmull-Rom or Lanczos) of srcWidth × srcHeight pixels to
// dstWidth × dstHeight, drawn a range of target rows at a time from rows the caller holds, so
// that a split can resample its tiles while their lines stream past. Every target sample is the
// same sum as StretchImage's: the bits do not depend on which rows are drawn together.
class TRowResampler {
public:
    TRowResampler(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight, TImageFormat format,
                  TResizeFilter filter, TStretchPath path = TStretchPath::Auto);
    ~TRowResampler();
    TRowResampler(const TRowResampler&) = delete;
    TRowResampler& operator=(const TRowResampler&) = delete;

    // The first and the last source row target row j reads; both never decrease with j.
    int32_t FirstSourceRow(int32_t j) const;
    int32_t LastSourceRow(int32_t j) const;
    // Draws target rows [j0, j1) into `out`, a row every `outStride` bytes. Safe to call from
    // several threads at once for different rows.
    void Draw(int32_t j0, int32_t j1, const TSourceRow& row, uint8_t* out, size_t outStride) const;

private:
    std::unique_ptr<struct TStretchJob> job_;
};

}  // namespace ombrix
