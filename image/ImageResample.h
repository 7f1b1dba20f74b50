// The stretch behind ResampleImage, open to the tests and the benchmark so that they can run
// each code path on its own.
#pragma once

#include "image/ImageData.h"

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

}  // namespace ombrix
