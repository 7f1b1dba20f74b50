// Stopping ombrix-cli from outside, as a closed terminal, `kill`, a shutdown or `timeout -s INT`
// does: every stop signal ends the job as Abort does, with "Operation aborted", exit status 1 and
// nothing partial left in the output folder.
#include "CliChild.h"
#include "CliRunner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace ombrix::test;

namespace {

// A convert to LZW TIFF of a large noisy RAW image: long enough (a second or so) for the test to
// see it under way and signal it while it still runs.
class CliStopSignals : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TTempDir;
        input_ = *dir_ / "noise_6000X5000.raw";
        std::vector<uint8_t> bytes(size_t(6000) * 5000 * 3);
        std::mt19937_64 rng(6);
        for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            const uint64_t v = rng();
            std::memcpy(&bytes[i], &v, 8);
        }
        WriteBytes(input_, bytes);
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }

    static TTempDir* dir_;
    static fs::path input_;
};

TTempDir* CliStopSignals::dir_ = nullptr;
fs::path CliStopSignals::input_;

} // namespace

TEST_F(CliStopSignals, EachSignalAbortsTheJobAndLeavesNothing)
{
    const struct {
        const char* Name;
        std::vector<int> Signals;  // negative: to the process group
    } cases[] = {
        {"SIGHUP", {SIGHUP}},
        {"SIGTERM", {SIGTERM}},
        {"SIGQUIT", {SIGQUIT}},
        {"SIGINT to the process and to its group at once", {SIGINT, -SIGINT}},
        {"SIGTERM twice at once", {SIGTERM, SIGTERM}},
    };
    const auto inputSize = fs::file_size(input_);
    for (const auto& c : cases) {
        const fs::path out = *dir_ / "out";
        fs::create_directories(out);
        TCliChild child({"convert", input_.string(), "--format", "tiff-lzw", "--out", out.string(), "--progress", "json"});
        ASSERT_TRUE(child.WaitForErrLine(IsProgressUnderWay)) << c.Name << ": the job ended before it could be stopped";
        for (const int sig : c.Signals)
            ::kill(sig < 0 ? -child.Pid() : child.Pid(), std::abs(sig));
        const TRun r = child.Wait();
        EXPECT_EQ(r.Code, 1) << c.Name << "\n" << r.Err.substr(r.Err.size() > 2000 ? r.Err.size() - 2000 : 0);
        EXPECT_EQ(r.LastErrLine(), "Operation aborted") << c.Name;
        EXPECT_EQ(r.Out, "") << c.Name;
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(out))
            left.push_back(e.path().filename().string());
        EXPECT_TRUE(left.empty()) << c.Name << ": " << (left.empty() ? "" : left.front());
        EXPECT_EQ(fs::file_size(input_), inputSize);
        fs::remove_all(out);
    }
}
