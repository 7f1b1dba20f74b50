// Bands of lines handed from one thread to another through a small fixed ring, so that a JPEG
// can be decoded (or compressed) on a second core while the engine reads and writes lines on its
// own. The ring holds a few bands: memory stays a few bands of lines whatever the image's height.
//
// One producer fills empty bands in order and puts them; one consumer takes the full bands in the
// same order and releases each once it is done with it. Either side may stop the pipe, which
// wakes the other: from then on neither gets a band.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ombrix {

// Whether the JPEG reader and writer use a second thread: by default when the machine has more
// than one core, and then for as many readers and writers at once as it has cores (a merge keeps
// a reader open for every tile of a band: the others work alone). Set it only while no JPEG is
// being read or written.
enum class TCodecThread { ByCores, Never, Always };
void SetCodecThread(TCodecThread use);

// Takes one of the codec threads; true when the caller may start its second thread, which it
// gives back with ReturnCodecThread once that thread ended.
bool ClaimCodecThread();
void ReturnCodecThread();

// The second thread of a JPEG reader or writer, started under a claim on the codec threads.
class TCodecWorker {
public:
    TCodecWorker() = default;
    ~TCodecWorker() { Join(); }
    TCodecWorker(const TCodecWorker&) = delete;
    TCodecWorker& operator=(const TCodecWorker&) = delete;

    // True when this reader or writer may have its second thread; false: it works alone.
    bool Claim()
    {
        claimed_ = ClaimCodecThread();
        return claimed_;
    }

    // Runs `run` on the second thread. When the system cannot start one the claim is given back
    // and the caller works alone.
    template <class F>
    void Start(F run) noexcept
    {
        try {
            thread_ = std::thread(std::move(run));
        } catch (const std::system_error&) {
            Join();
        }
    }

    bool Running() const noexcept { return thread_.joinable(); }

    // Waits for the thread to end, and gives its claim back.
    void Join()
    {
        if (thread_.joinable())
            thread_.join();
        if (claimed_)
            ReturnCodecThread();
        claimed_ = false;
    }

private:
    std::thread thread_;
    bool claimed_ = false;
};

class TBandPipe {
public:
    // `bands` bands of `bandBytes` bytes each; false when there is no memory for them.
    bool Init(size_t bandBytes, unsigned bands)
    {
        bands_.clear();
        lines_.assign(bands, 0);
        for (unsigned i = 0; i < bands; ++i) {
            bands_.emplace_back(new (std::nothrow) uint8_t[bandBytes]);
            if (!bands_.back())
                return false;
        }
        return bands > 0;
    }

    // The producer's next band to fill; null once the pipe was stopped.
    uint8_t* Empty()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopped_ || full_ < bands_.size(); });
        return stopped_ ? nullptr : bands_[write_].get();
    }

    // Hands the band from Empty() over, holding `lines` lines.
    void Put(uint32_t lines)
    {
        {
            std::lock_guard lock(mutex_);
            lines_[write_] = lines;
            write_ = (write_ + 1) % bands_.size();
            ++full_;
        }
        changed_.notify_all();
    }

    // The producer has no more bands.
    void End()
    {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
    }

    // The consumer's next full band and its lines; null when the producer ended with no band left,
    // or the pipe was stopped.
    const uint8_t* Full(uint32_t& lines)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopped_ || ended_ || full_ > 0; });
        if (stopped_ || full_ == 0)
            return nullptr;
        lines = lines_[read_];
        return bands_[read_].get();
    }

    // The band from Full() is free again.
    void Release()
    {
        {
            std::lock_guard lock(mutex_);
            read_ = (read_ + 1) % bands_.size();
            --full_;
        }
        changed_.notify_all();
    }

    void Stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

private:
    std::vector<std::unique_ptr<uint8_t[]>> bands_;
    std::vector<uint32_t> lines_;
    size_t read_ = 0;
    size_t write_ = 0;
    size_t full_ = 0;  // put and not yet released
    bool ended_ = false;
    bool stopped_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace ombrix
