// The stop signals: each sets the job's stop request and wakes an event loop; a signal that
// arrives twice at once stops the job once; only a second Ctrl-C well after the first ends the
// program. Cases that may end a process run in a forked child.
#include "app/StopSignals.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <thread>

using namespace ombrix;
using ombrix::test::ChildStatus;

namespace {

bool Readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

} // namespace

TEST(StopSignals, EachSignalStopsTheJobAndWakesTheLoop)
{
    for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        const TStopSignals stops;
        ASSERT_EQ(TStopSignals::Active(), &stops);
        std::atomic<bool> stop{false};
        TStopSignals::Active()->StopThrough(&stop);
        EXPECT_FALSE(stops.Received());
        EXPECT_FALSE(Readable(stops.WakeFd()));
        ASSERT_EQ(::raise(sig), 0);  // delivered before raise returns: one thread here
        EXPECT_TRUE(stop.load()) << strsignal(sig);
        EXPECT_TRUE(stops.Received());
        EXPECT_EQ(stops.LastSignal(), sig);
        EXPECT_TRUE(Readable(stops.WakeFd()));
        stops.Drain();
        EXPECT_FALSE(Readable(stops.WakeFd()));
    }
    EXPECT_EQ(TStopSignals::Active(), nullptr);
}

// A run that goes on to another job after the signal (several inputs) stops that one too.
TEST(StopSignals, AStopRequestGivenAfterASignalIsSetAtOnce)
{
    const TStopSignals stops;
    ASSERT_EQ(::raise(SIGTERM), 0);
    std::atomic<bool> next{false};
    TStopSignals::Active()->StopThrough(&next);
    EXPECT_TRUE(next.load());
}

// The handlers that were there before come back with the object.
TEST(StopSignals, ThePreviousHandlersComeBack)
{
    static std::atomic<int> seen{0};
    struct sigaction mine {}, saved[2] {};
    mine.sa_handler = [](int sig) { seen.store(sig); };
    sigemptyset(&mine.sa_mask);
    ::sigaction(SIGTERM, &mine, &saved[0]);
    ::sigaction(SIGHUP, &mine, &saved[1]);
    {
        const TStopSignals stops;
        ::raise(SIGTERM);
        EXPECT_EQ(seen.load(), 0);
    }
    ::raise(SIGHUP);
    EXPECT_EQ(seen.load(), SIGHUP);
    ::sigaction(SIGTERM, &saved[0], nullptr);
    ::sigaction(SIGHUP, &saved[1], nullptr);
}

TEST(StopSignals, OnlyADeliberateSecondCtrlCEndsTheProgram)
{
    using namespace std::chrono_literals;
    const struct {
        const char* Name;
        int First, Second;
        std::chrono::milliseconds Gap;
        bool Dies;
    } cases[] = {
        // timeout -s INT: to the process and to its group at once
        {"Ctrl-C twice at once", SIGINT, SIGINT, 0ms, false},
        {"Ctrl-C twice within the gap", SIGINT, SIGINT, TStopSignals::kDeliberateGap / 5, false},
        {"Ctrl-C again after the gap", SIGINT, SIGINT, TStopSignals::kDeliberateGap + 200ms, true},
        {"SIGTERM again after the gap", SIGTERM, SIGTERM, TStopSignals::kDeliberateGap + 200ms, false},
        {"Ctrl-C after a SIGTERM", SIGTERM, SIGINT, TStopSignals::kDeliberateGap + 200ms, false},
    };
    for (const auto& c : cases) {
        const int status = ChildStatus([&c] {
            const TStopSignals stops;
            std::atomic<bool> stop{false};
            TStopSignals::Active()->StopThrough(&stop);
            ::raise(c.First);
            std::this_thread::sleep_for(c.Gap);
            ::raise(c.Second);
            return stop.load() ? 0 : 3;
        });
        if (c.Dies) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << c.Name;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.Name << ": status " << status;
        }
    }
}
