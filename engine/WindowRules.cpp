/*
 * Crop and merge checks, tile-name reading and field arithmetic, each a pure function of its
 * arguments with no shared state. The checks return an empty string on success, or else only the
 * first failed check's message.
 */
#include "engine/WindowRules.h"

#include "engine/OmbrixUtils.h"

#include <cmath>

namespace ombrix {

namespace {

// The value of a name fragment: a signed 32-bit decimal number, 0 when it is not one.
int64_t FragmentValue(const std::string& text) { return StrToIntOrZero(text); }

}  // namespace

std::string CheckCropRect(int64_t x, int64_t y, int64_t width, int64_t height, int64_t imageWidth,
                          int64_t imageHeight)
{
    // Checks run in order x, y, right edge, bottom edge; with imageWidth 1000, x 900 and width
    // 200, 1100 exceeds 1000 and the message offers at most 100.
    if (x > imageWidth - 1)
        return "X must >= 0 and < " + std::to_string(imageWidth);
    if (y > imageHeight - 1)
        return "Y must >= 0 and < " + std::to_string(imageHeight);
    if (x + width > imageWidth)
        return "Width must > 0 and <= " + std::to_string(imageWidth - x);
    if (y + height > imageHeight)
        return "Height must > 0 and <= " + std::to_string(imageHeight - y);
    return {};
}

std::string CheckMergeCount(int64_t count, int64_t cols, int64_t rows)
{
    // A 3 by 2 grid expects exactly 6 inputs.
    const int64_t expected = cols * rows;
    if (count < expected)
        return "One or more files are missing.\r\nPlease select " + std::to_string(expected) + " files";
    if (count > expected)
        return "Too many files selected.\r\nPlease select " + std::to_string(expected) + " files";
    return {};
}

void ColRowFromTileName(const std::string& path, int64_t& col, int64_t& row)
{
    // Positions below count from 0; the last character of the path is never taken.
    const int64_t len = static_cast<int64_t>(path.size());
    int64_t p = -1;
    // Scanning down from len - 8 finds the rightmost "_x" with room for "_x1y1.ext";
    // "pano_x3y2.tif" (13 characters) finds it at 4 and gives 3, 2.
    for (int64_t i = len - 8; i >= 0; --i) {
        if (path[size_t(i)] == '_' && i + 1 < len && (path[size_t(i + 1)] == 'X' || path[size_t(i + 1)] == 'x')) {
            p = i;
            break;
        }
    }
    if (p < 0)
        return;
    std::string colText;
    int64_t i = p + 2;
    // A name with no "y" leaves the row text empty, so the row becomes 0.
    for (; i < len - 1 && path[size_t(i)] != 'Y' && path[size_t(i)] != 'y'; ++i)
        colText += path[size_t(i)];
    std::string rowText;
    if (i < len - 1)
        for (++i; i < len - 1 && path[size_t(i)] != '.'; ++i)
            rowText += path[size_t(i)];
    col = FragmentValue(colText);
    row = FragmentValue(rowText);
}

bool IsSupportedExtension(const std::string& upperExt)
{
    return upperExt == ".TIF" || upperExt == ".TIFF" || upperExt == ".KRO" || upperExt == ".RAW" ||
           upperExt == ".RGB";
}

int64_t CeilDiv(int64_t total, int64_t part)
{
    if (part == 0)
        return 0;
    // 10 over 3 gives 3 plus 1, so 4.
    return total / part + (total % part != 0 ? 1 : 0);
}

int64_t ResizeHeightFor(int64_t width, int64_t height, int64_t newWidth)
{
    if (newWidth <= 0)
        return 0;
    // Width 4000, height 3000 and newWidth 1000 give ratio 4 and height 750.
    const double ratio = static_cast<double>(width) / static_cast<double>(newWidth);
    // nearbyint rounds halves to even in the default rounding mode.
    return static_cast<int64_t>(std::nearbyint(static_cast<double>(height) / ratio));
}

int32_t GaugePercent(int64_t position, int64_t max)
{
    if (max <= 0)
        return 0;
    if (position < 0)
        position = 0;
    if (position > max)
        position = max;
    // Position 1 of max 3 gives 33.
    return static_cast<int32_t>(position * 100 / max);
}

}  // namespace ombrix
