// The arithmetic of the resize job as tables: tile sizes with the spread remainder, the
// small-change test, the divider sequence, the whole-image step, and the pass sequences of
// whole jobs played on the sizes alone.
#include "resize/ResizePlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace ombrix;

namespace {

// ---------------------------------------------------------------------------------------------
// Arithmetic

TEST(ResizePlan, HeightFollowsTheAspectRatio)
{
    EXPECT_EQ(ResizeHeightFor(40000, 30000, 4000), 3000u);
    EXPECT_EQ(ResizeHeightFor(24000, 700, 2400), 70u);
    EXPECT_EQ(ResizeHeightFor(10000, 500, 9000), 450u);
    EXPECT_EQ(ResizeHeightFor(20000, 3, 10000), 2u);   // 1.5: halves go to the even neighbour
    EXPECT_EQ(ResizeHeightFor(20000, 5, 10000), 2u);   // 2.5
    EXPECT_EQ(ResizeHeightFor(20000, 7, 10000), 4u);   // 3.5
    EXPECT_EQ(ResizeHeightFor(1000, 501, 500), 250u);  // 250.5, halves to even
    EXPECT_EQ(ResizeHeightFor(1000, 503, 500), 252u);  // 251.5
    EXPECT_EQ(ResizeHeightFor(1000, 501, 600), 301u);  // 300.6
}

TEST(ResizePlan, TileSideSpreadsAThinRemainder)
{
    struct TCase { uint32_t Side, Base, Tile; };
    const TCase cases[] = {
        {20600, 10000, 10301},  // 600 spread over 2 tiles: 10301 + 10299
        {12000, 10000, 10000},  // 2000 is kept: 10000 + 2000
        {20000, 10000, 10000},  // exact multiple
        {30999, 10000, 10334},  // 999 over 3 tiles
        {11000, 10000, 10000},  // a remainder of exactly 1000 is kept
        {10500, 10000, 10500},  // spread to 10501, clamped to the side
        {9000, 10000, 9000},    // smaller than one tile
        {500, 10000, 500},
        {10300, 5000, 5151},    // 16-bit base
        {12000, 5000, 5000},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ResizeTileSide(c.Side, c.Base), c.Tile) << c.Side << " / " << c.Base;
}

TEST(ResizePlan, GridOfAPass)
{
    struct TCase { uint32_t W, H; uint8_t Bits; uint32_t Tw, Th, Cols, Rows, LastW; };
    const TCase cases[] = {
        {20600, 500, 8, 10301, 500, 2, 1, 10299},
        {12000, 500, 8, 10000, 500, 2, 1, 2000},
        {12000, 500, 16, 5000, 500, 3, 1, 2000},   // 16-bit images use 5000
        {40000, 30000, 8, 10000, 10000, 4, 3, 10000},
        {40000, 30000, 16, 5000, 5000, 8, 6, 5000},
        {10000, 500, 8, 10000, 500, 1, 1, 10000},
    };
    for (const TCase& c : cases) {
        const TResizeGrid g = ResizeGrid(c.W, c.H, c.Bits);
        EXPECT_EQ(g.TileWidth, c.Tw) << c.W;
        EXPECT_EQ(g.TileHeight, c.Th) << c.W;
        EXPECT_EQ(g.Cols, c.Cols) << c.W;
        EXPECT_EQ(g.Rows, c.Rows) << c.W;
        EXPECT_EQ(c.W - (g.Cols - 1) * g.TileWidth, c.LastW) << c.W;
    }
}

TEST(ResizePlan, SmallChangeOnEitherSide)
{
    struct TCase { uint32_t W, H, NewW, NewH; bool Small; };
    const TCase cases[] = {
        {40000, 30000, 39600, 29700, true},    // 1 %
        {40000, 30000, 39200, 29400, true},    // exactly 2 %: not below it
        {40000, 30000, 39199, 29399, false},
        {40000, 30000, 4000, 3000, false},
        {40000, 30000, 50000, 37500, true},    // an enlargement
        {10000, 500, 9000, 450, false},
        {20000, 10000, 10000, 9900, true},     // the height alone decides
    };
    for (const TCase& c : cases)
        EXPECT_EQ(IsSmallChange(c.W, c.H, c.NewW, c.NewH), c.Small) << c.W << " -> " << c.NewW;
}

TEST(ResizePlan, DividerTriesTenEightSixFourTwoThenTheFraction)
{
    struct TCase { uint32_t W, NewW; bool Fast; long double Divider; };
    const TCase cases[] = {
        {40000, 4000, true, 10},   // target 4000
        {40000, 4000, false, 4},   // target 8000
        {40000, 2500, false, 8},   // target 5000
        {40000, 3000, false, 6},   // target 6000: 40000 div 6 = 6666
        {40000, 10000, true, 4},
        {40000, 10000, false, 2},  // target 20000
        {40000, 12500, false, 3.2L},  // target 25000: none fits, 40000 / 12500
        {11000, 10780, true, 11000.0L / 10780},
    };
    for (const TCase& c : cases)
        EXPECT_DOUBLE_EQ(double(ChooseDivider(c.W, c.NewW, ResizeTarget(c.NewW, c.Fast))), double(c.Divider))
            << c.W << " -> " << c.NewW << (c.Fast ? " fast" : " slow");
}

TEST(ResizePlan, DividedSideRoundsHalvesToEven)
{
    EXPECT_EQ(RoundedSide(1001, 2), 500u);
    EXPECT_EQ(RoundedSide(1003, 2), 502u);
    EXPECT_EQ(RoundedSide(10000, 2.5L), 4000u);
    EXPECT_EQ(RoundedSide(10299, 4), 2575u);  // 2574.75
    EXPECT_EQ(RoundedSide(6, 10), 1u);
}

TEST(ResizePlan, NextPassOfOneImage)
{
    using K = TPassKind;
    struct TCase { const char* Name; uint32_t W, H, NewW, NewH; bool Forced; K Kind; };
    const TCase cases[] = {
        {"at the size already", 4000, 3000, 4000, 3000, false, K::Final},
        {"slow 40000 x 30000 after its tiled pass", 10000, 7500, 4000, 3000, false, K::FinalWholeImage},
        {"a tiled pass left 2060 x 120", 2060, 120, 2000, 117, false, K::FinalWholeImage},
        {"the height changes by 50 only", 10000, 500, 9000, 450, false, K::FinalWholeImage},
        {"160 -> 64: a change under 100 pixels", 10500, 160, 4200, 64, false, K::FinalWholeImage},
        {"1 % narrower, wider than a tile", 20600, 300, 20394, 297, false, K::FinalWholeImage},
        {"several tiles, 2 % or more", 40000, 30000, 4000, 3000, false, K::Tiled},
        {"an enlargement that fits", 12000, 2200, 24000, 4400, false, K::FinalWholeImage},
        {"an enlargement of a tall image", 150, 10000, 512, 34133, false, K::FinalWholeImage},
        {"an enlargement that does not fit", 30000, 20000, 60000, 40000, false, K::TooLarge},
        {"a small change that does not fit", 100000, 10000, 99000, 9900, false, K::Tiled},
        {"... after its tiled pass", 99001, 9900, 99000, 9900, true, K::Final},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPassPlan plan = PlanPass(c.W, c.H, 8, c.NewW, c.NewH, c.Forced);
        EXPECT_EQ(plan.Kind, c.Kind);
        EXPECT_EQ(plan.Forced, c.Name == std::string("a small change that does not fit"));
    }
}

TEST(ResizePlan, OneBufferHoldsBelowTwoGibibytes)
{
    EXPECT_TRUE(FitsOneImageBuffer(10500, 8000, 4200, 3200, 8));
    EXPECT_TRUE(FitsOneImageBuffer(11000, 11000, 5500, 5500, 16));     // the largest 16-bit tile
    EXPECT_FALSE(FitsOneImageBuffer(10500, 70000, 10400, 69333, 8));   // 2.2 GB
    EXPECT_FALSE(FitsOneImageBuffer(10500, 35000, 10400, 34667, 16));
    EXPECT_FALSE(FitsOneImageBuffer(20000, 10000, 40000, 20000, 8));   // the result is 2.4 GB
    EXPECT_TRUE(FitsOneImageBuffer(100, 10, 200, 20, 8, 12000));       // a limit of the caller's
    EXPECT_FALSE(FitsOneImageBuffer(100, 10, 201, 20, 8, 12000));
}

// The size a tiled pass gives: the sum of the rounded tile sides.
uint32_t PassSide(uint32_t side, uint32_t tile, long double divider)
{
    uint32_t out = 0;
    for (uint32_t done = 0; done < side; done += tile)
        out += RoundedSide(std::min(tile, side - done), divider);
    return out;
}

struct TPassTrace {
    std::vector<TPassKind> Kinds;
    std::vector<long double> Dividers;  // of each pass, tiled or whole-image
    uint32_t Width = 0, Height = 0;     // of the result
};

// Plays the job's passes on the sizes alone.
TPassTrace Trace(uint32_t w, uint32_t h, uint8_t bits, uint32_t newW, uint32_t newH, bool fast)
{
    TPassTrace t;
    bool forced = false;
    for (int guard = 0; guard < 20; ++guard) {
        const TPassPlan plan = PlanPass(w, h, bits, newW, newH, forced);
        t.Kinds.push_back(plan.Kind);
        if (plan.Kind == TPassKind::Tiled) {
            forced = forced || plan.Forced;
            const long double d = ChooseDivider(w, newW, ResizeTarget(newW, fast));
            t.Dividers.push_back(d);
            w = PassSide(w, plan.Grid.TileWidth, d);
            h = PassSide(h, plan.Grid.TileHeight, d);
            continue;
        }
        if (plan.Kind == TPassKind::FinalWholeImage) {
            t.Dividers.push_back(static_cast<long double>(w) / newW);
            w = newW;
            h = newH;
        }
        break;
    }
    t.Width = w;
    t.Height = h;
    return t;
}

TEST(ResizePlan, PassSequencesOfTheWorkedExamples)
{
    using K = TPassKind;
    // Fast: tiles 10000 x 10000 (4 x 3), divider 10, merged 4000 x 3000, which is final as it is.
    TPassTrace t = Trace(40000, 30000, 8, 4000, 3000, true);
    EXPECT_EQ(t.Kinds, (std::vector<K>{K::Tiled, K::Final}));
    EXPECT_EQ(t.Dividers, (std::vector<long double>{10}));
    EXPECT_EQ(t.Width, 4000u);
    EXPECT_EQ(t.Height, 3000u);
    // Slow: divider 4, merged 10000 x 7500, then the whole image by 2.5.
    t = Trace(40000, 30000, 8, 4000, 3000, false);
    EXPECT_EQ(t.Kinds, (std::vector<K>{K::Tiled, K::FinalWholeImage}));
    EXPECT_EQ(t.Dividers, (std::vector<long double>{4, 2.5L}));
    EXPECT_EQ(t.Width, 4000u);
    EXPECT_EQ(t.Height, 3000u);
    // 1 % narrower, wider than a tile: the whole image at once.
    t = Trace(20600, 300, 8, 20394, 297, false);
    EXPECT_EQ(t.Kinds, (std::vector<K>{K::FinalWholeImage}));
    EXPECT_EQ(t.Width, 20394u);
    // 10000 x 500 to 9000: the height changes by 50 only, which is still a change.
    t = Trace(10000, 500, 8, 9000, 450, false);
    EXPECT_EQ(t.Kinds, (std::vector<K>{K::FinalWholeImage}));
    EXPECT_EQ(t.Width, 9000u);
    EXPECT_EQ(t.Height, 450u);
    // Fast 20600 x 1200 to 2000: the tiles give 2060 x 120, the whole-image step the rest.
    t = Trace(20600, 1200, 8, 2000, 117, true);
    EXPECT_EQ(t.Kinds, (std::vector<K>{K::Tiled, K::FinalWholeImage}));
    EXPECT_EQ(t.Dividers, (std::vector<long double>{10, 2060.0L / 2000}));
    EXPECT_EQ(t.Width, 2000u);
    EXPECT_EQ(t.Height, 117u);
    // Two tiled passes: 110000 -> 11000 -> 1100.
    t = Trace(110000, 60, 8, 1100, 1, true);
    EXPECT_EQ(t.Kinds, (std::vector<K>{K::Tiled, K::Tiled, K::Final}));
    EXPECT_EQ(t.Width, 1100u);
}

TEST(ResizePlan, ImageTooTallForOneBufferGetsOneMoreTiledPass)
{
    using K = TPassKind;
    // One tile wide, eight high, a change under 2 %: the whole image (2.3 GB) would not fit one
    // buffer. A single-column tiled pass with the fraction brings it to the exact width.
    const uint32_t newH = uint32_t(ResizeHeightFor(10500, 72000, 10350));
    const TPassPlan plan = PlanPass(10500, 72000, 8, 10350, newH, false);
    EXPECT_EQ(plan.Kind, K::Tiled);
    EXPECT_TRUE(plan.Forced);
    // After it the rest of the tiles' rounding is left: there is no second such pass.
    EXPECT_EQ(PlanPass(10350, newH + 1, 8, 10350, newH, true).Kind, K::Final);

    const TPassTrace t = Trace(10500, 72000, 8, 10350, newH, false);
    EXPECT_EQ(t.Kinds.front(), K::Tiled);
    EXPECT_EQ(t.Kinds.back(), K::Final);
    EXPECT_EQ(t.Kinds.size(), 2u);
    EXPECT_EQ(t.Width, 10350u);
    EXPECT_NEAR(double(t.Height), double(newH), 4.0);

    // The same image a little shorter fits one buffer once shrunk: the whole-image step ends it
    // at the exact size.
    const uint32_t shortH = uint32_t(ResizeHeightFor(10500, 70000, 10350));
    const TPassTrace s = Trace(10500, 70000, 8, 10350, shortH, false);
    EXPECT_EQ(s.Kinds.front(), K::Tiled);
    EXPECT_EQ(s.Width, 10350u);
    EXPECT_EQ(s.Height, shortH);
}

// Every example of a result that used to keep the input's size, or come out a few pixels off:
// each gives the size asked for, with both methods. The buffer limit of the last cases keeps
// those images small: they stand for ones too large for the whole-image step.
TEST(ResizePlan, ResultHasTheSizeAskedFor)
{
    using K = TPassKind;
    struct TCase { uint32_t W, H, NewW; uint64_t Limit; uint32_t ResultW, ResultH; };
    const TCase cases[] = {
        {10000, 150, 5000, kOneImageBuffer, 5000, 75},
        {40000, 2000, 2000, kOneImageBuffer, 2000, 100},
        {12000, 2200, 11800, kOneImageBuffer, 11800, 2163},
        {12000, 2200, 24000, kOneImageBuffer, 24000, 4400},
        {150, 10000, 512, kOneImageBuffer, 512, 34133},
        {20600, 1200, 2000, kOneImageBuffer, 2000, 117},
        {40000, 30000, 4000, kOneImageBuffer, 4000, 3000},
        {110000, 60, 1100, kOneImageBuffer, 1100, 1},
        // Too large for one buffer: a 1 % change in one tiled pass with the fraction, which
        // gives 9900 per 10000 exactly.
        {30000, 300, 29700, 1'000'000, 29700, 297},
        // ... and whose tiles round: 10301 and 10299 by 20600 / 20394 give 10198 and 10196.
        {20600, 300, 20394, 1'000'000, 20394, 297},
    };
    for (const TCase& c : cases) {
        for (const bool fast : {true, false}) {
            SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H) + " -> " + std::to_string(c.NewW) +
                         (fast ? " fast" : " slow"));
            const uint32_t newH = uint32_t(ResizeHeightFor(c.W, c.H, c.NewW));
            ASSERT_EQ(std::max(newH, 1u), c.ResultH);
            bool forced = false;
            uint32_t w = c.W, h = c.H;
            int passes = 0;
            for (;; ++passes) {
                ASSERT_LT(passes, 10);
                const TPassPlan plan = PlanPass(w, h, 8, c.NewW, c.ResultH, forced, c.Limit);
                ASSERT_NE(plan.Kind, K::TooLarge);
                if (plan.Kind == K::FinalWholeImage) {
                    w = c.NewW;
                    h = c.ResultH;
                }
                if (plan.Kind != K::Tiled)
                    break;
                forced = forced || plan.Forced;
                const long double d = ChooseDivider(w, c.NewW, ResizeTarget(c.NewW, fast));
                w = PassSide(w, plan.Grid.TileWidth, d);
                h = PassSide(h, plan.Grid.TileHeight, d);
            }
            EXPECT_EQ(w, c.ResultW);
            EXPECT_EQ(h, c.ResultH);
        }
    }
    // An enlargement too large for one buffer is refused at once.
    EXPECT_EQ(PlanPass(12000, 2200, 8, 24000, 4400, false, 100'000'000).Kind, K::TooLarge);
}

}  // namespace
