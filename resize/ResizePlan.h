// The arithmetic of the multi-pass resize job, free of files and threads: the tile size of a
// pass, when a pass is needed at all, the divider of a tiled pass, and when the last, exact
// whole-image resample is worth it and possible.
#pragma once

#include <cstdint>
#include <climits>

namespace ombrix {

// The height that keeps the aspect ratio at the new width, for the job, the window's height field
// and the command line alike: the height divided by width / newWidth, rounded to the nearest
// integer, halves to even; 0 when either width is 0 or less.
int64_t ResizeHeightFor(int64_t width, int64_t height, int64_t newWidth);

// Tiles are about 10000 pixels a side for 8-bit images and 5000 for 16-bit ones, so that one
// worker's source and target tile stay within a few hundred megabytes.
inline constexpr uint32_t kResizeTileBase8 = 10000;
inline constexpr uint32_t kResizeTileBase16 = 5000;
// Images smaller than this on both sides are refused: they need no tiles.
inline constexpr uint32_t kResizeMinSide = 10000;
// The pixel data one image buffer holds at most: below 2 GiB.
inline constexpr uint64_t kOneImageBuffer = uint64_t(INT32_MAX);

uint32_t ResizeTileBase(uint8_t bits);

// The tile length along one side. A remainder strip thinner than 1000 pixels is spread over the
// other tiles (10301 and 10299 for 20600) rather than left as a thin last tile; a wider one is
// kept (10000 and 2000 for 12000). Never more than the side itself.
uint32_t ResizeTileSide(uint32_t side, uint32_t base);

struct TResizeGrid {
    uint32_t TileWidth = 0;
    uint32_t TileHeight = 0;
    uint32_t Cols = 0;
    uint32_t Rows = 0;
};

// The tile size and grid of one pass over a width × height image of the given depth.
TResizeGrid ResizeGrid(uint32_t width, uint32_t height, uint8_t bits);

// True when either side shrinks by less than 2 % (or grows): such a change is never done in
// tiles.
bool IsSmallChange(uint32_t width, uint32_t height, uint32_t newWidth, uint32_t newHeight);

// The width a tiled pass may not go below: the slow method keeps twice the final width for the
// last, exact resample.
uint32_t ResizeTarget(uint32_t newWidth, bool fast);

// The divider of a tiled pass: the first of 10, 8, 6, 4, 2 that keeps the width at or above the
// target, else width / newWidth, which brings the image to about the new width at once.
long double ChooseDivider(uint32_t width, uint32_t newWidth, uint32_t target);

// A side divided by a divider the way the tile worker does it (DividedSide): rounded to the
// nearest integer, halves to the even neighbour; 0 for a divider of 0 or less, the largest value
// for a result beyond any side.
uint32_t RoundedSide(uint32_t side, long double divider);

// True when the width × height image and its newWidth × newHeight result each fit one image
// buffer of `limit` bytes of pixel data.
bool FitsOneImageBuffer(uint32_t width, uint32_t height, uint32_t newWidth, uint32_t newHeight, uint8_t bits,
                        uint64_t limit = kOneImageBuffer);

// True when the width grows; the height follows it (a tiled pass may leave the height a pixel
// below the one asked for: no enlargement).
inline bool IsEnlargement(uint32_t width, uint32_t newWidth) { return newWidth > width; }

enum class TPassKind {
    Tiled,            // split, shrink the tiles, merge; then plan again
    Final,            // Step 4/4 straight away
    FinalWholeImage,  // resample the whole image to newWidth × newHeight, then Step 4/4
    TooLarge,         // the whole-image step is needed but cannot be had: an error
};

struct TPassPlan {
    TPassKind Kind = TPassKind::Final;
    TResizeGrid Grid;
    bool Forced = false;  // a tiled pass only because the image does not fit one buffer
};

// What the next pass over a width × height image does on its way to newWidth × newHeight.
// - At the size already: Step 4/4.
// - A shrink of 2 % or more of an image of several tiles: a tiled pass.
// - Otherwise, whenever the image and its result fit one buffer of `limit` bytes: the
//   whole-image step, which gives exactly the size asked (shrinks and enlargements alike).
// - A shrink that does not fit gets one tiled pass with the fraction (`forcedBefore` says it was
//   had); after it, Step 4/4 with what the tiles' rounding left (a pixel per tile column at most).
// - An enlargement that does not fit, or one tile that does not: TooLarge.
TPassPlan PlanPass(uint32_t width, uint32_t height, uint8_t bits, uint32_t newWidth, uint32_t newHeight,
                   bool forcedBefore, uint64_t limit = kOneImageBuffer);

}  // namespace ombrix
