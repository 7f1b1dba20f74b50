// What every subcommand of the command-line front end shares: the common flags, the session that
// stands in for the window (modal boxes and progress on stderr, Ctrl-C as the Abort button), and
// the input and output steps the window runs before a job.
#pragma once

#include "app/JobRunner.h"
#include "engine/Dialogs.h"
#include "engine/Job.h"
#include "engine/OmbrixManager.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace ombrix::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the job failed or was aborted
inline constexpr int kExitUsage = 2;   // the command line could not be understood

// The flags every job subcommand takes.
struct TCommonOptions {
    std::string Format;           // tiff, tiff-lzw, raw or kro (the window's four output choices),
                                  // or jpeg or png (convert, crop, merge and resize only);
                                  // empty: from the -o name's extension, else tiff
    std::string OutDir;           // empty: the input's directory
    std::string OutputFile;       // -o: the output's own name; empty: named after the input
    bool Overwrite = false;       // answers All to the overwrite question
    bool Predictor = false;       // tiff-lzw: the horizontal predictor
    bool BigTiff = false;         // TIFF outputs as BigTIFF whatever their size
    int Quality = 0;              // JPEG outputs, 1 to 100; 0: not given (the default)
    int PngCompression = -1;      // PNG outputs, 0 to 9; -1: not given (the default)
    std::string RawSize;          // WxH for a RAW input whose name carries no usable size
    int Bits = 0;                 // 8 or 16 with RawSize; 0: whichever matches the file size
    bool Quiet = false;           // only error messages (and the names of the files written)
    bool KeepGoing = false;       // several inputs: go on with the next after a failure
    bool JsonProgress = false;    // --progress json: one JSON line per progress update on stderr
    std::string Job;              // the subcommand's name, for the JSON progress lines
    int64_t InterruptAt = -1;     // hidden: raise SIGINT at this progress position (tests)
};

// The refusal of --raw-size or --bits given for an input that says otherwise (a RAW by its name,
// any image by its depth); "" when they agree or were not given.
std::string FlagsAgainstInput(const TCommonOptions& opts, const TFileInfo& in);

// Adds --raw-size, --bits and --quiet; with `output` also --format, --out and --overwrite; with
// `encoded` (the jobs with one output file) jpeg and png among the formats, --quality and
// --png-compression.
void AddCommonFlags(CLI::App& sub, TCommonOptions& opts, bool output = true, bool encoded = false);

// Adds -o/--output FILE (convert, crop, merge and resize: the jobs with one output file).
void AddOutputFileFlag(CLI::App& sub, TCommonOptions& opts);

// Adds --keep-going (the subcommands that take several inputs).
void AddKeepGoingFlag(CLI::App& sub, TCommonOptions& opts);

// Runs `one` on each input in turn and returns the worst exit status. The first failure ends the
// run unless --keep-going was given. -o names one output, so it is refused with several inputs.
int RunEach(const std::vector<std::string>& inputs, const TCommonOptions& opts,
            const std::function<int(const std::string& input)>& one);

// The kind an output name's extension gives: "tiff" (.tif, .tiff), "raw", "kro", "jpeg" (.jpg,
// .jpeg), "png"; empty for any other name.
std::string KindOfName(const std::string& path);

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
    void ShowMessage(const std::string& msg) override;
    TAnswer AskYesNoAll(const std::string& msg) override;
    void ResetCursor() override {}
    bool AskRawParams(int64_t fileSize, uint32_t width, uint32_t height, TRawParams& out) override;

private:
    const TCommonOptions& opts_;
    std::function<void(const std::string&)> print_;
};

// Progress on stderr: on a terminal a live bar (caption, percent, pixels per second, time left,
// the last status text), redrawn a few times a second; elsewhere a plain line per phase and per
// 10 %. With --progress json, whatever stderr is, one JSON object per update on a line of its own:
// {"job", "phase", "done", "total", "elapsed" (seconds since the job began), "pixels_per_second"}.
class TCliProgress {
public:
    explicit TCliProgress(bool quiet, bool json = false, std::string job = {});
    void Show(int32_t max, const std::string& desc);
    void Update(int32_t current);
    void Status(const std::string& text);
    void Hide();
    // The phase shown last has ended at its total: a job reports its lines in steps, and the
    // last step may fall short of the end. Called when the next phase starts and when the job
    // succeeded; JSON and plain lines only.
    void Complete();
    // Prints a message on its own line, the bar (if any) redrawn after it.
    void Message(const std::string& text);

    std::string DefaultCaption;  // shown when the job gives no caption
    uint64_t PixelsPerStep = 0;  // pixels one progress step stands for (a line's width)

private:
    void Draw(bool force);
    void Clear();
    void PrintJson();
    void PrintPlain();
    double PixelsPerSecond(std::chrono::steady_clock::time_point now) const;
    bool tty_;
    bool quiet_;
    bool json_;
    std::string job_;
    int32_t plainPct_ = -1;  // the last percentage a plain line showed
    bool phaseOpen_ = false; // a phase was shown and has not been completed
    std::chrono::steady_clock::time_point begin_ = std::chrono::steady_clock::now();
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

// One run of the front end: the job context with its progress on stderr and the dialogs of the
// terminal, the stop signals (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT) wired to its stop request for the
// length of the session, and an engine for probing the input.
class TCliSession {
public:
    explicit TCliSession(const TCommonOptions& opts, const std::string& caption);
    ~TCliSession();
    TCliSession(const TCliSession&) = delete;
    TCliSession& operator=(const TCliSession&) = delete;

    TOmbrix& Engine() { return engine_; }
    TJobContext& Context() { return ctx_; }
    TCliProgress& Progress() { return progress_; }

    // Prints an error text.
    void Error(const std::string& msg) { progress_.Message(msg); }
    // Checks and probes a single input as the window's input chooser does; false (after saying
    // why) when it cannot be used.
    bool ProbeInput(const std::string& path);
    // False (after saying why) when --out names no directory, or -o names a file of no known
    // kind, of another kind than --format, in a folder that does not exist, or one of `inputs`.
    bool CheckOutputDir(const std::vector<std::string>& inputs = {});
    // --format, or else the kind of the -o name, or else tiff.
    std::string Format() const;
    // The job's inputs as the flags give them: the probed input, --format and --out.
    TJobInputs Inputs(TJobKind kind) const;
    // Runs the job and ends the session with its outcome: the files it wrote on stdout, the
    // final line on stderr; the exit status.
    int Run(const TJobInputs& inputs);
    // Refuses the job before it starts: the message, then the final line.
    int Refuse(const std::string& msg);

private:
    int Finish(const TOutcome& outcome);

    TCommonOptions opts_;
    TCliProgress progress_;
    TCliDialogs dialogs_;
    TJobContext ctx_;
    TOmbrix engine_;
};

// A JSON string literal of the text: quotes, backslashes and control characters escaped, other
// bytes as they are (file names are taken to be UTF-8).
std::string JsonString(const std::string& text);

// Of `names`, the one the fewest single-character edits (a swap of neighbours counting as one)
// away from `word`, the first on a tie; empty when even that one needs more edits than half the
// word's length.
std::string NearestName(const std::string& word, const std::vector<std::string>& names);

// When the command line names a subcommand or a flag that does not exist, says so on stderr with
// the nearest valid name and returns true; false when every name is known (the parser's own
// message then stands).
bool ReportUnknownName(CLI::App& app, int argc, const char* const* argv);

}  // namespace ombrix::cli
