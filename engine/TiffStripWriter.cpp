// LZW strips compressed on a pool of threads, written in order; the strip and BigTIFF rules.
#include "engine/TiffStripWriter.h"

#include "engine/LzwStripCoder.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <new>
#include <thread>

namespace ombrix {

uint32_t RowsPerStripFor(uint32_t height)
{
    if (height <= kMaxOneLineStrips)
        return 1;
    return static_cast<uint32_t>((uint64_t(height) + kMaxOneLineStrips - 1) / kMaxOneLineStrips);
}

uint64_t ClassicTiffBound(const TTiffSizeInputs& in)
{
    const uint64_t rowsPerStrip = std::max<uint32_t>(in.RowsPerStrip, 1);
    const uint64_t strips = (uint64_t(in.Height) + rowsPerStrip - 1) / rowsPerStrip;
    const uint64_t pixels = uint64_t(in.Width) * in.Height * in.BytesPerPixel;
    // LZW writes codes of at most 12 bits, each standing for at least one byte; add the clear
    // codes that restart the table (one per few thousand codes) and each strip's first clear
    // code, end code and last partial byte.
    const uint64_t coded = in.Lzw ? pixels + pixels / 2 + pixels / 1024 + strips * 8 : pixels;
    // Header, two tables of 32-bit offsets and counts, and a directory of a few dozen entries.
    return 8 + coded + strips * 8 + 4096 + in.TagBytes;
}

bool NeedsBigTiff(const TTiffSizeInputs& in)
{
    const uint64_t pixels = uint64_t(in.Width) * in.Height * in.BytesPerPixel;
    return pixels > 4'000'000'000ull || ClassicTiffBound(in) > UINT32_MAX;
}

// ---------------------------------------------------------------------------------------------
// The pool

unsigned StripEncoderThreads(unsigned wanted)
{
    if (wanted > 0)
        return wanted;
    return std::max(1u, std::thread::hardware_concurrency());
}

class TEncoderPool {
public:
    explicit TEncoderPool(unsigned threads)
    {
        for (unsigned i = 0; i < threads; ++i)
            threads_.emplace_back([this] { Run(); });
    }
    ~TEncoderPool()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }
    TEncoderPool(const TEncoderPool&) = delete;
    TEncoderPool& operator=(const TEncoderPool&) = delete;

    size_t Threads() const { return threads_.size(); }
    void Submit(std::function<void()> task)
    {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
    }

    // A pool of n threads. One is kept between outputs so that its threads are reused: a cache,
    // which never changes what is written.
    static std::shared_ptr<TEncoderPool> Acquire(unsigned n)
    {
        static std::mutex m;
        static std::shared_ptr<TEncoderPool> kept;
        static pid_t keptBy = 0;
        std::lock_guard lock(m);
        if (kept && keptBy != ::getpid()) {
            // A child made by fork() inherited the pool without its threads: it can be neither
            // used nor joined, and is left as it is.
            static auto* abandoned = new std::vector<std::shared_ptr<TEncoderPool>>;
            abandoned->push_back(std::move(kept));
        }
        if (!kept || kept->Threads() != n) {
            kept = std::make_shared<TEncoderPool>(n);  // the old one ends with its last writer
            keptBy = ::getpid();
        }
        return kept;
    }

private:
    void Run()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
                if (tasks_.empty())
                    return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// ---------------------------------------------------------------------------------------------
// The writer

struct TTiffStripWriter::TBatch {
    uint32_t FirstRow = 0;
    uint32_t Rows = 0;
    std::vector<uint8_t> Lines;
    std::vector<uint8_t> Coded;
    std::vector<size_t> StripBytes;  // compressed size of each strip, in order
    bool Ok = false;
    std::promise<void> Done;
    std::future<void> Ready;
};

namespace {

// Horizontal differencing in place, as the library does it for Predictor 2: each sample, from
// the right end of the line, less the same sample of the pixel before it; the first pixel stays.
// Samples of 16 bits are differenced as native words (the file is written in the machine's order).
template <typename T>
void DifferenceLine(uint8_t* line, size_t lineBytes, size_t samples)
{
    const size_t n = lineBytes / sizeof(T);
    if (n <= samples)
        return;
    T* w = reinterpret_cast<T*>(line);
    for (size_t i = n - 1; i >= samples; --i)
        w[i] = static_cast<T>(w[i] - w[i - samples]);
}

// Runs on a pool thread: compresses every strip of the batch, byte for byte as the library
// would (engine/LzwStripCoder.h). The batch's lines are its own copy, so the predictor's
// differences are made in them, in place, before the strips are coded.
void EncodeBatch(TTiffStripWriter::TBatch& b, const TTiffStripWriter::TLayout& layout, size_t lineBytes)
{
    b.Coded.clear();
    b.StripBytes.clear();
    b.Ok = false;
    if (layout.Predictor == PREDICTOR_HORIZONTAL) {
        for (uint32_t r = 0; r < b.Rows; ++r) {
            uint8_t* line = b.Lines.data() + size_t(r) * lineBytes;
            if (layout.Bits == 16)
                DifferenceLine<uint16_t>(line, lineBytes, layout.Samples);
            else
                DifferenceLine<uint8_t>(line, lineBytes, layout.Samples);
        }
    }
    try {
        // Each pool thread keeps its coder (and its table) from one batch to the next.
        thread_local TLzwStripCoder coder;
        for (uint32_t r = 0; r < b.Rows; r += layout.RowsPerStrip) {
            const uint32_t rows = std::min(layout.RowsPerStrip, b.Rows - r);
            const size_t before = b.Coded.size();
            coder.Encode(b.Lines.data() + size_t(r) * lineBytes, size_t(rows) * lineBytes, b.Coded);
            b.StripBytes.push_back(b.Coded.size() - before);
        }
    } catch (const std::bad_alloc&) {
        return;  // the batch fails, and with it the output
    }
    b.Ok = true;
}

}  // namespace

TTiffStripWriter::TTiffStripWriter(TIFF* out, const TLayout& layout, size_t batchBytes, unsigned threads)
    : out_(out), layout_(layout), pool_(TEncoderPool::Acquire(std::max(threads, 1u)))
{
    layout_.RowsPerStrip = std::max<uint32_t>(layout_.RowsPerStrip, 1);
    lineBytes_ = size_t(layout.Width) * layout.Samples * (layout.Bits / 8u);
    const size_t stripBytes = lineBytes_ * layout_.RowsPerStrip;
    const size_t strips = std::max<size_t>(1, batchBytes / std::max<size_t>(stripBytes, 1));
    batchRows_ = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(strips) * layout_.RowsPerStrip, UINT32_MAX));
    // Two batches per thread keep every thread busy while the oldest is being written.
    window_ = 2 * pool_->Threads();
}

TTiffStripWriter::~TTiffStripWriter() { Discard(); }

bool TTiffStripWriter::WriteLine(uint32_t row, const uint8_t* line)
{
    if (!ok_ || row != nextRow_ || row >= layout_.Height) {
        ok_ = false;
        return false;
    }
    if (!filling_) {
        if (!spare_.empty()) {
            filling_ = std::move(spare_.back());
            spare_.pop_back();
        } else {
            filling_ = std::make_shared<TBatch>();
        }
        filling_->FirstRow = row;
        filling_->Rows = 0;
        const uint32_t rows = std::min(batchRows_, layout_.Height - row);
        filling_->Lines.resize(size_t(rows) * lineBytes_);
    }
    std::memcpy(filling_->Lines.data() + size_t(filling_->Rows) * lineBytes_, line, lineBytes_);
    ++filling_->Rows;
    ++nextRow_;
    if (size_t(filling_->Rows) * lineBytes_ == filling_->Lines.size())
        Submit();
    return ok_;
}

void TTiffStripWriter::Submit()
{
    std::shared_ptr<TBatch> b = std::move(filling_);
    b->Done = std::promise<void>();
    b->Ready = b->Done.get_future();
    pool_->Submit([b, layout = layout_, lineBytes = lineBytes_] {
        EncodeBatch(*b, layout, lineBytes);
        b->Done.set_value();
    });
    inFlight_.push_back(std::move(b));
    while (inFlight_.size() > window_)
        WriteOldest();
}

void TTiffStripWriter::WriteOldest()
{
    std::shared_ptr<TBatch> b = std::move(inFlight_.front());
    inFlight_.pop_front();
    b->Ready.wait();
    if (ok_ && !b->Ok)
        ok_ = false;
    size_t at = 0;
    uint32_t strip = b->FirstRow / layout_.RowsPerStrip;
    for (size_t i = 0; i < b->StripBytes.size() && ok_; ++i, ++strip) {
        const auto bytes = tmsize_t(b->StripBytes[i]);
        if (TIFFWriteRawStrip(out_, strip, b->Coded.data() + at, bytes) != bytes)
            ok_ = false;
        at += b->StripBytes[i];
    }
    spare_.push_back(std::move(b));
}

bool TTiffStripWriter::Finish()
{
    if (filling_ && filling_->Rows > 0) {
        filling_->Lines.resize(size_t(filling_->Rows) * lineBytes_);
        Submit();
    }
    filling_.reset();
    while (!inFlight_.empty())
        WriteOldest();
    spare_.clear();
    return ok_;
}

void TTiffStripWriter::Discard()
{
    ok_ = false;  // nothing more reaches the file
    filling_.reset();
    while (!inFlight_.empty())
        WriteOldest();
    spare_.clear();
}

}  // namespace ombrix
