// The window's toolkit-free rules: crop and merge checks, tile positions from names, the split
// and resize arithmetic and the gauge.
#include "engine/WindowRules.h"

#include <gtest/gtest.h>

using namespace ombrix;

TEST(WindowRules, CropChecksInOrder)
{
    const struct {
        int64_t X, Y, W, H;
        const char* Message;
    } cases[] = {
        {999, 0, 1, 1, ""},                             // the last column of 1000 x 800
        {1000, 0, 1, 1, "X must >= 0 and < 1000"},
        {0, 800, 1, 1, "Y must >= 0 and < 800"},
        {900, 0, 200, 1, "Width must > 0 and <= 100"},
        {0, 700, 1, 101, "Height must > 0 and <= 100"},
        {1000, 800, 5000, 5000, "X must >= 0 and < 1000"},  // only the first failure
        {0, 0, 1000, 800, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckCropRect(c.X, c.Y, c.W, c.H, 1000, 800), c.Message) << c.X << "," << c.Y;
    // No input: nothing fits, and nothing wraps around.
    EXPECT_EQ(CheckCropRect(0, 0, 1, 1, 0, 0), "X must >= 0 and < 0");
}

TEST(WindowRules, MergeCounts)
{
    EXPECT_EQ(CheckMergeCount(6, 3, 2), "");
    EXPECT_EQ(CheckMergeCount(5, 3, 2), "One or more files are missing.\r\nPlease select 6 files");
    EXPECT_EQ(CheckMergeCount(7, 3, 2), "Too many files selected.\r\nPlease select 6 files");
}

TEST(WindowRules, ColRowFromTileName)
{
    const struct {
        const char* Path;
        int64_t Col, Row;
    } cases[] = {
        {"/t/pano_1000X1000_x3y2.tif", 3, 2},
        {"/t/pano_1000X1000_X12Y7.big.tif", 12, 7},
        {"/t/pano_x1y1.tif", 1, 1},
        {"/t/pano_xAy1.tif", 0, 1},    // not a number
        {"/t/pano.tif", 9, 9},         // no marker: the previous values stay
        {"/t/p_x1y1.t", 9, 9},         // "_" followed by fewer than seven characters
        {"/t/p_x1y1.ti", 1, 1},
    };
    for (const auto& c : cases) {
        int64_t col = 9, row = 9;
        ColRowFromTileName(c.Path, col, row);
        EXPECT_EQ(col, c.Col) << c.Path;
        EXPECT_EQ(row, c.Row) << c.Path;
    }
}

TEST(WindowRules, SupportedExtensions)
{
    for (const char* e : {".TIF", ".TIFF", ".KRO", ".RAW", ".RGB"})
        EXPECT_TRUE(IsSupportedExtension(e)) << e;
    for (const char* e : {".tif", ".JPG", "", ".TIFFX", "TIF"})
        EXPECT_FALSE(IsSupportedExtension(e)) << e;
}

TEST(WindowRules, SplitAndResizeArithmetic)
{
    EXPECT_EQ(CeilDiv(10000, 3), 3334);
    EXPECT_EQ(CeilDiv(10000, 256), 40);
    EXPECT_EQ(CeilDiv(10000, 250), 40);
    EXPECT_EQ(CeilDiv(5000, 1000), 5);
    EXPECT_EQ(CeilDiv(5, 0), 0);
    EXPECT_EQ(ResizeHeightFor(1000, 501, 500), 250);  // 250.5, halves to even
    EXPECT_EQ(ResizeHeightFor(1000, 503, 500), 252);  // 251.5
    EXPECT_EQ(ResizeHeightFor(1000, 501, 600), 301);  // 300.6
}

TEST(WindowRules, GaugePercent)
{
    EXPECT_EQ(GaugePercent(5, 0), 0);
    EXPECT_EQ(GaugePercent(2, 3), 66);
    EXPECT_EQ(GaugePercent(50, 10), 100);
    EXPECT_EQ(GaugePercent(-1, 10), 0);
    // Positions of a 32-bit job near its end do not overflow.
    EXPECT_EQ(GaugePercent(2'147'483'000, 2'147'483'647), 99);
}
