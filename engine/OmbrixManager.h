// The image file engine: descriptions of image files, the probes that fill them, and the engine
// record that opens one input and one output and moves pixels between them one scan line at a
// time. Convert, crop, split and merge are operations of the record too.
//
// Everything here runs on one thread (the window's, or the command line's). Jobs run the record
// through TEngineRun (engine/Job.h), which turns the user's stop request into `Aborted`.
// LZW strips of a TIFF output are compressed on encoder threads (TiffStripWriter.h) that see only
// the lines handed to them, never the engine or its callbacks.
#pragma once

#include "engine/Dialogs.h"
#include "engine/Handles.h"
#include "engine/MappedInput.h"
#include "engine/PartFile.h"
#include "engine/TiffMeta.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ombrix {

class TEncodedLineWriter;
class TLineReader;

// The file kinds, in this order; NV is "no kind".
enum FileType : uint8_t { NV, KRO4, RAW, TIF, JPG, PNG };

// The largest width or height the system accepts.
inline constexpr uint32_t kMaxSide = 100'000'000;

// How JPEG and PNG outputs are compressed unless the user says otherwise: the JPEG quality
// (1 to 100) and the PNG (zlib) compression level (0 to 9).
inline constexpr int kDefaultJpegQuality = 90;
inline constexpr int kDefaultPngCompression = 6;

// stdio buffer of a KRO or RAW file. Small enough to stay in the processor's cache between the
// copy into it and the kernel's copy out of it: 4 MiB buffers made writing a 900 MB RAW file two
// to six times slower than 256 KiB ones, in system time spent copying.
inline constexpr size_t kDefaultStreamBufferBytes = size_t(256) << 10;

// Addresses a scan line byte by byte; buffers are allocated at ScanLineSize bytes only.
using TScanLine = uint8_t;
using PScanLine = TScanLine*;

// Description of one image file. Copied by value: split and merge keep one per tile, so the
// scan-line pointer is only a view of a buffer owned by the engine that opened the file.
struct TFileInfo {
    std::string FileName;
    int64_t FileSize = 0;         // bytes; -1 when the file cannot be found
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint8_t Bits = 0;             // 8 or 16
    uint8_t Channels = 0;         // 3 (RGB) or 4 (RGBA)
    uint8_t BytesPerPixel = 0;    // Channels * Bits / 8
    uint32_t ScanLineSize = 0;    // Width * BytesPerPixel, set when the file is opened or created
    PScanLine ScanLine = nullptr; // the open file's line buffer; null otherwise
    bool IsLsb = false;           // 16-bit samples least significant byte first
    FileType ImageType = NV;
    std::string ImageTypeDesc;    // "KRO", "RAW", "TIF", "JPG" or "PNG"
    bool ImageIsOk = false;       // the last probe succeeded
    // What the file itself holds, for the information panel: the lines above may differ (grey is
    // widened to RGB, palettes and 1-bit images become 8-bit RGB).
    uint8_t StoredBits = 0;
    uint8_t StoredChannels = 0;
    std::string Compression;      // "none", "LZW", "JPEG", ...; empty for KRO and RAW
    std::string Layout;           // "strips of 16 rows", "tiles of 256 x 256", "progressive", ...
    uint32_t Pages = 0;           // images in the file; the first is read
    // The lines are decoded and brought to the layout above by a reader of their kind
    // (engine/ImageReader.h) rather than read as stored.
    bool Converted = false;
};

// The grid a split wrote. Columns and rows count from 1; every column but the last is TileWidth
// wide and the last LastWidth, and the same for the rows.
struct TTileGrid {
    uint32_t Cols = 0;
    uint32_t Rows = 0;
    uint32_t TileWidth = 0;
    uint32_t TileHeight = 0;
    uint32_t LastWidth = 0;
    uint32_t LastHeight = 0;
    // Full paths of the tile files created, extension included, row by row from the top: after
    // a complete split, the tile of column k and row r is Names[(r - 1) * Cols + k - 1].
    std::vector<std::string> Names;

    uint32_t WidthOf(uint32_t col) const { return col == Cols ? LastWidth : TileWidth; }
    uint32_t HeightOf(uint32_t row) const { return row == Rows ? LastHeight : TileHeight; }
};

class TOmbrix {
public:
    TOmbrix() = default;
    TOmbrix(const TOmbrix&) = delete;
    TOmbrix& operator=(const TOmbrix&) = delete;
    ~TOmbrix();

    // Byte-stream files of KRO and RAW inputs and outputs.
    TFilePtr InFile;
    TFilePtr OutFile;
    bool InOpen = false;
    bool OutOpen = false;
    TFileInfo InInfo;
    TFileInfo OutInfo;
    TTiffPtr InTiff;
    TTiffPtr OutTiff;
    bool Lzw = false;           // TIFF output is LZW-compressed
    bool Predictor = false;     // LZW output differences each sample from its left neighbour first
    bool BigTiff = false;       // CreateOutFile chose BigTIFF for the current output
    bool ForceBigTiff = false;  // every TIFF output is BigTIFF; split spreads it from its first tile
    int JpegQuality = kDefaultJpegQuality;        // JPEG outputs, 1 to 100
    int PngCompression = kDefaultPngCompression;  // PNG outputs, 0 to 9
    // The user answered All to the overwrite question: outputs are replaced without asking.
    // Split hands it from tile to tile.
    bool OverwriteAll = false;
    // The input TIFF's resolution, colour profile and texts, read when it is opened; TIFF
    // outputs carry them. OutMeta, when set, is carried instead: a job whose output is made from
    // intermediate files sets it from the user's input.
    TImageMeta InMeta;
    std::shared_ptr<const TImageMeta> OutMeta;
    std::atomic<bool> Aborted{false};
    // The user's own name for the next output CreateOutFile makes; empty: name + extension.
    std::string OutFileName;
    // Bytes of stdio buffering for each KRO or RAW file this engine opens. Split and merge keep
    // one file per tile column open and give their tile engines less.
    size_t StreamBufferBytes = kDefaultStreamBufferBytes;
    // Threads the engine's work may use: those that compress an LZW TIFF output's strips and the
    // viewer's tile workers. 0 means one per core; 1 keeps everything on the job's own thread
    // (LZW compressed line by line, as the library does by itself). A split's tile engines take
    // their job's.
    unsigned Threads = 0;
    // Set by CreateOutFile when it failed because the user declined to overwrite; a refusal
    // for any other reason has told the user an error.
    bool OutDeclined = false;
    // The system's words behind the last failure this engine met (a full volume, a refused
    // creation), for the outcome of the job; empty when none is known.
    std::string Reason;
    // The modal boxes this engine shows; null: its own console ones.
    TDialogs* Boxes = nullptr;

    // The five callback slots; an empty slot makes its notifier do nothing.
    std::function<void(const std::string& msg)> OnShowError;
    std::function<void(const std::string& msg)> OnShowStatus;
    std::function<void(int32_t max, const std::string& desc)> OnShowProgress;
    std::function<void(int32_t current)> OnUpdateProgress;
    std::function<void()> OnHideProgress;

    // Makes the engine ready: files closed, ForceBigTiff false.
    void Init();

    // Probing fills InInfo from InInfo.FileName (headers and tags only, never pixels).
    void ProbeFile(bool ask);
    void ProbeKro();
    void ProbeTiff();
    void ProbeRaw(bool ask);
    void ProbeJpeg();
    void ProbePng();

    // Opens the probed input and allocates its line buffer.
    [[nodiscard]] bool OpenInFile(const std::string& fileName);
    void CloseInFile();
    // Creates the output described by OutInfo; name is the path without extension. When
    // OutFileName is set, that path is created instead, as it is.
    [[nodiscard]] bool CreateOutFile(const std::string& name);
    // The output is written under a temporary name beside its final one (OutInfo.FileName).
    // FinishOutFile closes it and, when every byte and the TIFF directory were written, renames
    // it to its final name; false (Reason set) when finishing failed, and then nothing is left.
    // CloseOutFile closes it and removes what was written: a failed or stopped output never
    // appears under its final name, and a file it was to replace stays as it was.
    [[nodiscard]] bool FinishOutFile();
    void CloseOutFile();
    // The two halves of FinishOutFile, for a job that renames several outputs only once all
    // of them were written: EndOutFile closes (false when finishing failed, Reason set) and
    // keeps the temporary file; CommitOutFile renames it.
    [[nodiscard]] bool EndOutFile();
    [[nodiscard]] bool CommitOutFile();
    bool OutPending() const noexcept { return outPart_.Pending(); }
    // Hands over the ended, not yet renamed output: the engine can make its next output while
    // the caller keeps this one to rename (or drop) later.
    TPartFile TakeOutPart() noexcept { return std::move(outPart_); }

    // Reads an input line into InInfo.ScanLine: the next one for KRO and RAW, line `row` for
    // TIFF. Returns the bytes read: fewer at the end of the file, 0 on an error.
    int32_t ReadInLine(int32_t row);
    // Writes OutInfo.ScanLine as output line `row`. Returns the bytes written, 0 on an error.
    int32_t WriteOutLine(int32_t row);
    // True when the input stream has reported an error (KRO and RAW only).
    bool InError() const;
    // True when the output stream has reported an error (KRO and RAW only).
    bool OutError() const;

    // Converts `count` pixels from src.ScanLine at column srcX into dst.ScanLine at column dstX:
    // channels 3 <-> 4 (alpha opaque or dropped), 16-bit byte order swapped when the two differ.
    // Never reads or writes outside the two lines, whatever the descriptions say.
    static void ConvertLine(const TFileInfo& src, int32_t srcX, const TFileInfo& dst, int32_t dstX,
                            uint32_t count);

    void WriteKroHeader();

    void DoShowError(const std::string& msg);
    void DoShowStatus(const std::string& msg);
    void DoShowProgress(int32_t max, const std::string& desc);
    void DoUpdateProgress(int32_t current);
    void DoHideProgress();

    // Convert and crop: copies a rectangle of the input into a new output in OutPrefix.
    void ConvertAndCrop(int32_t left, int32_t top, int32_t width, int32_t height, const std::string& outPrefix,
                        const std::string& caption);
    // Cuts the input into tiles and describes the grid in `grid`, naming every tile it created,
    // also those of a split that failed or was aborted. `bandDone`, when given, is called with
    // the grid each time a band of tiles has its final names (on this thread, between bands).
    void SplitIntoTiles(uint32_t tileWidth, uint32_t tileHeight, TTileGrid& grid, const std::string& outPrefix,
                        const std::string& caption, const std::function<void(const TTileGrid&)>& bandDone = {});
    // Joins a grid of tiles, listed in any order, into one image.
    void MergeTiles(uint32_t cols, uint32_t rows, const std::vector<std::string>& list, const std::string& outPrefix,
                    const std::string& caption);

    // The modal boxes: Boxes, or the engine's console ones.
    TDialogs& Box() const;

private:
    mutable TConsoleDialogs consoleBoxes_;  // the boxes when Boxes is null
    struct TLineReaderDeleter {
        void operator()(TLineReader* r) const noexcept;
    };
    std::unique_ptr<TLineReader, TLineReaderDeleter> reader_;  // the input, when its lines are converted
    // Prepares the strips of a new TIFF output: the encoder threads for LZW, or the line the
    // predictor may spoil. False when there is no memory for them.
    bool StartStrips();
    // The halves of OpenInFile: a KRO or RAW stream, or a TIFF that must still match its probe.
    bool OpenInStream(const std::string& fileName);
    bool OpenInTiff(const std::string& fileName, uint32_t lineBytes);
    // The steps of CreateOutFile. CompleteOutInfo fills the output's channels, depth and byte
    // order from its kind and refuses a size the kind cannot hold (ext: the kind's extension).
    // AskToReplace puts the overwrite question (false: the user declined). MayWriteOut refuses a
    // folder in the way or a volume without room (fits false) and allocates the output line.
    // OpenOutTiff and OpenOutStream make the temporary file and start its header or encoder.
    bool CompleteOutInfo(std::string& ext);
    bool AskToReplace(bool removeFirst);
    bool MayWriteOut(const std::string& full, bool fits);
    bool OpenOutTiff(const std::string& temp);
    bool OpenOutStream(const std::string& temp, std::string& encoderReason);

    struct TTiffSource;
    struct TTiffSourceDeleter {
        void operator()(TTiffSource* s) const noexcept;
    };
    std::unique_ptr<TTiffSource, TTiffSourceDeleter> inSource_;  // outlives InTiff
    TFileStamp inStamp_;  // a RAW or KRO input as it was opened: one cut or written over fails the read
    std::unique_ptr<uint8_t[]> inBuf_;
    std::unique_ptr<uint8_t[]> outBuf_;
    TPartFile outPart_;
    std::unique_ptr<char[]> inStreamBuf_;
    std::unique_ptr<char[]> outStreamBuf_;
    struct TStripWriterDeleter {
        void operator()(class TTiffStripWriter* w) const noexcept;
    };
    std::unique_ptr<TTiffStripWriter, TStripWriterDeleter> stripWriter_;  // LZW compressed on the encoder threads
    std::unique_ptr<uint8_t[]> predictorLine_;             // the library differences a line in place
    struct TEncoderDeleter {
        void operator()(TEncodedLineWriter* w) const noexcept;
    };
    std::unique_ptr<TEncodedLineWriter, TEncoderDeleter> encoder_;  // a JPEG or PNG output
};

// Bytes per pixel of a description's kind and depth, computed without trusting BytesPerPixel.
uint32_t PixelBytes(uint8_t channels, uint8_t bits);

// True when the two paths name the same file: the same text, or the same file reached by
// another spelling (a relative path, a symbolic or a hard link).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace ombrix
