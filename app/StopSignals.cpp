#include "app/StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>

namespace ombrix {

namespace {

constexpr int kStopSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr int kCount = int(sizeof kStopSignals / sizeof kStopSignals[0]);

// What the handler reads and writes. All lock-free: a handler may touch nothing else.
std::atomic<std::atomic<bool>*> stopTarget{nullptr};
std::atomic<bool> received{false};
std::atomic<int> lastSignal{0};
std::atomic<int64_t> firstInterruptNs{0};  // monotonic time of the first Ctrl-C; 0: none yet
std::atomic<int> wakeWrite{-1};
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free);

TStopSignals* active = nullptr;
struct sigaction previous[kCount] {};

int64_t MonotonicNs()
{
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);  // async-signal-safe
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

extern "C" void OnStopSignal(int sig)
{
    const int savedErrno = errno;
    if (sig == SIGINT) {
        const int64_t now = MonotonicNs();
        int64_t first = 0;
        if (!firstInterruptNs.compare_exchange_strong(first, now) &&
            now - first > std::chrono::nanoseconds(TStopSignals::kDeliberateGap).count()) {
            // The user pressed Ctrl-C again after the job had had time to stop: end now. The
            // signal is blocked while this handler runs; it takes its default action on return.
            struct sigaction dfl {};
            dfl.sa_handler = SIG_DFL;
            sigemptyset(&dfl.sa_mask);
            ::sigaction(SIGINT, &dfl, nullptr);
            ::raise(SIGINT);
            errno = savedErrno;
            return;
        }
    }
    lastSignal.store(sig);
    received.store(true);
    if (std::atomic<bool>* stop = stopTarget.load())
        stop->store(true);
    const int fd = wakeWrite.load();
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);  // a full pipe has woken its reader
    }
    errno = savedErrno;
}

}  // namespace

TStopSignals::TStopSignals()
{
    stopTarget.store(nullptr);
    received.store(false);
    lastSignal.store(0);
    firstInterruptNs.store(0);
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        wakeRead_ = fds[0];
        wakeWrite.store(fds[1]);
    }
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    // One handler at a time: a signal that comes while another is handled waits for it.
    for (const int sig : kStopSignals)
        sigaddset(&sa.sa_mask, sig);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < kCount; ++i)
        ::sigaction(kStopSignals[i], &sa, &previous[i]);
    active = this;
}

TStopSignals::~TStopSignals()
{
    for (int i = 0; i < kCount; ++i)
        ::sigaction(kStopSignals[i], &previous[i], nullptr);
    active = nullptr;
    stopTarget.store(nullptr);
    const int fd = wakeWrite.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    if (wakeRead_ >= 0)
        ::close(wakeRead_);
}

TStopSignals* TStopSignals::Active() { return active; }

void TStopSignals::StopThrough(std::atomic<bool>* stop)
{
    stopTarget.store(stop);
    if (stop && received.load())
        stop->store(true);
}

bool TStopSignals::Received() const { return received.load(); }

int TStopSignals::LastSignal() const { return lastSignal.load(); }

void TStopSignals::Drain() const
{
    char buf[64];
    while (wakeRead_ >= 0 && ::read(wakeRead_, buf, sizeof buf) > 0) {
    }
}

}  // namespace ombrix
