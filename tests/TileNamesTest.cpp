// The name grammar is a file format shared by split, merge, resize, the viewer and the front
// ends' merge check: one table runs every reader on the same names, so no two callers can read a
// name differently.
#include "engine/TileNames.h"

#include <gtest/gtest.h>

using namespace ombrix;

namespace {

struct TNameCase {
    const char* Path;
    const char* Base;
    const char* Ext;
    uint32_t Width, Height;
    int32_t Col, Row;
    bool Marked;   // the merge check sees a position; otherwise it keeps the values passed in
    bool Indexed;  // merge finds the name as tile (Col, Row)
};

const TNameCase kNames[] = {
    {"/in/pano_1000X1000_x3y2.big.tif", "pano", "big.tif", 1000, 1000, 3, 2, true, true},
    {"/in/pano.tif", "pano", "tif", 0, 0, 0, 0, false, false},
    {"/in/pano_8000X4000.raw", "pano", "raw", 8000, 4000, 0, 0, false, false},
    {"pano_12000X6000.raw", "pano", "raw", 12000, 6000, 0, 0, false, false},
    {"pano_1000X500_x2y1.raw", "pano", "raw", 1000, 500, 2, 1, true, true},
    {"pano_1000X1000_x3y2.tif", "pano", "tif", 1000, 1000, 3, 2, true, true},
    {"pano_4000X1000_x1y1.big.tif", "pano", "big.tif", 4000, 1000, 1, 1, true, true},
    {"/out/pano_500X200_x3y2.KRO", "pano", "KRO", 500, 200, 3, 2, true, true},
    // readers accept either case for the letters of the grammar
    {"pano_1000x1000_X3Y2.tif", "pano", "tif", 1000, 1000, 3, 2, true, true},
    {"pano.BIG.TIF", "pano", "big.TIF", 0, 0, 0, 0, false, false},
    // a position without a digit after the "y" is part of the name
    {"pano_x3y.tif", "pano_x3y", "tif", 0, 0, 3, 0, true, false},
    // "_digits" is a size only when an "X" and a digit follow
    {"scan_2024.tif", "scan_2024", "tif", 0, 0, 0, 2024, false, false},
    {"scan_2024X3.tif", "scan", "tif", 2024, 3, 0, 0, false, false},
    {"scan_2024_x2y1.tif", "scan_2024", "tif", 0, 0, 2, 1, true, true},
    // the scan covers the directory too: a folder that ends in a position is cut there
    {"/x/tiles_x1y2/pano.tif", "tiles", "tif", 0, 0, 1, 0, true, false},
    // the last two characters are never the start of a size: the earlier suffix is found
    {"pano_1X2_5.raw", "pano", "raw", 1, 2, 0, 5, false, false},
    {"pano_x12y7", "pano", "", 0, 0, 12, 0, false, false},
    {"noext", "noext", "", 0, 0, 0, 0, false, false},
    {"/dir.with.dots/pano_10X20.raw", "pano", "raw", 10, 20, 0, 0, false, false},
    // text after the position: the base name loses the position, but no reader takes it as a tile
    {"pano_x3y2_old.tif", "pano", "tif", 0, 0, 0, 0, true, false},
    {"/in/pano_1000X1000_x3y2_old.tif", "pano", "tif", 1000, 1000, 0, 0, true, false},
    // padded numbers are read by their value, by every reader
    {"pano_x01y01.tif", "pano", "tif", 0, 0, 1, 1, true, true},
    {"pano_256X0128_x01y02.raw", "pano", "raw", 256, 128, 1, 2, true, true},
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

    int32_t cols = 99, rows = 99;
    GridSizeFromNames({c.Path}, cols, rows);
    EXPECT_EQ(cols, c.Col);
    EXPECT_EQ(rows, c.Row);

    col = 77, row = 88;
    ColRowFromTileName(c.Path, col, row);
    EXPECT_EQ(col, c.Marked ? c.Col : 77);
    EXPECT_EQ(row, c.Marked ? c.Row : 88);

    const std::vector<std::string> list = {c.Path};
    const TTileIndex index(list, c.Ext);
    if (c.Indexed) {
        EXPECT_EQ(index.Find(uint32_t(c.Col), uint32_t(c.Row)), c.Path);
    }
    // nothing else is found: not the tile at 0, nor a neighbour
    for (uint32_t k = 0; k <= 4; ++k)
        for (uint32_t r = 0; r <= 4; ++r) {
            if (!c.Indexed || k != uint32_t(c.Col) || r != uint32_t(c.Row)) {
                EXPECT_EQ(index.Find(k, r), "") << k << "," << r;
            }
        }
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

// What the writers put there, every reader takes back out.
TEST(NameGrammar, WritersAndReadersRoundTrip)
{
    EXPECT_EQ(SizedName("/o/pano", 12000, 6000), "/o/pano_12000X6000");
    EXPECT_EQ(TileName("/o/pano", 1000, 999, 12, 3), "/o/pano_1000X999_x12y3");
    for (const std::string& base : std::vector<std::string>{"pano", "scan_2024", "a b"})
        for (const std::string& ext : std::vector<std::string>{"tif", "big.tif", "raw", "kro"}) {
            const std::string tile = TileName("/o/" + base, 100000000, 7, 11, 2147483647) + "." + ext;
            const TTileNameParts parts = SplitTileName(tile);
            EXPECT_EQ(parts.BaseName, base) << tile;
            EXPECT_EQ(parts.Ext, ext) << tile;
            uint32_t w = 0, h = 0;
            SizeFromName(tile, w, h);
            EXPECT_EQ(w, 100000000u) << tile;
            EXPECT_EQ(h, 7u) << tile;
            int32_t col = 0, row = 0;
            TileCoordsFromName(tile, col, row);
            EXPECT_EQ(col, 11) << tile;
            EXPECT_EQ(row, 2147483647) << tile;
            col = row = -1;
            ColRowFromTileName(tile, col, row);
            EXPECT_EQ(col, 11) << tile;
            EXPECT_EQ(row, 2147483647) << tile;
            const std::vector<std::string> list = {tile};
            EXPECT_EQ(TTileIndex(list, ext).Find(11, 2147483647), tile);

            const std::string raw = SizedName("/o/" + base, 640, 480) + "." + ext;
            EXPECT_EQ(BaseNameOf(raw), base) << raw;
            SizeFromName(raw, w, h);
            EXPECT_EQ(w, 640u) << raw;
            EXPECT_EQ(h, 480u) << raw;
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

// Merge's lookup over a whole list: exact numbers, one extension part, the first entry wins.
TEST(NameGrammar, TileIndexOfAList)
{
    const std::vector<std::string> list = {
        "/a/p_1X1_x11y1.tif", "/a/p_1X1_x1y1.tif",  "/b/p_1X1_x1y1.tif",   "/a/p_1X1_x2y1.big.tif",
        "/a/P_1X1_X3Y1.TIF",  "/a/p_1X1_x04y1.tif", "/a/p_1X1_x5y1_old.tif", "/a/p_1X1_x6y1.tiff",
    };
    const TTileIndex tif(list, "tif");
    EXPECT_EQ(tif.Find(11, 1), list[0]);
    EXPECT_EQ(tif.Find(1, 1), list[1]);  // not column 11, and /a before /b
    EXPECT_EQ(tif.Find(2, 1), "");       // another extension part
    EXPECT_EQ(tif.Find(3, 1), list[4]);  // any case
    EXPECT_EQ(tif.Find(4, 1), list[5]);  // padded
    EXPECT_EQ(tif.Find(5, 1), "");       // text after the position
    EXPECT_EQ(tif.Find(6, 1), "");       // ".tiff" is not ".tif"
    EXPECT_EQ(tif.Find(0, 1), "");
    const TTileIndex big(list, "BIG.TIF");
    EXPECT_EQ(big.Find(2, 1), list[3]);
    EXPECT_EQ(big.Find(1, 1), "");
}

}  // namespace
