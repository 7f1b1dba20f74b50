// Outputs under temporary names, seen from the outside: every job of ombrix-cli is stopped (Ctrl-C
// at a known line), made to fail a write (a file-size limit in the child), and killed with
// SIGKILL at several points, each with and without an earlier output to replace. Afterwards every
// final name holds the old file byte for byte or the complete new one, a stopped or failed job
// leaves no temporary name, and a killed job's temporaries never count as outputs: the next run
// succeeds and removes them once they are older than a minute.
#include "engine/Messages.h"
#include "engine/PartFile.h"
#include "support/TestSupport.h"
#include "CliRunner.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>

using namespace ombrix;
using namespace ombrix::test;

namespace {

// The resize job's own working folder: what it leaves there is that job's to clean.
constexpr const char* kResizeFolder = "$$$TEMP$$$RESIZER$$$";

// Runs ombrix-cli; with a limit, no file it writes may grow past that many bytes (the write fails
// with EFBIG, as on a full disk).
TRun RunCli(const std::vector<std::string>& args, rlim_t fileSizeLimit = RLIM_INFINITY)
{
    return Exec(OMBRIX_CLI_PATH, args, fileSizeLimit == RLIM_INFINITY ? -1 : int64_t(fileSizeLimit));
}

// Runs ombrix-cli with `--progress json` and kills it with SIGKILL once `lines` progress lines
// were read. Its stderr is a pipe of one page that the test stops reading: the job blocks on its
// next progress line, in the middle of its work, and is killed there. True when it was killed
// (false: it ended before).
bool KillAfterProgressLines(std::vector<std::string> args, int lines)
{
    args.push_back("--progress");
    args.push_back("json");
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    ::fcntl(fds[0], F_SETPIPE_SZ, 4096);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], 2);
        ::dup2(::open("/dev/null", O_WRONLY), 1);
        ::dup2(::open("/dev/null", O_RDONLY), 0);
        std::vector<char*> argv{const_cast<char*>(OMBRIX_CLI_PATH)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(OMBRIX_CLI_PATH, argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    int seen = 0;
    char c;
    while (seen < lines && ::read(fds[0], &c, 1) == 1)
        seen += c == '\n';
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(fds[0]);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

using TFiles = std::map<std::string, std::vector<uint8_t>>;

// The regular files of a folder by name, with their bytes; folders by name with no bytes.
TFiles Contents(const fs::path& dir)
{
    TFiles files;
    for (const auto& e : fs::directory_iterator(dir))
        files[e.path().filename().string()] = e.is_regular_file() ? ReadBytes(e.path()) : std::vector<uint8_t>{};
    return files;
}

// Our temporary files in a folder and the folders below it, by their path from it.
std::vector<std::string> PartNames(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (IsPartName(e.path().filename().string()))
            names.push_back(fs::relative(e.path(), dir).string());
    return names;
}

std::vector<uint8_t> OldBytes(const std::string& name)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; bytes.size() < 3000; ++i)
        bytes.insert(bytes.end(), name.begin(), name.end()), bytes.push_back(uint8_t(i));
    return bytes;
}

// ---------------------------------------------------------------------------------------------

enum class TFault { Abort, WriteFails, Kill };
const char* FaultName(TFault f) { return f == TFault::Abort ? "abort" : f == TFault::WriteFails ? "write fails" : "kill -9"; }

struct TJobCase {
    const char* Name;
    // The arguments after the inputs made in `dir`, the outputs going to `out`.
    std::function<std::vector<std::string>(const fs::path& dir, const fs::path& out)> Args;
    bool ManyOutputs;  // split: finished bands keep their new tiles
    int AbortAt;       // --test-interrupt-at: the progress value at which Ctrl-C is pressed
};

// Inputs: a 400 x 1500 TIFF (1.8 MB), its four 200 x 750 tiles, and a 10000 x 800 RAW for the
// resize job (it takes 10000 pixels on a side and more), made 8000 wide in one step.
void MakeInputs(const fs::path& dir, bool forResize)
{
    if (forResize) {
        WriteRaw(dir / "wide_10000X800.raw", MakePattern(10000, 800, 3, 8));
        return;
    }
    const TPixels src = MakePattern(400, 1500, 3, 8);
    WriteTiff(dir / "in.tif", src);
    for (uint32_t r = 1; r <= 2; ++r)
        for (uint32_t k = 1; k <= 2; ++k)
            WriteTiff(dir / ("pano_200X750_x" + std::to_string(k) + "y" + std::to_string(r) + ".tif"),
                      Crop(src, (k - 1) * 200, (r - 1) * 750, 200, 750));
}

std::string S(const fs::path& p) { return p.string(); }

const TJobCase kJobs[] = {
    {"convert", [](const fs::path& d, const fs::path& o) {
         return std::vector<std::string>{"convert", S(d / "in.tif"), "--format", "kro", "--out", S(o)};
     }, false, 700},
    {"crop", [](const fs::path& d, const fs::path& o) {
         return std::vector<std::string>{"crop", S(d / "in.tif"), "--x", "10", "--y", "20", "--width", "300",
                                         "--height", "1400", "--format", "raw", "--out", S(o)};
     }, false, 700},
    {"merge", [](const fs::path& d, const fs::path& o) {
         std::vector<std::string> a{"merge"};
         for (const char* t : {"x1y1", "x2y1", "x1y2", "x2y2"})
             a.push_back(S(d / (std::string("pano_200X750_") + t + ".tif")));
         a.insert(a.end(), {"--format", "tiff-lzw", "--out", S(o)});
         return a;
     }, false, 700},
    {"split", [](const fs::path& d, const fs::path& o) {
         return std::vector<std::string>{"split", S(d / "in.tif"), "--tile", "200x300", "--format", "tiff", "--out", S(o)};
     }, true, 700},
    {"resize", [](const fs::path& d, const fs::path& o) {
         return std::vector<std::string>{"resize", S(d / "wide_10000X800.raw"), "--width", "8000", "--format", "tiff",
                                         "--out", S(o)};
     }, false, 60},
};

struct TFaultCase {
    TFault Fault;
    int KillAfter;  // progress lines read before the kill
};
const TFaultCase kFaults[] = {{TFault::Abort, 0}, {TFault::WriteFails, 0}, {TFault::Kill, 2}, {TFault::Kill, 40}};

class OutputFault : public ::testing::TestWithParam<TJobCase> {};

TEST_P(OutputFault, FinalNamesHoldTheOldOrTheNewFileAndTemporariesGo)
{
    const TJobCase& job = GetParam();
    TTempDir dir;
    MakeInputs(dir.Path(), std::string(job.Name) == "resize");

    // What a run without faults writes.
    const fs::path refDir = dir / "reference";
    fs::create_directories(refDir);
    const TRun ref = RunCli(job.Args(dir.Path(), refDir));
    ASSERT_EQ(ref.Code, 0) << ref.Err;
    const TFiles reference = Contents(refDir);
    ASSERT_FALSE(reference.empty());
    size_t largest = 0;
    for (const auto& [name, bytes] : reference)
        largest = std::max(largest, bytes.size());

    int n = 0;
    for (const TFaultCase& f : kFaults) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(FaultName(f.Fault)) + (f.Fault == TFault::Kill ? " after " +
                         std::to_string(f.KillAfter) + " progress lines" : "") +
                         (existing ? ", replacing an earlier output" : ", no earlier output"));
            const fs::path out = dir / ("out" + std::to_string(++n));
            fs::create_directories(out);
            TFiles old;
            if (existing)
                for (const auto& [name, bytes] : reference) {
                    old[name] = OldBytes(name);
                    WriteBytes(out / name, old[name]);
                }
            std::vector<std::string> args = job.Args(dir.Path(), out);
            if (existing)
                args.push_back("--overwrite");

            // Every final name holds the old file or the complete new one; a single output is
            // the old one (or none), since the job never finished.
            const auto checkFinalNames = [&](bool partsAllowed) {
                for (const auto& [name, bytes] : Contents(out)) {
                    if (IsPartName(name)) {
                        EXPECT_TRUE(partsAllowed) << name << " survived a stopped or failed job";
                        continue;
                    }
                    if (name == kResizeFolder && partsAllowed)
                        continue;  // the killed resize job's working folder: that job's own
                    ASSERT_TRUE(reference.count(name)) << "unexpected " << name;
                    const bool isOld = old.count(name) && bytes == old.at(name);
                    const bool isNew = bytes == reference.at(name);
                    EXPECT_TRUE(isOld || (isNew && job.ManyOutputs)) << name << " holds neither the old file nor a "
                                                                        "finished tile of the new run";
                }
                // A name is only ever replaced, never emptied: a split's unfinished bands keep
                // their old tiles.
                for (const auto& [name, bytes] : old)
                    EXPECT_TRUE(fs::exists(out / name)) << name << ": the old file is gone";
            };

            if (f.Fault == TFault::Kill) {
                ASSERT_TRUE(KillAfterProgressLines(args, f.KillAfter)) << "the job ended before it was killed";
                checkFinalNames(true);
                const std::vector<std::string> leftovers = PartNames(out);
                // (The resize job's are in its working folder: it is killed while it copies its
                // input there.)
                EXPECT_FALSE(leftovers.empty()) << "the job was killed while writing an output";

                // The next run succeeds at once; a leftover still fresh may be a live writer's.
                if (!existing && job.ManyOutputs)
                    args.push_back("--overwrite");  // a split's finished bands are outputs now
                const TRun again = RunCli(args);
                ASSERT_EQ(again.Code, 0) << again.Err;
                for (const auto& [name, bytes] : reference)
                    EXPECT_EQ(ReadBytes(out / name), bytes) << name;
                for (const std::string& part : leftovers) {
                    // The resize job empties its own working folder of what a killed run of it
                    // left there before it starts; everywhere else a fresh one may be a live writer's.
                    if (part.find("$$$TEMP$$$RESIZER$$$") != std::string::npos)
                        EXPECT_FALSE(fs::exists(out / part)) << part << ": the resize job's own leftover stays";
                    else
                        EXPECT_TRUE(fs::exists(out / part)) << part << " was removed while still fresh";
                }

                // Once older than a minute they are a killed run's and go with the next run.
                // (The resize job writes its intermediate files the same way in its working
                // folder, and the job's next run removes what the killed one left there.)
                for (const std::string& part : leftovers)
                    if (fs::exists(out / part))
                        fs::last_write_time(out / part, fs::file_time_type::clock::now() - std::chrono::minutes(2));
                if (!existing && !job.ManyOutputs)
                    args.push_back("--overwrite");  // the output of the run before
                const TRun later = RunCli(args);
                ASSERT_EQ(later.Code, 0) << later.Err;
                EXPECT_EQ(Contents(out), reference) << "only the outputs stay, complete";
                continue;
            }

            TRun r;
            if (f.Fault == TFault::Abort) {
                args.push_back("--test-interrupt-at");
                args.push_back(std::to_string(job.AbortAt));
                r = RunCli(args);
            } else {
                r = RunCli(args, rlim_t(largest / 2));
            }
            EXPECT_EQ(r.Code, 1) << r.Err;
            const auto lines = r.MessageLines();
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), msg::OperationAborted);
            if (f.Fault == TFault::WriteFails) {
                EXPECT_NE(std::find(lines.begin(), lines.end(), msg::WriteError), lines.end()) << r.Err;
            }
            checkFinalNames(false);
            EXPECT_FALSE(fs::exists(out / kResizeFolder));
            EXPECT_EQ(PartNames(out), std::vector<std::string>{});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryJob, OutputFault, ::testing::ValuesIn(kJobs),
                         [](const ::testing::TestParamInfo<TJobCase>& i) { return std::string(i.param.Name); });

// ---------------------------------------------------------------------------------------------
// A destination too small for the old and the new file together

// A tmpfs of 1 MiB mounted for the test (root only), unmounted when it ends.
class TSmallVolume {
public:
    explicit TSmallVolume(const fs::path& dir) : dir_(dir)
    {
        fs::create_directories(dir_);
        if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=1M") == 0)
            mounted_ = true;
        else
            error_ = std::strerror(errno);
    }
    ~TSmallVolume()
    {
        if (mounted_)
            ::umount2(dir_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    const std::string& Error() const { return error_; }

private:
    fs::path dir_;
    bool mounted_ = false;
    std::string error_;
};

// An 8-bit RGB RAW output needs width x height x 3 bytes; the old output beside it is 600,000
// bytes. When only the old file's blocks make room for the new one, the question says the old
// file goes first, --overwrite says so too and the job succeeds by removing it first; when even
// that is not enough the job is refused and the old file stays.
TEST(SmallVolume, OldFileRemovedFirstOnlyWhenItsBlocksAreNeeded)
{
    struct TCase {
        const char* Name;
        uint32_t Width, Height;  // of the input, and so of the RAW output
        enum { BothFit, RemoveFirst, NoRoom } Expect;
    } cases[] = {
        {"both fit", 500, 200, TCase::BothFit},         // 300,000 bytes beside the old 600,000
        {"old goes first", 500, 400, TCase::RemoveFirst}, // 600,000: fits only in the old one's place
        {"no room even then", 700, 600, TCase::NoRoom}, // 1,260,000: more than the whole volume
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        TSmallVolume volume(dir / "small");
        if (!volume.Mounted())
            GTEST_SKIP() << "a 1 MiB tmpfs cannot be mounted here (" << volume.Error()
                         << "): the test needs root to make a volume that small";
        const fs::path in = dir / "in.tif";
        WriteTiff(in, MakePattern(c.Width, c.Height, 3, 8));
        const std::string name = "in_" + std::to_string(c.Width) + "X" + std::to_string(c.Height) + ".raw";
        const std::vector<std::string> args{"convert", in.string(), "--format", "raw", "--out", (dir / "small").string()};
        fs::create_directories(dir / "reference");
        ASSERT_EQ(RunCli({"convert", in.string(), "--format", "raw", "--out", (dir / "reference").string()}).Code, 0);
        const std::vector<uint8_t> fresh = ReadBytes(dir / "reference" / name);
        const fs::path out = dir / "small" / name;
        const std::vector<uint8_t> old(600'000, 0x5A);
        WriteBytes(out, old);

        // Asked (no --overwrite: the answer is No), the question carries the second line exactly
        // when the old file must go first.
        const TRun asked = RunCli(args);
        const std::string question = std::string(msg::OutputExists) +
                                     (c.Expect == TCase::RemoveFirst ? std::string("\n") + msg::OldFileRemovedFirst
                                                                     : std::string()) +
                                     " No (--overwrite replaces it)";
        EXPECT_NE(asked.Err.find(question), std::string::npos) << asked.Err;
        if (c.Expect != TCase::RemoveFirst) {
            EXPECT_EQ(asked.Err.find(msg::OldFileRemovedFirst), std::string::npos) << asked.Err;
        }
        EXPECT_EQ(ReadBytes(out), old);

        std::vector<std::string> replace = args;
        replace.push_back("--overwrite");
        const TRun r = RunCli(replace);
        const auto lines = r.MessageLines();
        const bool toldFirst = std::find(lines.begin(), lines.end(), msg::OldFileRemovedFirst) != lines.end();
        EXPECT_EQ(toldFirst, c.Expect == TCase::RemoveFirst) << r.Err;
        if (c.Expect == TCase::NoRoom) {
            EXPECT_EQ(r.Code, 1);
            EXPECT_NE(std::find(lines.begin(), lines.end(), msg::NoSpace), lines.end()) << r.Err;
            EXPECT_EQ(ReadBytes(out), old) << "a refused job keeps the old file";
        } else {
            EXPECT_EQ(r.Code, 0) << r.Err;
            EXPECT_EQ(ReadBytes(out), fresh);
        }
        EXPECT_TRUE(PartNames(dir / "small").empty());
    }
}

// ---------------------------------------------------------------------------------------------
// Two jobs writing one name at once

// Two converts of different images into one -o name, started together, again and again: both
// succeed and the name holds one of the two complete outputs, never a mix; nothing else stays.
TEST(OneNameTwoJobs, TheNameHoldsOneCompleteOutput)
{
    TTempDir dir;
    const fs::path a = dir / "a.tif", b = dir / "b.tif";
    WriteTiff(a, MakePattern(300, 700, 3, 8, 1));
    WriteTiff(b, MakePattern(300, 700, 3, 8, 2));
    fs::create_directories(dir / "out");
    const std::string out = (dir / "out" / "same.kro").string();
    std::vector<std::vector<uint8_t>> whole;
    for (const fs::path& in : {a, b}) {
        ASSERT_EQ(RunCli({"convert", in.string(), "-o", out, "--overwrite"}).Code, 0);
        whole.push_back(ReadBytes(out));
    }
    ASSERT_NE(whole[0], whole[1]);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        pid_t pids[2];
        for (int i = 0; i < 2; ++i) {
            pids[i] = ::fork();
            if (pids[i] == 0) {
                const int devNull = ::open("/dev/null", O_RDWR);
                ::dup2(devNull, 0), ::dup2(devNull, 1), ::dup2(devNull, 2);
                const std::string in = (i == 0 ? a : b).string();
                ::execl(OMBRIX_CLI_PATH, OMBRIX_CLI_PATH, "convert", in.c_str(), "-o", out.c_str(), "--overwrite",
                        static_cast<char*>(nullptr));
                ::_exit(127);
            }
        }
        for (const pid_t pid : pids) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const std::vector<uint8_t> bytes = ReadBytes(out);
        EXPECT_TRUE(bytes == whole[0] || bytes == whole[1]) << "a mix of both, " << bytes.size() << " bytes";
        const TFiles left = Contents(dir / "out");
        EXPECT_EQ(left.size(), 1u) << left.rbegin()->first;
    }
}

}  // namespace
