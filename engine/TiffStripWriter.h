// The TIFF output's strips: how many lines each holds, whether the file must be BigTIFF, and the
// writer that compresses LZW strips on a pool of threads while the job goes on reading.
//
// Strips are independent: each is compressed by a fresh LZW coder. The writer gathers a few
// strips' lines into a batch, hands the batch to the pool, and writes finished batches to the
// file strictly in order with TIFFWriteRawStrip. At most a window of batches is in flight, so
// memory stays a few hundred kilobytes per output whatever the image size. The pool's threads
// only see the bytes of their batch: never the engine, its callbacks or the window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

typedef struct tiff TIFF;

namespace ombrix {

// Images of up to this many lines get one line per strip (the library then never holds more
// than a line); taller ones put enough lines in a strip to stay under this many strips, so the
// strip tables stay under 8 MB in a classic TIFF and 16 MB in a BigTIFF (and in memory).
inline constexpr uint32_t kMaxOneLineStrips = 1'000'000;

// Lines per strip of a TIFF output `height` lines tall.
uint32_t RowsPerStripFor(uint32_t height);

// What a TIFF output may grow to beyond its pixel data.
struct TTiffSizeInputs {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t BytesPerPixel = 0;
    bool Lzw = false;
    uint32_t RowsPerStrip = 1;
    uint64_t TagBytes = 0;  // the tags' own data: ICC profile, texts
};

// The largest a classic TIFF of this image can become: header, pixel data at its worst (LZW can
// turn a byte of noise into one and a half), both strip tables, the directory and the tags.
uint64_t ClassicTiffBound(const TTiffSizeInputs& in);

// True when the output must be BigTIFF: more than 4,000,000,000 bytes of pixel data, or a
// classic file that could pass 4 GiB once compressed and indexed.
bool NeedsBigTiff(const TTiffSizeInputs& in);

// The threads that compress LZW strips when `wanted` are asked for: 0 means one per core. With
// 1 the engine compresses on its own thread, line by line, as the library does by itself.
unsigned StripEncoderThreads(unsigned wanted);

class TTiffStripWriter {
public:
    struct TLayout {
        uint32_t Width = 0;
        uint32_t Height = 0;
        uint32_t RowsPerStrip = 1;
        uint16_t Bits = 8;
        uint16_t Samples = 3;
        uint16_t Predictor = 1;  // 1 none, 2 horizontal differencing
    };
    struct TBatch;

    // `out` has its tags set (LZW); the writer adds only strips. `batchBytes` is the size of
    // raw lines one batch gathers (at least one strip).
    TTiffStripWriter(TIFF* out, const TLayout& layout, size_t batchBytes, unsigned threads);
    ~TTiffStripWriter();
    TTiffStripWriter(const TTiffStripWriter&) = delete;
    TTiffStripWriter& operator=(const TTiffStripWriter&) = delete;

    // Takes line `row` (lines come in order from 0). False once compressing or writing has
    // failed: the fault may belong to a line given earlier.
    [[nodiscard]] bool WriteLine(uint32_t row, const uint8_t* line);
    // Writes every strip still in flight; false when any strip could not be written.
    [[nodiscard]] bool Finish();
    // Waits for the strips in flight and writes none of them (the output is being dropped).
    void Discard();

private:
    void Submit();
    void WriteOldest();

    TIFF* out_;
    TLayout layout_;
    size_t lineBytes_;
    uint32_t batchRows_;
    size_t window_;
    uint32_t nextRow_ = 0;
    bool ok_ = true;
    std::shared_ptr<TBatch> filling_;
    std::deque<std::shared_ptr<TBatch>> inFlight_;
    std::vector<std::shared_ptr<TBatch>> spare_;
    std::shared_ptr<class TEncoderPool> pool_;
};

}  // namespace ombrix
