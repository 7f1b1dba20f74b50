// The update check: a background thread asks the update server which version is current and
// tells whether it is newer than ours. The window's timer starts it and polls it.
//
// Threads: TCheckVersion's worker touches only its own result fields and the network; the
// window's thread reads them after Finished(), published with release/acquire.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace ombrix {

// The product's update server. "version.php" at its root answers the current version.
inline constexpr const char* DefaultUpdateServer = "https://update.ombrix.example/";
inline constexpr const char* UpdateUserAgent = "Mozilla/5.0 (Windows; U; Windows NT 6.0; it;rv:1.8.1.12";
inline constexpr const char* UpdateSoftwareQuery = "software=OmbrixTools2&id=";

struct TUpdateServer {
    std::string Address = DefaultUpdateServer;      // scheme, host, port and folder of version.php
    std::string CaFile;                             // PEM trust anchors; "" uses the system's store
    std::chrono::milliseconds ConnectTimeout{10000};
    std::chrono::milliseconds TotalTimeout{20000};  // the whole request, redirects included
};

// 32 random hex digits, drawn afresh for each run of the program: the server can count checks
// but learns nothing about the user or the machine and cannot follow an installation.
std::string AnonymousCheckId();

// A version is dotted numbers ("2.6.1"), nothing else.
bool IsVersion(const std::string& text);
// Compares two versions number by number, a missing number counting as 0: negative when a is
// older than b, 0 when they are the same, positive when a is newer ("2.6.10" is newer than
// "2.6.2"). Numbers of any length compare exactly.
int CompareVersions(const std::string& a, const std::string& b);

// Reads the body of a version answer: its first line (up to CR or LF), trimmed of a byte-order
// mark and white space, is the server's current version. False, with the reason in `error`, when
// that line is not a version (an empty answer, an HTML page); otherwise `newVersion` tells
// whether it is newer than currVersion. Kept apart from the transfer so that any body can be
// tried without a server.
bool ReadVersionAnswer(const std::string& body, const std::string& currVersion, std::string& answer,
                       bool& newVersion, std::string& error);

// What a check found.
enum class TCheckResult {
    NewVersion,     // the server names a version newer than ours
    UpToDate,       // ours, or an older one
    Failed,         // no answer that is a version: no network, TLS, time-out, HTTP error, other text
};

// One check: an HTTPS GET of version.php?software=OmbrixTools2&id=<id>, TLS 1.2 or newer with
// the certificate and host name verified, redirects followed over HTTPS only, a 2xx status
// required. The answer's first line is compared with CurrVersion.
class TCheckVersion {
public:
    TCheckVersion(TUpdateServer server, std::string id);
    // Stops a request still running (at once, not at the time limit) and joins the thread.
    ~TCheckVersion();
    TCheckVersion(const TCheckVersion&) = delete;
    TCheckVersion& operator=(const TCheckVersion&) = delete;

    std::string CurrVersion;                        // set before Start

    void Start();                                   // runs Execute on a thread "CheckVersionTh"
    bool Finished() const noexcept { return finished_.load(std::memory_order_acquire); }
    // The body of the thread; tests may call it on their own thread instead of Start.
    void Execute() noexcept;

    // Results, to be read once Finished() (or Execute has returned).
    // True when the server named a version newer than CurrVersion; false until then and after
    // any failure.
    bool NewVersion() const { return newVersion_; }
    TCheckResult Result() const
    {
        return !error_.empty() ? TCheckResult::Failed
                               : newVersion_ ? TCheckResult::NewVersion : TCheckResult::UpToDate;
    }
    const std::string& Answer() const { return answer_; }   // the first line received
    const std::string& Error() const { return error_; }     // why there is no answer, "" if there is

private:
    void Run() noexcept;

    const TUpdateServer server_;
    const std::string id_;
    bool newVersion_ = false;
    std::string answer_;
    std::string error_;
    struct TCurlMulti;
    std::unique_ptr<TCurlMulti> multi_;             // outlives the thread: the destructor wakes it
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace ombrix
