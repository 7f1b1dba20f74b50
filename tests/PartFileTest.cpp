// Outputs are written under a temporary name and renamed into place: what a reader of the final
// name can ever see is the old file or the whole new one.
#include "app/JobRunner.h"
#include "engine/PartFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace ombrix::test {
namespace {

std::vector<std::string> Entries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void WriteText(const fs::path& path, const std::string& text)
{
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

TEST(PartFile, CommitReplacesDiscardKeeps)
{
    TTempDir dir;
    const std::string out = (dir / "out.kro").string();
    WriteText(out, "old");
    {
        TPartFile part(out);
        EXPECT_TRUE(IsPartName(fs::path(part.TempPath()).filename().string()));
        EXPECT_EQ(fs::path(part.TempPath()).parent_path(), dir.Path());
        WriteText(part.TempPath(), "new but unfinished");
    }  // never committed: the old file stays, the temporary goes
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"out.kro"});
    EXPECT_EQ(ReadBytes(out), (std::vector<uint8_t>{'o', 'l', 'd'}));

    TPartFile part(out);
    WriteText(part.TempPath(), "new");
    ASSERT_TRUE(part.Commit());
    EXPECT_EQ(ReadBytes(out), (std::vector<uint8_t>{'n', 'e', 'w'}));
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"out.kro"});

    // A rename that cannot be done says why and leaves no temporary file.
    TPartFile lost((dir / "no" / "such.kro").string());
    std::string reason;
    EXPECT_FALSE(lost.Commit(&reason));
    EXPECT_FALSE(reason.empty());
}

// Two writers of one name, each with its own temporary: the name holds one whole file.
TEST(PartFile, TwoWritersOfOneNameNeverMix)
{
    TTempDir dir;
    const std::string out = (dir / "same.raw").string();
    const auto writer = [&](char fill) {
        for (int round = 0; round < 20; ++round) {
            TPartFile part(out);
            WriteText(part.TempPath(), std::string(100'000, fill));
            ASSERT_TRUE(part.Commit());
        }
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    const auto bytes = ReadBytes(out);
    ASSERT_EQ(bytes.size(), 100'000u);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [&](uint8_t c) { return c == bytes[0]; }));
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"same.raw"});
}

// Only our stale temporaries of the output about to be written are removed.
TEST(PartFile, StaleTemporariesOfTheOutputAreRemovedNothingElse)
{
    TTempDir dir;
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    struct TCase {
        const char* Name;
        bool Old;
        bool Removed;
    } cases[] = {
        {".pano.kro.4242-7.part", true, true},      // left by a killed run
        {".pano.kro.4242-8.part", false, false},    // a live writer's, still fresh
        {".pano.kro.part", true, false},            // not our pattern
        {".pano.kro.x-1.part", true, false},        // not our pattern
        {".pano.kro.4242-.part", true, false},      // not our pattern
        {"pano.kro.4242-9.part", true, false},      // not hidden: the user's
        {".other.kro.4242-7.part", true, false},    // another output's
        {".pano.kro.4242-7.part.bak", true, false}, // the user's
        {"pano.kro", true, false},                  // the output itself
    };
    for (const TCase& c : cases) {
        WriteText(dir / c.Name, "x");
        if (c.Old)
            fs::last_write_time(dir / c.Name, old);
    }
    fs::create_directories(dir / ".pano.kro.1-1.part");  // a folder of that name is not ours
    fs::last_write_time(dir / ".pano.kro.1-1.part", old);

    EXPECT_EQ(RemoveStaleParts((dir / "pano.kro").string()), 1);
    for (const TCase& c : cases)
        EXPECT_EQ(fs::exists(dir / c.Name), !c.Removed) << c.Name;
    EXPECT_TRUE(fs::is_directory(dir / ".pano.kro.1-1.part"));

    // A caller that knows the writer is gone takes fresh ones too, though the folder was just read.
    EXPECT_EQ(RemoveStaleParts((dir / "pano.kro").string(), std::chrono::seconds(0)), 1);
    EXPECT_FALSE(fs::exists(dir / ".pano.kro.4242-8.part"));
}

// A stopped job, a failed one and a killed one replace nothing: the old output stays byte for byte.
TEST(PartFile, ReplacingJobThatStopsKeepsTheOldOutput)
{
    TTempDir dir;
    WriteTiff(dir / "in.tif", MakePattern(9, 40, 3, 8));
    fs::create_directories(dir / "out");
    const fs::path out = dir / "out" / "in.kro";
    const std::vector<uint8_t> before(5000, 42);
    WriteBytes(out, before);
    // what a killed run left a while ago
    WriteText(dir / "out" / ".in.kro.99999-1.part", "half");
    fs::last_write_time(dir / "out" / ".in.kro.99999-1.part",
                        fs::file_time_type::clock::now() - std::chrono::minutes(2));

    TOmbrix probe;
    ASSERT_TRUE(Probe(probe, dir / "in.tif"));
    TConvertRequest r;
    r.Input = probe.InInfo;
    r.Output = TOutputSpec{dir.Prefix() + "out/", KRO4, false};
    r.Width = 9;
    r.Height = 40;

    TScriptedDialogs boxes;
    boxes.Answers = {TAnswer::Yes, TAnswer::Yes};
    TJobContext stopped;
    stopped.Dialogs = &boxes;
    stopped.UpdateProgress = [&](int32_t line) {
        if (line >= 14)
            stopped.StopRequested = true;
    };
    EXPECT_EQ(ConvertAndCrop(r, stopped).Kind, TOutcome::Stopped);
    EXPECT_EQ(ReadBytes(out), before);
    EXPECT_EQ(Entries(dir / "out"), std::vector<std::string>{"in.kro"}) << "the stale temporary goes too";

    TJobContext done;
    done.Dialogs = &boxes;
    const TOutcome o = ConvertAndCrop(r, done);
    EXPECT_EQ(o.Kind, TOutcome::Completed);
    EXPECT_EQ(ReadImage(out), WithChannels(MakePattern(9, 40, 3, 8), 4));
    EXPECT_EQ(Entries(dir / "out"), std::vector<std::string>{"in.kro"});
}

}  // namespace
}  // namespace ombrix::test
