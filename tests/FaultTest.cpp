// Injected faults: writes that fail part-way (a file-size limit, with SIGXFSZ ignored, in a forked
// child), reads that fail part-way (the input cut short under the reader while the job runs),
// and a disk too small for the output. Every case checks the message, `Aborted`, which outputs
// are gone and which stay, and that the input holds exactly the bytes it held before the job
// (or, when the test itself cut it, exactly what the test left).
#include "engine/Messages.h"
#include "engine/OmbrixManager.h"
#include "engine/OmbrixUtils.h"
#include "engine/PartFile.h"
#include "image/ImageCodecs.h"
#include "image/ImageMessages.h"
#include "resize/ResizeJob.h"
#include "support/FileTree.h"
#include "support/TestSupport.h"
#include "viewer/ViewerMessages.h"
#include "viewer/webViewer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <sstream>

using namespace ombrix;
using namespace ombrix::test;

namespace {

// What a job run in a child process reported.
struct TChildReport {
    bool Exited = false;   // ended normally (no signal)
    int Signal = 0;
    bool Aborted = false;
    std::vector<std::string> Errors;    // through the error slot
    std::vector<std::string> Messages;  // modal boxes
};

using TJob = std::function<void(TOmbrix& om, TRecorder& rec)>;

// Runs the job on a fresh engine in a child process. With a limit, writing a file past that
// many bytes fails with EFBIG (SIGXFSZ is ignored), as a full disk fails a write.
TChildReport RunInChild(const TJob& job, rlim_t fileSizeLimit = RLIM_INFINITY)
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
            om.Boxes = &dialogs;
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
    TChildReport out;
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

    const TChildReport r = RunInChild(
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
    {"CropRawToTiffFailsOnTheHeader", RAW, TTiffFlavour::Plain, 64, 64, 8, TIF, false, 3, 5, 40, 30, TFault::Write,
     8, "", msg::WriteError},
    {"TiffToJpegFailsOnALine", TIF, TTiffFlavour::Plain, 1200, 1000, 8, JPG, false, 0, 0, 0, 0, TFault::Write,
     300 << 10, "", msg::WriteError},
    {"RawToPngFailsOnALine", RAW, TTiffFlavour::Plain, 800, 600, 16, PNG, false, 0, 0, 0, 0, TFault::Write,
     500 << 10, "", msg::WriteError},
    {"CropTiffToPngFailsAtClose", TIF, TTiffFlavour::Plain, 300, 200, 8, PNG, false, 10, 10, 200, 150,
     TFault::Write, 60 << 10, "", msg::WriteError},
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
        const TChildReport r = RunInChild([&](TOmbrix& om, TRecorder&) {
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
        const TChildReport r = RunInChild([&](TOmbrix& om, TRecorder&) {
            auto* dialogs = dynamic_cast<TScriptedDialogs*>(om.Boxes);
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


// ---------------------------------------------------------------------------------------------
// Split: finished bands stay, an unfinished one leaves nothing, and the list names exactly the
// files on disk

struct TSplitFault {
    const char* Name;
    FileType OutKind;
    bool Lzw;
    TFault Fault;
    uintmax_t Bytes;        // Write: the file-size limit; Read: what the input is cut to
    const char* CutStatus;  // Read: the status text at which the input is cut
    const char* Message;
    uint32_t CompleteBands; // bands whose tiles are whole and equal to the input
    uint32_t WrittenBands;  // bands that have files at all
};

std::string PrintSplit(const ::testing::TestParamInfo<TSplitFault>& info) { return info.param.Name; }
void PrintTo(const TSplitFault& c, std::ostream* os) { *os << c.Name; }

class SplitFault : public ::testing::TestWithParam<TSplitFault> {};

// A 600 x 500 TIFF cut into 200 x 200 tiles: three columns, bands of 200, 200 and 100 lines.
TEST_P(SplitFault, WrittenTilesStayAndTheListNamesThem)
{
    const TSplitFault c = GetParam();
    TTempDir dir;
    const fs::path in = dir / "pano.tif";
    const TPixels src = MakePattern(600, 500, 3, 8);
    WriteTiff(in, src);
    std::vector<uint8_t> expected = ReadBytes(in);
    if (c.Fault == TFault::Read)
        expected.resize(c.Bytes);
    const fs::path out = dir / "out";
    fs::create_directories(out);
    const fs::path listFile = dir / "list.txt";

    const TChildReport r = RunInChild(
        [&](TOmbrix& om, TRecorder&) {
            if (!Probe(om, in))
                return;
            om.OutInfo.ImageType = c.OutKind;
            om.Lzw = c.Lzw;
            if (c.Fault == TFault::Read)
                CutInputWhen(om, c.CutStatus, in, c.Bytes);
            TTileGrid grid;
            om.SplitIntoTiles(200, 200, grid, out.string() + "/", "");
            const std::vector<std::string>& list = grid.Names;
            std::string names;
            for (const std::string& n : list)
                names += FileNameOf(n) + "\n";
            std::vector<uint8_t> bytes(names.begin(), names.end());
            // the list goes to the parent through a file: the size limit is far above it
            WriteBytes(listFile, bytes);
        },
        c.Fault == TFault::Write ? rlim_t(c.Bytes) : RLIM_INFINITY);

    ASSERT_TRUE(r.Exited) << "the job died by signal " << r.Signal;
    EXPECT_EQ(r.Errors, std::vector<std::string>{c.Message});
    EXPECT_TRUE(r.Aborted);
    EXPECT_EQ(ReadBytes(in), expected);

    std::vector<std::string> listed;
    {
        const std::vector<uint8_t> bytes = ReadBytes(listFile);
        std::istringstream names(std::string(bytes.begin(), bytes.end()));
        for (std::string n; std::getline(names, n);)
            listed.push_back(n);
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(FilesIn(out), listed) << "the list names every tile on disk, and only those";
    const std::string ext = c.OutKind == TIF ? ".tif" : c.OutKind == RAW ? ".raw" : ".kro";
    for (uint32_t band = 1; band <= 3; ++band) {
        const uint32_t h = band == 3 ? 100 : 200;
        for (uint32_t k = 1; k <= 3; ++k) {
            const std::string name =
                "pano_200X" + std::to_string(h) + "_x" + std::to_string(k) + "y" + std::to_string(band) + ext;
            const bool exists = fs::exists(out / name);
            EXPECT_EQ(exists, band <= c.WrittenBands) << name;
            if (exists && band <= c.CompleteBands) {
                EXPECT_EQ(ReadImage(out / name), Crop(src, (k - 1) * 200, (band - 1) * 200, 200, h)) << name;
            }
        }
    }
}

// Tile sizes: 200 x 200 RGB is 120,000 bytes of pixels (TIFF adds a directory, KRO has four
// channels and a header).
const TSplitFault kSplitFaults[] = {
    {"TiffTilesFailOnALine", TIF, false, TFault::Write, 60'000, "", msg::WriteError, 0, 0},
    {"RawTilesFailWhenFinished", RAW, false, TFault::Write, 100'000, "", msg::WriteError, 0, 0},
    {"KroTilesFail", KRO4, false, TFault::Write, 100'000, "", msg::WriteError, 0, 0},
    {"InputCutInTheSecondBand", TIF, true, TFault::Read, 100'000, "Processing row 2/", msg::InputReadError, 1, 1},
    {"InputCutInTheFirstBand", RAW, false, TFault::Read, 50'000, "Processing row 1/", msg::InputReadError, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Fault, SplitFault, ::testing::ValuesIn(kSplitFaults), PrintSplit);

// ---------------------------------------------------------------------------------------------
// Merge: the output goes, the tiles stay as they were

struct TMergeFault {
    const char* Name;
    FileType OutKind;
    TFault Fault;
    uintmax_t Bytes;        // Write: the file-size limit; Read: what tile (2, 1) is cut to
    const char* CutStatus;  // Read: the status text at which tile (2, 1) is cut
    const char* Message;
};

std::string PrintMerge(const ::testing::TestParamInfo<TMergeFault>& info) { return info.param.Name; }
void PrintTo(const TMergeFault& c, std::ostream* os) { *os << c.Name; }

class MergeFault : public ::testing::TestWithParam<TMergeFault> {};

// Six TIFF tiles of a 600 x 400 image (3 x 2 of 200 x 200).
TEST_P(MergeFault, PartialOutputIsDeletedAndTheTilesKept)
{
    const TMergeFault c = GetParam();
    TTempDir dir;
    const TPixels src = MakePattern(600, 400, 3, 8);
    std::vector<std::string> list;
    std::vector<std::vector<uint8_t>> before;
    for (uint32_t r = 1; r <= 2; ++r)
        for (uint32_t k = 1; k <= 3; ++k) {
            const fs::path tile = dir / ("pano_200X200_x" + std::to_string(k) + "y" + std::to_string(r) + ".tif");
            WriteTiff(tile, Crop(src, (k - 1) * 200, (r - 1) * 200, 200, 200));
            list.push_back(tile.string());
            before.push_back(ReadBytes(tile));
        }
    const fs::path cut = list[1];  // tile (2, 1)
    if (c.Fault == TFault::Read)
        before[1].resize(c.Bytes);
    const fs::path out = dir / "out";
    fs::create_directories(out);

    const TChildReport r = RunInChild(
        [&](TOmbrix& om, TRecorder&) {
            om.OutInfo.ImageType = c.OutKind;
            if (c.Fault == TFault::Read)
                CutInputWhen(om, c.CutStatus, cut, c.Bytes);
            om.MergeTiles(3, 2, list, out.string() + "/", "");
        },
        c.Fault == TFault::Write ? rlim_t(c.Bytes) : RLIM_INFINITY);

    ASSERT_TRUE(r.Exited) << "the job died by signal " << r.Signal;
    EXPECT_EQ(r.Errors, std::vector<std::string>{c.Message});
    EXPECT_TRUE(r.Aborted);
    EXPECT_EQ(FilesIn(out), std::vector<std::string>{});
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(ReadBytes(list[i]), before[i]) << list[i];
}

const TMergeFault kMergeFaults[] = {
    {"TiffOutputFailsOnALine", TIF, TFault::Write, 200'000, "", msg::WriteError},
    {"RawOutputFailsWhenFinished", RAW, TFault::Write, 200'000, "", msg::WriteError},
    {"KroOutputFailsLate", KRO4, TFault::Write, 700'000, "", msg::WriteError},
    {"TileCutWhileItsBandIsRead", RAW, TFault::Read, 30'000, "Processing row 1/", "Tile X=2 Y=1 read error"},
};

INSTANTIATE_TEST_SUITE_P(Fault, MergeFault, ::testing::ValuesIn(kMergeFaults), PrintMerge);

// ---------------------------------------------------------------------------------------------
// Split and merge on a disk too small

TEST(DiskTooSmall, SplitAndMergeAreRefusedBeforeAnythingIsWritten)
{
    TTooLarge t;
    if (!t.Make())
        GTEST_SKIP() << "the volume is too large to outgrow with one image";
    const std::string size = std::to_string(t.width) + "X" + std::to_string(t.height);

    // Split into one tile as large as the image: the tile engine refuses it (its own slots are
    // empty, so the split names the tile).
    const TChildReport split = RunInChild([&](TOmbrix& om, TRecorder&) {
        if (!Probe(om, t.in))
            return;
        om.OutInfo.ImageType = RAW;
        TTileGrid grid;
        om.SplitIntoTiles(t.width, t.height, grid, t.out.string() + "/", "");
        const std::vector<std::string>& list = grid.Names;
        if (!list.empty())
            om.DoShowError("listed " + list.front());
    });
    ASSERT_TRUE(split.Exited);
    EXPECT_EQ(split.Errors,
              std::vector<std::string>{msg::CantCreateFile + (t.out / ("huge_" + size + "_x1y1.raw")).string()});
    EXPECT_TRUE(split.Aborted);
    EXPECT_EQ(FilesIn(t.out), std::vector<std::string>{});

    // Merge the image with a sparse twin beside it: twice the pixel data.
    const fs::path a = t.dir / ("huge_" + size + "_x1y1.raw");
    const fs::path b = t.dir / ("huge_" + size + "_x2y1.raw");
    fs::rename(t.in, a);
    WriteBytes(b, {});
    fs::resize_file(b, fs::file_size(a));
    const TChildReport merge = RunInChild([&](TOmbrix& om, TRecorder&) {
        om.OutInfo.ImageType = RAW;
        om.MergeTiles(2, 1, {b.string(), a.string()}, t.out.string() + "/", "");
    });
    ASSERT_TRUE(merge.Exited);
    const std::string outName = "huge_" + std::to_string(2 * t.width) + "X" + std::to_string(t.height) + ".raw";
    EXPECT_EQ(merge.Errors,
              (std::vector<std::string>{msg::NoSpace, msg::CannotCreateTheFile + (t.out / outName).string()}));
    EXPECT_TRUE(merge.Aborted);
    EXPECT_EQ(FilesIn(t.out), std::vector<std::string>{});
    for (const fs::path& tile : {a, b}) {
        struct stat st {};
        ASSERT_EQ(::stat(tile.c_str(), &st), 0);
        EXPECT_EQ(st.st_blocks, 0) << tile << " was written to";
    }
}


// ---------------------------------------------------------------------------------------------
// Image buffers: encoded tiles and RAW tiles

// A tile that cannot be saved whole leaves no file, and one that cannot be written whole as RAW
// is reported by name. Run in a child under a file-size limit.
TEST(ImageFault, SavesThatFailPartWay)
{
    TTempDir dir;
    for (const char* name : {"tile.jpg", "tile.png", "tile.raw"}) {
        const fs::path path = dir / name;
        const TChildReport r = RunInChild(
            [&](TOmbrix& om, TRecorder&) {
                TImageData image;
                if (!AllocImageData(256, 256, ifR8G8B8, image))
                    return;
                for (int32_t i = 0; i < image.Size; ++i)
                    image.Bits[i] = static_cast<uint8_t>(i * 7 ^ i >> 8);
                if (UpperExtension(path.string()) == ".RAW") {
                    try {
                        WriteRawPixels(path.string(), image);
                    } catch (const std::exception& e) {
                        om.DoShowError(e.what());
                        om.Aborted = true;
                    }
                } else if (!SaveEncodedImage(path.string(), image)) {
                    om.Aborted = true;
                }
                ReleaseImageData(image);
            },
            4096);
        ASSERT_TRUE(r.Exited) << name;
        EXPECT_TRUE(r.Aborted) << name;
        if (UpperExtension(name) == ".RAW") {
            EXPECT_EQ(r.Errors, std::vector<std::string>{msg::RawWriteError + path.string()});
            // what was written stays: the resize job removes its temporary folder as a whole
            EXPECT_EQ(fs::file_size(path), 4096u);
        } else {
            EXPECT_TRUE(r.Errors.empty());
            EXPECT_FALSE(fs::exists(path)) << name << ": a failed save leaves no file";
        }
    }
}

// A tile cut short: an encoded one does not load and leaves the record empty; a RAW one loads
// what is there and keeps the rest of the buffer as it was. The files are not touched.
TEST(ImageFault, TilesCutShort)
{
    TTempDir dir;
    TImageData image;
    ASSERT_TRUE(AllocImageData(64, 48, ifR8G8B8, image));
    for (int32_t i = 0; i < image.Size; ++i)
        image.Bits[i] = static_cast<uint8_t>(i * 13 + 1);
    for (const char* name : {"cut.jpg", "cut.png"}) {
        const fs::path path = dir / name;
        ASSERT_TRUE(SaveEncodedImage(path.string(), image));
        fs::resize_file(path, fs::file_size(path) / 2);
        const auto bytes = ReadBytes(path);
        TImageData loaded;
        ASSERT_TRUE(AllocImageData(3, 3, ifR8G8B8, loaded));
        EXPECT_FALSE(LoadEncodedImage(path.string(), loaded)) << name;
        EXPECT_EQ(loaded.Bits, nullptr) << name;
        EXPECT_EQ(loaded.Width, 0) << name;
        EXPECT_EQ(ReadBytes(path), bytes);
        ReleaseImageData(loaded);
    }
    const fs::path raw = dir / "cut_64X48.raw";
    WriteRawPixels(raw.string(), image);
    fs::resize_file(raw, 1000);
    TImageData loaded;
    ASSERT_TRUE(AllocImageData(64, 48, ifR8G8B8, loaded));
    std::memset(loaded.Bits, 0xEE, size_t(loaded.Size));
    ReadRawPixels(raw.string(), 64, 48, ifR8G8B8, loaded);
    EXPECT_EQ(std::memcmp(loaded.Bits, image.Bits, 1000), 0);
    EXPECT_EQ(loaded.Bits[1000], 0xEE);
    EXPECT_EQ(loaded.Bits[loaded.Size - 1], 0xEE);
    EXPECT_EQ(fs::file_size(raw), 1000u);
    ReleaseImageData(loaded);
    ReleaseImageData(image);
}


// ---------------------------------------------------------------------------------------------
// Viewer: a job that does not finish leaves no page, no tile folder of its own, no raw tile and no
// temporary name; its script files and the user's files stay

// What an unfinished viewer may leave in its output folder.
void ExpectNoHalfViewer(const fs::path& out, bool panoJs)
{
    for (const auto& [name, content] : ReadTree(out)) {
        EXPECT_FALSE(IsPartName(fs::path(name).filename().string())) << name;
        EXPECT_FALSE(name.ends_with(".raw")) << name;
    }
    EXPECT_FALSE(fs::exists(out / (panoJs ? "PanoJS.html" : "OpenSeadragon.html")));
    EXPECT_FALSE(fs::exists(out / (panoJs ? "img" : "img_files")));
}

// Runs the viewer job as the window does (assets missing or unwritable are thrown).
void RunViewer(TOmbrix& om, const fs::path& out, bool panoJs)
{
    TViewerParams params;
    params.OutputDir = out.string() + "/";
    params.AssetDir = OMBRIX_VIEWER_ASSET_DIR;
    params.PanoJs = panoJs;
    params.OpenSeadragon = !panoJs;
    try {
        CreateWebViewer(om, params);
    } catch (const std::exception& e) {
        om.DoShowError(std::string("thrown: ") + e.what());
        om.Aborted = true;
    }
}

TEST(ViewerFault, WritesThatFailPartWay)
{
    TTempDir dir;
    const fs::path in = dir / "pano.tif";
    WriteTiff(in, MakePattern(700, 500, 3, 8));
    const auto original = ReadBytes(in);
    // OpenSeadragon writes its script files first: a write failing there is thrown with the
    // file's name (the window shows the text). PanoJS's are smaller than its raw tiles.
    struct TCase {
        bool PanoJs;
        rlim_t Limit;
        const char* FirstError;  // its beginning
    } cases[] = {{false, 20'000, "thrown: Cannot write file "},
                 {false, 2'000, "thrown: Cannot write file "},
                 {true, 20'000, msg::WriteError}};
    for (const TCase& c : cases) {
        const fs::path out = dir / ("out" + std::to_string(c.PanoJs) + "_" + std::to_string(c.Limit));
        fs::create_directories(out);
        const TChildReport r = RunInChild(
            [&](TOmbrix& om, TRecorder&) {
                if (Probe(om, in))
                    RunViewer(om, out, c.PanoJs);
            },
            c.Limit);
        ASSERT_TRUE(r.Exited) << "the job died by signal " << r.Signal;
        EXPECT_TRUE(r.Aborted) << "PanoJS " << c.PanoJs << ", limit " << c.Limit;
        ASSERT_FALSE(r.Errors.empty());
        EXPECT_EQ(r.Errors.front().rfind(c.FirstError, 0), 0u) << r.Errors.front();
        ExpectNoHalfViewer(out, c.PanoJs);
        EXPECT_EQ(ReadBytes(in), original);
    }
}

// Stopped, or its writes failing from some phase on, into an empty folder or over an earlier
// viewer it was allowed to replace: the run is taken back whole.
TEST(ViewerFault, StoppedOrFailedRunsLeaveNoHalfViewer)
{
    TTempDir dir;
    const fs::path in = dir / "pano.tif";
    WriteTiff(in, MakePattern(1000, 700, 3, 8));  // OpenSeadragon: layers 10 to 0; PanoJS: 0 to 2
    WriteTiff(dir / "earlier.tif", MakePattern(500, 400, 3, 8, 7));
    const auto original = ReadBytes(in);
    struct TCase {
        const char* Name;
        bool PanoJs;
        const char* Phase;  // the progress caption the fault comes with
        bool Stop;          // the user stops at the phase's first report; else writes fail from its start
        const char* Error;  // the first error's beginning; none for a stop
    } cases[] = {
        {"OpenSeadragon stopped cutting", false, "Creating tiles", true, ""},
        {"OpenSeadragon stopped converting", false, "Converting tiles into", true, ""},
        {"OpenSeadragon stopped in its last layer", false, "Creating layer 10/10", true, ""},
        {"PanoJS stopped converting", true, "Converting tiles into", true, ""},
        {"PanoJS stopped in its last layer", true, "Creating layer 2/2", true, ""},
        {"OpenSeadragon raw tiles fail", false, "Creating tiles", false, msg::WriteError},
        {"OpenSeadragon tiles fail", false, "Converting tiles into", false, msg::CannotWriteTile},
        {"OpenSeadragon a layer fails", false, "Creating layer 1/", false, msg::CannotWriteTile},
        {"PanoJS raw tiles fail", true, "Creating tiles", false, msg::WriteError},
        {"PanoJS tiles fail", true, "Converting tiles into", false, msg::CannotWriteTile},
        {"PanoJS a layer fails", true, "Creating layer 1/", false, msg::CannotWriteTile},
    };
    for (const TCase& c : cases) {
        for (const bool replacing : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (replacing ? ", replacing a viewer" : ", empty folder"));
            TTempDir out;
            WriteBytes(out / "notes.txt", {'m', 'i', 'n', 'e'});
            if (replacing) {
                TScriptedDialogs dialogs;
                TOmbrix om;
                om.Boxes = &dialogs;
                om.Init();
                ASSERT_TRUE(Probe(om, dir / "earlier.tif"));
                RunViewer(om, out.Path(), c.PanoJs);
                ASSERT_FALSE(om.Aborted);
            }
            const TChildReport r = RunInChild([&](TOmbrix& om, TRecorder&) {
                if (!Probe(om, in))
                    return;
                om.OverwriteAll = true;  // Yes to All, --overwrite
                auto inPhase = std::make_shared<bool>(false);
                auto show = om.OnShowProgress;
                om.OnShowProgress = [=, &c](int32_t max, const std::string& caption) {
                    show(max, caption);
                    *inPhase = caption.starts_with(c.Phase);
                    if (*inPhase && !c.Stop) {
                        const rlimit lim{100, 100};
                        ::setrlimit(RLIMIT_FSIZE, &lim);
                    }
                };
                auto update = om.OnUpdateProgress;
                om.OnUpdateProgress = [=, &om, &c](int32_t position) {
                    update(position);
                    if (*inPhase && c.Stop)
                        om.Aborted = true;
                };
                RunViewer(om, out.Path(), c.PanoJs);
            });
            ASSERT_TRUE(r.Exited) << "the job died by signal " << r.Signal;
            EXPECT_TRUE(r.Aborted);
            if (c.Stop) {
                EXPECT_TRUE(r.Errors.empty()) << r.Errors.front();
            } else {
                ASSERT_FALSE(r.Errors.empty());
                EXPECT_EQ(r.Errors.front().rfind(c.Error, 0), 0u) << r.Errors.front();
            }
            ExpectNoHalfViewer(out.Path(), c.PanoJs);
            EXPECT_EQ(ReadBytes(out / "notes.txt"), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
            EXPECT_EQ(ReadBytes(in), original);
        }
    }
}

// A run killed part-way leaves its tiles and temporary names, the page's among them. The next run
// into that folder removes them without a question and makes what it makes in an empty folder.
TEST(ViewerFault, AKilledRunIsCleanedUpByTheNext)
{
    TTempDir dir;
    const fs::path in = dir / "pano.tif";
    WriteTiff(in, MakePattern(1000, 700, 3, 8));
    for (const bool panoJs : {false, true}) {
        TTempDir fresh;
        {
            TScriptedDialogs dialogs;
            TOmbrix om;
            om.Boxes = &dialogs;
            om.Init();
            ASSERT_TRUE(Probe(om, in));
            RunViewer(om, fresh.Path(), panoJs);
            ASSERT_FALSE(om.Aborted);
        }
        for (const char* phase : {"Creating tiles", "Converting tiles into", "Creating layer 2/"}) {
            SCOPED_TRACE(std::string(panoJs ? "PanoJS, " : "OpenSeadragon, ") + phase);
            TTempDir out;
            const TChildReport r = RunInChild([&](TOmbrix& om, TRecorder&) {
                if (!Probe(om, in))
                    return;
                auto inPhase = std::make_shared<bool>(false);
                auto show = om.OnShowProgress;
                om.OnShowProgress = [=](int32_t max, const std::string& caption) {
                    show(max, caption);
                    *inPhase = caption.starts_with(phase);
                };
                auto update = om.OnUpdateProgress;
                om.OnUpdateProgress = [=](int32_t position) {
                    update(position);
                    if (*inPhase)
                        std::raise(SIGKILL);
                };
                RunViewer(om, out.Path(), panoJs);
            });
            ASSERT_EQ(r.Signal, SIGKILL);
            bool pageTemp = false;
            for (const std::string& name : FilesIn(out.Path()))
                pageTemp = pageTemp || IsPartName(name);
            EXPECT_TRUE(pageTemp) << "the killed run left its page's temporary name";

            TScriptedDialogs dialogs;  // answers No to any question
            TOmbrix om;
            om.Boxes = &dialogs;
            om.Init();
            ASSERT_TRUE(Probe(om, in));
            RunViewer(om, out.Path(), panoJs);
            EXPECT_FALSE(om.Aborted);
            EXPECT_FALSE(om.OutDeclined);
            EXPECT_TRUE(dialogs.Questions.empty());
            EXPECT_EQ(TreeDifferences(ReadTree(out.Path()), ReadTree(fresh.Path())), std::vector<std::string>{});
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Resize: a write that fails in any step leaves no output, no temporary folder and the input as
// it was

struct TResizeFault {
    const char* Name;
    uint32_t Width, Height;  // of the 8-bit RAW input
    rlim_t Limit;            // bytes a written file may reach
    bool WholeTiles = false; // the split writes whole tiles for the workers
};

void PrintTo(const TResizeFault& c, std::ostream* os) { *os << c.Name; }
std::string PrintResize(const ::testing::TestParamInfo<TResizeFault>& p) { return p.param.Name; }

class ResizeFault : public ::testing::TestWithParam<TResizeFault> {};

TEST_P(ResizeFault, NothingOfTheJobStays)
{
    const TResizeFault c = GetParam();
    TTempDir dir;
    const fs::path in = dir / ("pano_" + std::to_string(c.Width) + "X" + std::to_string(c.Height) + ".raw");
    WriteRaw(in, MakePattern(c.Width, c.Height, 3, 8));
    const auto before = ReadBytes(in);
    const fs::path out = dir / "out";
    fs::create_directories(out);

    const TChildReport r = RunInChild(
        [&](TOmbrix& om, TRecorder&) {
            om.InInfo.FileName = in.string();
            om.ProbeFile(false);
            TResizeRequest p;
            p.Input = om.InInfo;
            p.NewWidth = 2000;
            p.NewHeight = uint32_t(std::lround(double(c.Height) * 2000 / c.Width));
            p.Output.Kind = TIF;
            p.Output.Dir = out.string() + "/";
            p.ShrinkInSplit = !c.WholeTiles;
            TJobContext ctx;
            ReportThrough(ctx, om);
            om.Aborted = !StartResize(p, ctx).Succeeded();
        },
        c.Limit);

    ASSERT_TRUE(r.Exited) << "the job died by signal " << r.Signal;
    EXPECT_TRUE(r.Aborted);
    ASSERT_FALSE(r.Errors.empty());
    EXPECT_EQ(r.Errors.front(), msg::WriteError);
    EXPECT_EQ(FilesIn(out), std::vector<std::string>{});  // no result, and the temporary folder is gone
    EXPECT_EQ(ReadBytes(in), before);
}

INSTANTIATE_TEST_SUITE_P(
    Fault, ResizeFault,
    ::testing::Values(
        // two tile columns: the split into the temporary folder fails on its first tiles, shrunk
        // by 4 as they stream past (2575 x 50) or whole (10301 x 200)
        TResizeFault{"TiledPassSplitFails", 20600, 200, 300'000},
        TResizeFault{"TiledPassWholeTileSplitFails", 20600, 200, 3'000'000, true},
        // one tile: the whole-image step first copies the input into the temporary folder
        TResizeFault{"CopyForTheWholeImageStepFails", 10000, 300, 4'000'000}),
    PrintResize);

}  // namespace
