// Helpers for the tests: temporary folders, images generated in the test, a scripted stand-in
// for the engine's modal boxes, and a recorder for its callback slots.
#pragma once

#include "engine/Dialogs.h"
#include "engine/Job.h"
#include "engine/OmbrixManager.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace ombrix::test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary directory, removed with everything in it.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const fs::path& Path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    // The folder with a trailing separator, as the engine's output prefixes are.
    std::string Prefix() const { return path_.string() + "/"; }

private:
    fs::path path_;
};

// An image in memory: interleaved samples, 8-bit values in `Samples` as 0..255, 16-bit as 0..65535.
struct TPixels {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint8_t Channels = 3;
    uint8_t Bits = 8;
    std::vector<uint16_t> Samples;
    uint16_t At(uint32_t x, uint32_t y, uint32_t c) const { return Samples[(size_t(y) * Width + x) * Channels + c]; }
    bool operator==(const TPixels&) const = default;
};

// A deterministic pattern in which every sample differs from its neighbours and from the same
// position of the other channels, so swapped bytes, shifted columns or lost rows show.
TPixels MakePattern(uint32_t width, uint32_t height, uint8_t channels, uint8_t bits, uint32_t seed = 1);

// The same pixels without the fourth channel, or with an opaque one added.
TPixels WithChannels(const TPixels& p, uint8_t channels);

// The rectangle of an image.
TPixels Crop(const TPixels& p, uint32_t left, uint32_t top, uint32_t width, uint32_t height);

enum class TTiffFlavour { Plain, Lzw, BigTiff, OneStrip, OneStripLzw };
void WriteTiff(const fs::path& path, const TPixels& p, TTiffFlavour flavour = TTiffFlavour::Plain);
void WriteRaw(const fs::path& path, const TPixels& p);  // 3 channels, 16-bit least significant byte first
void WriteKro(const fs::path& path, const TPixels& p);  // 4 channels, 16-bit most significant byte first
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const fs::path& path);

// What an encoded file's bytes say about how it was written.
// The DC value of the first JPEG quantisation table: 1 at quality 100, 3 at 90, 16 at 50; -1
// without a table.
int JpegFirstQuant(const fs::path& path);
struct TPngFacts {
    int ZlibLevelClass = -1;  // FLEVEL of the zlib header: 0 for levels 0-1, 1 for 2-5, 2 for 6, 3 for 7-9
    std::set<int> Filters;    // the filter type byte of every row
};
// Of an 8-bit RGB PNG.
TPngFacts ReadPngFacts(const fs::path& path);

// Reads any TIFF (through libtiff), RAW (size and depth given) or KRO file back into memory.
TPixels ReadTiff(const fs::path& path);
TPixels ReadRaw(const fs::path& path, uint32_t width, uint32_t height, uint8_t bits);
TPixels ReadKro(const fs::path& path);
// By extension; RAW takes its size from the name and its depth from the file size.
TPixels ReadImage(const fs::path& path);

// A scripted stand-in for the modal boxes: records what was shown, answers from queues.
class TScriptedDialogs final : public TDialogs {
public:
    void ShowMessage(const std::string& msg) override { Messages.push_back(msg); }
    TAnswer AskYesNoAll(const std::string& msg) override;
    void ResetCursor() override { ++CursorResets; }
    bool AskRawParams(int64_t fileSize, uint32_t width, uint32_t height, TRawParams& out) override;

    std::vector<std::string> Messages;
    std::vector<std::string> Questions;
    std::deque<TAnswer> Answers;        // empty: answers No
    int CursorResets = 0;
    struct TRawAsk { int64_t FileSize; uint32_t Width, Height; };
    std::vector<TRawAsk> RawAsks;
    bool RawAccept = false;             // false: the dialog is cancelled
    TRawParams RawAnswer;
};

// Records what an engine reports through its five slots.
struct TRecorder {
    std::vector<std::string> Errors;
    std::vector<std::string> Statuses;
    std::vector<std::pair<int32_t, std::string>> Shows;
    std::vector<int32_t> Updates;
    int Hides = 0;
    // Fills the slots; ShowProgress clears Aborted as the window's does.
    void Attach(TOmbrix& om);
    // Fills a job context's five reporting callbacks.
    void Attach(TJobContext& ctx);
};

// A job context that reports through the engine's slots and shows the engine's boxes, as the
// window's does, so that a job run on it is seen by whatever the test put into those slots.
void ReportThrough(TJobContext& ctx, TOmbrix& om);

// Probes a file into the engine's InInfo; true when it is usable.
bool Probe(TOmbrix& om, const fs::path& path, bool ask = false);

// Runs a whole-image convert of `input` into `outDir` as `kind`, showing its boxes through `boxes`
// (null: the engine's console ones); returns the output's path ("" when the job failed).
std::string Convert(const fs::path& input, FileType kind, const fs::path& outDir, bool lzw = false,
                    TDialogs* boxes = nullptr);

// Peak resident growth, in KiB, of converting `input` in a child process; -1 when the
// convert failed.
long ChildPeakGrowthKiB(const fs::path& input, FileType kind, const fs::path& outDir);

// Runs `body` in a forked child and returns its wait status; the child exits with what `body`
// returns.
int ChildStatus(const std::function<int()>& body);

// Runs `job` in a child process whose limit of open files (soft and hard) is `limit`; returns
// its exit code, or -1 when it died of a signal.
int InChildWithFileLimit(uint64_t limit, const std::function<int()>& job);

// The same with the limit set so that exactly `room` more files may be opened when `job` starts,
// whatever the child inherited.
int InChildWithFileRoom(uint64_t room, const std::function<int()>& job);

}  // namespace ombrix::test
