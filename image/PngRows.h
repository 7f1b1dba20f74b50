// The steps of writing a PNG that libpng reports by longjmp, each turned into a return value: the
// jump lands in the frame of the step that failed, never in a caller's.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdint>

namespace ombrix {

[[nodiscard]] inline bool PngWriteRow(png_structp png, const uint8_t* row) noexcept
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_row(png, row);
    return true;
}

[[nodiscard]] inline bool PngWriteEnd(png_structp png, png_infop info) noexcept
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_end(png, info);
    return true;
}

}  // namespace ombrix
