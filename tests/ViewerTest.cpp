// The web viewer generator: tile layout, base tiles, pyramid layers, page and asset archives.
#include "engine/OmbrixUtils.h"
#include "image/ImageCodecs.h"
#include "support/FileTree.h"
#include "support/TestSupport.h"
#include "viewer/TileWorkers.h"
#include "viewer/ViewerMessages.h"
#include "viewer/webViewer.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <set>

namespace ombrix::test {
namespace {

// The viewer settings the tests of this file run the job with.
TViewerParams ViewerParams;

#ifndef OMBRIX_VIEWER_ASSET_DIR
#error "the tests need the folder of the built viewer archives"
#endif

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Decodes a tile with the system's own image loader: width, height and RGB bytes.
struct TTile {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Rgb;
    std::array<uint8_t, 3> At(int32_t x, int32_t y) const
    {
        const size_t i = (size_t(y) * Width + x) * 3;
        return {Rgb[i], Rgb[i + 1], Rgb[i + 2]};
    }
};

TTile LoadTile(const fs::path& path)
{
    TImageData image;
    ClearImageData(image);
    TTile tile;
    if (!LoadEncodedImage(path.string(), image)) {
        ADD_FAILURE() << "cannot load " << path;
        return tile;
    }
    tile.Width = image.Width;
    tile.Height = image.Height;
    tile.Rgb.assign(image.Bits, image.Bits + image.Size);
    ReleaseImageData(image);
    return tile;
}

std::set<std::string> FileNames(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// The sizes of the tiles of one layer, indexed [row][column], read from the files themselves.
using TGridSizes = std::vector<std::vector<std::pair<int32_t, int32_t>>>;

TGridSizes GridOf(const std::function<fs::path(int32_t, int32_t)>& name, int32_t cols, int32_t rows)
{
    TGridSizes grid(static_cast<size_t>(rows), std::vector<std::pair<int32_t, int32_t>>(static_cast<size_t>(cols)));
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) {
            const TTile t = LoadTile(name(c, r));
            grid[size_t(r)][size_t(c)] = {t.Width, t.Height};
        }
    return grid;
}

// Column widths and row heights of a grid that has them consistent.
std::pair<std::vector<int32_t>, std::vector<int32_t>> Bands(const TGridSizes& grid)
{
    std::vector<int32_t> widths, heights;
    for (const auto& cell : grid.front())
        widths.push_back(cell.first);
    for (const auto& row : grid)
        heights.push_back(row.front().second);
    for (size_t r = 0; r < grid.size(); ++r)
        for (size_t c = 0; c < grid[r].size(); ++c) {
            EXPECT_EQ(grid[r][c].first, widths[c]) << "column " << c << " row " << r;
            EXPECT_EQ(grid[r][c].second, heights[r]) << "column " << c << " row " << r;
        }
    return {widths, heights};
}

class ViewerJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        ViewerParams = TViewerParams{};
        ViewerParams.OutputDir = out.Prefix();
        ViewerParams.AssetDir = OMBRIX_VIEWER_ASSET_DIR;
        om.Boxes = &dialogs;
        rec.Attach(om);
    }

    // Writes an 8- or 16-bit RGB TIFF of the pattern and probes it into the engine.
    TPixels Input(uint32_t width, uint32_t height, uint8_t bits = 8)
    {
        TPixels p = MakePattern(width, height, 3, bits);
        WriteTiff(in.Path() / "pano.tif", p);
        EXPECT_TRUE(Probe(om, in.Path() / "pano.tif"));
        return p;
    }
    bool RunOpenSeadragon()
    {
        ViewerParams.OpenSeadragon = true;
        ViewerParams.PanoJs = false;
        return CreateOpenSeadragonViewer(om, ViewerParams);
    }
    bool RunPanoJs()
    {
        ViewerParams.OpenSeadragon = false;
        ViewerParams.PanoJs = true;
        return CreatePanoJsViewer(om, ViewerParams);
    }
    fs::path OsdTile(uint16_t layer, int32_t c, int32_t r, const std::string& ext = "jpg") const
    {
        return out / ("img_files/" + std::to_string(layer) + "/" + std::to_string(c) + "_" + std::to_string(r) + "." + ext);
    }
    fs::path PanoTile(int32_t layer, int32_t c, int32_t r) const
    {
        return out / ("img/" + ZeroPad(layer, 5) + "_" + ZeroPad(c, 5) + "_" + ZeroPad(r, 5) + ".jpg");
    }

    TTempDir in;
    TTempDir out;
    TScriptedDialogs dialogs;
    TOmbrix om;
    TRecorder rec;
};

TEST(ViewerLayout, CountLevelsZeroPadAndLevelFolder)
{
    struct TCase { uint32_t w, h; uint16_t limit, levels; };
    for (const TCase c : {TCase{1000, 700, 0, 10}, TCase{700, 1000, 0, 10}, TCase{1024, 1024, 0, 11},
                          TCase{1023, 5, 0, 10}, TCase{1, 1, 0, 1}, TCase{1000, 700, 256, 2}, TCase{1024, 1024, 256, 2},
                          TCase{513, 100, 256, 1}, TCase{512, 100, 256, 1}, TCase{200, 100, 256, 0},
                          TCase{100000000, 1, 0, 27}})
        EXPECT_EQ(CountLevels(c.w, c.h, c.limit), c.levels) << c.w << "x" << c.h << " limit " << c.limit;

    EXPECT_EQ(ZeroPad(2, 5), "00002");
    EXPECT_EQ(ZeroPad(0, 5), "00000");
    EXPECT_EQ(ZeroPad(12345, 5), "12345");
    EXPECT_EQ(ZeroPad(123456, 5), "123456");  // never cut
    EXPECT_EQ(ZeroPad(7, 0), "7");

    TTempDir dir;
    EXPECT_EQ(LevelFolder(dir.Prefix(), 10), dir.Prefix() + "10/");
    EXPECT_TRUE(fs::is_directory(dir / "10"));
    EXPECT_EQ(LevelFolder(dir.Prefix(), 10), dir.Prefix() + "10/");  // an existing folder is reused
    // Only the last level is created: a missing parent stays missing, and nothing is reported.
    EXPECT_EQ(LevelFolder(dir.Prefix() + "missing/", 3), dir.Prefix() + "missing/3/");
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// The workers' results reach the caller in order, a failure where it happened, an exception as
// the caller's own, and a refused report starts nothing more.
TEST(ViewerWorkers, ReportInOrderRethrowAndStopStarting)
{
    for (const unsigned workers : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(workers);
        std::mutex m;
        std::set<size_t> started;
        const auto work = [&](size_t i) {
            {
                std::lock_guard lock(m);
                started.insert(i);
            }
            if (i == 70)
                throw std::runtime_error("cannot open 70");
            return i % 10 != 5;
        };
        std::vector<std::pair<size_t, bool>> reports;
        const auto record = [&](size_t i, bool done) {
            reports.emplace_back(i, done);
            return true;
        };
        EXPECT_TRUE(RunTileWork(60, workers, work, record));
        ASSERT_EQ(reports.size(), size_t(60));
        for (size_t i = 0; i < reports.size(); ++i)
            EXPECT_EQ(reports[i], std::pair(i, i % 10 != 5));

        reports.clear();
        try {
            RunTileWork(200, workers, work, record);
            ADD_FAILURE() << "the worker's exception was lost";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "cannot open 70");
        }
        EXPECT_EQ(reports.size(), size_t(70));

        started.clear();
        reports.clear();
        EXPECT_FALSE(RunTileWork(1000, workers, work, [&](size_t i, bool done) {
            reports.emplace_back(i, done);
            return i < 3;
        }));
        EXPECT_EQ(reports.size(), size_t(4));
        EXPECT_LT(started.size(), size_t(100));
        EXPECT_TRUE(started.count(3));
    }
    EXPECT_TRUE(RunTileWork(0, 0, [](size_t) { return false; }, [](size_t, bool) { return false; }));
}

// Items released early are worked before the caller reports anything, items not released never
// start, and the reports still come in order; with one worker everything waits for the reports.
TEST(ViewerWorkers, AQueueWorksReleasedItemsOnly)
{
    for (const unsigned workers : {1u, 2u, 3u}) {
        SCOPED_TRACE(workers);
        std::mutex m;
        std::condition_variable cv;
        std::set<size_t> started;
        TTileQueue queue(40, workers, [&](size_t i) {
            std::lock_guard lock(m);
            started.insert(i);
            cv.notify_all();
            return i != 7;
        });
        queue.Release(5);
        if (workers > 1) {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return started.size() >= 5; });
            EXPECT_EQ(started.size(), size_t(5));
            EXPECT_EQ(*started.rbegin(), size_t(4));
        } else {
            std::lock_guard lock(m);
            EXPECT_TRUE(started.empty());
        }
        std::vector<std::pair<size_t, bool>> reports;
        EXPECT_FALSE(queue.ReportAll([&](size_t i, bool done) {
            reports.emplace_back(i, done);
            return i < 20;
        }));
        ASSERT_EQ(reports.size(), size_t(21));
        for (size_t i = 0; i < reports.size(); ++i)
            EXPECT_EQ(reports[i], std::pair(i, i != 7));
    }
}

// Each thread keeps one tile buffer from tile to tile: tiles of other sizes and depths after a
// larger one come out exactly as their raw pixels (PNG keeps them all).
TEST(ViewerTiles, OneBufferServesTilesOfEverySize)
{
    TTempDir dir;
    struct TCase {
        uint16_t Width, Height;
        bool Is16Bit;
    };
    const TCase cases[] = {{64, 40, false}, {17, 9, false}, {33, 5, true}, {1, 1, false}, {70, 41, true}, {64, 40, false}};
    uint8_t seed = 1;
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height << (c.Is16Bit ? " 16-bit" : " 8-bit"));
        const size_t samples = size_t(c.Width) * c.Height * 3;
        std::vector<uint8_t> expected(samples), raw;
        for (size_t i = 0; i < samples; ++i) {
            expected[i] = static_cast<uint8_t>(i * 7 + seed);
            if (c.Is16Bit)
                raw.push_back(static_cast<uint8_t>(i));  // the low byte, dropped
            raw.push_back(expected[i]);
        }
        ++seed;
        WriteBytes(dir / "t.raw", raw);
        ASSERT_TRUE(ConvertRawTile((dir / "t.raw").string(), true, (dir / "t.png").string(), c.Width, c.Height,
                                   100, 6, c.Is16Bit));
        const TTile t = LoadTile(dir / "t.png");
        ASSERT_EQ(t.Width, c.Width);
        ASSERT_EQ(t.Height, c.Height);
        EXPECT_EQ(t.Rgb, expected);
    }
}

TEST(ViewerTiles, ConvertRawTileKeepsTheHighByteAndDeletesTheRawTile)
{
    TTempDir dir;
    // Two 16-bit pixels, least significant byte first: 0x12FF, 0xFF00, 0x0001 / 0xABCD, 0x8000, 0xFFFF.
    WriteBytes(dir / "t_2X1_x1y1.raw", {0xFF, 0x12, 0x00, 0xFF, 0x01, 0x00, 0xCD, 0xAB, 0x00, 0x80, 0xFF, 0xFF});
    ASSERT_TRUE(ConvertRawTile((dir / "t_2X1_x1y1.raw").string(), true, (dir / "t.png").string(), 2, 1, 100, 9, true));
    EXPECT_FALSE(fs::exists(dir / "t_2X1_x1y1.raw"));
    const TTile t = LoadTile(dir / "t.png");
    ASSERT_EQ(t.Width, 2);
    ASSERT_EQ(t.Height, 1);
    EXPECT_EQ(t.Rgb, (std::vector<uint8_t>{0x12, 0xFF, 0x00, 0xAB, 0x80, 0xFF}));

    // A zero size does nothing and keeps the raw tile.
    WriteBytes(dir / "z.raw", {1, 2, 3});
    EXPECT_FALSE(ConvertRawTile((dir / "z.raw").string(), false, (dir / "z.jpg").string(), 0, 1, 90, 0, false));
    EXPECT_TRUE(fs::exists(dir / "z.raw"));
    EXPECT_FALSE(fs::exists(dir / "z.jpg"));

    // A short raw tile is not passed off as a tile: it stays, and no tile file is made.
    WriteBytes(dir / "s.raw", std::vector<uint8_t>(2 * 2 * 3 - 1, 7));
    EXPECT_FALSE(ConvertRawTile((dir / "s.raw").string(), false, (dir / "s.jpg").string(), 2, 2, 90, 0, false));
    EXPECT_TRUE(fs::exists(dir / "s.raw"));
    EXPECT_FALSE(fs::exists(dir / "s.jpg"));

    // A missing raw tile is a file-open error.
    EXPECT_THROW(ConvertRawTile((dir / "gone.raw").string(), false, (dir / "g.jpg").string(), 1, 1, 90, 0, false),
                 std::runtime_error);
}

TEST(ViewerTiles, A2048WideSixteenBitRowIsReadWhole)
{
    TTempDir dir;
    std::vector<uint8_t> raw(size_t(2048) * 2 * 6);
    for (size_t i = 0; i < raw.size(); i += 2) {
        raw[i] = 0x34;
        raw[i + 1] = static_cast<uint8_t>((i / 6) % 251);
    }
    WriteBytes(dir / "w.raw", raw);
    ASSERT_TRUE(ConvertRawTile((dir / "w.raw").string(), true, (dir / "w.png").string(), 2048, 2, 100, 1, true));
    const TTile t = LoadTile(dir / "w.png");
    ASSERT_EQ(t.Width, 2048);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x : {0, 1000, 2047})
            EXPECT_EQ(t.At(x, y)[2], (size_t(y) * 2048 + size_t(x)) % 251) << x << "," << y;
}

// The worked example: 1000 x 700 in 256-pixel tiles.
TEST_F(ViewerJob, OpenSeadragonThousandBySevenHundredMakesFoldersTenDownToZero)
{
    Input(1000, 700);
    ASSERT_TRUE(RunOpenSeadragon());
    EXPECT_FALSE(om.Aborted);
    EXPECT_TRUE(rec.Errors.empty());

    std::set<std::string> folders;
    for (uint16_t l = 0; l <= 10; ++l)
        folders.insert(std::to_string(l));
    EXPECT_EQ(FileNames(out / "img_files"), folders);

    struct TLayer { uint16_t layer; std::vector<int32_t> widths, heights; };
    const std::vector<TLayer> expected{
        {10, {256, 256, 256, 232}, {256, 256, 188}}, {9, {256, 244}, {256, 94}}, {8, {250}, {175}},
        {7, {125}, {87}}, {6, {62}, {43}}, {5, {31}, {21}}, {4, {15}, {10}}, {3, {7}, {5}}, {2, {3}, {2}},
        {1, {1}, {1}}, {0, {1}, {1}}};
    for (const TLayer& e : expected) {
        SCOPED_TRACE("layer " + std::to_string(e.layer));
        const auto cols = int32_t(e.widths.size());
        const auto rows = int32_t(e.heights.size());
        EXPECT_EQ(FileNames(out / "img_files" / std::to_string(e.layer)).size(), size_t(cols * rows));
        const auto [widths, heights] =
            Bands(GridOf([&](int32_t c, int32_t r) { return OsdTile(e.layer, c, r); }, cols, rows));
        EXPECT_EQ(widths, e.widths);
        EXPECT_EQ(heights, e.heights);
    }
    // No raw tile is left once the conversion has run to its end.
    for (const auto& e : fs::recursive_directory_iterator(out.Path()))
        EXPECT_NE(e.path().extension(), ".raw") << e.path();
}

TEST_F(ViewerJob, PanoJsThousandBySevenHundredStopsAtLayerTwo)
{
    Input(1000, 700);
    ASSERT_TRUE(RunPanoJs());
    std::set<std::string> names;
    for (const auto& n : FileNames(out / "img")) {
        names.insert(n);
        EXPECT_EQ(n.size(), std::string("00000_00000_00000.jpg").size()) << n;
    }
    EXPECT_EQ(names.size(), size_t(12 + 4 + 1));
    EXPECT_TRUE(names.count("00000_00003_00002.jpg"));
    EXPECT_FALSE(names.count("00003_00000_00000.jpg"));
    EXPECT_FALSE(fs::exists(out / "img_files"));

    auto [w0, h0] = Bands(GridOf([&](int32_t c, int32_t r) { return PanoTile(0, c, r); }, 4, 3));
    EXPECT_EQ(w0, (std::vector<int32_t>{256, 256, 256, 232}));
    EXPECT_EQ(h0, (std::vector<int32_t>{256, 256, 188}));
    auto [w1, h1] = Bands(GridOf([&](int32_t c, int32_t r) { return PanoTile(1, c, r); }, 2, 2));
    EXPECT_EQ(w1, (std::vector<int32_t>{256, 244}));
    EXPECT_EQ(h1, (std::vector<int32_t>{256, 94}));
    const TTile top = LoadTile(PanoTile(2, 0, 0));
    EXPECT_EQ(std::pair(top.Width, top.Height), std::pair(250, 175));
}

TEST_F(ViewerJob, EdgeSizesFollowTheLayout)
{
    struct TCase {
        uint32_t w, h;
        uint16_t osdBase;
        std::map<uint16_t, std::pair<int32_t, int32_t>> singleOsdTiles;  // layer -> size of its one tile
        std::vector<std::pair<int32_t, int32_t>> topPanoTiles;           // the last PanoJS layer, left to right
        int32_t panoLayers;
    };
    const std::vector<TCase> cases{
        {1024, 1024, 11, {{9, {256, 256}}, {1, {1, 1}}, {0, {1, 1}}}, {{256, 256}}, 3},
        {1, 1, 1, {{1, {1, 1}}, {0, {1, 1}}}, {{1, 1}}, 1},
        {513, 100, 10, {{7, {64, 12}}}, {{256, 50}, {1, 50}}, 2},
        {200, 100, 8,
         {{8, {200, 100}}, {7, {100, 50}}, {6, {50, 25}}, {5, {25, 12}}, {4, {12, 6}}, {3, {6, 3}}, {2, {3, 1}},
          {1, {1, 1}}, {0, {1, 1}}},
         {{200, 100}},
         1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        TTempDir dir;
        ViewerParams.OutputDir = dir.Prefix();
        Input(c.w, c.h);
        ASSERT_TRUE(RunOpenSeadragon());
        ASSERT_TRUE(RunPanoJs());
        std::set<std::string> folders;
        for (uint16_t l = 0; l <= c.osdBase; ++l)
            folders.insert(std::to_string(l));
        EXPECT_EQ(FileNames(dir / "img_files"), folders);
        for (const auto& [layer, size] : c.singleOsdTiles) {
            EXPECT_EQ(FileNames(dir / "img_files" / std::to_string(layer)), std::set<std::string>{"0_0.jpg"}) << layer;
            const TTile t = LoadTile(dir / "img_files" / std::to_string(layer) / "0_0.jpg");
            EXPECT_EQ(std::pair(t.Width, t.Height), size) << "layer " << layer;
        }
        std::set<int32_t> layers;
        for (const auto& n : FileNames(dir / "img"))
            layers.insert(std::stoi(n.substr(0, 5)));
        EXPECT_EQ(int32_t(layers.size()), c.panoLayers);
        const int32_t top = c.panoLayers - 1;
        for (size_t i = 0; i < c.topPanoTiles.size(); ++i) {
            const TTile t = LoadTile(dir / "img" / (ZeroPad(top, 5) + "_" + ZeroPad(int32_t(i), 5) + "_00000.jpg"));
            EXPECT_EQ(std::pair(t.Width, t.Height), c.topPanoTiles[i]) << "tile " << i;
        }
    }
}

// PNG base tiles are lossless: they hold the input's pixels at the right place, 16-bit input
// reduced to its high byte; nearest-neighbour layers take every second pixel.
TEST_F(ViewerJob, PngTilesHoldTheInputPixels)
{
    for (const uint8_t bits : {uint8_t(8), uint8_t(16)}) {
        SCOPED_TRACE(int(bits));
        TTempDir dir;
        ViewerParams.OutputDir = dir.Prefix();
        ViewerParams.Png = true;
        ViewerParams.ScaleMethodFast = true;
        const TPixels p = Input(600, 300, bits);
        ASSERT_TRUE(RunOpenSeadragon());
        auto sample = [&](uint32_t x, uint32_t y, uint32_t ch) {
            return uint8_t(bits == 8 ? p.At(x, y, ch) : p.At(x, y, ch) >> 8);
        };
        const TTile base = LoadTile(dir / "img_files/10/2_1.png");  // columns 512..599, rows 256..299
        ASSERT_EQ(std::pair(base.Width, base.Height), std::pair(88, 44));
        for (int32_t y = 0; y < base.Height; y += 7)
            for (int32_t x = 0; x < base.Width; x += 5)
                for (uint32_t ch = 0; ch < 3; ++ch)
                    ASSERT_EQ(base.At(x, y)[ch], sample(512 + uint32_t(x), 256 + uint32_t(y), ch)) << x << "," << y;
        const TTile half = LoadTile(dir / "img_files/9/0_0.png");
        ASSERT_EQ(std::pair(half.Width, half.Height), std::pair(256, 150));
        for (int32_t y = 0; y < half.Height; y += 11)
            for (int32_t x = 0; x < half.Width; x += 13)
                for (uint32_t ch = 0; ch < 3; ++ch)
                    ASSERT_EQ(half.At(x, y)[ch], sample(2 * uint32_t(x), 2 * uint32_t(y), ch)) << x << "," << y;
    }
}

// The user's quality and compression govern the base tiles only; the smaller layers use the fixed
// codec settings (JPEG quality 90; PNG with the Paeth filter).
TEST_F(ViewerJob, BaseTilesUseTheUsersCodecSettingsLayersTheFixedOnes)
{
    Input(600, 300);
    ViewerParams.JpgQuality = 50;
    ASSERT_TRUE(RunOpenSeadragon());
    EXPECT_EQ(JpegFirstQuant(OsdTile(10, 0, 0)), 16);
    EXPECT_EQ(JpegFirstQuant(OsdTile(9, 0, 0)), 3);

    TTempDir dir;
    ViewerParams.OutputDir = dir.Prefix();
    ViewerParams.JpgQuality = 100;
    ASSERT_TRUE(RunPanoJs());
    EXPECT_EQ(JpegFirstQuant(dir / "img/00000_00000_00000.jpg"), 1);
    EXPECT_EQ(JpegFirstQuant(dir / "img/00001_00000_00000.jpg"), 3);

    TTempDir png;
    ViewerParams.OutputDir = png.Prefix();
    ViewerParams.Png = true;
    ViewerParams.PngCompression = 9;
    ASSERT_TRUE(RunOpenSeadragon());
    EXPECT_EQ(ReadPngFacts(png / "img_files/10/1_1.png").Filters, std::set<int>{1});  // Sub
    EXPECT_EQ(ReadPngFacts(png / "img_files/9/0_0.png").Filters, std::set<int>{4});   // Paeth
}

TEST_F(ViewerJob, PhasesShowTheirCaptionsStatusesAndPositions)
{
    Input(1000, 700);
    ViewerParams.Png = true;
    ASSERT_TRUE(RunOpenSeadragon());
    ASSERT_GE(rec.Shows.size(), size_t(2 + 10));
    EXPECT_EQ(rec.Shows[0], std::pair(700, std::string("Creating tiles")));
    EXPECT_EQ(rec.Shows[1], std::pair(12, std::string("Converting tiles into PNG")));
    EXPECT_EQ(rec.Shows[2], std::pair(12, std::string("Creating layer 1/10")));
    EXPECT_EQ(rec.Shows[3], std::pair(4, std::string("Creating layer 2/10")));
    EXPECT_EQ(rec.Shows[4], std::pair(1, std::string("Creating layer 3/10")));
    EXPECT_EQ(rec.Shows[11], std::pair(1, std::string("Creating layer 10/10")));
    EXPECT_EQ(std::count(rec.Statuses.begin(), rec.Statuses.end(), "Tiles conversion"), 1);
    EXPECT_EQ(std::count(rec.Statuses.begin(), rec.Statuses.end(), "Layers creation"), 10);
    // Conversion counts tiles 1..12; the first layer pass adds 4 per group of its 4 x 3 grid.
    const std::vector<int32_t> tail{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 4, 8, 12, 16, 4, 4, 4, 4, 4, 4, 4, 4, 4};
    ASSERT_GE(rec.Updates.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), rec.Updates.end() - std::ptrdiff_t(tail.size())));

    // PanoJS converts into JPG whatever Png says, and counts its own passes.
    TRecorder pano;
    pano.Attach(om);
    TTempDir dir;
    ViewerParams.OutputDir = dir.Prefix();
    ASSERT_TRUE(RunPanoJs());
    ASSERT_EQ(pano.Shows.size(), size_t(4));
    EXPECT_EQ(pano.Shows[1], std::pair(12, std::string("Converting tiles into JPG")));
    EXPECT_EQ(pano.Shows[2], std::pair(12, std::string("Creating layer 1/2")));
    EXPECT_EQ(pano.Shows[3], std::pair(4, std::string("Creating layer 2/2")));
    for (const auto& n : FileNames(dir / "img"))
        EXPECT_EQ(fs::path(n).extension(), ".jpg") << n;
}

TEST_F(ViewerJob, PagesAreFilledFromTheArchives)
{
    Input(1000, 700);
    ViewerParams.Png = true;
    ASSERT_TRUE(RunOpenSeadragon());
    const std::string osd = ReadText(out / "OpenSeadragon.html");
    EXPECT_EQ(osd.find("@@@"), std::string::npos);
    EXPECT_NE(osd.find("width = 1000, height = 700, tileSize = 256, ext = \"png\""), std::string::npos);
    EXPECT_NE(osd.find("\"img_files/\""), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(out / "openseadragon/openseadragon.min.js"));
    EXPECT_TRUE(fs::is_regular_file(out / "openseadragon/images/zoomin_rest.png"));

    ASSERT_TRUE(RunPanoJs());
    const std::string pano = ReadText(out / "PanoJS.html");
    EXPECT_EQ(pano.find("@@@"), std::string::npos);
    EXPECT_NE(pano.find("Image 1000 x 700 pixels in tiles of 256 pixels"), std::string::npos);
    EXPECT_NE(pano.find("ext: \"jpg\""), std::string::npos);  // PanoJS is always JPEG
    EXPECT_TRUE(fs::is_regular_file(out / "panojs/panojs.js"));
}

// An input that vanished after it was chosen writes nothing, and is not passed off as a success.
TEST_F(ViewerJob, MissingInputWritesNothingAndEndsAborted)
{
    Input(10, 10);
    fs::remove(in.Path() / "pano.tif");
    EXPECT_FALSE(RunOpenSeadragon());
    EXPECT_TRUE(om.Aborted);
    om.Aborted = false;
    EXPECT_FALSE(RunPanoJs());
    EXPECT_TRUE(om.Aborted);
    EXPECT_EQ(rec.Errors, (std::vector<std::string>{"File not found", "File not found"}));
    EXPECT_TRUE(fs::is_empty(out.Path()));
}

TEST_F(ViewerJob, BothViewersGoIntoOneFolderPanoJsFirst)
{
    Input(300, 200);
    ViewerParams.PanoJs = true;
    ViewerParams.OpenSeadragon = true;
    CreateWebViewer(om, ViewerParams);
    EXPECT_FALSE(om.Aborted);
    EXPECT_TRUE(fs::exists(out / "PanoJS.html"));
    EXPECT_TRUE(fs::exists(out / "OpenSeadragon.html"));
    EXPECT_TRUE(fs::exists(PanoTile(1, 0, 0)));
    EXPECT_TRUE(fs::exists(OsdTile(0, 0, 0)));
    ASSERT_GE(rec.Shows.size(), size_t(3));
    EXPECT_EQ(rec.Shows[2].second, "Creating layer 1/1");  // PanoJS's only pass comes before OpenSeadragon's tiles
    EXPECT_EQ(rec.Shows[3].second, "Creating tiles");

    // With neither set, nothing happens.
    TTempDir dir;
    ViewerParams = TViewerParams{};
    ViewerParams.OpenSeadragon = false;
    ViewerParams.OutputDir = dir.Prefix();
    CreateWebViewer(om, ViewerParams);
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// Every file under `folder`, by its path inside it, with its bytes.
std::map<std::string, std::vector<uint8_t>> TreeOf(const fs::path& folder)
{
    std::map<std::string, std::vector<uint8_t>> tree;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            tree[fs::relative(e.path(), folder).string()] = ReadBytes(e.path());
    return tree;
}

// 79 base columns of 256 under a limit of 32 open files, the tiles made by four workers: both
// viewers come out as they do without a limit, tile for tile.
TEST_F(ViewerJob, SeventyNineColumnsUnderThirtyTwoOpenFiles)
{
    Input(20000, 100);
    ViewerParams.PanoJs = true;
    ViewerParams.OpenSeadragon = true;
    TTempDir limited;
    const int code = InChildWithFileLimit(32, [&] {
        TOmbrix child;
        child.Threads = 4;
        TRecorder childRec;
        childRec.Attach(child);
        if (!Probe(child, in.Path() / "pano.tif"))
            return 2;
        TViewerParams p = ViewerParams;
        p.OutputDir = limited.Prefix();
        CreateWebViewer(child, p);
        return !child.Aborted && childRec.Errors.empty() ? 0 : 1;
    });
    ASSERT_EQ(code, 0);
    CreateWebViewer(om, ViewerParams);
    ASSERT_FALSE(om.Aborted) << ::testing::PrintToString(rec.Errors);

    const auto expected = TreeOf(out.Path());
    const auto got = TreeOf(limited.Path());
    EXPECT_TRUE(expected.contains("img_files/15/78_0.jpg"));
    EXPECT_TRUE(expected.contains("img/00000_00078_00000.jpg"));
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& [name, bytes] : expected) {
        const auto it = got.find(name);
        ASSERT_NE(it, got.end()) << name;
        EXPECT_TRUE(it->second == bytes) << name;
    }
}

// With one worker the job stops at the very tile it reported; several workers are below.
// A stopped viewer takes back its tiles, the raw intermediates as large as the image among them,
// and leaves no page; the script files stay. The next run needs no question.
TEST_F(ViewerJob, AbortDuringConversionTakesTheRunBackAndLeavesNoPage)
{
    om.Threads = 1;
    Input(1000, 700);
    int conversions = 0;
    om.OnUpdateProgress = [&](int32_t) {
        if (!rec.Shows.empty() && rec.Shows.back().second == "Converting tiles into JPG" && ++conversions == 3)
            om.Aborted = true;
    };
    EXPECT_FALSE(RunOpenSeadragon());
    EXPECT_TRUE(om.Aborted);
    EXPECT_EQ(conversions, 3);
    EXPECT_FALSE(fs::exists(out / "img_files"));
    EXPECT_FALSE(fs::exists(out / "OpenSeadragon.html"));
    EXPECT_EQ(FileNames(out.Path()), (std::set<std::string>{"openseadragon"}));

    rec.Attach(om);
    EXPECT_TRUE(RunOpenSeadragon());
    EXPECT_TRUE(dialogs.Questions.empty());
    for (const auto& n : FileNames(out / "img_files/10"))
        EXPECT_TRUE(n.ends_with(".jpg")) << n;
    EXPECT_TRUE(fs::exists(out / "img_files/0/0_0.jpg"));
}

TEST_F(ViewerJob, AbortDuringLayersStopsWithinOneGroup)
{
    om.Threads = 1;
    for (const bool panoJs : {false, true}) {
        SCOPED_TRACE(panoJs ? "PanoJS" : "OpenSeadragon");
        TTempDir dir;
        ViewerParams.OutputDir = dir.Prefix();
        Input(1000, 700);
        rec.Attach(om);
        int groups = 0;
        om.OnUpdateProgress = [&](int32_t) {
            if (!rec.Shows.empty() && rec.Shows.back().second.starts_with("Creating layer") && ++groups == 2)
                om.Aborted = true;
        };
        EXPECT_FALSE(panoJs ? RunPanoJs() : RunOpenSeadragon());
        // No group reported after the one that saw the stop, no later pass begun.
        EXPECT_EQ(groups, 2);
        EXPECT_EQ(rec.Shows.back().second, panoJs ? "Creating layer 1/2" : "Creating layer 1/10");
        EXPECT_FALSE(fs::exists(dir / (panoJs ? "img" : "img_files")));
        EXPECT_FALSE(fs::exists(dir / (panoJs ? "PanoJS.html" : "OpenSeadragon.html")));
    }
}

// With several workers a stop is seen at the tile reported when it came: nothing is reported
// after it (the workers only finish what they hold), and the run is taken back as with one.
TEST_F(ViewerJob, AbortWithSeveralWorkersReportsNothingMoreAndTakesTheRunBack)
{
    ViewerParams.TileSize = 128;
    Input(1000, 700);  // 8 x 6 base tiles; layer 9 is 4 x 3
    for (const unsigned workers : {2u, 3u}) {
        for (const char* phase : {"Converting tiles into JPG", "Creating layer 1/10"}) {
            SCOPED_TRACE(testing::Message() << workers << " workers, " << phase);
            om.Threads = workers;
            TTempDir dir;
            ViewerParams.OutputDir = dir.Prefix();
            rec.Attach(om);
            int seen = 0, afterStop = 0;
            om.OnUpdateProgress = [&](int32_t) {
                if (om.Aborted)
                    ++afterStop;
                if (!rec.Shows.empty() && rec.Shows.back().second == phase && ++seen == 3)
                    om.Aborted = true;
            };
            EXPECT_FALSE(RunOpenSeadragon());
            EXPECT_EQ(seen, 3);
            EXPECT_EQ(afterStop, 0);
            EXPECT_FALSE(fs::exists(dir / "img_files"));
            EXPECT_FALSE(fs::exists(dir / "OpenSeadragon.html"));
        }
    }
}

// Every file of every layer, by its path under the output folder.
std::map<std::string, std::vector<uint8_t>> TileFiles(const fs::path& root)
{
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[fs::relative(e.path(), root).string()] = ReadBytes(e.path());
    return files;
}

// The tiles come out the same, byte for byte, whatever the number of workers, and the progress
// display sees the same captions and positions in the same order.
TEST_F(ViewerJob, EveryWorkerCountWritesTheSameTilesAndReportsTheSame)
{
    struct TCase {
        const char* Name;
        bool PanoJs;
        bool Png;
        bool Fast;
        uint8_t Bits;
        uint32_t Width, Height;
    };
    const TCase cases[] = {
        {"OpenSeadragon JPEG", false, false, false, 8, 1000, 700},
        {"OpenSeadragon PNG, 16-bit input, nearest", false, true, true, 16, 700, 390},
        {"PanoJS", true, false, false, 8, 1000, 700},
        {"PanoJS, nearest", true, false, true, 16, 650, 1100},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Input(c.Width, c.Height, c.Bits);
        ViewerParams.TileSize = c.PanoJs ? 256 : 128;
        ViewerParams.Png = c.Png;
        ViewerParams.ScaleMethodFast = c.Fast;
        ViewerParams.JpgQuality = 75;
        const fs::path tiles = c.PanoJs ? "img" : "img_files";
        std::map<std::string, std::vector<uint8_t>> first;
        TRecorder firstReports;
        for (const unsigned workers : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(workers);
            om.Threads = workers;
            TTempDir dir;
            ViewerParams.OutputDir = dir.Prefix();
            TRecorder reports;
            reports.Attach(om);
            ASSERT_TRUE(c.PanoJs ? RunPanoJs() : RunOpenSeadragon());
            auto files = TileFiles(dir / tiles);
            if (workers == 1) {
                ASSERT_GT(files.size(), size_t(10));
                first = std::move(files);
                firstReports = reports;
                continue;
            }
            ASSERT_EQ(files.size(), first.size());
            for (const auto& [name, bytes] : first) {
                const auto it = files.find(name);
                ASSERT_NE(it, files.end()) << name;
                EXPECT_TRUE(it->second == bytes) << name;
            }
            EXPECT_EQ(reports.Shows, firstReports.Shows);
            EXPECT_EQ(reports.Statuses, firstReports.Statuses);
            EXPECT_EQ(reports.Updates, firstReports.Updates);
            EXPECT_EQ(reports.Hides, firstReports.Hides);
            EXPECT_TRUE(reports.Errors.empty());
        }
    }
}

// A tile that cannot be written is reported and ends the job: no "completed" over a hole.
// A folder used before may hold tiles beyond the new grid: the smaller layers never take them in.
TEST_F(ViewerJob, TilesOfAnEarlierRunBeyondTheGridStayOutOfTheLayers)
{
    Input(600, 300);  // a base layer of 3 x 2 tiles
    ASSERT_TRUE(RunOpenSeadragon());
    TTempDir again;
    fs::create_directories(again / "img_files/10");
    fs::copy_file(out / "img_files/10/0_0.jpg", again / "img_files/10/3_0.jpg");  // column 4 of an earlier run
    ViewerParams.OutputDir = again.Prefix();
    dialogs.Answers = {TAnswer::Yes};  // tiles without their page are still a viewer
    ASSERT_TRUE(RunOpenSeadragon());
    EXPECT_EQ(dialogs.Questions, (std::vector<std::string>{"Output file exists. Do you want to overwrite it?"}));
    EXPECT_EQ(ReadBytes(again / "img_files/9/1_0.jpg"), ReadBytes(out / "img_files/9/1_0.jpg"));
    EXPECT_FALSE(fs::exists(again / "img_files/10/3_0.jpg"));
}

TEST_F(ViewerJob, ATileThatCannotBeWrittenAbortsAndTakesTheRunBack)
{
    Input(600, 300);
    fs::create_directories(out / "img_files/10/1_0.jpg");  // a folder where the tile should go
    EXPECT_FALSE(RunOpenSeadragon());
    EXPECT_TRUE(om.Aborted);
    ASSERT_EQ(rec.Errors.size(), size_t(1));
    EXPECT_EQ(rec.Errors[0], std::string(msg::CannotWriteTile) + out.Prefix() + "img_files/10/1_0.jpg");
    // The reason names the tile that failed.
    EXPECT_EQ(om.Reason, out.Prefix() + "img_files/10/1_0.jpg: Is a directory");
    // The folder that was there stays, and nothing of the run beside it: no raw tile, no tile, no page.
    EXPECT_EQ(FileNames(out / "img_files"), (std::set<std::string>{"10"}));
    EXPECT_EQ(FileNames(out / "img_files/10"), (std::set<std::string>{"1_0.jpg"}));
    EXPECT_TRUE(fs::is_directory(out / "img_files/10/1_0.jpg"));
    EXPECT_FALSE(fs::exists(out / "OpenSeadragon.html"));

    // The same in a layer pass.
    TTempDir dir;
    ViewerParams.OutputDir = dir.Prefix();
    fs::create_directories(dir / "img/00001_00000_00000.jpg");
    om.Reason.clear();
    EXPECT_FALSE(RunPanoJs());
    EXPECT_TRUE(om.Aborted);
    EXPECT_EQ(rec.Errors.back(), std::string(msg::CannotWriteTile) + dir.Prefix() + "img/00001_00000_00000.jpg");
    EXPECT_EQ(om.Reason, dir.Prefix() + "img/00001_00000_00000.jpg: Is a directory");
    EXPECT_EQ(FileNames(dir / "img"), (std::set<std::string>{"00001_00000_00000.jpg"}));
    EXPECT_FALSE(fs::exists(dir / "PanoJS.html"));
}

// --- An earlier viewer in the output folder ------------------------------------------------------

// A second viewer of the same kind replaces the first only when the user agrees, and then the
// folder holds exactly what a viewer made into an empty one holds, beside the user's own files.
TEST_F(ViewerJob, AnEarlierViewerIsReplacedOnlyWhenTheUserAgrees)
{
    for (const bool panoJs : {false, true}) {
        SCOPED_TRACE(panoJs ? "PanoJS" : "OpenSeadragon");
        const std::string tiles = panoJs ? "img" : "img_files";
        TTempDir dir;
        ViewerParams.OutputDir = dir.Prefix();
        ViewerParams.TileSize = 128;
        Input(900, 700);
        rec.Attach(om);
        ASSERT_TRUE(panoJs ? RunPanoJs() : RunOpenSeadragon());
        WriteText(dir / "notes.txt", "mine");
        WriteText(dir / (tiles + "/readme.txt"), "mine too");
        fs::create_directories(dir / (tiles + "/extra"));
        const TFileTree before = ReadTree(dir.Path());

        // The other image, at another tile size, into the same folder.
        ViewerParams.TileSize = 256;
        Input(300, 200);
        om.OverwriteAll = false;
        dialogs.Questions.clear();
        dialogs.Answers = {TAnswer::No};
        EXPECT_FALSE(panoJs ? RunPanoJs() : RunOpenSeadragon());
        EXPECT_TRUE(om.OutDeclined);
        EXPECT_FALSE(om.Aborted);
        EXPECT_EQ(dialogs.Questions, (std::vector<std::string>{"Output file exists. Do you want to overwrite it?"}));
        EXPECT_EQ(TreeDifferences(ReadTree(dir.Path()), before), std::vector<std::string>{});

        dialogs.Answers = {TAnswer::Yes};
        EXPECT_TRUE(panoJs ? RunPanoJs() : RunOpenSeadragon());
        EXPECT_EQ(dialogs.Questions.size(), size_t(2));

        TTempDir empty;
        ViewerParams.OutputDir = empty.Prefix();
        ASSERT_TRUE(panoJs ? RunPanoJs() : RunOpenSeadragon());
        TFileTree expected = ReadTree(empty.Path());
        expected["notes.txt"] = "mine";
        expected[tiles + "/readme.txt"] = "mine too";
        expected[tiles + "/extra"] = "<folder>";
        EXPECT_EQ(TreeDifferences(ReadTree(dir.Path()), expected), std::vector<std::string>{});
    }
}

// Links at the names a viewer replaces are removed themselves; where they point nothing changes.
TEST_F(ViewerJob, LinksAtTheViewersNamesAreReplacedNeverFollowed)
{
    TTempDir elsewhere;
    fs::create_directories(elsewhere / "10");
    WriteText(elsewhere / "10/0_0.jpg", "theirs");
    WriteText(elsewhere / "page.html", "their page");
    const TFileTree theirs = ReadTree(elsewhere.Path());
    fs::create_directory_symlink(elsewhere.Path(), out / "img_files");
    fs::create_symlink(elsewhere / "page.html", out / "OpenSeadragon.html");
    Input(600, 300);
    dialogs.Answers = {TAnswer::Yes};
    ASSERT_TRUE(RunOpenSeadragon());
    EXPECT_EQ(dialogs.Questions.size(), size_t(1));  // the page is there
    EXPECT_EQ(TreeDifferences(ReadTree(elsewhere.Path()), theirs), std::vector<std::string>{});
    EXPECT_FALSE(fs::is_symlink(out / "img_files"));
    EXPECT_FALSE(fs::is_symlink(out / "OpenSeadragon.html"));
    EXPECT_TRUE(fs::is_regular_file(out / "img_files/10/2_1.jpg"));

    // A layer folder that is a link, in a tile folder without a page.
    TTempDir dir;
    fs::create_directories(dir / "img_files");
    fs::create_directory_symlink(elsewhere / "10", dir / "img_files/10");
    ViewerParams.OutputDir = dir.Prefix();
    ASSERT_TRUE(RunOpenSeadragon());
    EXPECT_EQ(TreeDifferences(ReadTree(elsewhere.Path()), theirs), std::vector<std::string>{});
    EXPECT_FALSE(fs::is_symlink(dir / "img_files/10"));
    EXPECT_TRUE(fs::is_regular_file(dir / "img_files/10/2_1.jpg"));
}

// What is in the output folder before the run decides whether it asks: a page, or tiles of the
// viewer's naming, make a viewer; raw tiles and temporary names alone, or tiles beside the page's
// temporary name (a run killed part-way), are removed without a question. Other files stay.
TEST_F(ViewerJob, WhatCountsAsAnEarlierViewer)
{
    struct TCase {
        const char* Name;
        std::vector<std::string> Theirs;  // relative to the output folder: kept as they are
        std::vector<std::string> Ours;    // removed or replaced
        bool Asks;
    } cases[] = {
        {"nothing of ours", {"img_files/notes.txt", "img_files/a/0_0.jpg", "img_files/10/0_0.gif"}, {}, false},
        {"a page alone", {}, {"OpenSeadragon.html"}, true},
        {"tiles without a page", {}, {"img_files/3/0_0.jpg"}, true},
        {"png tiles without a page", {}, {"img_files/12/4_1.png"}, true},
        {"raw tiles and temporary names alone",
         {},
         {"img_files/10/pano_256X256_x1y1.raw", "img_files/10/.0_0.jpg.77-1.part",
          "img_files/10/.pano_256X256_x2y1.raw.77-2.part"},
         false},
        {"a run killed part-way",
         {},
         {".OpenSeadragon.html.77-3.part", "img_files/10/0_0.jpg", "img_files/10/pano_256X256_x2y1.raw",
          "img_files/9/.0_0.jpg.77-4.part"},
         false},
        {"the other viewer's page and tiles", {"PanoJS.html", "img/00000_00000_00000.jpg"}, {}, false},
    };
    Input(600, 300);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        for (const auto* list : {&c.Theirs, &c.Ours})
            for (const std::string& f : *list) {
                fs::create_directories((dir / f).parent_path());
                WriteText(dir / f, "old");
            }
        ViewerParams.OutputDir = dir.Prefix();
        dialogs.Questions.clear();
        dialogs.Answers = {TAnswer::Yes};
        ASSERT_TRUE(RunOpenSeadragon());
        EXPECT_EQ(dialogs.Questions.size(), c.Asks ? size_t(1) : size_t(0));
        for (const std::string& f : c.Theirs)
            EXPECT_EQ(ReadText(dir / f), "old") << f;
        for (const std::string& f : c.Ours)
            EXPECT_FALSE(fs::exists(dir / f) && ReadText(dir / f) == "old") << f;
        for (const auto& [name, bytes] : ReadTree(dir.Path())) {
            EXPECT_EQ(name.find(".part"), std::string::npos) << name;
            EXPECT_FALSE(name.ends_with(".raw")) << name;
        }
        EXPECT_NE(ReadText(dir / "OpenSeadragon.html").find("600"), std::string::npos);
    }
}

// --- Archives and page ---------------------------------------------------------------------------

struct TEntry {
    std::string Name;
    std::string Data;
};

// Builds a zip archive with libzip; entries are stored, so their bytes can be found and damaged.
void MakeZip(const fs::path& path, const std::vector<TEntry>& entries)
{
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const TEntry& e : entries) {
        if (e.Name.ends_with("/")) {
            zip_dir_add(z, e.Name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        zip_source_t* s = zip_source_buffer(z, e.Data.data(), e.Data.size(), 0);
        const zip_int64_t i = zip_file_add(z, e.Name.c_str(), s, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(i, 0) << e.Name;
        zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_STORE, 0);
    }
    ASSERT_EQ(zip_close(z), 0);
}

class ViewerAssets : public ::testing::Test {
protected:
    TTempDir assets;
    TTempDir out;
};

TEST_F(ViewerAssets, UnpacksIntoSubfoldersAndOverwrites)
{
    MakeZip(assets / "A.zip", {{"page.html", "<p>@@@1@@@</p>"}, {"lib/", ""}, {"lib/deep/x.js", "x();"}});
    WriteText(out / "page.html", "old and longer content");
    UnpackViewerAssets("A.zip", out.Prefix(), assets.Path().string());
    EXPECT_EQ(ReadText(out / "page.html"), "<p>@@@1@@@</p>");
    EXPECT_EQ(ReadText(out / "lib/deep/x.js"), "x();");
}

TEST_F(ViewerAssets, EntriesOutsideTheFolderAreRefusedAndNothingIsWritten)
{
    for (const std::string bad : {"../evil.txt", "/tmp/ombrix-evil.txt", "lib/../../evil.txt", "..\\evil.txt", "..", "C:evil"}) {
        SCOPED_TRACE(bad);
        MakeZip(assets / "B.zip", {{"good.txt", "good"}, {bad, "evil"}});
        try {
            UnpackViewerAssets("B.zip", out.Prefix(), assets.Path().string());
            ADD_FAILURE() << "no error for " << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), msg::UnsafeArchiveEntry + bad);
        }
        EXPECT_TRUE(fs::is_empty(out.Path()));
        EXPECT_FALSE(fs::exists(assets.Path() / "evil.txt"));
        EXPECT_FALSE(fs::exists("/tmp/ombrix-evil.txt"));
    }
}

// Links already in the output folder, to folders and files outside it, are replaced, never
// followed: nothing is written where they point.
TEST_F(ViewerAssets, LinksInTheOutputFolderAreNeverFollowed)
{
    TTempDir elsewhere;
    WriteText(elsewhere / "page.html", "theirs");
    fs::create_directories(elsewhere / "deep");
    fs::create_directories(out / "lib");
    fs::create_directory_symlink(elsewhere.Path(), out / "openseadragon");
    fs::create_directory_symlink(elsewhere.Path(), out / "images");
    fs::create_directory_symlink(elsewhere.Path() / "deep", out / "lib/deep");
    fs::create_symlink(elsewhere / "page.html", out / "page.html");
    fs::create_symlink(elsewhere / "gone", out / "dangling");
    MakeZip(assets / "L.zip", {{"page.html", "ours"},
                               {"openseadragon/", ""},
                               {"openseadragon/osd.js", "osd();"},
                               {"openseadragon/images/a.png", "png"},
                               {"images/", ""},
                               {"lib/deep/x.js", "x();"},
                               {"dangling/y.js", "y();"}});
    UnpackViewerAssets("L.zip", out.Prefix(), assets.Path().string());

    // Where the links pointed, nothing changed.
    std::vector<std::string> there;
    for (const auto& e : fs::recursive_directory_iterator(elsewhere.Path()))
        there.push_back(fs::relative(e.path(), elsewhere.Path()).string());
    std::sort(there.begin(), there.end());
    EXPECT_EQ(there, (std::vector<std::string>{"deep", "page.html"}));
    EXPECT_EQ(ReadText(elsewhere / "page.html"), "theirs");
    EXPECT_FALSE(fs::exists(elsewhere / "gone"));

    // In the output folder, real folders and files hold the archive.
    for (const char* folder : {"openseadragon", "openseadragon/images", "images", "lib/deep", "dangling"}) {
        EXPECT_FALSE(fs::is_symlink(out / folder)) << folder;
        EXPECT_TRUE(fs::is_directory(out / folder)) << folder;
    }
    EXPECT_FALSE(fs::is_symlink(out / "page.html"));
    EXPECT_EQ(ReadText(out / "page.html"), "ours");
    EXPECT_EQ(ReadText(out / "openseadragon/osd.js"), "osd();");
    EXPECT_EQ(ReadText(out / "openseadragon/images/a.png"), "png");
    EXPECT_EQ(ReadText(out / "lib/deep/x.js"), "x();");
    EXPECT_EQ(ReadText(out / "dangling/y.js"), "y();");
}

TEST_F(ViewerAssets, MissingBrokenAndDamagedArchivesRaise)
{
    EXPECT_THROW(UnpackViewerAssets("None.zip", out.Prefix(), assets.Path().string()), std::runtime_error);
    WriteText(assets / "Text.zip", "not an archive at all");
    EXPECT_THROW(UnpackViewerAssets("Text.zip", out.Prefix(), assets.Path().string()), std::runtime_error);

    // One stored byte changed: the CRC no longer matches, and the damaged file is not left behind.
    MakeZip(assets / "C.zip", {{"data.txt", "0123456789ABCDEFGHIJ"}});
    std::vector<uint8_t> bytes = ReadBytes(assets / "C.zip");
    const std::string marker = "0123456789ABCDEFGHIJ";
    const auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
    ASSERT_NE(at, bytes.end());
    *(at + 5) = 'x';
    WriteBytes(assets / "C.zip", bytes);
    EXPECT_THROW(UnpackViewerAssets("C.zip", out.Prefix(), assets.Path().string()), std::runtime_error);
    EXPECT_FALSE(fs::exists(out / "data.txt"));
}

TEST_F(ViewerAssets, PagePlaceholdersLineEndsAndByteOrderMark)
{
    WriteText(out / "p.html", "\xEF\xBB\xBF" "a @@@1@@@x@@@2@@@ @@@1@@@\nts=@@@3@@@\r\next=@@@4@@@\r@@@5@@@ @@1@@");
    WriteViewerPage("p.html", 1000, 700, 256, "png", out.Prefix());
    EXPECT_EQ(ReadText(out / "p.html"), "\xEF\xBB\xBF" "a 1000x700 1000\r\nts=256\r\next=png\r\n@@@5@@@ @@1@@\r\n");

    WriteText(out / "empty.html", "");
    WriteViewerPage("empty.html", 1, 1, 256, "jpg", out.Prefix());
    EXPECT_EQ(ReadText(out / "empty.html"), "");
    EXPECT_THROW(WriteViewerPage("absent.html", 1, 1, 256, "jpg", out.Prefix()), std::runtime_error);

    // Unpacked again, the page starts from the template: a second run leaves its own numbers.
    MakeZip(assets / "T.zip", {{"T.html", "w=@@@1@@@"}});
    UnpackViewerAssets("T.zip", out.Prefix(), assets.Path().string());
    WriteViewerPage("T.html", 1000, 1, 256, "jpg", out.Prefix());
    UnpackViewerAssets("T.zip", out.Prefix(), assets.Path().string());
    WriteViewerPage("T.html", 500, 1, 256, "jpg", out.Prefix());
    EXPECT_EQ(ReadText(out / "T.html"), "w=500\r\n");
}

TEST_F(ViewerJob, AMissingArchiveEndsTheJobBeforeAnyTileFolder)
{
    Input(10, 10);
    TTempDir empty;
    ViewerParams.AssetDir = empty.Path().string();
    EXPECT_THROW(RunOpenSeadragon(), std::runtime_error);
    EXPECT_FALSE(fs::exists(out / "img_files"));
    EXPECT_THROW(RunPanoJs(), std::runtime_error);
    EXPECT_FALSE(fs::exists(out / "img"));
}

}  // namespace
}  // namespace ombrix::test
