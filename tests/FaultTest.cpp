// Injected faults: writes that fail part-way (a file-size limit, with SIGXFSZ ignored, in a forked
// child), reads that fail part-way (the input cut short under the reader while the job runs),
// and a disk too small for the output. Every case checks the message, `Aborted`, which outputs
// are gone and which stay, and that the input holds exactly the bytes it held before the job
// (or, when the test itself cut it, exactly what the test left).
#include "engine/Messages.h"
#include "engine/OmbrixManager.h"
#include "engine/OmbrixUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <sstream>

using namespace ombrix;
using namespace ombrix::test;

namespace {

// What a job run in a child process reported.
struct TOutcome {
    bool Exited = false;   // ended normally (no signal)
    int Signal = 0;
    bool Aborted = false;
    std::vector<std::string> Errors;    // through the error slot
    std::vector<std::string> Messages;  // modal boxes
};

using TJob = std::function<void(TOmbrix& om, TRecorder& rec)>;

// Runs the job on a fresh engine in a child process. With a limit, writing a file past that
// many bytes fails with EFBIG (SIGXFSZ is ignored), as a full disk fails a write.
TOutcome RunInChild(const TJob& job, rlim_t fileSizeLimit = RLIM_INFINITY)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{fileSizeLimit, fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        std::string report;
        {
            TScriptedDialogs dialogs;
            TOmbrix om;
            om.Init();
            TRecorder rec;
            rec.Attach(om);
            job(om, rec);
            report += om.Aborted ? "A\n" : "-\n";
            for (const std::string& e : rec.Errors)
                report += "E" + e + "\n";
            for (const std::string& m : dialogs.Messages)
                report += "M" + m + "\n";
        }
        for (size_t done = 0; done < report.size();) {
            const ssize_t n = ::write(fds[1], report.data() + done, report.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        report.append(buf, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    TOutcome out;
    out.Exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    out.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    std::istringstream lines(report);
    std::string line;
    if (std::getline(lines, line))
        out.Aborted = line == "A";
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        (line[0] == 'E' ? out.Errors : out.Messages).push_back(line.substr(1));
    }
    return out;
}

std::vector<std::string> FilesIn(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Cuts the input to `bytes` the first time a status text starts with `status` ("Saving
// lines... (990)", "Processing row 2/"): the file shrinks under an open reader.
void CutInputWhen(TOmbrix& om, const std::string& status, const fs::path& input, uintmax_t bytes)
{
    auto done = std::make_shared<bool>(false);
    auto previous = om.OnShowStatus;
    om.OnShowStatus = [=](const std::string& m) {
        if (previous)
            previous(m);
        if (!*done && m.rfind(status, 0) == 0) {
            *done = true;
            fs::resize_file(input, bytes);
        }
    };
}

// ---------------------------------------------------------------------------------------------
// Convert and crop

enum class TFault { Write, Read };

struct TConvertFault {
    const char* Name;
    FileType InKind;
    TTiffFlavour Flavour;  // TIFF inputs only
    uint32_t Width, Height;
    uint8_t Bits;
    FileType OutKind;
    bool Lzw;
    int32_t Left, Top, CropW, CropH;  // CropW 0: the whole image
    TFault Fault;
    uintmax_t Bytes;        // Write: the file-size limit; Read: what the input is cut to
    const char* CutStatus;  // Read: the status text at which the input is cut
    const char* Message;
};

std::string PrintFault(const ::testing::TestParamInfo<TConvertFault>& info) { return info.param.Name; }
void PrintTo(const TConvertFault& c, std::ostream* os) { *os << c.Name; }

class ConvertFault : public ::testing::TestWithParam<TConvertFault> {};

// The output is deleted, the message is the one of the failing side, Aborted is set and the
// input is untouched by the job.
TEST_P(ConvertFault, PartialOutputIsDeletedAndTheInputKept)
{
    const TConvertFault c = GetParam();
    TTempDir dir;
    const fs::path in = dir / (c.InKind == TIF ? "in.tif" : c.InKind == KRO4 ? "in.kro"
                                                  : "in_" + std::to_string(c.Width) + "X" +
                                                        std::to_string(c.Height) + ".raw");
    const TPixels src = MakePattern(c.Width, c.Height, c.InKind == KRO4 ? 4 : 3, c.Bits);
    if (c.InKind == TIF)
        WriteTiff(in, src, c.Flavour);
    else if (c.InKind == KRO4)
        WriteKro(in, src);
    else
        WriteRaw(in, src);
    std::vector<uint8_t> expected = ReadBytes(in);
    if (c.Fault == TFault::Read)
        expected.resize(c.Bytes);
    const fs::path out = dir / "out";
    fs::create_directories(out);

    const TOutcome r = RunInChild(
        [&](TOmbrix& om, TRecorder&) {
            if (!Probe(om, in))
                return;
            om.OutInfo.ImageType = c.OutKind;
            om.Lzw = c.Lzw;
            if (c.Fault == TFault::Read)
                CutInputWhen(om, c.CutStatus, in, c.Bytes);
            om.ConvertAndCrop(c.Left, c.Top, c.CropW ? c.CropW : int32_t(c.Width),
                              c.CropH ? c.CropH : int32_t(c.Height), out.string() + "/", "");
        },
        c.Fault == TFault::Write ? rlim_t(c.Bytes) : RLIM_INFINITY);

    ASSERT_TRUE(r.Exited) << "the job died by signal " << r.Signal;
    EXPECT_EQ(r.Errors, std::vector<std::string>{c.Message});
    EXPECT_TRUE(r.Messages.empty()) << r.Messages.front();
    EXPECT_TRUE(r.Aborted);
    EXPECT_EQ(FilesIn(out), std::vector<std::string>{});
    EXPECT_EQ(ReadBytes(in), expected);
}

// Sizes are chosen around the 4 MiB stream buffers: below them a RAW or KRO write fails only
// when the output is closed, above them while lines are still being written; the same for
// reads, which fail once the buffered part of the input is used up.
const TConvertFault kConvertFaults[] = {
    // writes
    {"TiffToRawFailsAtClose", TIF, TTiffFlavour::Plain, 300, 200, 8, RAW, false, 0, 0, 0, 0, TFault::Write,
     64 << 10, "", msg::WriteError},
    {"TiffToKroFailsMidway", TIF, TTiffFlavour::Lzw, 1200, 1000, 8, KRO4, false, 0, 0, 0, 0, TFault::Write,
     2 << 20, "", msg::WriteError},
    {"RawToTiffFailsOnALine", RAW, TTiffFlavour::Plain, 400, 300, 16, TIF, false, 0, 0, 0, 0, TFault::Write,
     100 << 10, "", msg::WriteError},
    {"KroToLzwTiffFailsOnALine", KRO4, TTiffFlavour::Plain, 400, 300, 8, TIF, true, 0, 0, 0, 0, TFault::Write,
     60 << 10, "", msg::WriteError},
    {"CropTiffToTiffFailsOnALine", TIF, TTiffFlavour::OneStrip, 500, 400, 8, TIF, false, 50, 100, 400, 250,
     TFault::Write, 100 << 10, "", msg::WriteError},
    {"CropRawToBigTiffHeaderOnly", RAW, TTiffFlavour::Plain, 64, 64, 8, TIF, false, 3, 5, 40, 30, TFault::Write,
     8, "", msg::WriteError},
    // reads
    {"RawCutWhileCopying", RAW, TTiffFlavour::Plain, 1500, 1000, 8, TIF, false, 0, 0, 0, 0, TFault::Read,
     1 << 20, "Saving lines... (990)", msg::ReadError},
    {"KroCutWhileCopying", KRO4, TTiffFlavour::Plain, 1100, 600, 16, RAW, false, 0, 0, 0, 0, TFault::Read,
     2 << 20, "Saving lines... (600)", msg::ReadError},
    {"RawCutWhileSkipping", RAW, TTiffFlavour::Plain, 1500, 1000, 8, KRO4, false, 10, 900, 100, 50,
     TFault::Read, 3 << 20, "Skipping lines... (890)", msg::ReadError},
    {"TiffCutWhileCopying", TIF, TTiffFlavour::Plain, 600, 400, 8, RAW, false, 0, 0, 0, 0, TFault::Read,
     100 << 10, "Saving lines... (390)", msg::ReadError},
    {"OneStripLzwTiffCutWhileCopying", TIF, TTiffFlavour::OneStripLzw, 600, 400, 8, KRO4, false, 0, 0, 0, 0,
     TFault::Read, 60 << 10, "Saving lines... (390)", msg::ReadError},
};

INSTANTIATE_TEST_SUITE_P(Fault, ConvertFault, ::testing::ValuesIn(kConvertFaults), PrintFault);

// ---------------------------------------------------------------------------------------------
// A disk too small for the output

// A sparse RAW input whose pixel data is a quarter larger than the free space of the volume the
// output goes to. The free space is the real one (statvfs): the refusal must come before a
// single byte is written and before an existing output the user agreed to replace is deleted.
struct TTooLarge {
    TTempDir dir;
    fs::path in, out;
    uint32_t width = 100'000, height = 0;
    bool Make()
    {
        out = dir / "out";
        fs::create_directories(out);
        const int64_t free = FreeDiskSpace(out.string() + "/");
        const uint64_t need = uint64_t(free) + uint64_t(free) / 4 + 1;
        const uint64_t h = need / (3ull * width) + 1;
        if (free <= 0 || h > kMaxSide)
            return false;
        height = static_cast<uint32_t>(h);
        in = dir / ("huge_" + std::to_string(width) + "X" + std::to_string(height) + ".raw");
        WriteBytes(in, {});
        fs::resize_file(in, uint64_t(width) * height * 3);
        return true;
    }
};

TEST(DiskTooSmall, ConvertIsRefusedBeforeAnythingIsWritten)
{
    TTooLarge t;
    if (!t.Make())
        GTEST_SKIP() << "the volume is too large to outgrow with one image";
    struct stat before {};
    ASSERT_EQ(::stat(t.in.c_str(), &before), 0);
    for (const FileType kind : {RAW, TIF, KRO4}) {
        const TOutcome r = RunInChild([&](TOmbrix& om, TRecorder&) {
            if (!Probe(om, t.in))
                return;
            om.OutInfo.ImageType = kind;
            om.ConvertAndCrop(0, 0, int32_t(t.width), int32_t(t.height), t.out.string() + "/", "");
        });
        ASSERT_TRUE(r.Exited);
        EXPECT_EQ(r.Errors, std::vector<std::string>{msg::NoSpace}) << int(kind);
        EXPECT_TRUE(r.Aborted) << "a refused convert must not be reported as a success";
        EXPECT_EQ(FilesIn(t.out), std::vector<std::string>{});
    }
    struct stat after {};
    ASSERT_EQ(::stat(t.in.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_blocks, before.st_blocks);  // still sparse: not a byte was written to it
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// The user agreed to replace an existing output, but the new one cannot fit: the old one stays.
TEST(DiskTooSmall, AnOutputAgreedToBeReplacedSurvivesTheRefusal)
{
    TTooLarge t;
    if (!t.Make())
        GTEST_SKIP() << "the volume is too large to outgrow with one image";
    const fs::path old = t.out / "huge.big.tif";  // above 4,000,000,000 bytes: BigTIFF
    WriteTiff(old, MakePattern(5, 5, 3, 8));
    const auto oldBytes = ReadBytes(old);
    for (const TAnswer answer : {TAnswer::No, TAnswer::Yes, TAnswer::All}) {
        const TOutcome r = RunInChild([&](TOmbrix& om, TRecorder&) {
            auto* dialogs = dynamic_cast<TScriptedDialogs*>(&Dialogs());
            dialogs->Answers = {answer};
            if (!Probe(om, t.in))
                return;
            om.OutInfo.ImageType = TIF;
            om.ConvertAndCrop(0, 0, int32_t(t.width), int32_t(t.height), t.out.string() + "/", "");
        });
        ASSERT_TRUE(r.Exited);
        if (answer == TAnswer::No) {
            // declining is the user's choice: no message, and not a failure
            EXPECT_EQ(r.Errors, std::vector<std::string>{});
            EXPECT_FALSE(r.Aborted);
        } else {
            EXPECT_EQ(r.Errors, std::vector<std::string>{msg::NoSpace});
            EXPECT_TRUE(r.Aborted);
        }
        EXPECT_EQ(FilesIn(t.out), std::vector<std::string>{"huge.big.tif"});
        EXPECT_EQ(ReadBytes(old), oldBytes);
    }
}

}  // namespace
