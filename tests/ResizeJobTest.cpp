// The multi-pass resize job on RAW images a few hundred lines high that still take the real
// paths (tiled passes, the whole-image step, Step 4/4): refusals, pass sequences, an abort in
// the middle, and the quality against a one-step resize.
#include "engine/Messages.h"
#include "engine/OmbrixManager.h"
#include "engine/OmbrixUtils.h"
#include "image/ImageData.h"
#include "resize/ResizeJob.h"
#include "resize/ResizeMessages.h"
#include "resize/ResizePlan.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>

using namespace ombrix;
using namespace ombrix::test;

namespace {

// ---------------------------------------------------------------------------------------------
// Whole jobs

// A smooth 8-bit RAW image: slow waves that a resize by 10 keeps well apart from aliasing.
void WriteSmoothRaw(const fs::path& path, uint32_t w, uint32_t h)
{
    std::ofstream f(path, std::ios::binary);
    std::vector<uint8_t> row(size_t(w) * 3);
    const double k = 2 * std::numbers::pi;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const double u = double(x) / w, v = double(y) / h;
            row[size_t(x) * 3 + 0] = uint8_t(std::lround(127.5 + 100 * std::sin(k * 3 * u) * std::cos(k * v)));
            row[size_t(x) * 3 + 1] = uint8_t(std::lround(40 + 180 * u));
            row[size_t(x) * 3 + 2] = uint8_t(std::lround(127.5 + 90 * std::cos(k * (2 * u + v))));
        }
        f.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
    }
}

// A RAW file of the right length whose pixels are never read: a sparse file costs nothing.
void WriteSparseRaw(const fs::path& path, uint32_t w, uint32_t h)
{
    { std::ofstream f(path, std::ios::binary); }
    fs::resize_file(path, uint64_t(w) * h * 3);
}

std::vector<std::string> Listing(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One job run against recorders, as the window would run it.
struct TJobRun {
    TScriptedDialogs Boxes;
    TOmbrix Om;  // probes the input, as the window's engine does
    TRecorder Rec;
    TJobContext Ctx;
    TResizeRequest Params;
    int Disables = 0, Enables = 0, EventRounds = 0;
    std::function<void()> OnEvents;

    TJobRun()
    {
        Om.Init();
        Om.Boxes = &Boxes;
        Rec.Attach(Ctx);
        Ctx.Dialogs = &Boxes;
        Ctx.Starting = [this] { ++Disables; };
        Ctx.Finished = [this] { ++Enables; };
        Ctx.ProcessEvents = [this] {
            ++EventRounds;
            if (OnEvents)
                OnEvents();
        };
    }
    // Probes the input and runs the job; true when it succeeded.
    bool Run(const fs::path& input, uint32_t newW, uint32_t newH, bool fast, FileType kind, const fs::path& outDir,
             uint16_t workers = 1)
    {
        Om.InInfo = TFileInfo{};
        Om.InInfo.FileName = input.string();
        Om.ProbeFile(false);
        Boxes.Messages.clear();  // the probe's own complaints are not the job's
        Params.Input = Om.InInfo;
        Params.NewWidth = newW;
        Params.NewHeight = newH;
        Params.Fast = fast;
        Params.Output.Kind = kind;
        Params.Output.Dir = outDir.string() + "/";
        Params.NumOfCores = workers;
        return StartResize(Params, Ctx).Succeeded();
    }
    std::vector<std::string> Captions() const
    {
        std::vector<std::string> c;
        for (const auto& s : Rec.Shows)
            c.push_back(s.second);
        return c;
    }
};

TEST(ResizeJob, RefusesBeforeDoingAnything)
{
    TTempDir dir;
    const fs::path in = dir / "in", out = dir / "out";
    fs::create_directories(in);
    fs::create_directories(out);
    WriteSparseRaw(in / "small_9999X9999.raw", 9999, 9999);
    WriteSparseRaw(in / "wide_10000X500.raw", 10000, 500);
    fs::create_directory_symlink(in, dir / "in-link");
    const fs::path blocked = dir / "blocked";
    fs::create_directories(blocked);
    { std::ofstream(blocked / msg::ResizeTempFolder) << "not a folder"; }

    struct TCase {
        const char* Name;
        fs::path Input;
        FileType Kind;
        fs::path OutDir;
        std::string Error;  // through the error slot
        std::string Box;    // in a modal box
    };
    const TCase cases[] = {
        {"missing", in / "gone_20000X500.raw", TIF, out, msg::FileNotFoundOrBad, ""},
        {"9999 x 9999", in / "small_9999X9999.raw", TIF, out, "", msg::ResizeTooSmall},
        {"same folder and kind", in / "wide_10000X500.raw", RAW, in, "", msg::CannotOverwriteInput},
        {"same folder by a link", in / "wide_10000X500.raw", RAW, dir / "in-link", "", msg::CannotOverwriteInput},
        {"temp folder blocked", in / "wide_10000X500.raw", TIF, blocked, "",
         std::string(msg::CannotCreateTempDir) + (blocked / msg::ResizeTempFolder).string() + "/"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto before = Listing(in);
        TJobRun job;
        EXPECT_FALSE(job.Run(c.Input, 4000, 200, false, c.Kind, c.OutDir));
        EXPECT_EQ(job.Rec.Errors, c.Error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Error});
        EXPECT_EQ(job.Boxes.Messages, c.Box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Box});
        EXPECT_EQ(job.Disables, 0);
        EXPECT_TRUE(job.Rec.Shows.empty());
        EXPECT_EQ(Listing(in), before);
        EXPECT_TRUE(fs::is_empty(out));
    }
}

// A change under 2 %, or one that the tiles would leave under 100 pixels, is made by the
// whole-image step: the result has the size asked for and equals a resize in one piece.
TEST(ResizeJob, SmallChangesAreResizedInOnePiece)
{
    struct TCase { const char* Name; uint32_t W, H, NewW, NewH; };
    const TCase cases[] = {
        {"1 % narrower, wider than a tile", 20600, 300, 20394, 297},
        {"10000 x 500 to 9000: the height changes by 50", 10000, 500, 9000, 450},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        fs::create_directories(dir / "out");
        const fs::path input = dir / ("pano_" + std::to_string(c.W) + "X" + std::to_string(c.H) + ".raw");
        WriteSmoothRaw(input, c.W, c.H);
        TJobRun job;
        ASSERT_TRUE(job.Run(input, c.NewW, c.NewH, false, TIF, dir / "out"));
        EXPECT_EQ(job.Captions(), (std::vector<std::string>{msg::ResizeStep1, msg::ResizeStep4}));
        EXPECT_EQ(Listing(dir / "out"), std::vector<std::string>{"pano.tif"});
        TImageData whole;
        ClearImageData(whole);
        ReadRawPixels(input.string(), int32_t(c.W), int32_t(c.H), ifR8G8B8, whole);
        ASSERT_TRUE(ResampleImage(whole, int32_t(c.NewW), int32_t(c.NewH), rfLanczos));
        TPixels reference{c.NewW, c.NewH, 3, 8, {}};
        reference.Samples.assign(whole.Bits, whole.Bits + whole.Size);
        ReleaseImageData(whole);
        EXPECT_EQ(ReadImage(dir / "out" / "pano.tif"), reference);
        EXPECT_EQ(job.Rec.Statuses.back(),
                  msg::ResizeResultSize + std::to_string(c.NewW) + " x " + std::to_string(c.NewH));
        EXPECT_EQ(job.Disables, 1);
        EXPECT_EQ(job.Enables, 1);
    }
}

// Results that used to keep the input's size or come out a few pixels off, by both methods
// (the images are the examples' widths, a few lines high). A buffer limit of the request's
// stands for images too large for the whole-image step: a small change then takes one tiled
// pass with the fraction, and an enlargement is refused before anything is written.
TEST(ResizeJob, ResultHasTheSizeAskedFor)
{
    struct TCase { uint32_t W, H, NewW; uint64_t Limit; uint32_t ResultW, ResultH; };
    const TCase cases[] = {
        {10000, 150, 5000, kOneImageBuffer, 5000, 75},
        {40000, 200, 2000, kOneImageBuffer, 2000, 10},
        {20600, 120, 2000, kOneImageBuffer, 2000, 12},
        {12000, 220, 11800, kOneImageBuffer, 11800, 216},
        {12000, 220, 24000, kOneImageBuffer, 24000, 440},
        {150, 10000, 512, kOneImageBuffer, 512, 34133},
        {30000, 100, 29700, 1'000'000, 29700, 99},  // one tiled pass by the fraction
        {20600, 100, 20394, 1'000'000, 20394, 99},
    };
    for (const TCase& c : cases) {
        for (const bool fast : {true, false}) {
            const std::string name = "pano_" + std::to_string(c.W) + "X" + std::to_string(c.H);
            SCOPED_TRACE(name + " -> " + std::to_string(c.NewW) + (fast ? " fast" : " slow"));
            TTempDir dir;
            fs::create_directories(dir / "out");
            const fs::path input = dir / (name + ".raw");
            WriteSmoothRaw(input, c.W, c.H);
            TJobRun job;
            job.Params.BufferLimit = c.Limit;
            const uint32_t newH = uint32_t(ResizeHeightFor(c.W, c.H, c.NewW));
            ASSERT_TRUE(job.Run(input, c.NewW, newH, fast, RAW, dir / "out"));
            const std::string result = "pano_" + std::to_string(c.ResultW) + "X" + std::to_string(c.ResultH) + ".raw";
            EXPECT_EQ(Listing(dir / "out"), std::vector<std::string>{result});
            EXPECT_EQ(fs::file_size(dir / "out" / result), uint64_t(c.ResultW) * c.ResultH * 3);
            EXPECT_EQ(job.Rec.Statuses.back(),
                      msg::ResizeResultSize + std::to_string(c.ResultW) + " x " + std::to_string(c.ResultH));
        }
    }

    // 12000 x 220 to 24000 with room for the image but not for its result: refused in a box
    // (the window's, or the command line's message), nothing started, nothing written.
    TTempDir dir;
    fs::create_directories(dir / "out");
    const fs::path input = dir / "pano_12000X220.raw";
    WriteSmoothRaw(input, 12000, 220);
    TJobRun job;
    job.Params.BufferLimit = 12000 * 220 * 3;
    EXPECT_FALSE(job.Run(input, 24000, 440, false, RAW, dir / "out"));
    EXPECT_EQ(job.Boxes.Messages, std::vector<std::string>{std::string(msg::CannotEnlargeTo) + "24000 x 440" +
                                                           msg::CannotEnlargeWhy});
    EXPECT_EQ(job.Disables, 0);
    EXPECT_TRUE(job.Rec.Shows.empty());
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// The tiles are independent: one, two or three workers give the same bytes.
TEST(ResizeJob, WorkerCountNeverChangesTheResult)
{
    TTempDir dir;
    const fs::path input = dir / "pano_32000X300.raw";
    WriteSmoothRaw(input, 32000, 300);
    for (const bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "fast" : "slow");
        std::vector<uint8_t> first;
        for (const uint16_t workers : {1, 2, 3}) {
            const fs::path out = dir / ("out" + std::to_string(workers) + (fast ? "f" : "s"));
            fs::create_directories(out);
            TJobRun job;
            ASSERT_TRUE(job.Run(input, 3000, 28, fast, RAW, out, workers));
            const auto bytes = ReadBytes(out / "pano_3000X28.raw");
            ASSERT_EQ(bytes.size(), 3000u * 28 * 3);
            if (first.empty())
                first = bytes;
            else
                EXPECT_EQ(bytes, first) << workers << " workers";
        }
    }
}

// Maximum and mean absolute difference of two images of the same size.
std::pair<int, double> Difference(const TPixels& a, const TPixels& b)
{
    int worst = 0;
    double sum = 0;
    for (size_t i = 0; i < a.Samples.size(); ++i) {
        const int d = std::abs(int(a.Samples[i]) - int(b.Samples[i]));
        worst = std::max(worst, d);
        sum += d;
    }
    return {worst, sum / double(a.Samples.size())};
}

// The split writes its tiles already shrunk: the fast method's split only the pixels nearest
// neighbour takes from each tile (and its whole-image step only those of the result), the slow
// method's split each tile resampled as its lines stream past, one and two threads. The result
// is the one a split of whole tiles, shrunk by the workers, gives: spread tiles, 16-bit samples,
// a TIFF with alpha, LZW TIFFs (whose strips are decoded up to each sampled line) and a KRO as
// the first pass's input, two passes, the fraction of a change too large for one buffer, one
// piece straight from the user's TIFF, an enlargement.
TEST(ResizeJob, ShrinkingSplitGivesTheResultOfWholeTiles)
{
    struct TCase { const char* Name; uint32_t W, H; uint8_t Channels, Bits; const char* Ext; uint32_t NewW; uint64_t Limit; };
    const TCase cases[] = {
        {"spread tiles", 20600, 130, 3, 8, "raw", 2000, kOneImageBuffer},
        {"16-bit", 12000, 170, 3, 16, "raw", 1500, kOneImageBuffer},
        {"TIFF with alpha", 22000, 90, 4, 8, "tif", 2200, kOneImageBuffer},
        {"16-bit KRO", 11000, 70, 4, 16, "kro", 1100, kOneImageBuffer},
        {"two passes", 110000, 60, 3, 8, "raw", 1100, kOneImageBuffer},
        {"by the fraction", 30000, 100, 3, 8, "raw", 29700, 1'000'000},
        {"one tile, a TIFF in one piece", 10500, 300, 3, 8, "tif", 4200, kOneImageBuffer},
        {"LZW TIFF", 21000, 120, 3, 8, "lzw.tif", 2100, kOneImageBuffer},
        {"LZW TIFF in one strip", 10400, 120, 4, 16, "strip.tif", 1040, kOneImageBuffer},
        {"an enlargement", 12000, 50, 3, 16, "raw", 30000, kOneImageBuffer},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        const std::string base = "pano_" + std::to_string(c.W) + "X" + std::to_string(c.H);
        const fs::path input = dir / (base + "." + c.Ext);
        const TPixels pixels = MakePattern(c.W, c.H, c.Channels, c.Bits, 3);
        if (std::string(c.Ext) == "tif")
            WriteTiff(input, pixels);
        else if (std::string(c.Ext) == "lzw.tif")
            WriteTiff(input, pixels, TTiffFlavour::Lzw);
        else if (std::string(c.Ext) == "strip.tif")
            WriteTiff(input, pixels, TTiffFlavour::OneStripLzw);
        else if (std::string(c.Ext) == "kro")
            WriteKro(input, pixels);
        else
            WriteRaw(input, pixels);
        for (const bool fast : {true, false}) {
            SCOPED_TRACE(fast ? "fast" : "Lanczos");
            std::vector<uint8_t> whole;
            for (const uint16_t threads : {0, 1, 2}) {  // 0: whole tiles, two workers
                const fs::path out = dir / ("out" + std::to_string(fast) + std::to_string(threads));
                fs::create_directories(out);
                TJobRun job;
                job.Params.ShrinkInSplit = threads > 0;
                job.Params.BufferLimit = c.Limit;
                const uint32_t newH = uint32_t(std::max<int64_t>(1, ResizeHeightFor(c.W, c.H, c.NewW)));
                ASSERT_TRUE(job.Run(input, c.NewW, newH, fast, RAW, out, threads > 0 ? threads : 2));
                const auto names = Listing(out);
                ASSERT_EQ(names.size(), 1u);
                EXPECT_EQ(job.Captions().front(), msg::ResizeStep1);
                if (threads == 0)
                    whole = ReadBytes(out / names.front());
                else
                    EXPECT_EQ(ReadBytes(out / names.front()), whole) << threads << " threads";
            }
            EXPECT_FALSE(whole.empty());
        }
    }
}

// Slow method, two workers: split into 3 tiles (10000, 10000, 4000), shrink by 4 to 6000 x 175,
// then the whole image by 2.5 to 2400 x 70 and Step 4/4 as TIFF.
TEST(ResizeJob, SlowPassesInOrderLeaveOnlyTheResult)
{
    TTempDir dir;
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "out");
    const fs::path input = dir / "in" / "pano_24000X700.raw";
    WriteSmoothRaw(input, 24000, 700);
    const auto inputBytes = ReadBytes(input);

    TJobRun job;
    ASSERT_TRUE(job.Run(input, 2400, 70, false, TIF, dir / "out", 2));
    EXPECT_TRUE(job.Rec.Errors.empty());
    EXPECT_TRUE(job.Boxes.Messages.empty());
    EXPECT_EQ(job.Captions(),
              (std::vector<std::string>{msg::ResizeStep1, msg::ResizeStep2, msg::ResizeStep3, msg::ResizeStep4}));
    EXPECT_EQ(job.Rec.Shows[1].first, 6);  // two steps per tile: started, finished
    EXPECT_NE(std::find(job.Rec.Statuses.begin(), job.Rec.Statuses.end(), "Resizing tile 3/3"), job.Rec.Statuses.end());
    EXPECT_EQ(Listing(dir / "out"), std::vector<std::string>{"pano.tif"});
    EXPECT_EQ(Listing(dir / "in"), std::vector<std::string>{"pano_24000X700.raw"});
    EXPECT_EQ(ReadBytes(input), inputBytes);
    EXPECT_EQ(job.Om.InInfo.FileName, input.string());  // the caller's description is left alone

    // The same resize in one step, in memory, with the same filter.
    const TPixels result = ReadImage(dir / "out" / "pano.tif");
    ASSERT_EQ(result.Width, 2400u);
    ASSERT_EQ(result.Height, 70u);
    TImageData whole;
    ClearImageData(whole);
    ReadRawPixels(input.string(), 24000, 700, ifR8G8B8, whole);
    ASSERT_TRUE(ResampleImage(whole, 2400, 70, rfLanczos));
    TPixels reference{2400, 70, 3, 8, {}};
    reference.Samples.assign(whole.Bits, whole.Bits + whole.Size);
    ReleaseImageData(whole);
    const auto [worst, mean] = Difference(result, reference);
    RecordProperty("MaxDifference", worst);
    RecordProperty("MeanDifference", std::to_string(mean));
    EXPECT_LE(worst, 3);
    EXPECT_LE(mean, 1.0);
}

// Fast method, 110000 x 60: two tiled passes (11 tiles, then 2) and Step 4/4.
TEST(ResizeJob, TwoTiledPassesThenConvert)
{
    TTempDir dir;
    fs::create_directories(dir / "out");
    const fs::path input = dir / "strip_110000X60.raw";
    WriteSmoothRaw(input, 110000, 60);
    TJobRun job;
    ASSERT_TRUE(job.Run(input, 1100, 1, true, KRO4, dir / "out"));
    EXPECT_EQ(job.Captions(), (std::vector<std::string>{msg::ResizeStep1, msg::ResizeStep2, msg::ResizeStep3,
                                                        msg::ResizeStep1, msg::ResizeStep2, msg::ResizeStep3,
                                                        msg::ResizeStep4}));
    EXPECT_EQ(job.Rec.Shows[1].first, 22);
    EXPECT_EQ(job.Rec.Shows[4].first, 4);
    EXPECT_EQ(Listing(dir / "out"), std::vector<std::string>{"strip.kro"});
    const TPixels result = ReadImage(dir / "out" / "strip.kro");
    EXPECT_EQ(result.Width, 1100u);
    EXPECT_EQ(result.Height, 1u);
}

// Abort in the second pass's Step 2/4, after its first tile was started: the tiles of the pass
// (resized, running and not yet started) and the first pass's intermediate all go.
TEST(ResizeJob, AbortDuringResizingCleansUp)
{
    TTempDir dir;
    fs::create_directories(dir / "out");
    const fs::path input = dir / "strip_110000X60.raw";
    WriteSmoothRaw(input, 110000, 60);
    const auto inputBytes = ReadBytes(input);
    const fs::path temp = dir / "out" / msg::ResizeTempFolder;

    TJobRun job;
    int rounds = 0;
    bool sawIntermediate = false;
    job.OnEvents = [&] {
        const auto captions = job.Captions();
        if (std::count(captions.begin(), captions.end(), msg::ResizeStep2) == 2 && ++rounds == 2) {
            sawIntermediate = fs::exists(temp / "strip_11000X6.raw");
            job.Ctx.StopRequested = true;  // the user's Abort
        }
    };
    EXPECT_FALSE(job.Run(input, 1100, 1, true, TIF, dir / "out"));
    EXPECT_TRUE(sawIntermediate);
    EXPECT_EQ(job.Rec.Statuses.back(), msg::KillingProcesses);
    EXPECT_TRUE(job.Rec.Errors.empty());
    EXPECT_EQ(job.Captions().back(), msg::ResizeStep2);  // no merge, no Step 4/4
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_TRUE(fs::is_empty(dir / "out"));
    EXPECT_EQ(ReadBytes(input), inputBytes);
    EXPECT_EQ(job.Om.InInfo.FileName, input.string());
    EXPECT_EQ(job.Enables, 1);
}

// An image that fits one tile goes straight to the whole-image step. The worker writes beside
// its source, so the job works on a copy in its own folder (the fast method samples the user's
// file into it): the user's folder gains nothing and loses nothing, even a file that carries the
// result's name, and a TIFF is resized too.
TEST(ResizeJob, WholeImageStepNeverTouchesTheUsersFolder)
{
    struct TCase { const char* Name; const char* Input; bool Fast; };
    const TCase cases[] = {{"RAW", "pano_10500X300.raw", false}, {"TIFF", "pano.tif", false},
                           {"RAW, fast", "pano_10500X300.raw", true}, {"TIFF, fast", "pano.tif", true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        fs::create_directories(dir / "in");
        fs::create_directories(dir / "out");
        const fs::path input = dir / "in" / c.Input;
        const TPixels pixels = MakePattern(10500, 300, 3, 8);
        if (UpperExtension(input.string()) == ".RAW")
            WriteRaw(input, pixels);
        else
            WriteTiff(input, pixels);
        const fs::path decoy = dir / "in" / "pano_4200X120.raw";
        WriteBytes(decoy, {1, 2, 3});
        const auto inputBytes = ReadBytes(input);

        TJobRun job;
        ASSERT_TRUE(job.Run(input, 4200, 120, c.Fast, RAW, dir / "out"));
        EXPECT_EQ(Listing(dir / "out"), std::vector<std::string>{"pano_4200X120.raw"});
        EXPECT_EQ(ReadBytes(input), inputBytes);
        EXPECT_EQ(ReadBytes(decoy), (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(Listing(dir / "in").size(), 2u);
        EXPECT_EQ(job.Captions().back(), msg::ResizeStep4);
    }
}


// A run killed part-way leaves its folder with tiles, an intermediate and a write in progress.
// The next run empties it of those (names of its own input only) and succeeds; a file of the
// user's, and files named after another input, stay, and so does the folder that holds them.
TEST(ResizeJob, LeftoversOfAKilledRunAreRemovedFirst)
{
    for (const bool userFile : {true, false}) {
        SCOPED_TRACE(userFile ? "with a file of the user's" : "only leftovers");
        TTempDir dir;
        fs::create_directories(dir / "out");
        const fs::path input = dir / "pano_22000X200.raw";
        WriteSmoothRaw(input, 22000, 200);
        const fs::path temp = dir / "out" / msg::ResizeTempFolder;
        fs::create_directories(temp);
        for (const char* name : {"pano_10000X200_x1y1.raw", "pano_10000X200_x2y1.raw", "pano_1000X20_x1y1.raw",
                                 "pano_2200X20.raw", "pano_2000X20.raw.part", ".pano_1000X20_x3y1.raw.part",
                                 ".pano_2200X20.raw.4711-3.part"})
            WriteBytes(temp / name, {1, 2, 3});
        const std::vector<std::string> kept = {"notes.txt", "other_10000X200_x1y1.raw", "pano.raw",
                                               "pano_10000X200_x1y1.raw.bak", "pano_small.raw",
                                               ".pano_2200X20.raw.4711-x.part", ".notes.txt.12-1.part"};
        if (userFile) {
            for (const std::string& name : kept)
                WriteBytes(temp / name, {7});
            fs::create_directory(temp / "pano_100X100.raw");  // a folder is never one of ours
        }

        TJobRun job;
        ASSERT_TRUE(job.Run(input, 2200, 20, true, RAW, dir / "out"));
        EXPECT_TRUE(job.Boxes.Questions.empty());
        EXPECT_TRUE(job.Rec.Errors.empty());
        if (userFile) {
            std::vector<std::string> left = kept;
            left.push_back("pano_100X100.raw");
            std::sort(left.begin(), left.end());
            EXPECT_EQ(Listing(temp), left);
            for (const std::string& name : kept)
                EXPECT_EQ(ReadBytes(temp / name), std::vector<uint8_t>{7});
            EXPECT_EQ(Listing(dir / "out"), (std::vector<std::string>{msg::ResizeTempFolder, "pano_2200X20.raw"}));
        } else {
            EXPECT_EQ(Listing(dir / "out"), std::vector<std::string>{"pano_2200X20.raw"});
        }
        EXPECT_EQ(fs::file_size(dir / "out" / "pano_2200X20.raw"), 2200u * 20 * 3);
    }
}

// Declining to replace an existing result is no success, and the job's files still go.
TEST(ResizeJob, DeclinedOverwriteWritesNothingAndCleansUp)
{
    TTempDir dir;
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "out");
    const fs::path input = dir / "in" / "pano_10500X300.raw";
    WriteRaw(input, MakePattern(10500, 300, 3, 8));
    const fs::path existing = dir / "out" / "pano_4200X120.raw";
    WriteBytes(existing, {9});

    TJobRun job;
    job.Boxes.Answers.push_back(TAnswer::No);
    EXPECT_FALSE(job.Run(input, 4200, 120, false, RAW, dir / "out"));
    EXPECT_EQ(job.Boxes.Questions.size(), 1u);
    EXPECT_EQ(ReadBytes(existing), std::vector<uint8_t>{9});
    EXPECT_EQ(Listing(dir / "out"), std::vector<std::string>{"pano_4200X120.raw"});
    EXPECT_EQ(Listing(dir / "in"), std::vector<std::string>{"pano_10500X300.raw"});

    // A stale copy of the input in the job's folder is a leftover of a killed run: it goes
    // without a question, and the job makes its own. The engine still names the output of an
    // earlier job; the job must not take that file for its copy (and delete it).
    const fs::path temp = dir / "out" / msg::ResizeTempFolder;
    fs::create_directories(temp);
    WriteBytes(temp / "pano_10500X300.raw", {7});
    fs::remove(existing);
    const fs::path earlier = dir / "in" / "earlier_10500X300.raw";
    WriteRaw(earlier, MakePattern(10500, 300, 3, 8, 2));
    const auto earlierBytes = ReadBytes(earlier);
    TJobRun again;
    again.Om.OutInfo.FileName = earlier.string();
    EXPECT_TRUE(again.Run(input, 4200, 120, false, RAW, dir / "out"));
    EXPECT_TRUE(again.Boxes.Questions.empty());
    EXPECT_EQ(ReadBytes(earlier), earlierBytes);
    EXPECT_EQ(Listing(dir / "out"), std::vector<std::string>{"pano_4200X120.raw"});
    EXPECT_EQ(fs::file_size(dir / "out" / "pano_4200X120.raw"), 4200u * 120 * 3);
}


// The whole-image step cannot be interrupted, but an Abort confirmed while it runs ends the job
// before Step 4/4, which would otherwise clear it and write the result anyway.
TEST(ResizeJob, AbortDuringTheWholeImageStepWritesNothing)
{
    TTempDir dir;
    fs::create_directories(dir / "out");
    const fs::path input = dir / "pano_10500X300.raw";
    WriteRaw(input, MakePattern(10500, 300, 3, 8));
    TJobRun job;
    job.OnEvents = [&] { job.Ctx.StopRequested = true; };  // only the step's wait processes events
    EXPECT_FALSE(job.Run(input, 4200, 120, false, TIF, dir / "out"));
    EXPECT_GE(job.EventRounds, 1);
    EXPECT_EQ(job.Captions(), std::vector<std::string>{msg::ResizeStep1});
    EXPECT_TRUE(fs::is_empty(dir / "out"));
    EXPECT_EQ(job.Om.InInfo.FileName, input.string());
}

// The fast method's whole-image step is a split of the sampled lines, which an Abort stops like
// any split: nothing of it stays, and there is no Step 4/4.
TEST(ResizeJob, AbortDuringTheSampledWholeImageStepWritesNothing)
{
    TTempDir dir;
    fs::create_directories(dir / "out");
    const fs::path input = dir / "pano_10500X300.raw";
    WriteRaw(input, MakePattern(10500, 300, 3, 8));
    const auto inputBytes = ReadBytes(input);
    TJobRun job;
    const auto update = job.Ctx.UpdateProgress;
    job.Ctx.UpdateProgress = [&](int32_t current) {
        update(current);
        if (current > 100)
            job.Ctx.StopRequested = true;
    };
    EXPECT_FALSE(job.Run(input, 4200, 120, true, TIF, dir / "out"));
    EXPECT_EQ(job.Captions(), std::vector<std::string>{msg::ResizeStep1});
    EXPECT_TRUE(fs::is_empty(dir / "out"));
    EXPECT_EQ(ReadBytes(input), inputBytes);
    EXPECT_EQ(job.Om.InInfo.FileName, input.string());
}

// A tile that cannot be read makes its worker fail: the job says so, and neither the other
// tiles, their resized forms nor any output remain.
TEST(ResizeJob, FailingWorkerEndsTheJobAndCleansUp)
{
    // The whole tiles of a split, or the sampled ones of the fast method's split.
    for (const bool sampled : {false, true}) {
        SCOPED_TRACE(sampled ? "sampled split" : "whole tiles");
        TTempDir dir;
        fs::create_directories(dir / "out");
        const fs::path input = dir / "pano_22000X200.raw";
        WriteSmoothRaw(input, 22000, 200);
        const fs::path temp = dir / "out" / msg::ResizeTempFolder;

        TJobRun job;
        job.Params.ShrinkInSplit = sampled;
        const auto show = job.Ctx.ShowProgress;
        job.Ctx.ShowProgress = [&](int32_t max, const std::string& desc) {
            show(max, desc);
            if (desc == msg::ResizeStep2) {
                const fs::path tile = temp / (sampled ? "pano_1000X20_x2y1.raw" : "pano_10000X200_x2y1.raw");
                EXPECT_TRUE(fs::remove(tile));
            }
        };
        EXPECT_FALSE(job.Run(input, 2200, 20, true, TIF, dir / "out", 2));
        EXPECT_EQ(job.Rec.Errors, std::vector<std::string>{msg::ErrorResizing});
        EXPECT_EQ(job.Captions().back(), msg::ResizeStep2);
        EXPECT_FALSE(fs::exists(temp));
        EXPECT_TRUE(fs::is_empty(dir / "out"));
        EXPECT_EQ(job.Om.InInfo.FileName, input.string());
    }
}

}  // namespace
