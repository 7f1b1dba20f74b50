// Convert and crop as the user sees them: the status texts and gauge positions line by line,
// the skip phase of sequential inputs, and what is left on disk after a failure or an abort.
#include "engine/Messages.h"
#include "engine/OmbrixManager.h"
#include "engine/OmbrixUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ombrix;
using namespace ombrix::test;

namespace {

// An engine with recorded slots and the input probed.
struct TCropJob {
    TOmbrix Om;
    TRecorder Rec;
    explicit TCropJob(const fs::path& input, FileType kind, TDialogs* boxes = nullptr)
    {
        Om.Boxes = boxes;
        Rec.Attach(Om);
        EXPECT_TRUE(Probe(Om, input));
        Om.OutInfo.ImageType = kind;
    }
    void Run(int32_t left, int32_t top, int32_t width, int32_t height, const std::string& outPrefix)
    {
        Om.ConvertAndCrop(left, top, width, height, outPrefix, "cap");
    }
};

std::vector<std::string> Countdown(const std::string& text, int32_t from)
{
    std::vector<std::string> v;
    for (int32_t i = from; i >= 1; --i)
        v.push_back(text + std::to_string(i) + ")");
    return v;
}

// A RAW input is read in sequence: the lines above the rectangle are read and skipped, the
// gauge moving every 50th of them; then every input line that is a multiple of 7 moves it.
TEST(ConvertAndCrop, RawCropSkipsThenSavesWithItsCadence)
{
    TTempDir dir;
    const TPixels src = MakePattern(5, 1010, 3, 16);
    WriteRaw(dir / "in_5X1010.raw", src);
    fs::create_directories(dir / "out");
    TCropJob job(dir / "in_5X1010.raw", KRO4);
    job.Run(1, 1000, 3, 8, (dir / "out").string() + "/");
    ASSERT_FALSE(job.Om.Aborted);
    EXPECT_TRUE(job.Rec.Errors.empty());
    EXPECT_EQ(job.Rec.Shows, (std::vector<std::pair<int32_t, std::string>>{{1008, "cap"}}));

    std::vector<std::string> statuses{""};
    for (const auto& s : Countdown(msg::SkippingLines, 1000))
        statuses.push_back(s);
    for (const auto& s : Countdown(msg::SavingLines, 8))
        statuses.push_back(s);
    EXPECT_EQ(job.Rec.Statuses, statuses);

    std::vector<int32_t> updates;
    for (int32_t i = 0; i < 1000; i += 50)
        updates.push_back(i);
    updates.push_back(1001);  // 1000..1007: only 1001 is a multiple of 7
    EXPECT_EQ(job.Rec.Updates, updates);
    EXPECT_EQ(job.Rec.Hides, 1);
    EXPECT_EQ(job.Om.OutInfo.FileName, (dir / "out" / "in.kro").string());
    EXPECT_EQ(ReadImage(job.Om.OutInfo.FileName), WithChannels(Crop(src, 1, 1000, 3, 8), 4));
}

// A TIFF is read by line number: no skipping, the first update at the first multiple of 7 at or
// after the top line.
TEST(ConvertAndCrop, TiffCropReadsTheTopLineDirectly)
{
    TTempDir dir;
    const TPixels src = MakePattern(6, 1010, 4, 8);
    WriteTiff(dir / "in.tif", src, TTiffFlavour::Lzw);
    TCropJob job(dir / "in.tif", RAW);
    job.Run(2, 1000, 4, 9, dir.Prefix());
    ASSERT_FALSE(job.Om.Aborted) << ::testing::PrintToString(job.Rec.Errors);
    std::vector<std::string> statuses{""};
    for (const auto& s : Countdown(msg::SavingLines, 9))
        statuses.push_back(s);
    EXPECT_EQ(job.Rec.Statuses, statuses);
    EXPECT_EQ(job.Rec.Updates, (std::vector<int32_t>{1001, 1008}));
    EXPECT_EQ(job.Om.OutInfo.FileName, dir.Prefix() + "in_4X9.raw");
    EXPECT_EQ(ReadImage(job.Om.OutInfo.FileName), WithChannels(Crop(src, 2, 1000, 4, 9), 3));
}

TEST(ConvertAndCrop, ThreeLinesUpdateOnceAndCountDown)
{
    TTempDir dir;
    WriteKro(dir / "in.kro", MakePattern(4, 3, 4, 8));
    fs::create_directories(dir / "out");
    TCropJob job(dir / "in.kro", TIF);
    job.Run(0, 0, 4, 3, (dir / "out").string() + "/");
    ASSERT_FALSE(job.Om.Aborted);
    EXPECT_EQ(job.Rec.Updates, std::vector<int32_t>{0});
    EXPECT_EQ(job.Rec.Statuses, (std::vector<std::string>{"", "Saving lines... (3)", "Saving lines... (2)",
                                                          "Saving lines... (1)"}));
}

// Whatever stops the job after the output was created, the output goes and the input stays.
TEST(ConvertAndCrop, FailureOrAbortLeavesNoOutputAndTheInputIntact)
{
    TTempDir dir;
    const TPixels src = MakePattern(7, 40, 3, 8);
    struct TCase {
        const char* Name;
        std::function<void(TCropJob&)> Arm;  // set up after probing
        std::vector<std::string> Errors;
    };
    const std::vector<TCase> cases = {
        {"abort in the skip phase",
         [](TCropJob& j) { j.Om.OnUpdateProgress = [&j](int32_t) { j.Om.Aborted = true; }; },
         {}},
        {"abort in the copy phase",
         [](TCropJob& j) {
             j.Om.OnUpdateProgress = [&j](int32_t cur) {
                 if (cur >= 20)
                     j.Om.Aborted = true;
             };
         },
         {}},
        // the file lost its last whole line after it was probed
        {"RAW missing its last line",
         [&](TCropJob&) { fs::resize_file(dir / "in_7X40.raw", 7 * 3 * 39); },
         {msg::ReadError}},
        // part of the last line: not a complete image either
        {"RAW missing half a line",
         [&](TCropJob&) { fs::resize_file(dir / "in_7X40.raw", 7 * 3 * 40 - 5); },
         {msg::ReadError}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteRaw(dir / "in_7X40.raw", src);
        fs::create_directories(dir / "out");
        TCropJob job(dir / "in_7X40.raw", TIF);
        c.Arm(job);
        const auto inputBefore = ReadBytes(dir / "in_7X40.raw");
        job.Run(0, 2, 7, 38, (dir / "out").string() + "/");
        EXPECT_TRUE(job.Om.Aborted);
        EXPECT_EQ(job.Rec.Errors, c.Errors);
        EXPECT_TRUE(fs::is_empty(dir / "out"));
        EXPECT_EQ(ReadBytes(dir / "in_7X40.raw"), inputBefore);
        fs::remove_all(dir / "out");
    }
}

TEST(ConvertAndCrop, ShortKroIsAReadError)
{
    TTempDir dir;
    WriteKro(dir / "in.kro", MakePattern(9, 12, 4, 16));
    fs::resize_file(dir / "in.kro", 20 + 9 * 8 * 12 - 3);
    fs::create_directories(dir / "out");
    TCropJob job(dir / "in.kro", RAW);
    job.Run(0, 0, 9, 12, (dir / "out").string() + "/");
    EXPECT_TRUE(job.Om.Aborted);
    EXPECT_EQ(job.Rec.Errors, std::vector<std::string>{msg::ReadError});
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TEST(ConvertAndCrop, DeclinedOverwriteWritesNothingAndIsNoFailure)
{
    TTempDir dir;
    TScriptedDialogs dialogs;  // answers No
    WriteTiff(dir / "in.tif", MakePattern(4, 4, 3, 8));
    fs::create_directories(dir / "out");
    WriteBytes(dir / "out" / "in.kro", {1, 2, 3});
    TCropJob job(dir / "in.tif", KRO4, &dialogs);
    job.Om.OverwriteAll = true;  // cleared by the job itself
    job.Run(0, 0, 4, 4, (dir / "out").string() + "/");
    EXPECT_FALSE(job.Om.Aborted);
    EXPECT_TRUE(job.Rec.Errors.empty());
    EXPECT_TRUE(job.Rec.Shows.empty());
    EXPECT_EQ(dialogs.Questions, std::vector<std::string>{msg::OutputExists});
    EXPECT_EQ(ReadBytes(dir / "out" / "in.kro"), (std::vector<uint8_t>{1, 2, 3}));
}

// An output that cannot be made is a failed job, not a success: the user was told why.
TEST(ConvertAndCrop, RefusedOutputEndsAborted)
{
    TTempDir dir;
    TScriptedDialogs dialogs;
    WriteTiff(dir / "in.tif", MakePattern(4, 4, 3, 8));
    const auto before = ReadBytes(dir / "in.tif");
    TCropJob job(dir / "in.tif", TIF, &dialogs);
    job.Run(0, 0, 4, 4, dir.Prefix());  // the output would be the input itself
    EXPECT_TRUE(job.Om.Aborted);
    EXPECT_EQ(dialogs.Messages, std::vector<std::string>{msg::CannotOverwriteInput});
    EXPECT_EQ(ReadBytes(dir / "in.tif"), before);

    TCropJob noSpace(dir / "in.tif", RAW, &dialogs);
    noSpace.Run(0, 0, 4, 4, "/no/such/folder/");
    EXPECT_TRUE(noSpace.Om.Aborted);
    EXPECT_EQ(noSpace.Rec.Errors, std::vector<std::string>{msg::NoSpace});
}

TEST(ConvertAndCrop, MissingOrUnprobedInput)
{
    TTempDir dir;
    WriteTiff(dir / "in.tif", MakePattern(4, 4, 3, 8));
    TCropJob job(dir / "in.tif", KRO4);
    fs::remove(dir / "in.tif");
    job.Run(0, 0, 4, 4, dir.Prefix());
    EXPECT_TRUE(job.Om.Aborted);
    EXPECT_EQ(job.Rec.Errors, std::vector<std::string>{msg::FileNotFound});
    EXPECT_EQ(job.Rec.Statuses, std::vector<std::string>{""});
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

}  // namespace
