// The viewer's tile work on every core. Base tiles are independent of one another, and so are the
// groups of four that make a tile of the next layer: whichever worker is free takes the next one,
// while the caller's thread reports them strictly in order (progress, errors, the stop request).
// The workers only see their tile's files: never the engine, its callbacks or the window.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace ombrix {

// The threads a viewer job asking for `wanted` (its engine's Threads) works on: 0 means one per
// core. With 1 all the work stays on the caller's thread, one tile after another.
unsigned ViewerWorkers(unsigned wanted);

// Runs work(i) for every i in [0, count) on ViewerWorkers(workers) threads, never more than a few items per worker ahead of the
// last one reported, so memory holds at most one item per worker whatever the image size.
// report(i, done) runs on the caller's thread for i = 0, 1, ... in order, given what work(i)
// returned; when it returns false no further item starts and the workers finish the ones they
// hold. An exception from work(i) is thrown again by this call in place of report(i). True when
// every item was reported and report accepted each.
bool RunTileWork(size_t count, unsigned workers, const std::function<bool(size_t)>& work,
                 const std::function<bool(size_t, bool)>& report);

class TTileRun;

// The same for items that become ready a few at a time while the caller is still busy making the
// rest (the base tiles, while the split cuts the next band): the workers take each item as soon
// as it is released, and the caller reports them all afterwards, in order, as RunTileWork does.
// With one worker nothing runs before ReportAll, which then works each item itself.
// Destroying the queue stops it: the workers finish the items they hold and end.
class TTileQueue {
public:
    TTileQueue(size_t count, unsigned workers, std::function<bool(size_t)> work);
    ~TTileQueue();
    TTileQueue(const TTileQueue&) = delete;
    TTileQueue& operator=(const TTileQueue&) = delete;

    size_t Count() const { return count_; }
    // Items [0, ready) may start; work(i) may then read what the caller prepared for them.
    void Release(size_t ready);
    // Releases every item and reports them as RunTileWork does.
    bool ReportAll(const std::function<bool(size_t, bool)>& report);

private:
    size_t count_;
    std::function<bool(size_t)> work_;
    std::unique_ptr<TTileRun> run_;  // none with one worker
};

// Lets the allocator keep the memory the tiles give back, instead of returning it to the system
// and taking it back zeroed for the next tile: every tile buffer, decoder and canvas is a few
// hundred kilobytes, above the size glibc hands straight to mmap, and each worker's arena would
// otherwise be trimmed after every tile. Set once for the process, the first time a viewer job
// starts; afterwards free memory above a few tens of megabytes still goes back to the system.
void KeepTileMemory();

}  // namespace ombrix
