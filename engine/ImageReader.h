// Readers of the inputs whose lines are not stored as the engine reads them: JPEG, PNG, and the
// TIFF layouts other than interleaved RGB(A) strips (tiles, separate planes, grey, palette,
// bilevel, YCbCr, premultiplied alpha). Each yields scan lines in the engine's layout (RGB or
// RGBA, 8 or 16 bits, in the byte order its description gives) and holds a band of lines at
// most, never the image; only the layouts that cannot be decoded in bands (progressive JPEG,
// interlaced PNG) are decoded whole, up to kWholeImageBytes.
//
// The engine's OpenInFile opens a reader when the probe set `Converted` (always for JPEG and
// PNG), and ReadInLine hands it every line, so the jobs never know which kind they read.
#pragma once

#include "engine/OmbrixManager.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ombrix {

// The most memory a decoder may take for an image that must be decoded whole.
inline constexpr uint64_t kWholeImageBytes = uint64_t(1) << 30;

class TLineReader {
public:
    virtual ~TLineReader() = default;
    // Reads line `row` into `line` (the description's ScanLineSize bytes). Rows are asked in
    // increasing order, maybe with gaps. False when the file cannot give the line.
    virtual bool ReadLine(uint32_t row, uint8_t* line) = 0;
};

// The probes of the three kinds read by readers. Each fills the sizes, the line layout and what
// the file stores; the result is "" for a usable file, else the message for the user.
std::string ProbeJpegFile(TFileInfo& info);
std::string ProbePngFile(TFileInfo& info);
// The layout part of the TIFF probe, once the sizes, bits and channels are known to be usable.
// Sets Converted when the engine's own strip reader cannot read the lines as stored.
std::string ProbeTiffLayout(TIFF* tif, TFileInfo& info);

// A reader of the probed file's kind for `fileName`; null when the file cannot be opened or no
// longer matches its description.
std::unique_ptr<TLineReader> OpenLineReader(const TFileInfo& info, const std::string& fileName);
// The readers of each kind, on info.FileName.
std::unique_ptr<TLineReader> OpenJpegReader(const TFileInfo& info);
std::unique_ptr<TLineReader> OpenPngReader(const TFileInfo& info);
std::unique_ptr<TLineReader> OpenTiffReader(const TFileInfo& info);

// The name of a TIFF or EXIF orientation: "top-left" for 1 ... "left-bottom" for 8.
const char* OrientationName(uint16_t orientation);

// "1,536": whole megabytes, rounded up, with thousands separators.
std::string MegabytesText(uint64_t bytes);

}  // namespace ombrix
