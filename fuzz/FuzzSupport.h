// Shared parts of the fuzz targets: a private scratch folder, silent modal boxes, small images
// for the seed corpora, and the seed mode.
//
// Every target makes its own seed corpus: run with OMBRIX_FUZZ_SEEDS=<folder> it writes its
// seeds there and exits (tools/fuzz.sh does this before the first run). A target defines
// OmbrixFuzzSeeds(), which calls EmitSeed once per seed.
#pragma once

#include "engine/Dialogs.h"
#include "engine/OmbrixManager.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ombrix::fuzz {

using TBytes = std::vector<uint8_t>;

// Modal boxes that show nothing; the RAW dialog answers with Raw when RawAccept is set.
class TSilentDialogs final : public TDialogs {
public:
    void ShowMessage(const std::string& msg) override { LastMessage = msg; ++Shown; }
    TAnswer AskYesNoAll(const std::string&) override { return TAnswer::Yes; }
    void ResetCursor() override {}
    bool AskRawParams(int64_t, uint32_t, uint32_t, TRawParams& out) override
    {
        out = Raw;
        return RawAccept;
    }
    std::string LastMessage;
    int Shown = 0;
    bool RawAccept = false;
    TRawParams Raw;
};

// The dialogs every target hands to its engines.
TSilentDialogs& Silent();

// Creates the scratch folder (removed at exit) and, in seed mode, writes the target's seeds
// and exits.
void Setup();

// The scratch folder, ending with '/'.
const std::string& Scratch();

void WriteFile(const std::string& path, const uint8_t* data, size_t size);
inline void WriteFile(const std::string& path, const TBytes& b) { WriteFile(path, b.data(), b.size()); }
TBytes ReadFile(const std::string& path);

// Writes one seed into the seed folder.
void EmitSeed(const std::string& name, const TBytes& bytes);
inline TBytes Text(const std::string& s) { return TBytes(s.begin(), s.end()); }

// Small TIFF files written with libtiff, for the seeds.
struct TTiffLayout {
    uint32_t Width = 7, Height = 5;
    uint16_t Bits = 8, Channels = 3;
    uint16_t Compression = 1;      // COMPRESSION_NONE
    uint32_t RowsPerStrip = 2;
    bool Big = false;
    bool Tiled = false;
    bool Planar = false;
    uint16_t Photometric = 2;      // PHOTOMETRIC_RGB
    uint16_t SampleFormat = 1;     // SAMPLEFORMAT_UINT
};
TBytes MakeTiff(const TTiffLayout& layout);

// A KRO file: header fields as given, then `dataBytes` bytes of a pattern.
TBytes MakeKro(uint32_t width, uint32_t height, uint32_t bits, uint32_t channels, size_t dataBytes);

// A pass over a probed input as the window would run it: convert (or crop) into the scratch
// folder in the given kind, then remove what was written. Only images small enough for a fuzz
// iteration are converted.
void ConvertProbed(TOmbrix& om, FileType outKind, bool lzw, uint32_t crop);

}  // namespace ombrix::fuzz

// Defined by each target.
void OmbrixFuzzSeeds();
