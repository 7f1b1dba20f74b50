// The name grammar is a file format shared by split, merge, resize and the viewer: these tables
// pin every reader down on the examples users' files carry.
#include "engine/OmbrixUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace ombrix;

namespace {

struct TNameCase {
    const char* Path;
    const char* Base;
    const char* Ext;
    uint32_t Width, Height;
    int32_t Col, Row;
};

const TNameCase kNames[] = {
    {"/in/pano_1000X1000_x3y2.big.tif", "pano", "big.tif", 1000, 1000, 3, 2},
    {"/in/pano.tif", "pano", "tif", 0, 0, 0, 0},
    {"/in/pano_8000X4000.raw", "pano", "raw", 8000, 4000, 0, 0},
    {"pano_12000X6000.raw", "pano", "raw", 12000, 6000, 0, 0},
    {"pano_1000X500_x2y1.raw", "pano", "raw", 1000, 500, 2, 1},
    {"pano_1000X1000_x3y2.tif", "pano", "tif", 1000, 1000, 3, 2},
    {"pano_4000X1000_x1y1.big.tif", "pano", "big.tif", 4000, 1000, 1, 1},
    {"/out/pano_500X200_x3y2.KRO", "pano", "KRO", 500, 200, 3, 2},
    // readers accept either case for the letters of the grammar
    {"pano_1000x1000_X3Y2.tif", "pano", "tif", 1000, 1000, 3, 2},
    {"pano.BIG.TIF", "pano", "big.TIF", 0, 0, 0, 0},
    // a position without a digit after the "y" is part of the name
    {"pano_x3y.tif", "pano_x3y", "tif", 0, 0, 3, 0},
    // "_digits" is a size only when an "X" and a digit follow
    {"scan_2024.tif", "scan_2024", "tif", 0, 0, 0, 2024},
    {"scan_2024X3.tif", "scan", "tif", 2024, 3, 0, 0},
    // the scan covers the directory too: a folder that ends in a position is cut there
    {"/x/tiles_x1y2/pano.tif", "tiles", "tif", 0, 0, 1, 0},
    // the last two characters are never the start of a size: the earlier suffix is found
    {"pano_1X2_5.raw", "pano", "raw", 1, 2, 0, 5},
    {"pano_x12y7", "pano", "", 0, 0, 12, 0},
    {"noext", "noext", "", 0, 0, 0, 0},
    {"/dir.with.dots/pano_10X20.raw", "pano", "raw", 10, 20, 0, 0},
};

void PrintTo(const TNameCase& c, std::ostream* os) { *os << c.Path; }

class NameGrammar : public ::testing::TestWithParam<TNameCase> {};

TEST_P(NameGrammar, ReadersAgreeOnEveryPart)
{
    const TNameCase& c = GetParam();
    const TTileNameParts parts = SplitTileName(c.Path);
    EXPECT_EQ(parts.BaseName, c.Base);
    EXPECT_EQ(parts.Ext, c.Ext);
    EXPECT_EQ(BaseNameOf(c.Path), c.Base);
    uint32_t w = 99, h = 99;
    SizeFromName(c.Path, w, h);
    EXPECT_EQ(w, c.Width);
    EXPECT_EQ(h, c.Height);
    int32_t col = 99, row = 99;
    TileCoordsFromName(c.Path, col, row);
    EXPECT_EQ(col, c.Col);
    EXPECT_EQ(row, c.Row);
}

INSTANTIATE_TEST_SUITE_P(Utils, NameGrammar, ::testing::ValuesIn(kNames));

TEST(NameGrammar, WrittenNamesGiveBackTheirBaseName)
{
    // Intermediate files of a multi-step job keep the user's base name.
    for (const std::string& base : std::vector<std::string>{"pano", "scan_2024", "a b", "x_1"}) {
        const std::string tile = "/t/" + base + "_1000X999_x12y3.raw";
        const std::string raw = "/t/" + base + "_12000X6000.raw";
        const std::string big = "/t/" + base + "_4000X1000_x1y1.big.tif";
        EXPECT_EQ(BaseNameOf(tile), BaseNameOf("/t/" + base + ".tif")) << tile;
        EXPECT_EQ(BaseNameOf(raw), BaseNameOf("/t/" + base + ".tif")) << raw;
        EXPECT_EQ(BaseNameOf(big), BaseNameOf("/t/" + base + ".tif")) << big;
        EXPECT_EQ(BaseNameOf(BaseNameOf(tile) + "_5X5.raw"), BaseNameOf(tile));
    }
}

TEST(NameGrammar, GridSizeIsTheLargestColumnAndRow)
{
    int32_t cols = 9, rows = 9;
    GridSizeFromNames({}, cols, rows);
    EXPECT_EQ(cols, 0);
    EXPECT_EQ(rows, 0);
    GridSizeFromNames({"p_1000X1000_x1y2.tif", "p_500X200_x3y2.tif", "p_1000X1000_x2y1.tif", "p.tif"}, cols, rows);
    EXPECT_EQ(cols, 3);
    EXPECT_EQ(rows, 2);
}

TEST(Formatting, PixelCountDividesThenRounds)
{
    EXPECT_EQ(FormatPixelCount(0), "0.00 Pixels");
    EXPECT_EQ(FormatPixelCount(999), "999.00 Pixels");
    EXPECT_EQ(FormatPixelCount(1000), "1.00 Kilopixels");
    EXPECT_EQ(FormatPixelCount(999999), "1000.00 Kilopixels");
    EXPECT_EQ(FormatPixelCount(1500000000), "1.50 Gigapixels");
    EXPECT_EQ(FormatPixelCount(-5), "-5.00 Pixels");
    EXPECT_EQ(FormatPixelCount(10'000'000'000'000'000), "10.00 Petapixels");
    EXPECT_EQ(FormatPixelCount(INT64_MAX), "9.22 Exapixels");
}

TEST(Formatting, ThousandsSeparators)
{
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(FormatThousands(0), "0");
    EXPECT_EQ(FormatThousands(999), "999");
    EXPECT_EQ(FormatThousands(1000), "1,000");
    EXPECT_EQ(FormatThousands(12345678), "12,345,678");
    EXPECT_EQ(FormatThousands(-1234567), "-1,234,567");
    EXPECT_EQ(FormatThousands(INT64_MIN), "-9,223,372,036,854,775,808");
}

TEST(Formatting, SwapAndForgivingIntegers)
{
    EXPECT_EQ(SwapBytes32(0x01020304u), 0x04030201u);
    EXPECT_EQ(SwapBytes32(SwapBytes32(0xDEADBEEFu)), 0xDEADBEEFu);
    const std::pair<const char*, int32_t> cases[] = {
        {"", 0}, {"12", 12}, {"-3", -3}, {"+4", 4}, {" 7", 7}, {"7 ", 0}, {"12a", 0}, {"abc", 0},
        {"-", 0}, {"2147483647", 2147483647}, {"2147483648", 0}, {"-2147483648", INT32_MIN}, {"99999999999999", 0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(StrToIntOrZero(text), value) << '"' << text << '"';
}

TEST(Files, SizeAndFreeSpace)
{
    test::TTempDir dir;
    EXPECT_EQ(FileSizeOf((dir / "missing").string()), -1);
    test::WriteBytes(dir / "five", {1, 2, 3, 4, 5});
    EXPECT_EQ(FileSizeOf((dir / "five").string()), 5);
    EXPECT_GT(FreeDiskSpace(dir.Prefix()), 0);
    EXPECT_EQ(FreeDiskSpace("/no/such/dir/"), 0);
}

}  // namespace
