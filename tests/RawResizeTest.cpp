// The tile resize worker: names in and out, rounding of the new size, both depths, failures,
// and the finished flag the resize job polls.
#include "image/ImageData.h"
#include "resize/RawResizeTh.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

using namespace ombrix;
using namespace ombrix::test;

namespace {

// Runs a worker as the resize job does: start, then poll the finished flag every 50 ms.
struct TResult {
    std::string Out;
    bool Error;
};
TResult RunWorker(const std::string& file, long double divider, bool fast, uint8_t bits)
{
    TRawResize worker;
    worker.Init(file, divider, fast, bits);
    worker.Start();
    for (int i = 0; i < 600 && !worker.Finished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(worker.Finished());
    return {worker.OutFileName, worker.Error};
}

// What the worker should have written: the source resampled in memory.
std::vector<uint8_t> Expected(const fs::path& src, int32_t w, int32_t h, TImageFormat f, int32_t nw, int32_t nh,
                              TResizeFilter filter)
{
    TImageData img;
    ClearImageData(img);
    ReadRawPixels(src.string(), w, h, f, img);
    ResampleImage(img, nw, nh, filter);
    std::vector<uint8_t> bytes(img.Bits, img.Bits + img.Size);
    ReleaseImageData(img);
    return bytes;
}

TEST(RawResize, NewSideRoundsHalvesToEven)
{
    EXPECT_EQ(DividedSide(1001, 2.0L), 500);
    EXPECT_EQ(DividedSide(1003, 2.0L), 502);
    EXPECT_EQ(DividedSide(7500, 4.0L), 1875);
    EXPECT_EQ(DividedSide(12000, 2.5L), 4800);
    EXPECT_EQ(DividedSide(10, 0.0L), -1);
}

TEST(RawResize, WritesTheNewSizeAndKeepsTheTilePosition)
{
    struct TCase {
        const char* In;
        long double Divider;
        bool Fast;
        const char* Out;
        int32_t W, H, NewW, NewH;
    };
    const TCase cases[] = {
        {"pano_40X30_x2y3.raw", 4, false, "pano_10X8_x2y3.raw", 40, 30, 10, 8},  // 7.5 rounds to 8
        {"pano_50X30.raw", 2.5L, false, "pano_20X12.raw", 50, 30, 20, 12},       // no position
        {"pano_1001X3_x1y1.raw", 2, true, "pano_500X2_x1y1.raw", 1001, 3, 500, 2},
        {"scan 2024_24X20_x10y12.RAW", 10, true, "scan 2024_2X2_x10y12.RAW", 24, 20, 2, 2},
    };
    for (const TCase& c : cases) {
        TTempDir dir;
        const fs::path src = dir / c.In;
        WriteRaw(src, MakePattern(uint32_t(c.W), uint32_t(c.H), 3, 8));
        const TResult r = RunWorker(src.string(), c.Divider, c.Fast, 8);
        EXPECT_FALSE(r.Error) << c.In;
        EXPECT_EQ(r.Out, (dir / c.Out).string());
        EXPECT_EQ(ReadBytes(dir / c.Out),
                  Expected(src, c.W, c.H, ifR8G8B8, c.NewW, c.NewH, c.Fast ? rfNearest : rfLanczos))
            << c.In;
        EXPECT_TRUE(fs::exists(src)) << "the source stays; deleting it is the job's task";
    }
}

TEST(RawResize, SixteenBitSamplesStayLeastSignificantByteFirst)
{
    TTempDir dir;
    const TPixels p = MakePattern(8, 6, 3, 16);
    WriteRaw(dir / "t_8X6_x1y2.raw", p);
    const TResult r = RunWorker((dir / "t_8X6_x1y2.raw").string(), 2, true, 16);
    ASSERT_FALSE(r.Error);
    ASSERT_EQ(r.Out, (dir / "t_4X3_x1y2.raw").string());
    // Nearest neighbour halving takes every other row and column, samples unchanged.
    const TPixels out = ReadRaw(r.Out, 4, 3, 16);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            for (uint32_t c = 0; c < 3; ++c)
                ASSERT_EQ(out.At(x, y, c), p.At(2 * x, 2 * y, c));
}

// A tile shorter than its name says is still resized, its missing rows black, not read past its
// end (a map of the whole size would fault there).
TEST(RawResize, ShortTileIsResizedWithItsMissingRowsBlack)
{
    TTempDir dir;
    const fs::path src = dir / "t_200X100_x1y2.raw";  // 15 pages of memory; cut to fewer than 3
    WriteRaw(src, MakePattern(200, 100, 3, 8));
    fs::resize_file(src, 200 * 3 * 17 + 5);
    const TResult r = RunWorker(src.string(), 2, false, 8);
    EXPECT_FALSE(r.Error);
    EXPECT_EQ(r.Out, (dir / "t_100X50_x1y2.raw").string());
    EXPECT_EQ(ReadBytes(dir / "t_100X50_x1y2.raw"), Expected(src, 200, 100, ifR8G8B8, 100, 50, rfLanczos));
}

TEST(RawResize, DividerOneRewritesTheTileUnchanged)
{
    TTempDir dir;
    const fs::path src = dir / "t_9X7_x3y1.raw";
    WriteRaw(src, MakePattern(9, 7, 3, 16));
    const std::vector<uint8_t> before = ReadBytes(src);
    const TResult r = RunWorker(src.string(), 1, false, 16);
    EXPECT_FALSE(r.Error);
    EXPECT_EQ(r.Out, src.string());
    EXPECT_EQ(ReadBytes(src), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator{}), 1);
}

TEST(RawResize, FailuresAreFlaggedAndLeaveNothing)
{
    TTempDir dir;
    // No size in the name: nothing read or written, and no error.
    WriteBytes(dir / "pano.raw", std::vector<uint8_t>(30, 1));
    TResult r = RunWorker((dir / "pano.raw").string(), 2, false, 8);
    EXPECT_FALSE(r.Error);
    EXPECT_EQ(r.Out, "");

    // Missing source.
    r = RunWorker((dir / "gone_20X20_x1y1.raw").string(), 2, false, 8);
    EXPECT_TRUE(r.Error);
    EXPECT_EQ(r.Out, "");

    // A size whose pixels make 2 GiB or more is refused rather than read short.
    WriteBytes(dir / "huge_30000X30000.raw", std::vector<uint8_t>(30, 1));
    r = RunWorker((dir / "huge_30000X30000.raw").string(), 10, true, 8);
    EXPECT_TRUE(r.Error);

    // A side that would round to nothing.
    WriteRaw(dir / "thin_3X40.raw", MakePattern(3, 40, 3, 8));
    r = RunWorker((dir / "thin_3X40.raw").string(), 10, false, 8);
    EXPECT_TRUE(r.Error);
    EXPECT_EQ(r.Out, "");

    // The output cannot be written: the folder is read-only (root ignores that, so only then).
    fs::create_directory(dir / "ro");
    WriteRaw(dir / "ro" / "t_20X20.raw", MakePattern(20, 20, 3, 8));
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    if (::access((dir / "ro").c_str(), W_OK) != 0) {
        r = RunWorker((dir / "ro" / "t_20X20.raw").string(), 2, false, 8);
        EXPECT_TRUE(r.Error);
        EXPECT_EQ(r.Out, "");
    }
    fs::permissions(dir / "ro", fs::perms::owner_all);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "ro"), fs::directory_iterator{}), 1);
    // Only the inputs remain.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator{}), 4);
}

TEST(RawResize, WorkersRunSideBySideAndCanBeJoined)
{
    TTempDir dir;
    std::vector<std::unique_ptr<TRawResize>> workers;
    for (int i = 1; i <= 4; ++i) {
        const fs::path src = dir / ("p_64X48_x" + std::to_string(i) + "y1.raw");
        WriteRaw(src, MakePattern(64, 48, 3, 8, uint32_t(i)));
        workers.push_back(std::make_unique<TRawResize>());
        workers.back()->Init(src.string(), 4, false, 8);
        EXPECT_FALSE(workers.back()->Finished());  // created suspended
    }
    for (auto& w : workers)
        w->Start();
    for (int i = 0; i < 4; ++i) {
        workers[size_t(i)]->WaitFor();
        EXPECT_TRUE(workers[size_t(i)]->Finished());
        EXPECT_FALSE(workers[size_t(i)]->Error);
        const fs::path src = dir / ("p_64X48_x" + std::to_string(i + 1) + "y1.raw");
        EXPECT_EQ(ReadBytes(workers[size_t(i)]->OutFileName), Expected(src, 64, 48, ifR8G8B8, 16, 12, rfLanczos));
    }
}

}  // namespace
