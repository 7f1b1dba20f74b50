// Inputs that change while they are read. A TIFF is read through a memory map, and a page of a
// map past the file's new end raises SIGBUS: the guard turns that into a failed read inside the
// maps it knows, and leaves SIGBUS deadly everywhere else. RAW, KRO and TIFF inputs cut or written
// over between two lines fail the next line. Anything that could kill the process runs in a
// forked child.
#include "engine/MappedInput.h"
#include "engine/OmbrixManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <random>
#include <thread>

using namespace ombrix;
using namespace ombrix::test;

namespace {

std::string Describe(int status)
{
    if (WIFSIGNALED(status))
        return std::string("killed by ") + strsignal(WTERMSIG(status));
    return "exit " + std::to_string(WEXITSTATUS(status));
}

// Under AddressSanitizer its own SIGBUS handler was there before the guard's: the guard hands it
// the faults that are not ours, and it reports them and exits instead of dying by the signal.
bool DiedOfSigbus(int status)
{
#if defined(__SANITIZE_ADDRESS__)
    if (WIFEXITED(status))
        return WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 10 && WEXITSTATUS(status) != 11;
#endif
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS;
}

constexpr size_t kFileBytes = 1 << 20;

fs::path MakeFile(const TTempDir& dir)
{
    std::vector<uint8_t> bytes(kFileBytes);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i % 251 + 1);  // never 0
    const fs::path path = dir / "input.bin";
    WriteBytes(path, bytes);
    return path;
}

} // namespace

// Exit codes of the child: 0 all as expected, others name the first check that failed.
TEST(MappedInputGuard, APageCutFromAGuardedMapReadsAsZerosAndMarksTheMapDamaged)
{
    TTempDir dir;
    const fs::path path = MakeFile(dir);
    const int status = ChildStatus([&] {
        const int fd = ::open(path.c_str(), O_RDONLY);
        TMappedInput map;
        if (fd < 0 || !map.Map(fd, kFileBytes))
            return 10;
        const auto* bytes = static_cast<const volatile uint8_t*>(map.Base());
        if (bytes[0] != 1 || bytes[kFileBytes - 1] == 0 || !map.StillWhole(fd))
            return 11;
        ::truncate(path.c_str(), 4096);
        if (bytes[kFileBytes / 2] != 0)  // SIGBUS without the guard
            return 12;
        if (map.StillWhole(fd))
            return 13;
        if (bytes[100] != 101)  // the part still in the file reads as before
            return 14;
        // The mark belongs to that map: a new map of the file as it is now is whole.
        map.Unmap();
        if (!map.Map(fd, 4096) || !map.StillWhole(fd) || static_cast<const uint8_t*>(map.Base())[7] != 8)
            return 15;
        return 0;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Describe(status);
}

// A map not in the guard's table, and a SIGBUS sent by another process, end the program as
// before: the guard hides no fault of ours.
TEST(MappedInputGuard, ASigbusElsewhereKeepsItsDefaultAction)
{
    TTempDir dir;
    const fs::path path = MakeFile(dir);
    const int unguarded = ChildStatus([&] {
        GuardMappedInputs();
        TMappedInput guarded;  // another map is guarded meanwhile
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0 || !guarded.Map(fd, kFileBytes))
            return 10;
        void* p = ::mmap(nullptr, kFileBytes, PROT_READ, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED)
            return 11;
        ::truncate(path.c_str(), 0);
        (void)static_cast<const volatile uint8_t*>(p)[kFileBytes / 2];
        return 0;  // the fault was hidden
    });
    EXPECT_TRUE(DiedOfSigbus(unguarded)) << Describe(unguarded);

    const int sent = ChildStatus([] {
        GuardMappedInputs();
        ::kill(::getpid(), SIGBUS);
        return 0;
    });
    EXPECT_TRUE(DiedOfSigbus(sent)) << Describe(sent);
}

namespace {

enum class TChange { Cut, CutToNothing, WrittenOver };

struct TChangedInput {
    const char* Name;
    FileType Kind;
    TTiffFlavour Flavour;  // TIFF only
    TChange Change;
};

void PrintTo(const TChangedInput& c, std::ostream* os) { *os << c.Name; }

fs::path WriteInput(const TTempDir& dir, const TChangedInput& c, const TPixels& src)
{
    const fs::path path = c.Kind == TIF    ? dir / "in.tif"
                          : c.Kind == KRO4 ? dir / "in.kro"
                                           : dir / ("in_" + std::to_string(src.Width) + "X" +
                                                    std::to_string(src.Height) + ".raw");
    if (c.Kind == TIF)
        WriteTiff(path, src, c.Flavour);
    else if (c.Kind == KRO4)
        WriteKro(path, src);
    else
        WriteRaw(path, src);
    return path;
}

void Change(const fs::path& path, TChange change)
{
    const uintmax_t size = fs::file_size(path);
    switch (change) {
    case TChange::Cut: fs::resize_file(path, size * 2 / 3); break;
    case TChange::CutToNothing: fs::resize_file(path, 0); break;
    case TChange::WrittenOver: {
        // Another program writes the whole file again in place: as long, other bytes.
        std::vector<uint8_t> bytes = ReadBytes(path);
        for (size_t i = bytes.size() / 2; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(~bytes[i]);
        WriteBytes(path, bytes);
        break;
    }
    }
}

class ChangedInput : public ::testing::TestWithParam<TChangedInput> {};

} // namespace

// Lines read before the change are right; the first line read after it fails, and so does every
// later one. A small image: the stream buffers of RAW and KRO hold it whole, and still the lines
// they hold are not handed out once the file has changed.
TEST_P(ChangedInput, TheNextLineFails)
{
    const TChangedInput c = GetParam();
    TTempDir dir;
    const TPixels src = MakePattern(500, 120, c.Kind == KRO4 ? 4 : 3, 8);
    const fs::path path = WriteInput(dir, c, src);
    const int status = ChildStatus([&] {
        TScriptedDialogs dialogs;
        TOmbrix om;
        om.Boxes = &dialogs;
        om.Init();
        if (!Probe(om, path) || !om.OpenInFile(path.string()))
            return 10;
        const auto lineBytes = int32_t(om.InInfo.ScanLineSize);
        for (int32_t row = 0; row < 40; ++row)
            if (om.ReadInLine(row) != lineBytes)
                return 11;
        Change(path, c.Change);
        for (int32_t row = 40; row < 120; ++row)
            if (om.ReadInLine(row) != 0)
                return 12;
        return 0;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Describe(status);
}

INSTANTIATE_TEST_SUITE_P(
    Input, ChangedInput,
    ::testing::Values(TChangedInput{"TiffCut", TIF, TTiffFlavour::Plain, TChange::Cut},
                      TChangedInput{"LzwTiffCutToNothing", TIF, TTiffFlavour::Lzw, TChange::CutToNothing},
                      TChangedInput{"OneStripLzwTiffCut", TIF, TTiffFlavour::OneStripLzw, TChange::Cut},
                      TChangedInput{"OneStripTiffWrittenOver", TIF, TTiffFlavour::OneStrip, TChange::WrittenOver},
                      TChangedInput{"RawCut", RAW, TTiffFlavour::Plain, TChange::Cut},
                      TChangedInput{"RawWrittenOver", RAW, TTiffFlavour::Plain, TChange::WrittenOver},
                      TChangedInput{"KroCutToNothing", KRO4, TTiffFlavour::Plain, TChange::CutToNothing},
                      TChangedInput{"KroWrittenOver", KRO4, TTiffFlavour::Plain, TChange::WrittenOver}),
    [](const ::testing::TestParamInfo<TChangedInput>& param) { return std::string(param.param.Name); });

// The file is cut by another thread while lines are decoded, at moments spread over the read:
// some cuts land inside a line's decode, where only the guard stands between the reader and
// SIGBUS. No run ends by a signal, and no line fails before the cut.
TEST(MappedInputGuard, ATiffCutWhileItsLinesAreDecodedFailsALine)
{
    TTempDir dir;
    const TPixels src = MakePattern(1500, 800, 3, 8);
    std::mt19937 rng(16);
    for (const TTiffFlavour flavour : {TTiffFlavour::OneStripLzw, TTiffFlavour::Lzw, TTiffFlavour::OneStrip}) {
        const fs::path original = dir / "original.tif";
        WriteTiff(original, src, flavour);
        const uintmax_t size = fs::file_size(original);
        for (int run = 0; run < 6; ++run) {
            const fs::path path = dir / "in.tif";
            fs::copy_file(original, path, fs::copy_options::overwrite_existing);
            const uint32_t cutAtRow = 10 + rng() % 700;
            const uintmax_t cutTo = rng() % size;
            const int status = ChildStatus([&] {
                TScriptedDialogs dialogs;
                TOmbrix om;
                om.Boxes = &dialogs;
                om.Init();
                if (!Probe(om, path) || !om.OpenInFile(path.string()))
                    return 10;
                std::atomic<bool> go{false};
                std::thread cutter([&] {
                    while (!go.load()) {
                    }
                    fs::resize_file(path, cutTo);
                });
                int result = 0;  // every line was read before the cut came: nothing to see
                for (uint32_t row = 0; row < src.Height; ++row) {
                    if (row == cutAtRow)
                        go.store(true);
                    if (om.ReadInLine(int32_t(row)) == 0) {
                        result = row >= cutAtRow ? 0 : 12;
                        break;
                    }
                }
                go.store(true);
                cutter.join();
                return result;
            });
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << int(flavour) << " cut to " << cutTo << " at row " << cutAtRow << ": " << Describe(status);
        }
    }
}
