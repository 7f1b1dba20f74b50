// The desktop window's decisions that need no toolkit: the crop and merge checks run by Start,
// the tile position read from a merge input name, the supported input extensions, the split and
// resize field arithmetic and the progress gauge's percentage. The window only shows what these
// return.
#pragma once

#include <cstdint>
#include <string>

namespace ombrix {

// The crop rectangle against an input of imageWidth x imageHeight; "" when it fits, otherwise
// the message of the first failed check.
std::string CheckCropRect(int64_t x, int64_t y, int64_t width, int64_t height, int64_t imageWidth,
                          int64_t imageHeight);

// The number of merge inputs against the grid; "" when it is exactly cols x rows.
std::string CheckMergeCount(int64_t count, int64_t cols, int64_t rows);

// Column and row of a tile name ("pano_1000X1000_x3y2.tif" gives 3, 2). A name without a
// recognisable "_x" leaves col and row as they were (the values of the previous name).
void ColRowFromTileName(const std::string& path, int64_t& col, int64_t& row);

// True for ".TIF", ".TIFF", ".KRO", ".RAW" and ".RGB"; callers pass the upper-cased extension.
bool IsSupportedExtension(const std::string& upperExt);

// ceil(total / part); 0 when part is 0.
int64_t CeilDiv(int64_t total, int64_t part);

// The resize height that keeps the aspect ratio: height / (width / newWidth), rounded to the
// nearest whole number with halves to the even neighbour.
int64_t ResizeHeightFor(int64_t width, int64_t height, int64_t newWidth);

// The gauge's percentage: position x 100 / max, truncated; 0 when max is 0. The position is
// kept between 0 and max first.
int32_t GaugePercent(int64_t position, int64_t max);

}  // namespace ombrix
