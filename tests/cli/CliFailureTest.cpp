// ombrix-cli when the system refuses a write: every job shows its message, then the file it was
// writing (by its final name, never the temporary one) and what the system said, on the next
// line. Files are held small with RLIMIT_FSIZE in the child, so a write past it fails with
// "File too large"; a folder in the way of an output gives "Is a directory".
#include "engine/Messages.h"
#include "engine/PartFile.h"
#include "support/TestSupport.h"
#include "CliRunner.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ombrix;
using namespace ombrix::test;

namespace {

constexpr int64_t kLimit = 16 << 10;  // every output below is larger

TRun Cli(const std::vector<std::string>& args, int64_t maxFileBytes = -1)
{
    return Exec(OMBRIX_CLI_PATH, args, maxFileBytes);
}

struct TFailureCase {
    const char* Job;
    std::vector<std::string> Args;  // after the subcommand; the output folder is added
    int64_t Limit;                  // -1: no limit
    std::string Message;            // the line before the reason; "" when any job message
    std::string File;               // the file the reason names, in the output folder; "": any
    std::string Reason;             // what the system said
};

// The line that names the file and says why, and the line before it.
struct TSaid {
    std::string Message;
    std::string File;
    std::string Reason;
};

TSaid ReasonLine(const TRun& r, const std::string& reason)
{
    const std::vector<std::string> lines = r.MessageLines();
    const std::string tail = ": " + reason;
    for (size_t i = 1; i < lines.size(); ++i)
        if (lines[i].ends_with(tail))
            return {lines[i - 1], lines[i].substr(0, lines[i].size() - tail.size()), reason};
    return {};
}

TEST(CliFailure, EveryJobSaysWhichFileFailedAndWhy)
{
    TTempDir dir;
    const TPixels px = MakePattern(200, 150, 3, 8, 7);  // 90,000 bytes of pixels
    WriteTiff(dir / "in.tif", px);
    // Tiles of that image for merge, each below the limit.
    fs::create_directories(dir / "tiles");
    for (uint32_t row = 0; row < 2; ++row)
        for (uint32_t col = 0; col < 2; ++col)
            WriteRaw(dir / "tiles" / ("in_100X75_x" + std::to_string(col + 1) + "y" + std::to_string(row + 1) + ".raw"),
                     Crop(px, col * 100, row * 75, 100, 75));
    // Resize wants a side of 10,000 pixels.
    WriteRaw(dir / "wide_10000X4.raw", MakePattern(10000, 4, 3, 8, 3));
    const std::string in = (dir / "in.tif").string();
    const std::string t = dir.Prefix() + "tiles/in_100X75_x";
    const std::vector<std::string> tiles = {t + "1y1.raw", t + "2y1.raw", t + "1y2.raw", t + "2y2.raw"};

    const std::string tooLarge = "File too large", isDir = "Is a directory";
    std::vector<std::string> merge = tiles;
    const std::vector<TFailureCase> cases = {
        {"convert", {in, "--format", "raw"}, kLimit, msg::WriteError, "in_200X150.raw", tooLarge},
        {"convert", {in, "--format", "tiff"}, kLimit, msg::WriteError, "in.tif", tooLarge},
        {"convert", {in, "--format", "tiff-lzw"}, 4 << 10, msg::WriteError, "in.tif", tooLarge},
        {"crop", {in, "--x", "0", "--y", "10", "--width", "200", "--height", "100", "--format", "kro"}, kLimit,
         msg::WriteError, "in.kro", tooLarge},
        {"split", {in, "--tile", "150x150", "--format", "raw"}, kLimit, msg::WriteError, "in_150X150_x1y1.raw",
         tooLarge},
        {"merge", merge, kLimit, msg::WriteError, "in.tif", tooLarge},
        {"resize", {(dir / "wide_10000X4.raw").string(), "--width", "5000", "--format", "raw"}, kLimit, "", "",
         tooLarge},
        {"viewer", {in}, kLimit, "", "", tooLarge},
        // A folder where the output should go.
        {"convert", {in, "--format", "raw", "--overwrite"}, -1, msg::WriteError, "in_200X150.raw", isDir},
        {"merge", merge, -1, msg::WriteError, "in.tif", isDir},
    };
    for (const TFailureCase& c : cases) {
        const fs::path out = dir / "out";
        fs::remove_all(out);
        fs::create_directories(out);
        if (c.Reason == isDir)
            fs::create_directories(out / c.File);
        std::vector<std::string> args = {c.Job};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        args.insert(args.end(), {"--out", out.string(), "--overwrite"});
        SCOPED_TRACE(::testing::PrintToString(args));

        const TRun r = Cli(args, c.Limit);
        EXPECT_EQ(r.Code, 1) << r.Err;
        EXPECT_EQ(r.LastErrLine(), msg::OperationAborted);
        const TSaid said = ReasonLine(r, c.Reason);
        ASSERT_FALSE(said.File.empty()) << r.Err;
        if (!c.Message.empty()) {
            EXPECT_EQ(said.Message, c.Message) << r.Err;
        }
        if (!c.File.empty()) {
            EXPECT_EQ(said.File, (out / c.File).string());
        }
        EXPECT_TRUE(said.File.starts_with(out.string() + "/")) << said.File;
        EXPECT_FALSE(IsPartName(said.File)) << "the temporary name is never shown: " << said.File;
        // The reason is said once, under its message.
        const std::vector<std::string> lines = r.MessageLines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.ends_with(": " + c.Reason); }),
                  1)
            << r.Err;
        // Nothing the failed job wrote stays behind, only the folder that was in the way.
        std::vector<std::string> left;
        for (const auto& e : fs::recursive_directory_iterator(out))
            if (e.is_regular_file())
                left.push_back(e.path().string());
        if (c.Job != std::string("viewer")) {
            EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
        }
    }
    // The inputs are as they were.
    EXPECT_EQ(ReadTiff(dir / "in.tif"), px);
}

// Merge takes the tiles' size and depth from their names: flags that say otherwise are refused
// before anything is written, flags that agree are accepted.
TEST(CliFailure, MergeRefusesFlagsThatContradictTheTiles)
{
    TTempDir dir;
    const TPixels px = MakePattern(10, 7, 3, 8);
    WriteRaw(dir / "pano_5X7_x1y1.raw", Crop(px, 0, 0, 5, 7));
    WriteRaw(dir / "pano_5X7_x2y1.raw", Crop(px, 5, 0, 5, 7));
    const std::vector<std::string> tiles = {dir.Prefix() + "pano_5X7_x1y1.raw", dir.Prefix() + "pano_5X7_x2y1.raw"};
    struct TCase {
        std::vector<std::string> Flags;
        int Code;
        std::string Refusal;
    };
    const std::vector<TCase> cases = {
        {{"--raw-size", "10x7", "--bits", "16"}, 1, "--raw-size 10x7 contradicts the input pano_5X7_x1y1.raw, which is 5 x 7"},
        {{"--bits", "16"}, 1, "--bits 16 contradicts the input pano_5X7_x1y1.raw, which is 8 bits per sample"},
        {{"--raw-size", "5x7", "--bits", "8"}, 0, ""},
    };
    for (const TCase& c : cases) {
        fs::remove_all(dir / "o");
        fs::create_directories(dir / "o");
        std::vector<std::string> args = {"merge", "--out", (dir / "o").string()};
        args.insert(args.end(), tiles.begin(), tiles.end());
        args.insert(args.end(), c.Flags.begin(), c.Flags.end());
        SCOPED_TRACE(::testing::PrintToString(args));
        const TRun r = Cli(args);
        EXPECT_EQ(r.Code, c.Code) << r.Err;
        if (c.Code == 0) {
            EXPECT_EQ(ReadTiff(dir / "o/pano.tif"), px);
        } else {
            EXPECT_EQ(r.ErrLines(), (std::vector<std::string>{c.Refusal, msg::OperationAborted}));
            EXPECT_TRUE(fs::is_empty(dir / "o"));
        }
    }
}

}  // namespace
