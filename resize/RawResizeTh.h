// The tile resize worker: shrinks one headerless RAW file by a fixed divider on its own thread
// and writes the result beside it, its new size (and tile position) in the name.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace ombrix {

class TRawResize {
public:
    TRawResize() = default;  // created suspended: nothing runs before Start
    ~TRawResize();           // waits for a started thread
    TRawResize(const TRawResize&) = delete;
    TRawResize& operator=(const TRawResize&) = delete;

    // Called once, before Start. nBits 8 reads 3 bytes per pixel; anything else 6.
    void Init(const std::string& InFile, long double aDivider, bool Fast, uint8_t nBits);
    // Runs the body once on a new thread. Throws std::system_error when no thread can be made.
    void Start();
    // True once the body has ended; its results are then visible to the caller (acquire).
    bool Finished() const noexcept { return finished_.load(std::memory_order_acquire); }
    // Blocks until the body has ended (returns at once when never started).
    void WaitFor();

    // Written by Init before the start; read by the worker.
    bool FastMethod = false;   // nearest neighbour instead of Lanczos
    uint8_t Bits = 8;
    std::string SrcFileName;
    long double Divider = 1.0L;
    // The exact size to resample to, instead of the sides divided by Divider; 0: by Divider.
    // Set after Init (which clears them), before Start.
    int64_t TargetWidth = 0;
    int64_t TargetHeight = 0;
    // Called on the worker's thread once its results are published, so that a caller waiting in
    // a poll can look at once. Set before Start; may be empty.
    std::function<void()> OnFinished;
    // Results: read only after Finished() or WaitFor().
    std::string OutFileName;   // empty until a file was written
    bool Error = false;        // reading, resampling or writing failed; nothing was left behind

private:
    void Execute() noexcept;
    void ResizeTile();

    std::atomic<bool> finished_{false};
    std::thread thread_;
};

// round(side / divider), halves to the even neighbour, in extended precision.
int64_t DividedSide(uint32_t side, long double divider);

}  // namespace ombrix
