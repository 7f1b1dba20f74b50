// The arithmetic of the multi-pass resize job.
#include "resize/ResizePlan.h"

#include "resize/RawResizeTh.h"

#include <cmath>
#include <initializer_list>
#include <limits>

namespace ombrix {

// The ratio width / newWidth is taken in double before dividing the height. For example, 30000 ×
// 20000 to width 2000 gives a ratio of 15 and a height of 1333.33, which becomes 1333.
int64_t ResizeHeightFor(int64_t width, int64_t height, int64_t newWidth)
{
    // Without this guard, a zero width would divide by a zero ratio, and a zero newWidth would
    // give an infinite ratio.
    if (width <= 0 || newWidth <= 0)
        return 0;
    const double ratio = double(width) / double(newWidth);
    // nearbyint rounds halves to even in the default rounding mode.
    return static_cast<int64_t>(std::nearbyint(double(height) / ratio));
}

uint32_t ResizeTileBase(uint8_t bits) { return bits == 8 ? kResizeTileBase8 : kResizeTileBase16; }

uint32_t ResizeTileSide(uint32_t side, uint32_t base)
{
    uint32_t tile = base;
    const uint32_t rem = side % base;
    const uint32_t q = side / base;
    // For 20600 at base 10000, rem is 600 and q is 2, so the tile is 10000 + 300 + 1 = 10301. A
    // side below base has q of 0 and keeps the base, which the clamp then cuts to the side.
    if (rem > 0 && rem < 1000 && q > 0)
        tile = base + rem / q + 1;
    return tile < side ? tile : side;
}

TResizeGrid ResizeGrid(uint32_t width, uint32_t height, uint8_t bits)
{
    TResizeGrid g;
    const uint32_t base = ResizeTileBase(bits);
    g.TileWidth = ResizeTileSide(width, base);
    g.TileHeight = ResizeTileSide(height, base);
    // This is a ceiling division: 20600 / 10301 gives 1 plus a 10299 remainder, so 2 columns.
    if (g.TileWidth > 0)
        g.Cols = width / g.TileWidth + (width % g.TileWidth > 0 ? 1 : 0);
    if (g.TileHeight > 0)
        g.Rows = height / g.TileHeight + (height % g.TileHeight > 0 ? 1 : 0);
    return g;
}

bool IsSmallChange(uint32_t width, uint32_t height, uint32_t newWidth, uint32_t newHeight)
{
    // 2 % of a side, truncated, computed in 64 bits: 2 × 100,000,000 still fits 32, but only just.
    const uint64_t minW = width - uint64_t(width) * 2 / 100;
    // For a width of 30000, minW is 29400, so a new width of 29500 counts as small.
    const uint64_t minH = height - uint64_t(height) * 2 / 100;
    return newWidth >= minW || newHeight >= minH;
}

uint32_t ResizeTarget(uint32_t newWidth, bool fast) { return fast ? newWidth : 2 * newWidth; }

long double ChooseDivider(uint32_t width, uint32_t newWidth, uint32_t target)
{
    // For width 100000 and target 4000, 100000 / 10 is already at least 4000, so the divider is
    // 10.
    for (const uint32_t d : {10u, 8u, 6u, 4u, 2u}) {
        if (width / d >= target)
            return d;
    }
    // For width 12000 and new width 5000 (slow target 10000), even 6000 falls short, so the
    // divider is 2.4.
    return static_cast<long double>(width) / newWidth;
}

uint32_t RoundedSide(uint32_t side, long double divider)
{
    if (!(divider > 0))
        return 0;
    const int64_t q = DividedSide(side, divider);  // the worker's own rule
    return q < 0 ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(q);  // < 0: beyond any side
}

bool FitsOneImageBuffer(uint32_t width, uint32_t height, uint32_t newWidth, uint32_t newHeight, uint8_t bits,
                        uint64_t limit)
{
    const uint64_t bpp = bits == 8 ? 3 : 6;
    const uint64_t src = uint64_t(width) * height * bpp;
    const uint64_t dst = uint64_t(newWidth) * newHeight * bpp;
    return src <= limit && dst <= limit;
}

TPassPlan PlanPass(uint32_t width, uint32_t height, uint8_t bits, uint32_t newWidth, uint32_t newHeight,
                   bool forcedBefore, uint64_t limit)
{
    TPassPlan plan;
    plan.Grid = ResizeGrid(width, height, bits);
    if (width == newWidth && height == newHeight) {
        plan.Kind = TPassKind::Final;
        return plan;
    }
    const bool enlarge = IsEnlargement(width, newWidth);
    const bool manyTiles = plan.Grid.Cols > 1 || plan.Grid.Rows > 1;
    // A tiled shrink is preferred whenever it applies, even if the whole image would fit one
    // buffer.
    if (!enlarge && manyTiles && !IsSmallChange(width, height, newWidth, newHeight)) {
        plan.Kind = TPassKind::Tiled;
        return plan;
    }
    if (FitsOneImageBuffer(width, height, newWidth, newHeight, bits, limit)) {
        plan.Kind = TPassKind::FinalWholeImage;
        return plan;
    }
    // After one forced tiled pass, the job does not tile again.
    if (forcedBefore) {
        plan.Kind = TPassKind::Final;
        return plan;
    }
    if (!enlarge && manyTiles) {
        plan.Kind = TPassKind::Tiled;
        plan.Forced = true;
        return plan;
    }
    plan.Kind = TPassKind::TooLarge;
    return plan;
}

}  // namespace ombrix
