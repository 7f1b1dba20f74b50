// A few threads for the viewer's tiles, with their results taken in order.
#include "viewer/TileWorkers.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace ombrix {

namespace {

// Items a worker may run ahead of the caller's reports: enough that no worker waits for a slow
// neighbour, few enough that a stop request ends the job within a moment.
constexpr size_t kItemsAheadPerWorker = 4;

}  // namespace

// The shared state of one run. Results land in a ring of `window` slots: item i goes to slot
// i % window, which the caller has emptied because item i - window was reported before item i
// could start. Items start only once released (all of them from the start, unless the caller
// releases them as they become ready).
class TTileRun {
public:
    TTileRun(size_t count, size_t threads, size_t window, size_t released, const std::function<bool(size_t)>& work)
        : count_(count), window_(window), slots_(window_), work_(work), released_(released)
    {
        workers_.reserve(threads);
        for (size_t t = 0; t < threads; ++t)
            workers_.emplace_back([this] { Work(); });
    }
    // Whatever ended the run (its end, a refused report, an exception on the caller's side), the
    // workers start nothing more and are joined before the state they share goes away.
    ~TTileRun()
    {
        Stop();
        for (std::thread& t : workers_)
            t.join();
    }
    // No item starts any more; the workers finish the ones they hold.
    void Stop()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        startable_.notify_all();
    }
    void Release(size_t ready)
    {
        {
            std::lock_guard lock(mutex_);
            released_ = std::max(released_, std::min(ready, count_));
        }
        startable_.notify_all();
    }
    TTileRun(const TTileRun&) = delete;
    TTileRun& operator=(const TTileRun&) = delete;

    bool ReportAll(const std::function<bool(size_t, bool)>& report)
    {
        for (size_t i = 0; i < count_; ++i) {
            TSlot slot;
            {
                std::unique_lock lock(mutex_);
                TSlot& s = slots_[i % window_];
                finished_.wait(lock, [&] { return s.State != TState::Pending; });
                slot = std::move(s);
                s = TSlot{};
            }
            if (slot.State == TState::Threw)
                std::rethrow_exception(slot.Error);
            if (!report(i, slot.State == TState::Done)) {
                Stop();
                return false;
            }
            {
                std::lock_guard lock(mutex_);
                reported_ = i + 1;
            }
            startable_.notify_all();
        }
        return true;
    }

private:
    enum class TState : uint8_t { Pending, Done, Failed, Threw };
    struct TSlot {
        TState State = TState::Pending;
        std::exception_ptr Error;
    };

    void Work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            startable_.wait(lock, [this] {
                return stop_ || next_ >= count_ || (next_ < reported_ + window_ && next_ < released_);
            });
            if (stop_ || next_ >= count_)
                return;
            const size_t i = next_++;
            lock.unlock();
            TSlot result;
            try {
                result.State = work_(i) ? TState::Done : TState::Failed;
            } catch (...) {
                result.State = TState::Threw;
                result.Error = std::current_exception();
            }
            lock.lock();
            slots_[i % window_] = std::move(result);
            finished_.notify_one();
        }
    }

    const size_t count_;
    const size_t window_;
    std::vector<TSlot> slots_;
    const std::function<bool(size_t)>& work_;
    std::mutex mutex_;
    std::condition_variable startable_;  // a worker may take the next item, or must end
    std::condition_variable finished_;   // an item's result is in its slot
    size_t next_ = 0;                    // the next item a worker takes
    size_t reported_ = 0;                // items the caller has reported
    size_t released_;                    // items that may start
    bool stop_ = false;
    std::vector<std::thread> workers_;   // last: started once the state above is ready
};

void KeepTileMemory()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Blocks over 8 MB (the canvases of tiles from 1024 pixels up) still come from mmap and
        // go back whole.
        mallopt(M_MMAP_THRESHOLD, 8 << 20);
        mallopt(M_TRIM_THRESHOLD, 32 << 20);
    });
}

unsigned ViewerWorkers(unsigned wanted)
{
    if (wanted > 0)
        return wanted;
    return std::max(1u, std::thread::hardware_concurrency());
}

bool RunTileWork(size_t count, unsigned workers, const std::function<bool(size_t)>& work,
                 const std::function<bool(size_t, bool)>& report)
{
    const size_t threads = std::min<size_t>(ViewerWorkers(workers), count);
    if (threads <= 1) {
        for (size_t i = 0; i < count; ++i) {
            if (!report(i, work(i)))
                return false;
        }
        return true;
    }
    TTileRun run(count, threads, threads * kItemsAheadPerWorker, count, work);
    return run.ReportAll(report);
}

TTileQueue::TTileQueue(size_t count, unsigned workers, std::function<bool(size_t)> work)
    : count_(count), work_(std::move(work))
{
    const size_t threads = std::min<size_t>(ViewerWorkers(workers), count);
    // Released items may all be done before the caller reports the first: every item has its slot.
    if (threads > 1)
        run_ = std::make_unique<TTileRun>(count, threads, count, 0, work_);
}

TTileQueue::~TTileQueue() = default;

void TTileQueue::Release(size_t ready)
{
    if (run_)
        run_->Release(ready);
}

bool TTileQueue::ReportAll(const std::function<bool(size_t, bool)>& report)
{
    if (!run_) {
        for (size_t i = 0; i < count_; ++i) {
            if (!report(i, work_(i)))
                return false;
        }
        return true;
    }
    run_->Release(count_);
    return run_->ReportAll(report);
}

}  // namespace ombrix
