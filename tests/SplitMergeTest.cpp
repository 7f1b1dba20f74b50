// Split and merge: tile names and their order, pixel-exact round trips through every output kind,
// the overwrite question across a grid, what an abort or a failure leaves, how merge finds and
// checks its tiles, and grids wider than the open-file limit written and read in groups of columns.
#include "engine/Dialogs.h"
#include "engine/Messages.h"
#include "engine/OmbrixManager.h"
#include "engine/OmbrixManager_Tiles.h"
#include "engine/OmbrixUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>

using namespace ombrix;
using namespace ombrix::test;

namespace {

uint8_t ChannelsOf(FileType kind) { return kind == KRO4 ? 4 : 3; }

std::vector<std::string> Split(TOmbrix& om, const fs::path& input, FileType kind, uint32_t tw, uint32_t th,
                               const fs::path& outDir, bool lzw = false)
{
    EXPECT_TRUE(Probe(om, input));
    om.OutInfo.ImageType = kind;
    om.Lzw = lzw;
    TTileGrid grid;
    om.SplitIntoTiles(tw, th, grid, outDir.string() + "/", "");
    return grid.Names;
}

void Merge(TOmbrix& om, uint32_t cols, uint32_t rows, const std::vector<std::string>& list, FileType kind,
           const fs::path& outDir, bool lzw = false)
{
    om.OutInfo.ImageType = kind;
    om.Lzw = lzw;
    om.MergeTiles(cols, rows, list, outDir.string() + "/", "");
}

std::vector<std::string> Names(const std::vector<std::string>& paths)
{
    std::vector<std::string> v;
    for (const auto& p : paths)
        v.push_back(FileNameOf(p));
    return v;
}

// Every entry of a folder (hidden ones too), in the order split writes tiles: row by row.
std::vector<std::string> ListDir(const fs::path& dir)
{
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir))
        v.push_back(e.path().string());
    std::sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) {
        const auto key = [](const std::string& s) { return s.substr(s.rfind('y')) + s; };
        return key(a) < key(b);
    });
    return v;
}

// ---------------------------------------------------------------------------------------------
// Round trips

struct TKindCase {
    const char* Name;
    FileType Kind;
    bool Lzw;
    uint8_t Bits;
    const char* Ext;
};

class SplitMergeRoundTrip : public ::testing::TestWithParam<TKindCase> {};

// The 2500 x 1200 example: six tiles, named and ordered as merge and resize expect them, each
// equal to its rectangle; merged back from a shuffled list, equal to the input.
TEST_P(SplitMergeRoundTrip, SixTilesAndBackPixelForPixel)
{
    const TKindCase c = GetParam();
    TTempDir dir;
    // an RGBA input: KRO tiles keep the fourth channel, the others drop it
    const TPixels src = MakePattern(2500, 1200, 4, c.Bits, 7);
    WriteTiff(dir / "pano.tif", src);
    fs::create_directories(dir / "tiles");
    fs::create_directories(dir / "out");

    TOmbrix om;
    TRecorder rec;
    rec.Attach(om);
    const auto list = Split(om, dir / "pano.tif", c.Kind, 1000, 1000, dir / "tiles", c.Lzw);
    ASSERT_FALSE(om.Aborted) << ::testing::PrintToString(rec.Errors);
    EXPECT_FALSE(om.ForceBigTiff);
    const std::string ext = c.Ext;
    EXPECT_EQ(Names(list), (std::vector<std::string>{
                               "pano_1000X1000_x1y1" + ext, "pano_1000X1000_x2y1" + ext, "pano_500X1000_x3y1" + ext,
                               "pano_1000X200_x1y2" + ext, "pano_1000X200_x2y2" + ext, "pano_500X200_x3y2" + ext}));
    const uint32_t lefts[] = {0, 1000, 2000};
    for (size_t i = 0; i < list.size(); ++i) {
        const uint32_t k = uint32_t(i % 3), r = uint32_t(i / 3);
        EXPECT_EQ(ReadImage(list[i]), WithChannels(Crop(src, lefts[k], r * 1000, k < 2 ? 1000 : 500,
                                                        r == 0 ? 1000 : 200),
                                                   ChannelsOf(c.Kind)))
            << list[i];
    }

    auto shuffled = list;
    std::mt19937 rng(3);
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    TOmbrix merger;
    TRecorder mrec;
    mrec.Attach(merger);
    Merge(merger, 3, 2, shuffled, c.Kind, dir / "out", c.Lzw);
    ASSERT_FALSE(merger.Aborted) << ::testing::PrintToString(mrec.Errors);
    const std::string expected = c.Kind == RAW ? "pano_2500X1200.raw" : std::string("pano") + c.Ext;
    EXPECT_EQ(merger.OutInfo.FileName, (dir / "out" / expected).string());
    EXPECT_EQ(ReadImage(merger.OutInfo.FileName), WithChannels(src, ChannelsOf(c.Kind)));
    EXPECT_EQ(mrec.Shows.size(), 1u);
    EXPECT_EQ(mrec.Hides, 1);
}

std::string PrintKind(const ::testing::TestParamInfo<TKindCase>& info) { return info.param.Name; }

INSTANTIATE_TEST_SUITE_P(Engine, SplitMergeRoundTrip,
                         ::testing::Values(TKindCase{"tif8", TIF, false, 8, ".tif"},
                                           TKindCase{"tif16", TIF, false, 16, ".tif"},
                                           TKindCase{"lzw8", TIF, true, 8, ".tif"},
                                           TKindCase{"lzw16", TIF, true, 16, ".tif"},
                                           TKindCase{"raw8", RAW, false, 8, ".raw"},
                                           TKindCase{"raw16", RAW, false, 16, ".raw"},
                                           TKindCase{"kro8", KRO4, false, 8, ".kro"},
                                           TKindCase{"kro16", KRO4, false, 16, ".kro"}),
                         PrintKind);

// ---------------------------------------------------------------------------------------------
// Split

TEST(Split, GridShapes)
{
    struct TCase {
        uint32_t W, H, Tw, Th;
        std::vector<std::string> Names;
    };
    const TCase cases[] = {
        // tiles larger than the image: one tile of the full size
        {30, 20, 100, 1000, {"s_30X20_x1y1.raw"}},
        // exact multiples: no narrow last column or row
        {40, 20, 20, 10, {"s_20X10_x1y1.raw", "s_20X10_x2y1.raw", "s_20X10_x1y2.raw", "s_20X10_x2y2.raw"}},
        // one row, narrow last column
        {25, 3, 10, 5, {"s_10X3_x1y1.raw", "s_10X3_x2y1.raw", "s_5X3_x3y1.raw"}},
    };
    for (const auto& c : cases) {
        TTempDir dir;
        const TPixels src = MakePattern(c.W, c.H, 3, 8);
        WriteTiff(dir / "s.tif", src);
        TOmbrix om;
        const auto list = Split(om, dir / "s.tif", RAW, c.Tw, c.Th, dir.Path());
        EXPECT_FALSE(om.Aborted);
        EXPECT_EQ(Names(list), c.Names);
    }
}

// The band hook sees each band once its tiles have their final names and are complete on disk,
// the grid's plan from the first band on, and nothing of a band the user stopped.
TEST(Split, BandDoneSeesEveryFinishedBand)
{
    TTempDir dir;
    WriteTiff(dir / "s.tif", MakePattern(25, 13, 3, 8));
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped in the second band" : "whole");
        const fs::path out = dir / (stop ? "stopped" : "whole");
        fs::create_directories(out);
        TOmbrix om;
        ASSERT_TRUE(Probe(om, dir / "s.tif"));
        om.OutInfo.ImageType = RAW;
        int32_t lines = 0;
        om.OnUpdateProgress = [&](int32_t position) {
            lines = position;
            if (stop && position > 5)
                om.Aborted = true;
        };
        std::vector<size_t> seen;
        TTileGrid grid;
        om.SplitIntoTiles(10, 5, grid, out.string() + "/", "", [&](const TTileGrid& g) {
            EXPECT_EQ(g.Cols, 3u);
            EXPECT_EQ(g.Rows, 3u);
            EXPECT_EQ(g.Names.size(), 3 * (seen.size() + 1));
            for (size_t i = 0; i < g.Names.size(); ++i) {
                const uint32_t w = g.WidthOf(uint32_t(i % 3) + 1), h = g.HeightOf(uint32_t(i / 3) + 1);
                EXPECT_EQ(fs::file_size(g.Names[i]), uintmax_t(w) * h * 3) << g.Names[i];
            }
            seen.push_back(g.Names.size());
        });
        EXPECT_EQ(om.Aborted, stop);
        const std::vector<size_t> expected = stop ? std::vector<size_t>{3} : std::vector<size_t>{3, 6, 9};
        EXPECT_EQ(seen, expected) << "stopped at line " << lines;
    }
}

// The status names the band and the lines of it still to do; the gauge moves every 7th input line
// and at the end of every band.
TEST(Split, ProgressAndStatusCadence)
{
    TTempDir dir;
    WriteRaw(dir / "tall_1X5000.raw", MakePattern(1, 5000, 3, 8));
    TOmbrix om;
    TRecorder rec;
    rec.Attach(om);
    const auto list = Split(om, dir / "tall_1X5000.raw", RAW, 1, 1000, dir.Path());
    ASSERT_FALSE(om.Aborted);
    EXPECT_EQ(list.size(), 5u);
    EXPECT_EQ(rec.Shows, (std::vector<std::pair<int32_t, std::string>>{{5000, ""}}));
    // the 1008th line is line 7 of band 2
    ASSERT_EQ(rec.Statuses.size(), 5000u / 7);
    EXPECT_EQ(rec.Statuses[1008 / 7 - 1], "Processing row 2/5 (993)");
    EXPECT_EQ(rec.Statuses.front(), "Processing row 1/5 (994)");
    EXPECT_EQ(rec.Statuses.back(), "Processing row 5/5 (3)");  // line 4998
    std::vector<int32_t> updates;
    for (int32_t line = 1; line <= 5000; ++line) {
        if (line % 7 == 0)
            updates.push_back(line);
        if (line % 1000 == 0)
            updates.push_back(line);
    }
    EXPECT_EQ(rec.Updates, updates);
    EXPECT_EQ(rec.Hides, 1);
}

TEST(Split, OverwriteQuestionAcrossTheGrid)
{
    TTempDir dir;
    WriteTiff(dir / "g.tif", MakePattern(30, 10, 3, 8));
    fs::create_directories(dir / "t");
    WriteBytes(dir / "t" / "g_10X10_x2y1.kro", {1});
    WriteBytes(dir / "t" / "g_10X10_x3y1.kro", {2});
    {
        // All: one question, then every later tile replaces silently
        TScriptedDialogs dialogs;
        dialogs.Answers = {TAnswer::All};
        TOmbrix om;
        om.Boxes = &dialogs;
        om.OverwriteAll = true;  // cleared at the start
        const auto list = Split(om, dir / "g.tif", KRO4, 10, 10, dir / "t");
        EXPECT_FALSE(om.Aborted);
        EXPECT_EQ(dialogs.Questions.size(), 1u);
        EXPECT_EQ(list.size(), 3u);
        EXPECT_GT(fs::file_size(dir / "t" / "g_10X10_x3y1.kro"), 20u);
    }
    {
        // No: the split ends, naming the tile without its extension; the band it stopped in is
        // not finished, so its first tile goes too
        TScriptedDialogs dialogs;
        TOmbrix om;
        om.Boxes = &dialogs;
        TRecorder rec;
        rec.Attach(om);
        fs::remove(dir / "t" / "g_10X10_x1y1.kro");
        const auto list = Split(om, dir / "g.tif", KRO4, 10, 10, dir / "t");
        EXPECT_TRUE(om.Aborted);
        EXPECT_EQ(rec.Errors, std::vector<std::string>{"Cant't create file " + (dir / "t").string() + "/g_10X10_x2y1"});
        EXPECT_TRUE(list.empty());
        EXPECT_FALSE(fs::exists(dir / "t" / "g_10X10_x1y1.kro"));
        EXPECT_TRUE(fs::exists(dir / "t" / "g_10X10_x2y1.kro"));  // the declined one is kept
        EXPECT_EQ(rec.Hides, 1);
    }
}

// An abort in the second band keeps the first band whole and leaves nothing of the second (not
// even a temporary file) or the third; the input is never touched.
TEST(Split, AbortKeepsFinishedBands)
{
    TTempDir dir;
    const TPixels src = MakePattern(20, 30, 3, 16);
    WriteRaw(dir / "a_20X30.raw", src);
    const auto before = ReadBytes(dir / "a_20X30.raw");
    fs::create_directories(dir / "t");
    TOmbrix om;
    TRecorder rec;
    rec.Attach(om);
    om.OnUpdateProgress = [&](int32_t line) {
        if (line > 10)
            om.Aborted = true;
    };
    const auto list = Split(om, dir / "a_20X30.raw", TIF, 10, 10, dir / "t");
    EXPECT_TRUE(om.Aborted);
    EXPECT_TRUE(rec.Errors.empty());
    ASSERT_EQ(Names(list), (std::vector<std::string>{"a_10X10_x1y1.tif", "a_10X10_x2y1.tif"}));
    EXPECT_EQ(ReadImage(list[0]), Crop(src, 0, 0, 10, 10));
    EXPECT_EQ(ReadImage(list[1]), Crop(src, 10, 0, 10, 10));
    EXPECT_EQ(Names(ListDir(dir / "t")), Names(list));
    EXPECT_EQ(ReadBytes(dir / "a_20X30.raw"), before);
    EXPECT_FALSE(om.InOpen);
}

TEST(Split, MissingInputOrShortRead)
{
    TTempDir dir;
    {
        TOmbrix om;
        TRecorder rec;
        rec.Attach(om);
        WriteTiff(dir / "gone.tif", MakePattern(4, 4, 3, 8));
        ASSERT_TRUE(Probe(om, dir / "gone.tif"));
        fs::remove(dir / "gone.tif");
        TTileGrid grid;
        om.OutInfo.ImageType = RAW;
        om.SplitIntoTiles(2, 2, grid, dir.Prefix(), "");
        EXPECT_TRUE(om.Aborted);
        EXPECT_EQ(rec.Errors, std::vector<std::string>{msg::FileNotFoundOrBad});
        EXPECT_TRUE(rec.Shows.empty());
    }
    {
        TOmbrix om;
        TRecorder rec;
        rec.Attach(om);
        WriteKro(dir / "short.kro", MakePattern(4, 6, 4, 8));
        ASSERT_TRUE(Probe(om, dir / "short.kro"));
        fs::resize_file(dir / "short.kro", 20 + 4 * 4 * 5 + 3);  // the last line is not whole
        TTileGrid grid;
        om.OutInfo.ImageType = RAW;
        fs::create_directories(dir / "t");
        om.SplitIntoTiles(4, 3, grid, (dir / "t").string() + "/", "");
        const std::vector<std::string>& list = grid.Names;
        EXPECT_TRUE(om.Aborted);
        EXPECT_EQ(rec.Errors, std::vector<std::string>{msg::InputReadError});
        ASSERT_EQ(list.size(), 1u);  // the second band, cut short, is gone
        EXPECT_EQ(ReadImage(list[0]), WithChannels(Crop(MakePattern(4, 6, 4, 8), 0, 0, 4, 3), 3));
        EXPECT_EQ(Names(ListDir(dir / "t")), Names(list));
    }
}

// ---------------------------------------------------------------------------------------------
// Merge

// Writes a grid of TIFF tiles of tw x th (the last column lw wide, the last row lh high) cut
// from `src`, named as split names them; returns the names in grid order.
std::vector<std::string> WriteGrid(const fs::path& dir, const TPixels& src, uint32_t tw, uint32_t th,
                                   const char* ext = ".tif")
{
    std::vector<std::string> names;
    for (uint32_t top = 0, r = 1; top < src.Height; top += th, ++r)
        for (uint32_t left = 0, k = 1; left < src.Width; left += tw, ++k) {
            const uint32_t w = std::min(tw, src.Width - left), h = std::min(th, src.Height - top);
            const fs::path p = dir / ("m_" + std::to_string(w) + "X" + std::to_string(h) + "_x" + std::to_string(k) +
                                      "y" + std::to_string(r) + ext);
            const TPixels tile = Crop(src, left, top, w, h);
            if (std::string(ext) == ".kro")
                WriteKro(p, tile);
            else if (std::string(ext) == ".raw")
                WriteRaw(p, tile);
            else
                WriteTiff(p, tile);
            names.push_back(p.string());
        }
    return names;
}

// Column 1 must not find column 11: twelve one-pixel-wide tiles come back in their order.
TEST(Merge, ColumnOneIsNotColumnEleven)
{
    TTempDir dir;
    const TPixels src = MakePattern(12, 2, 3, 8);
    auto names = WriteGrid(dir.Path(), src, 1, 2);
    std::reverse(names.begin(), names.end());
    TOmbrix om;
    Merge(om, 12, 1, names, RAW, dir.Path());
    ASSERT_FALSE(om.Aborted);
    EXPECT_EQ(om.OutInfo.FileName, dir.Prefix() + "m_12X2.raw");
    EXPECT_EQ(ReadImage(om.OutInfo.FileName), src);
}

TEST(Merge, FirstListedMatchWinsAndOneTileMerges)
{
    TTempDir dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    const TPixels first = MakePattern(5, 4, 3, 8, 1), second = MakePattern(5, 4, 3, 8, 2);
    const auto a = WriteGrid(dir / "a", first, 5, 4);
    const auto b = WriteGrid(dir / "b", second, 5, 4);
    fs::create_directories(dir / "o");
    TOmbrix om;
    Merge(om, 1, 1, {b[0], a[0]}, KRO4, dir / "o");
    ASSERT_FALSE(om.Aborted);
    EXPECT_EQ(ReadImage(om.OutInfo.FileName), WithChannels(second, 4));
}

// Every refusal: its message, and no output left behind.
TEST(Merge, RefusedGrids)
{
    const TPixels src = MakePattern(25, 25, 3, 8);
    struct TCase {
        const char* Name;
        uint32_t Cols, Rows;
        std::function<std::vector<std::string>(const fs::path&)> List;
        std::string Error;    // through the error slot
        std::string Message;  // modal box
        bool Started;         // the progress display had begun
    };
    const std::vector<TCase> cases = {
        {"tile (2,1) one pixel narrower", 3, 3,
         [&](const fs::path& d) {
             auto n = WriteGrid(d, src, 10, 10);
             fs::remove(n[1]);
             WriteTiff(d / "m_9X10_x2y1.tif", Crop(src, 10, 0, 9, 10));
             n[1] = (d / "m_9X10_x2y1.tif").string();
             return n;
         },
         "Tile X=2 Y=1 is not valid", "", true},
        {"middle tile missing: found when its band is reached", 3, 3,
         [&](const fs::path& d) {
             auto n = WriteGrid(d, src, 10, 10);
             n.erase(n.begin() + 4);
             return n;
         },
         "Tile X=2 Y=2 is not valid", "", true},
        {"corner (1,1) missing", 3, 3,
         [&](const fs::path& d) {
             auto n = WriteGrid(d, src, 10, 10);
             n.erase(n.begin());
             return n;
         },
         "Tile X=1 Y=1 is not valid", "", false},
        {"corner (cols,rows) missing", 3, 3,
         [&](const fs::path& d) {
             auto n = WriteGrid(d, src, 10, 10);
             n.pop_back();
             return n;
         },
         "Tile X=3 Y=3 is not valid", "", false},
        // the first entry fixes the extension part: .big.tif and .tif tiles do not mix
        {"BigTIFF first, classic others", 3, 3,
         [&](const fs::path& d) {
             auto n = WriteGrid(d, src, 10, 10);
             fs::rename(n[8], d / "m_5X5_x3y3.big.tif");
             n[8] = (d / "m_5X5_x3y3.big.tif").string();
             std::swap(n[0], n[8]);
             return n;
         },
         "Tile X=1 Y=1 is not valid", "", false},
        // a 16-bit tile in an 8-bit grid would not fit the output line
        {"a tile of another depth", 3, 3,
         [&](const fs::path& d) {
             auto n = WriteGrid(d, src, 10, 10);
             TPixels deep = Crop(src, 10, 10, 10, 10);
             deep.Bits = 16;
             WriteTiff(n[4], deep);
             return n;
         },
         "Tile X=2 Y=2 is not valid", "", true},
        {"an 8-bit tile in a 16-bit grid", 2, 1,
         [&](const fs::path& d) {
             TPixels deep = src;
             deep.Bits = 16;
             auto n = WriteGrid(d, Crop(deep, 0, 0, 20, 10), 10, 10);
             WriteTiff(n[0], Crop(src, 0, 0, 10, 10));
             return n;
         },
         "Tile X=1 Y=1 is not valid", "", true},
        {"a tile whose last line is cut short", 3, 3,
         [&](const fs::path& d) {
             auto n = WriteGrid(d, src, 10, 10, ".kro");
             fs::resize_file(n[5], fs::file_size(n[5]) - 2);
             return n;
         },
         "Tile X=3 Y=2 read error", "", true},
        {"zero columns", 0, 3, [&](const fs::path& d) { return WriteGrid(d, src, 10, 10); },
         "Tile X=0 Y=3 is not valid", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        TScriptedDialogs dialogs;
        fs::create_directories(dir / "t");
        fs::create_directories(dir / "o");
        const auto list = c.List(dir / "t");
        const auto before = ReadBytes(list.back());
        TOmbrix om;
        om.Boxes = &dialogs;
        TRecorder rec;
        rec.Attach(om);
        Merge(om, c.Cols, c.Rows, list, TIF, dir / "o");
        EXPECT_TRUE(om.Aborted);
        EXPECT_EQ(rec.Errors, std::vector<std::string>{c.Error});
        EXPECT_EQ(!rec.Shows.empty(), c.Started);
        EXPECT_EQ(rec.Hides, c.Started ? 1 : 0);
        EXPECT_TRUE(fs::is_empty(dir / "o"));
        EXPECT_EQ(ReadBytes(list.back()), before);
    }
}

TEST(Merge, AbortDeletesTheOutputAndKeepsTheTiles)
{
    TTempDir dir;
    const TPixels src = MakePattern(30, 30, 3, 8);
    const auto names = WriteGrid(dir.Path(), src, 10, 10, ".raw");
    fs::create_directories(dir / "o");
    TOmbrix om;
    TRecorder rec;
    rec.Attach(om);
    std::vector<int32_t> updates;
    om.OnUpdateProgress = [&](int32_t line) {
        updates.push_back(line);
        if (line >= 14)
            om.Aborted = true;
    };
    Merge(om, 3, 3, names, TIF, dir / "o");
    EXPECT_TRUE(om.Aborted);
    EXPECT_TRUE(rec.Errors.empty());
    EXPECT_EQ(updates, (std::vector<int32_t>{7, 14}));
    EXPECT_TRUE(fs::is_empty(dir / "o"));
    for (const auto& n : names)
        EXPECT_TRUE(fs::exists(n));
}

TEST(Merge, DeclinedOverwriteCannotCreate)
{
    TTempDir dir;
    TScriptedDialogs dialogs;
    const auto names = WriteGrid(dir.Path(), MakePattern(8, 8, 3, 8), 4, 4);
    fs::create_directories(dir / "o");
    WriteBytes(dir / "o" / "m.tif", {9});
    TOmbrix om;
    om.Boxes = &dialogs;
    TRecorder rec;
    rec.Attach(om);
    Merge(om, 2, 2, names, TIF, dir / "o");
    EXPECT_TRUE(om.Aborted);
    EXPECT_EQ(rec.Errors, std::vector<std::string>{"Cannot create the file " + (dir / "o").string() + "/m"});
    EXPECT_EQ(ReadBytes(dir / "o" / "m.tif"), std::vector<uint8_t>{9});
}

// ---------------------------------------------------------------------------------------------
// Open-file limit

// 5,000 tile columns under a limit of 64 open files: split writes them in groups and merge
// reads them in groups, and the round trip gives the input back byte for byte.
TEST(TileGrid, FiveThousandColumnsUnderSixtyFourFiles)
{
    TTempDir dir;
    WriteRaw(dir / "w_5000X2.raw", MakePattern(5000, 2, 3, 8));
    fs::create_directories(dir / "t");
    fs::create_directories(dir / "o");
    std::vector<std::string> expected;
    for (uint32_t k = 1; k <= 5000; ++k)
        expected.push_back((dir / "t").string() + "/w_1X2_x" + std::to_string(k) + "y1.raw");
    const int split = InChildWithFileLimit(64, [&] {
        TScriptedDialogs dialogs;
        TOmbrix om;
        om.Boxes = &dialogs;
        const auto list = Split(om, dir / "w_5000X2.raw", RAW, 1, 2, dir / "t");
        return !om.Aborted && list == expected ? 0 : 1;
    });
    ASSERT_EQ(split, 0);
    EXPECT_EQ(ListDir(dir / "t").size(), 5000u);  // no band file or temporary left
    const int merge = InChildWithFileLimit(64, [&] {
        TScriptedDialogs dialogs;
        TOmbrix m;
        m.Boxes = &dialogs;
        Merge(m, 5000, 1, expected, RAW, dir / "o");
        return m.Aborted ? 1 : 0;
    });
    ASSERT_EQ(merge, 0);
    EXPECT_EQ(ReadBytes(dir / "o" / "w_5000X2.raw"), ReadBytes(dir / "w_5000X2.raw"));
    EXPECT_EQ(ListDir(dir / "o").size(), 1u);
}

// Split and merge under limits that leave room for groups of 1 and 3 columns, and for all 10:
// the same tiles, byte for byte, in the same order, and the same merged image; the gauge climbs
// to the last line and no further. A limit that leaves room for no column is refused before
// anything is written.
TEST(TileGrid, ColumnGroupsGiveTheSameFiles)
{
    TTempDir dir;
    const TPixels src = MakePattern(29, 7, 4, 16);
    WriteTiff(dir / "g.tif", src);
    struct TCase {
        const char* Name;
        uint32_t Group;  // columns at once; 0: no room at all
    };
    const TCase cases[] = {{"none", 0}, {"one", 1}, {"three", 3}, {"all", 10}};

    // The grid made with no limit: 10 columns of 3 (the last 2 wide), 3 rows of 3 (the last 1).
    fs::create_directories(dir / "ref");
    TOmbrix ref;
    const auto refList = Split(ref, dir / "g.tif", TIF, 3, 3, dir / "ref", true);
    ASSERT_FALSE(ref.Aborted);
    ASSERT_EQ(refList.size(), 30u);
    fs::create_directories(dir / "refm");
    TOmbrix refMerge;
    Merge(refMerge, 10, 3, refList, TIF, dir / "refm", true);
    ASSERT_FALSE(refMerge.Aborted);
    const auto refMerged = ReadBytes(refMerge.OutInfo.FileName);
    EXPECT_EQ(ReadImage(refMerge.OutInfo.FileName), WithChannels(src, 3));

    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path t = dir / (std::string(c.Name) + "_t");
        const fs::path o = dir / (std::string(c.Name) + "_o");
        fs::create_directories(t);
        fs::create_directories(o);
        // Split has the input open beside its tiles; merge its output.
        const int split = InChildWithFileRoom(1 + kSpareFilesForTiles + c.Group, [&] {
            TScriptedDialogs dialogs;
            TOmbrix om;
            om.Boxes = &dialogs;
            TRecorder rec;
            rec.Attach(om);
            const auto list = Split(om, dir / "g.tif", TIF, 3, 3, t, true);
            if (c.Group == 0)
                return om.Aborted && rec.Errors == std::vector<std::string>{msg::NoRoomForTileFiles} &&
                               rec.Shows.empty() && list.empty()
                           ? 0
                           : 1;
            if (om.Aborted || Names(list) != Names(refList))
                return 2;
            if (rec.Shows != std::vector<std::pair<int32_t, std::string>>{{7, ""}} || rec.Updates.empty() ||
                !std::is_sorted(rec.Updates.begin(), rec.Updates.end()) || rec.Updates.back() != 7)
                return 3;
            return 0;
        });
        ASSERT_EQ(split, 0);
        if (c.Group == 0) {
            EXPECT_TRUE(fs::is_empty(t));
            continue;
        }
        ASSERT_EQ(ListDir(t).size(), refList.size());
        for (const auto& name : refList)
            EXPECT_EQ(ReadBytes(t / FileNameOf(name)), ReadBytes(name)) << name;

        std::vector<std::string> list;
        for (const auto& name : refList)
            list.push_back((t / FileNameOf(name)).string());
        const int merge = InChildWithFileRoom(1 + kSpareFilesForTiles + c.Group, [&] {
            TScriptedDialogs dialogs;
            TOmbrix m;
            m.Boxes = &dialogs;
            TRecorder rec;
            rec.Attach(m);
            Merge(m, 10, 3, list, TIF, o, true);
            if (m.Aborted)
                return 1;
            return !rec.Updates.empty() && std::is_sorted(rec.Updates.begin(), rec.Updates.end()) &&
                           rec.Updates.back() <= 7
                       ? 0
                       : 2;
        });
        ASSERT_EQ(merge, 0);
        EXPECT_EQ(ReadBytes(o / "g.tif"), refMerged);
        EXPECT_EQ(ListDir(o).size(), 1u);
    }
}

// Stopped in the third group of the second band: the first band stays whole, and nothing of the
// second is left, neither the groups already written nor a temporary file.
TEST(TileGrid, AbortInALaterGroupKeepsFinishedBands)
{
    TTempDir dir;
    const TPixels src = MakePattern(29, 7, 3, 8);
    WriteRaw(dir / "g_29X7.raw", src);
    fs::create_directories(dir / "t");
    const int split = InChildWithFileRoom(1 + kSpareFilesForTiles + 3, [&] {
        TScriptedDialogs dialogs;
        TOmbrix om;
        om.Boxes = &dialogs;
        TRecorder rec;
        rec.Attach(om);
        // 4 passes of 3 lines a band: the 21st line gone through is in pass 3 of band 2
        om.OnUpdateProgress = [&](int32_t line) {
            if (line > 4)
                om.Aborted = true;
        };
        const auto list = Split(om, dir / "g_29X7.raw", RAW, 3, 3, dir / "t");
        return om.Aborted && rec.Errors.empty() && list.size() == 10 ? 0 : 1;
    });
    ASSERT_EQ(split, 0);
    ASSERT_EQ(ListDir(dir / "t").size(), 10u);
    for (uint32_t k = 1; k <= 10; ++k) {
        const uint32_t w = k < 10 ? 3 : 2;
        const fs::path tile = dir / "t" / ("g_" + std::to_string(w) + "X3_x" + std::to_string(k) + "y1.raw");
        ASSERT_TRUE(fs::exists(tile)) << tile;
        EXPECT_EQ(ReadRaw(tile, w, 3, 8), Crop(src, (k - 1) * 3, 0, w, 3)) << tile;
    }
}

// A merge with no room for its tiles beside the output says so and writes nothing.
TEST(TileGrid, MergeWithoutRoomForOneColumnIsRefused)
{
    TTempDir dir;
    const auto names = WriteGrid(dir.Path(), MakePattern(8, 8, 3, 8), 4, 4);
    fs::create_directories(dir / "o");
    const int merge = InChildWithFileRoom(1 + kSpareFilesForTiles, [&] {
        TScriptedDialogs dialogs;
        TOmbrix m;
        m.Boxes = &dialogs;
        TRecorder rec;
        rec.Attach(m);
        Merge(m, 2, 2, names, TIF, dir / "o");
        return m.Aborted && rec.Errors == std::vector<std::string>{msg::NoRoomForTileFiles} && rec.Shows.empty()
                   ? 0
                   : 1;
    });
    EXPECT_EQ(merge, 0);
    EXPECT_TRUE(fs::is_empty(dir / "o"));
}

}  // namespace

namespace {

// A band whose tiles cannot all take their final names is taken back whole: the tiles renamed
// before the failure go again, the grid lists the earlier bands only, and the message carries the
// tile's final name and the system's reason.
TEST(Split, ABandThatCannotBeRenamedIsTakenBackWhole)
{
    TTempDir dir;
    WriteTiff(dir / "in.tif", MakePattern(15, 10, 3, 8));
    fs::create_directories(dir / "out");
    const fs::path blocked = dir / "out" / "in_5X5_x2y2.tif";
    TScriptedDialogs dialogs;
    TOmbrix om;
    om.Boxes = &dialogs;
    TRecorder rec;
    rec.Attach(om);
    ASSERT_TRUE(Probe(om, dir / "in.tif"));
    // The first status comes at line 7, in the second band, after its tiles were created.
    om.OnShowStatus = [&](const std::string&) { fs::create_directories(blocked / "keep"); };
    om.OutInfo.ImageType = TIF;
    TTileGrid grid;
    om.SplitIntoTiles(5, 5, grid, (dir / "out").string() + "/", "");
    EXPECT_TRUE(om.Aborted);
    EXPECT_EQ(rec.Errors, std::vector<std::string>{msg::WriteError});
    EXPECT_EQ(om.Reason, blocked.string() + ": Is a directory");
    EXPECT_EQ(Names(grid.Names), (std::vector<std::string>{"in_5X5_x1y1.tif", "in_5X5_x2y1.tif", "in_5X5_x3y1.tif"}));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir / "out"))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"in_5X5_x1y1.tif", "in_5X5_x2y1.tif", "in_5X5_x2y2.tif",
                                              "in_5X5_x3y1.tif"}));  // the blocking folder only
    EXPECT_TRUE(fs::is_directory(blocked));
}

}  // namespace
