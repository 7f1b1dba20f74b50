// The maps in use live in a fixed table of lock-free atomics: the SIGBUS handler reads it, and a
// handler may touch nothing else. Putting a page in place (mmap with MAP_FIXED) is one system
// call, made only for an address inside a map that is in the table.
#include "engine/MappedInput.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace ombrix {

namespace {

// Split and merge keep one input open per tile column, each with its map.
constexpr int kPlaces = 1024;

struct TPlace {
    std::atomic<bool> Taken{false};
    std::atomic<uintptr_t> Begin{0};
    std::atomic<uintptr_t> End{0};  // 0 while the place holds no map
    std::atomic<bool> Damaged{false};
};
static_assert(std::atomic<uintptr_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

TPlace places[kPlaces];
uintptr_t pageBytes = 4096;
struct sigaction previousBus {};

// What SIGBUS does when the address is none of ours: the handler that was there before (a
// sanitizer's, say), else the default action. A fault raised by an instruction recurs as soon as
// the handler returns; a signal sent by another process is raised again.
void NotOurs(int sig, siginfo_t* info, void* context)
{
    if ((previousBus.sa_flags & SA_SIGINFO) && previousBus.sa_sigaction) {
        previousBus.sa_sigaction(sig, info, context);
        return;
    }
    if (!(previousBus.sa_flags & SA_SIGINFO) && previousBus.sa_handler != SIG_DFL &&
        previousBus.sa_handler != SIG_IGN) {
        previousBus.sa_handler(sig);
        return;
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGBUS, &dfl, nullptr);
    ::raise(SIGBUS);
}

extern "C" void OnBusError(int sig, siginfo_t* info, void* context)
{
    // si_code > 0: raised by the kernel for an access, not sent by a process.
    if (info != nullptr && info->si_code > 0) {
        const auto addr = reinterpret_cast<uintptr_t>(info->si_addr);
        for (TPlace& place : places) {
            const uintptr_t end = place.End.load();
            if (end == 0 || addr < place.Begin.load() || addr >= end)
                continue;
            // The file's page is gone: a page of zeros takes its place, and the reader, which
            // checks the mark after every line, fails the line.
            void* page = reinterpret_cast<void*>(addr & ~(pageBytes - 1));
            if (::mmap(page, pageBytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
                place.Damaged.store(true);
                return;
            }
            break;
        }
    }
    NotOurs(sig, info, context);
}

}  // namespace

TFileStamp TFileStamp::Of(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {};
    return {int64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

bool TFileStamp::Matches(int fd) const
{
    const TFileStamp now = Of(fd);
    return Size >= 0 && now.Size == Size && now.ModifiedNs == ModifiedNs;
}

void GuardMappedInputs()
{
    static const bool installed = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        if (page > 0)
            pageBytes = uintptr_t(page);
        struct sigaction sa {};
        sa.sa_sigaction = OnBusError;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_SIGINFO | SA_RESTART;
        return ::sigaction(SIGBUS, &sa, &previousBus) == 0;
    }();
    (void)installed;
}

bool TMappedInput::Map(int fd, uint64_t bytes)
{
    Unmap();
    if (bytes == 0 || bytes > SIZE_MAX)
        return false;
    const TFileStamp stamp = TFileStamp::Of(fd);
    if (stamp.Size < 0 || uint64_t(stamp.Size) < bytes)
        return false;
    GuardMappedInputs();
    int slot = -1;
    for (int i = 0; i < kPlaces && slot < 0; ++i) {
        bool free = false;
        if (places[i].Taken.compare_exchange_strong(free, true))
            slot = i;
    }
    if (slot < 0)
        return false;
    void* p = ::mmap(nullptr, size_t(bytes), PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        places[slot].Taken.store(false);
        return false;
    }
    TPlace& place = places[slot];
    place.Damaged.store(false);
    place.Begin.store(reinterpret_cast<uintptr_t>(p));
    place.End.store(reinterpret_cast<uintptr_t>(p) + size_t(bytes));
    slot_ = slot;
    stamp_ = stamp;
    base_ = p;
    size_ = size_t(bytes);
    ::madvise(base_, size_, MADV_SEQUENTIAL);
    return true;
}

void TMappedInput::Unmap()
{
    if (!base_)
        return;
    TPlace& place = places[slot_];
    place.End.store(0);
    place.Begin.store(0);
    ::munmap(base_, size_);
    place.Damaged.store(false);
    place.Taken.store(false);
    slot_ = -1;
    stamp_ = {};
    base_ = nullptr;
    size_ = 0;
}

bool TMappedInput::StillWhole(int fd) const
{
    if (!base_)
        return true;
    return !places[slot_].Damaged.load() && stamp_.Matches(fd);
}

void TMappedInput::DropPages()
{
    if (base_)
        ::madvise(base_, size_, MADV_DONTNEED);
}

}  // namespace ombrix
