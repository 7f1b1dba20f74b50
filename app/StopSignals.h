// The signals that stop a job as its Abort button does: SIGHUP (the terminal was closed), SIGINT
// (Ctrl-C), SIGQUIT (Ctrl-\) and SIGTERM (kill, a shutdown). The handler sets the running job's
// stop request, notes the signal and writes a byte to a pipe that an event loop can watch; it
// touches lock-free atomics and makes async-signal-safe calls only. The job then ends as an
// aborted one, with its clean-up.
//
// One signal stops the job once, however often it arrives: `timeout -s INT` sends it to the
// process and to its group at once. Only a second Ctrl-C more than kDeliberateGap after the first,
// which a user presses when a job does not stop, ends the program at once.
#pragma once

#include <atomic>
#include <chrono>

namespace ombrix {

class TStopSignals {
public:
    static constexpr std::chrono::milliseconds kDeliberateGap{500};

    // Installs the handlers for the life of the object; there is one such object at a time.
    TStopSignals();
    // The handlers that were there before come back.
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // The object installed now, or null.
    static TStopSignals* Active();

    // The stop request that signals set from now on (the running job's; null: none). One that
    // comes after a signal was received is set at once: the signal meant the whole run.
    void StopThrough(std::atomic<bool>* stop);
    // Whether a stop signal has arrived, and which came last (0: none).
    bool Received() const;
    int LastSignal() const;
    // A descriptor that becomes readable when a signal arrives; Drain() reads it empty.
    int WakeFd() const { return wakeRead_; }
    void Drain() const;

private:
    int wakeRead_ = -1;
};

}  // namespace ombrix
