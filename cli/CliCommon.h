// What every subcommand of the command-line front end shares: the common flags, the session that
// stands in for the window (modal boxes and progress on stderr, Ctrl-C as the Abort button), and
// the input and output steps the window runs before a job.
#pragma once

#include "engine/Dialogs.h"
#include "engine/OmbrixManager.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace CLI {
class App;
}

namespace ombrix::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the job failed or was aborted
inline constexpr int kExitUsage = 2;   // the command line could not be understood

// The flags every job subcommand takes.
struct TCommonOptions {
    std::string Format = "tiff";  // tiff, tiff-lzw, raw or kro: the window's four output choices
    std::string OutDir;           // empty: the input's directory
    bool Overwrite = false;       // answers All to the overwrite question
    bool Predictor = false;       // tiff-lzw: the horizontal predictor
    bool BigTiff = false;         // TIFF outputs as BigTIFF whatever their size
    std::string RawSize;          // WxH for a RAW input whose name carries no usable size
    int Bits = 0;                 // 8 or 16 with RawSize; 0: whichever matches the file size
    bool Quiet = false;           // only error messages
    int64_t InterruptAt = -1;     // hidden: raise SIGINT at this progress position (tests)
};

// Adds --raw-size, --bits and --quiet; with `output` also --format, --out and --overwrite.
void AddCommonFlags(CLI::App& sub, TCommonOptions& opts, bool output = true);

// Parses "WxH" (or "N" for N x N when `square` is allowed); false when it is not two sizes of 1
// or more.
bool ParseSize(const std::string& text, uint32_t& width, uint32_t& height, bool square = false);

// The engine's modal boxes on a terminal: messages on stderr, the overwrite question answered
// by --overwrite, the RAW parameters dialog by --raw-size and --bits.
class TCliDialogs final : public TDialogs {
public:
    explicit TCliDialogs(const TCommonOptions& opts, std::function<void(const std::string&)> print)
        : opts_(opts), print_(std::move(print))
    {
    }
    void ShowMessage(const std::string& msg) override { print_(msg); }
    TAnswer AskYesNoAll(const std::string& msg) override;
    void ResetCursor() override {}
    bool AskRawParams(int64_t fileSize, uint32_t width, uint32_t height, TRawParams& out) override;
    // The user's side of the overwrite question was No: nothing was replaced.
    bool Declined = false;

private:
    const TCommonOptions& opts_;
    std::function<void(const std::string&)> print_;
};

// Progress on stderr: on a terminal a live bar (caption, percent, pixels per second, time left,
// the last status text), redrawn a few times a second; elsewhere nothing but the messages.
class TCliProgress {
public:
    explicit TCliProgress(bool quiet);
    void Show(int32_t max, const std::string& desc);
    void Update(int32_t current);
    void Status(const std::string& text);
    void Hide();
    // Prints a message on its own line, the bar (if any) redrawn after it.
    void Message(const std::string& text);

    std::string DefaultCaption;  // shown when the job gives no caption
    uint64_t PixelsPerStep = 0;  // pixels one progress step stands for (a line's width)

private:
    void Draw(bool force);
    void Clear();
    bool tty_;
    bool quiet_;
    bool shown_ = false;
    bool drawn_ = false;
    int32_t max_ = 0;
    int32_t current_ = 0;
    int32_t startValue_ = 0;
    std::string caption_;
    std::string status_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

// One run of the front end: an engine with its five slots filled, the dialogs installed and
// Ctrl-C (and SIGTERM) wired to the engine's Aborted flag for the length of the session.
class TCliSession {
public:
    explicit TCliSession(const TCommonOptions& opts, const std::string& caption);
    ~TCliSession();
    TCliSession(const TCliSession&) = delete;
    TCliSession& operator=(const TCliSession&) = delete;

    TOmbrix& Engine() { return engine_; }
    TCliProgress& Progress() { return progress_; }
    const TCommonOptions& Options() const { return opts_; }

    // Prints an error text.
    void Error(const std::string& msg) { progress_.Message(msg); }
    // Checks and probes a single input as the window's input chooser does; false (after saying
    // why) when it cannot be used.
    bool ProbeInput(const std::string& path);
    // Sets the output kind from --format and resolves the output directory for `inputPath`;
    // false (after saying why) when --out names no directory.
    bool PrepareOutput(const std::string& inputPath, std::string& outPrefix);
    // Refuses the job before it starts: the message, then the final line.
    int Refuse(const std::string& msg);
    // The final line from the engine's Aborted flag (and a declined overwrite); the exit status.
    int Finish();
    // Prints a result (an output file name) on stdout.
    void Result(const std::string& text) const;

private:
    TCommonOptions opts_;
    TCliProgress progress_;
    TCliDialogs dialogs_;
    TDialogs* previousDialogs_;
    TOmbrix engine_;
};

}  // namespace ombrix::cli
