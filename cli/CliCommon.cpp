/*
 * Shared work of the command-line subcommands: it registers the common flags, checks them against
 * the input and each other, runs a job over one or more inputs, and stands in for the window's
 * dialogs and progress on stderr. A TCliSession holds its own copy of the options, a TCliProgress,
 * and a TCliDialogs that prints through that progress. It wires these into the job context and the
 * engine, so every message, bar redraw and question passes through progress_. Inputs copies the
 * engine's InInfo, which ProbeInput fills, so ProbeInput must come first. Run and Refuse both end
 * in Finish, which reports the outcome and returns the exit status. ReportUnknownName scans argv
 * on its own and uses NearestName to suggest a close subcommand or flag.
 */
#include "cli/CliCommon.h"

#include "app/FrontEndChecks.h"
#include "app/StopSignals.h"
#include "engine/Messages.h"
#include "engine/OmbrixUtils.h"

#include <CLI/CLI.hpp>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <vector>

namespace ombrix::cli {

namespace {

// Pieces that AskRawParams and FlagsAgainstInput put together into whole messages.
constexpr const char* kRawSizeNotInName = "The size of this RAW file is not in its name";
constexpr const char* kGiveRawSize = ": give it with --raw-size WxH and --bits 8|16";
// --raw-size and --bits against what the input says of itself (a RAW by its name).
constexpr const char* kFlagContradicts = " contradicts the input ";
constexpr const char* kWhichIs = ", which is ";
constexpr const char* kBitsPerSample = " bits per sample";

}  // namespace

// Each flag is compared only when it was given. The first disagreement found is the one reported,
// with --raw-size checked before --bits.
std::string FlagsAgainstInput(const TCommonOptions& opts, const TFileInfo& in)
{
    uint32_t w = 0, h = 0;
    // An unparsable --raw-size skips this check rather than refusing. Example: --raw-size 100x50
    // against a 200 x 50 input gives "--raw-size 100x50 contradicts the input NAME, which is 200 x
    // 50".
    if (!opts.RawSize.empty() && ParseSize(opts.RawSize, w, h) && (w != in.Width || h != in.Height))
        return "--raw-size " + opts.RawSize + kFlagContradicts + FileNameOf(in.FileName) + kWhichIs +
               std::to_string(in.Width) + " x " + std::to_string(in.Height);
    if (opts.Bits != 0 && opts.Bits != in.Bits)
        return "--bits " + std::to_string(opts.Bits) + kFlagContradicts + FileNameOf(in.FileName) + kWhichIs +
               std::to_string(in.Bits) + kBitsPerSample;
    return {};
}

namespace {

// Terminal output shows line breaks as "\n"; the texts carry Windows line ends.
std::string ForTerminal(std::string text)
{
    for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p))
        text.erase(p, 1);
    return text;
}

// Formats a duration as M:SS, or H:MM:SS from one hour on. Example: 125 gives "2:05" and 3725
// gives "1:02:05".
std::string Clock(double seconds)
{
    // The negated test also catches NaN, which an unknown rate can produce. 359999 s is 99:59:59,
    // the widest value shown.
    if (!(seconds >= 0) || seconds > 359999)
        return "--:--";
    const long s = std::lround(seconds);
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

// Example: 2.5e6 gives "2.5 Mpx/s" and 450000 gives "450 kpx/s".
std::string Rate(double pixelsPerSecond)
{
    char buf[32];
    if (pixelsPerSecond >= 1e6)
        std::snprintf(buf, sizeof buf, "%.1f Mpx/s", pixelsPerSecond / 1e6);
    else
        std::snprintf(buf, sizeof buf, "%.0f kpx/s", pixelsPerSecond / 1e3);
    return buf;
}

size_t TerminalWidth()
{
    winsize ws {};
    // Falls back to 80 columns when stderr is not a terminal or reports 20 columns or fewer.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20)
        return ws.ws_col;
    return 80;
}

}  // namespace

// Example: "12000x6000" gives 12000 and 6000. With square, "500" gives 500 x 500. "1x2x3" fails,
// because "2x3" is not all digits.
bool ParseSize(const std::string& text, uint32_t& width, uint32_t& height, bool square)
{
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos && !square)
        return false;
    const std::string w = text.substr(0, x);
    // With no separator, width and height are read from the same text, which is only reached when
    // square is true.
    const std::string h = x == std::string::npos ? w : text.substr(x + 1);
    const int32_t wv = StrToIntOrZero(w), hv = StrToIntOrZero(h);
    // The digits-only test refuses signs and spaces, whatever StrToIntOrZero accepts. The value
    // test refuses zero.
    if (wv < 1 || hv < 1 || w.find_first_not_of("0123456789") != std::string::npos ||
        h.find_first_not_of("0123456789") != std::string::npos)
        return false;
    width = static_cast<uint32_t>(wv);
    height = static_cast<uint32_t>(hv);
    return true;
}

void AddOutputFileFlag(CLI::App& sub, TCommonOptions& opts)
{
    sub.add_option("-o,--output", opts.OutputFile,
                   "Output file (.tif, .tiff, .raw, .kro, .jpg, .jpeg or .png; the kind follows the extension unless --format "
                   "says it); default: the input's name in --out or the input's folder");
}

void AddKeepGoingFlag(CLI::App& sub, TCommonOptions& opts)
{
    sub.add_flag("--keep-going", opts.KeepGoing,
                 "With several files, go on with the next after a failure (default: stop at the first)");
}

int RunEach(const std::vector<std::string>& inputs, const TCommonOptions& opts,
            const std::function<int(const std::string& input)>& one)
{
    // Refused before any input runs, so nothing is written.
    if (inputs.size() > 1 && !opts.OutputFile.empty()) {
        std::fprintf(stderr, "-o names one output file: give one input with it, or --out DIR for several\n%s\n",
                     msg::OperationAborted);
        return kExitFailed;
    }
    int worst = kExitOk;
    for (const std::string& input : inputs) {
        // max works as "worst" because the exit codes grow with severity: kExitOk 0, kExitFailed
        // 1, kExitUsage 2. The loop stops only after the failing input has run.
        worst = std::max(worst, one(input));
        // A stop signal ends the whole run, --keep-going or not.
        const TStopSignals* signals = TStopSignals::Active();
        if ((worst != kExitOk && !opts.KeepGoing) || (signals && signals->Received()))
            break;
    }
    return worst;
}

// "tiff-lzw" never comes from a name. Only --format gives it.
std::string KindOfName(const std::string& path)
{
    const std::string ext = UpperExtension(path);
    if (ext == ".TIF" || ext == ".TIFF")
        return "tiff";
    if (ext == ".RAW")
        return "raw";
    if (ext == ".KRO")
        return "kro";
    if (ext == ".JPG" || ext == ".JPEG")
        return "jpeg";
    if (ext == ".PNG")
        return "png";
    return {};
}

// The lambdas and options keep references into opts, so opts must outlive the parsing of sub.
void AddCommonFlags(CLI::App& sub, TCommonOptions& opts, bool output, bool encoded)
{
    if (output) {
        const std::vector<std::string> formats = encoded
                                                     ? std::vector<std::string>{"tiff", "tiff-lzw", "raw", "kro", "jpeg", "png"}
                                                     : std::vector<std::string>{"tiff", "tiff-lzw", "raw", "kro"};
        sub.add_option("--format", opts.Format, "Output kind (default: from the -o name, else tiff)")
            ->check(CLI::IsMember(formats));
        sub.add_option("--out", opts.OutDir, "Output directory (default: the input's directory)");
        sub.add_flag("--overwrite", opts.Overwrite, "Replace existing outputs (answers All)");
        sub.add_flag("--predictor", opts.Predictor, "tiff-lzw: horizontal predictor (smaller photographs)");
        sub.add_flag("--bigtiff", opts.BigTiff, "Write TIFF outputs as BigTIFF (.big.tif) whatever their size");
    }
    if (output && encoded) {
        sub.add_option("--quality", opts.Quality,
                       "jpeg: quality, 1 to 100 (default " + std::to_string(kDefaultJpegQuality) +
                           "); 16-bit images keep the high byte of each sample")
            ->check(CLI::Range(1, 100));
        sub.add_option("--png-compression", opts.PngCompression,
                       "png: zlib compression level, 0 (none) to 9 (smallest) (default " +
                           std::to_string(kDefaultPngCompression) + ")")
            ->check(CLI::Range(0, 9));
    }
    sub.add_option("--raw-size", opts.RawSize, "WxH of a RAW input whose name carries no usable size")
        ->check([](const std::string& v) {
            uint32_t w = 0, h = 0;
            return ParseSize(v, w, h) ? std::string() : std::string("expected WxH, such as 12000x6000");
        });
    sub.add_option("--bits", opts.Bits, "Bits per sample of that RAW input")->check(CLI::IsMember({8, 16}));
    sub.add_flag("-q,--quiet", opts.Quiet, "Print nothing but errors and the names of the files written");
    // The name is taken at registration, so each subcommand's options carry their own job name for
    // the JSON lines.
    opts.Job = sub.get_name();
    // The check admits only "json", so giving the flag always turns JSON progress on.
    sub.add_option_function<std::string>(
           "--progress", [&opts](const std::string& v) { opts.JsonProgress = v == "json"; },
           "json: one JSON line per progress update on stderr (job, phase, done, total, elapsed, "
           "pixels_per_second); default: a bar on a terminal, else a line per phase and per 10 %")
        ->check(CLI::IsMember({"json"}));
    // Lets the tests press Ctrl-C at a known place of the job.
    sub.add_option("--test-interrupt-at", opts.InterruptAt)->group("");
}

void TCliDialogs::ShowMessage(const std::string& msg)
{
    // The output named after the input would be the input itself: say how to name another.
    if (msg == msg::CannotOverwriteInput && opts_.OutputFile.empty())
        print_(msg + ": choose another output with --out DIR or -o FILE");
    else
        print_(msg);
}

TAnswer TCliDialogs::AskYesNoAll(const std::string& msg)
{
    // With --overwrite, only what follows the first line is printed. A one-line question prints
    // nothing and is answered All.
    if (opts_.Overwrite) {
        // What the question adds to its first line (the old file must go first) is still said.
        if (const size_t nl = msg.find('\n'); nl != std::string::npos)
            print_(msg.substr(nl + 1));
        return TAnswer::All;
    }
    print_(msg + " No (--overwrite replaces it)");
    return TAnswer::No;
}

// Both failures print their reason and return false, which leaves the probe marking the input
// unusable.
bool TCliDialogs::AskRawParams(int64_t fileSize, uint32_t nameWidth, uint32_t nameHeight, TRawParams& out)
{
    uint32_t w = 0, h = 0;
    // An empty or malformed --raw-size fails here, so the message names what the file name said or
    // that it said nothing.
    if (!ParseSize(opts_.RawSize, w, h)) {
        if (nameWidth != 0 && nameHeight != 0)
            print_(msg::RawNameSizeMismatch1 + std::to_string(nameWidth) + " x " + std::to_string(nameHeight) +
                   msg::RawNameSizeMismatch2 + FormatThousands(fileSize) + msg::RawNameSizeMismatch3 + kGiveRawSize);
        else
            print_(std::string(kRawSizeNotInName) + kGiveRawSize);
        return false;
    }
    // The dialog accepts only a size that holds as many pixels as the file at that depth.
    for (const int bits : {8, 16}) {
        if (opts_.Bits != 0 && opts_.Bits != bits)
            continue;
        // Three samples per pixel, at one or two bytes each. Example: a 216,000,000-byte file
        // holds 72,000,000 pixels at 8 bits, which matches --raw-size 12000x6000, so 8 bits is
        // chosen. Integer division drops trailing bytes.
        const int64_t numPixel = fileSize / (bits == 8 ? 3 : 6);
        if (int64_t(w) * h == numPixel) {
            out = TRawParams{w, h, static_cast<uint8_t>(bits)};
            return true;
        }
    }
    print_("--raw-size " + opts_.RawSize + " does not match the file size of " + FormatThousands(fileSize) +
           " bytes" + (opts_.Bits ? " at " + std::to_string(opts_.Bits) + " bits" : std::string()));
    return false;
}

// Whether stderr is a terminal is decided once, for the life of the object.
TCliProgress::TCliProgress(bool quiet, bool json, std::string job)
    : tty_(::isatty(STDERR_FILENO) == 1), quiet_(quiet), json_(json), job_(std::move(job))
{
}

// The rate counts from the first Update of the phase, not from zero. It is 0 until there is
// progress, or when PixelsPerStep is 0. Example: 600 steps in 2 s at 12000 pixels a step gives
// 3.6e6.
double TCliProgress::PixelsPerSecond(std::chrono::steady_clock::time_point now) const
{
    const double seconds = std::chrono::duration<double>(now - start_).count();
    if (startValue_ < 0 || current_ <= startValue_ || seconds <= 0)
        return 0;
    return (current_ - startValue_) / seconds * double(PixelsPerStep);
}

void TCliProgress::PrintJson()
{
    const auto now = std::chrono::steady_clock::now();
    // "elapsed" runs from construction (begin_), across phases. The rate runs from the phase's own
    // start_.
    std::fprintf(stderr,
                 "{\"job\":%s,\"phase\":%s,\"done\":%d,\"total\":%d,\"elapsed\":%.3f,\"pixels_per_second\":%.0f}\n",
                 JsonString(job_).c_str(), JsonString(ForTerminal(caption_)).c_str(), int(current_), int(max_),
                 std::chrono::duration<double>(now - begin_).count(), PixelsPerSecond(now));
    std::fflush(stderr);
}

void TCliProgress::PrintPlain()
{
    // Uses 64-bit arithmetic so current * 100 cannot overflow. The value is clamped to 0..max, and
    // a zero or negative total shows 0%.
    const int32_t pct = max_ > 0 ? static_cast<int32_t>(int64_t(std::clamp(current_, 0, max_)) * 100 / max_) : 0;
    // Prints only when a new tenth is reached. Example: 37% prints "30%", 39% prints nothing, and
    // 41% prints "40%". Starting at -1 lets the first 0% line through.
    if (pct / 10 * 10 <= plainPct_)
        return;
    plainPct_ = pct / 10 * 10;
    std::fprintf(stderr, "%s: %d%%\n", ForTerminal(caption_).c_str(), int(plainPct_));
    std::fflush(stderr);
}

void TCliProgress::Complete()
{
    if (!phaseOpen_)
        return;
    phaseOpen_ = false;
    // Nothing is printed when the phase already reached its total, nor for a terminal bar or a
    // quiet plain output. In those cases phaseOpen_ is still cleared, so a phase is completed at
    // most once.
    if (current_ >= max_ || (!json_ && (tty_ || quiet_)))
        return;
    current_ = max_;
    if (json_)
        PrintJson();
    else
        PrintPlain();
}

void TCliProgress::Show(int32_t max, const std::string& desc)
{
    // Closes the previous phase first, so its plain or JSON output ends at 100% before the new
    // caption starts.
    Complete();
    phaseOpen_ = true;
    shown_ = true;
    max_ = max;
    current_ = 0;
    // -1 marks "no report yet". The first Update then sets the rate's baseline.
    startValue_ = -1;
    caption_ = desc.empty() ? DefaultCaption : desc;
    status_.clear();
    start_ = std::chrono::steady_clock::now();
    // Reset so the new phase prints its own 0% plain line on the forced draw below.
    plainPct_ = -1;
    Draw(true);
}

void TCliProgress::Update(int32_t current)
{
    current_ = current;
    // The clock restarts too, so time spent before the first report does not lower the rate.
    if (startValue_ < 0) {
        // Rates count from the first report: a crop of a TIFF starts at its top line.
        startValue_ = current;
        start_ = std::chrono::steady_clock::now();
    }
    Draw(false);
}

// Only stored. It appears on the bar's next draw.
void TCliProgress::Status(const std::string& text) { status_ = text; }

// phaseOpen_ is left as it was, so Complete after Hide can still print the closing line. Finish
// relies on this.
void TCliProgress::Hide()
{
    Clear();
    shown_ = false;
}

void TCliProgress::Message(const std::string& text)
{
    // Clears the bar first so the message does not land on the bar's line.
    Clear();
    std::fprintf(stderr, "%s\n", ForTerminal(text).c_str());
    std::fflush(stderr);
    if (shown_ && tty_ && !json_)
        Draw(true);  // the bar again below the message
}

void TCliProgress::Draw(bool force)
{
    // JSON output ignores quiet and the throttle. Every update prints a line while a phase is
    // shown.
    if (json_) {
        if (shown_)
            PrintJson();
        return;
    }
    if (quiet_ || !shown_)
        return;
    if (!tty_) {
        PrintPlain();
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // Bar redraws are limited to ten a second unless forced, as Show and Message force them.
    if (!force && now - lastDraw_ < std::chrono::milliseconds(100))
        return;
    lastDraw_ = now;
    const int32_t pct = max_ > 0 ? static_cast<int32_t>(int64_t(std::clamp(current_, 0, max_)) * 100 / max_) : 0;
    constexpr int kBar = 24;
    // The percent is padded to three characters so the bar does not shift. Example: 50% gives "
    // 50% [" followed by 12 '#' and 12 spaces and "]".
    std::string line = caption_ + " " + std::string(pct < 10 ? 2 : pct < 100 ? 1 : 0, ' ') + std::to_string(pct) +
                       "% [" + std::string(size_t(pct * kBar / 100), '#') + std::string(size_t(kBar - pct * kBar / 100), ' ') +
                       "]";
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // The 0.2 s wait keeps early rates from jumping about.
    if (startValue_ >= 0 && current_ > startValue_ && seconds > 0.2) {
        const double stepsPerSecond = (current_ - startValue_) / seconds;
        // Time left is the remaining steps over steps per second. Example: 400 steps left at 200
        // steps/s gives "0:02".
        line += " " + Rate(PixelsPerSecond(now)) + " " + Clock((max_ - current_) / stepsPerSecond) + " left";
    }
    if (!status_.empty())
        line += "  " + status_;
    // Kept one column short of the width, so the line never wraps and "\r" returns to its start.
    const size_t width = TerminalWidth() - 1;
    if (line.size() > width)
        line.resize(width);
    // "\r" goes back to the line's start, and ESC [K erases what an older, longer line left
    // behind.
    std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void TCliProgress::Clear()
{
    // Nothing on the line to erase unless Draw put a bar there.
    if (!drawn_)
        return;
    std::fprintf(stderr, "\r\x1b[K");
    std::fflush(stderr);
    drawn_ = false;
}

// Members are built in declaration order: opts_, progress_, dialogs_, ctx_, engine_. So dialogs_
// binds to the session's own copy of the options, which already exists. ctx_ and engine_ are only
// filled in the body.
TCliSession::TCliSession(const TCommonOptions& opts, const std::string& caption)
    : opts_(opts),
      progress_(opts.Quiet, opts.JsonProgress, opts.Job),
      dialogs_(opts_, [this](const std::string& m) { progress_.Message(m); })
{
    progress_.DefaultCaption = caption;
    engine_.Init();
    // The engine and the job context share one dialogs object, so both answer questions from the
    // same flags.
    engine_.Boxes = &dialogs_;
    ctx_.Dialogs = &dialogs_;
    ctx_.ShowError = [this](const std::string& m) { progress_.Message(m); };
    ctx_.ShowStatus = [this](const std::string& m) { progress_.Status(m); };
    ctx_.ShowProgress = [this](int32_t max, const std::string& desc) { progress_.Show(max, desc); };
    ctx_.UpdateProgress = [this](int32_t current) {
        // The test interrupt is raised again at each update until the stop request is seen, and
        // after that no more.
        if (opts_.InterruptAt >= 0 && current >= opts_.InterruptAt && !ctx_.StopRequested.load())
            std::raise(SIGINT);
        progress_.Update(current);
    };
    ctx_.HideProgress = [this] { progress_.Hide(); };

    // Ctrl-C, SIGTERM, SIGHUP and SIGQUIT are the Abort button; one that came before this job
    // (between two inputs, while probing) stops it at once.
    if (TStopSignals* signals = TStopSignals::Active())
        signals->StopThrough(&ctx_.StopRequested);
    // Split and merge keep one file per tile column open.
    RaiseOpenFileLimit();
}

// Unhooks the stop flag before ctx_ is destroyed, so a later signal is not routed to this
// session's ctx_.
TCliSession::~TCliSession()
{
    if (TStopSignals* signals = TStopSignals::Active())
        signals->StopThrough(nullptr);
}

// The checks run cheapest first: existence, kind of file, extension, and only then the probe that
// reads the file.
bool TCliSession::ProbeInput(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        Error(msg::FileNotFound);
        return false;
    }
    const std::string notAFile = NotARegularFileText(path);
    if (!notAFile.empty()) {
        Error(notAFile);
        return false;
    }
    if (!IsSupportedExtension(UpperExtension(path))) {
        Error(msg::InvalidFileType);
        return false;
    }
    // Cleared so nothing from an earlier input survives into this probe.
    engine_.InInfo = TFileInfo{};
    engine_.InInfo.FileName = path;
    engine_.ProbeFile(true);
    if (!engine_.InInfo.ImageIsOk)
        return false;  // the probe (or the RAW dialog) has said why
    std::string refusal = CheckProbedSize(engine_.InInfo);
    if (refusal.empty())
        refusal = FlagsAgainstInput(opts_, engine_.InInfo);
    if (!refusal.empty()) {
        // Marked unusable so later code that reads InInfo sees the refusal too.
        engine_.InInfo.ImageIsOk = false;
        Error(refusal);
        return false;
    }
    return true;
}

bool TCliSession::CheckOutputDir(const std::vector<std::string>& inputs)
{
    // Reads the flag itself, not Format(), because no -o name can give tiff-lzw.
    if (opts_.Predictor && opts_.Format != "tiff-lzw") {
        Error("--predictor needs --format tiff-lzw");
        return false;
    }
    // Format() is used here so a .jpg or .png -o name counts as much as --format does.
    if (opts_.Quality != 0 && Format() != "jpeg") {
        Error("--quality needs a JPEG output (--format jpeg or a .jpg name)");
        return false;
    }
    if (opts_.PngCompression >= 0 && Format() != "png") {
        Error("--png-compression needs a PNG output (--format png or a .png name)");
        return false;
    }
    struct stat st {};
    if (!opts_.OutDir.empty() && (::stat(opts_.OutDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        Error(msg::OutputDirMissing);
        return false;
    }
    const std::string& file = opts_.OutputFile;
    if (file.empty())
        return true;
    if (!opts_.OutDir.empty()) {
        Error("-o names the output's folder itself: give either --out DIR or -o FILE");
        return false;
    }
    const std::string kind = KindOfName(file);
    if (kind.empty()) {
        Error("Cannot tell the output kind of " + file +
              ": the name must end in .tif, .tiff, .raw, .kro, .jpg, .jpeg or .png");
        return false;
    }
    // tiff-lzw compares as tiff, since both write .tif names.
    if (!opts_.Format.empty() && (opts_.Format == "tiff-lzw" ? "tiff" : opts_.Format) != kind) {
        Error("The output name " + file + " is a " + kind + " name, but --format is " + opts_.Format);
        return false;
    }
    const std::string dir = DirectoryOf(file);
    // A bare file name has no folder part and needs no check.
    if (!dir.empty() && (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        Error("The output folder does not exist: " + dir);
        return false;
    }
    for (const std::string& input : inputs)
        if (SameFile(file, input)) {
            Error(std::string(msg::CannotOverwriteInput) + ": " + file + " is the input; name another with -o FILE");
            return false;
        }
    return true;
}

std::string TCliSession::Format() const
{
    if (!opts_.Format.empty())
        return opts_.Format;
    const std::string kind = KindOfName(opts_.OutputFile);
    return kind.empty() ? "tiff" : kind;
}

TJobInputs TCliSession::Inputs(TJobKind kind) const
{
    TJobInputs in;
    in.Kind = kind;
    in.Input = engine_.InInfo;
    const std::string format = Format();
    // Any other format, "tiff" among them, gives plain TIFF.
    in.Output = format == "tiff-lzw" ? TOutputChoice::TiffLzw
                : format == "raw"    ? TOutputChoice::Raw
                : format == "kro"    ? TOutputChoice::Kro
                : format == "jpeg"   ? TOutputChoice::Jpeg
                : format == "png"    ? TOutputChoice::Png
                                     : TOutputChoice::Tiff;
    // Set only when given, so the job keeps its own defaults otherwise.
    if (opts_.Quality != 0)
        in.OutputJpegQuality = opts_.Quality;
    if (opts_.PngCompression >= 0)
        in.OutputPngCompression = opts_.PngCompression;
    in.OutputDir = opts_.OutDir;
    in.Predictor = opts_.Predictor;
    in.BigTiff = opts_.BigTiff;
    in.OutputFile = opts_.OutputFile;
    return in;
}

int TCliSession::Run(const TJobInputs& inputs) { return Finish(RunJob(inputs, ctx_)); }

int TCliSession::Refuse(const std::string& msg)
{
    // An empty message gives only the final aborted line.
    if (!msg.empty())
        Error(msg);
    TOutcome refused;
    refused.Kind = TOutcome::Failed;
    return Finish(refused);
}

int TCliSession::Finish(const TOutcome& outcome)
{
    // Hidden first, so the messages below do not share the bar's line.
    progress_.Hide();
    // The job showed its message as it failed, with the file and the system's words on the next
    // line; words no message carried come after it.
    if (outcome.Kind == TOutcome::Failed && !outcome.Reason.empty() && !outcome.ReasonShown &&
        outcome.Reason != outcome.Message)
        progress_.Message(outcome.Reason);
    // Any outcome that did not succeed, not only Failed, ends in the aborted line and exit status
    // 1.
    if (!outcome.Succeeded()) {
        progress_.Message(msg::OperationAborted);
        return kExitFailed;
    }
    // Hide left the phase open, so this can print the closing 100% line.
    progress_.Complete();
    // Scripts read the names on stdout: -q silences the messages only.
    for (const std::string& name : outcome.Written)
        std::printf("%s\n", name.c_str());
    std::fflush(stdout);
    if (!opts_.Quiet)
        progress_.Message(msg::OperationCompleted);
    return kExitOk;
}

}  // namespace ombrix::cli

namespace ombrix::cli {

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char code[8];
                std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                out += code;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

namespace {

// Edits between two words: insertions, deletions, replacements and swaps of neighbours.
size_t EditDistance(const std::string& a, const std::string& b)
{
    // A full (a+1) x (b+1) table, which is cheap for the short names compared here.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // A swap of two neighbours counts as one edit. Example: "fromat" against "format"
            // gives 1, not 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The flags a user may give a (sub)command: its visible options' long and short names.
std::vector<std::string> FlagNames(const CLI::App& app)
{
    std::vector<std::string> names;
    for (const CLI::Option* opt : app.get_options()) {
        // An empty group marks a hidden option, such as --test-interrupt-at. Positionals take no
        // flag name.
        if (opt->get_group().empty() || opt->get_positional())
            continue;
        for (const std::string& l : opt->get_lnames())
            names.push_back("--" + l);
        for (const std::string& s : opt->get_snames())
            names.push_back("-" + s);
    }
    return names;
}

bool IsFlag(const std::string& arg)
{
    // A lone dash, and negative numbers given as values, are not flags.
    return arg.size() > 1 && arg[0] == '-' && !std::isdigit(static_cast<unsigned char>(arg[1]));
}

} // namespace

std::string NearestName(const std::string& word, const std::vector<std::string>& names)
{
    std::string best;
    size_t bestDistance = 0;
    for (const std::string& name : names) {
        const size_t d = EditDistance(word, name);
        // The strict < keeps the first name on a tie.
        if (best.empty() || d < bestDistance) {
            best = name;
            bestDistance = d;
        }
    }
    // The threshold scales with the word's length, dashes included. Example: "--forma" (7
    // characters) is 1 from "--format" and is suggested, while a 2-letter word 2 edits away gets
    // nothing. With no names at all, the result is empty.
    return bestDistance * 2 <= word.size() ? best : std::string();
}

// Reports only the first unknown name and then returns. Values given to flags are skipped because
// they do not look like flags.
bool ReportUnknownName(CLI::App& app, int argc, const char* const* argv)
{
    CLI::App* scope = &app;
    std::string where = app.get_name();
    // Flags before the subcommand are checked against the main command, and those after it against
    // the subcommand.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Everything after "--" is left to the parser as plain values.
        if (arg == "--")
            break;
        if (scope == &app && !IsFlag(arg)) {
            // The main command takes no values: its first word that is not a flag is the subcommand.
            CLI::App* sub = nullptr;
            std::vector<std::string> subs;
            for (CLI::App* s : app.get_subcommands({})) {
                subs.push_back(s->get_name());
                if (s->get_name() == arg)
                    sub = s;
            }
            if (sub == nullptr) {
                std::string list;
                for (const std::string& s : subs)
                    list += (list.empty() ? "" : ", ") + s;
                const std::string near = NearestName(arg, subs);
                std::fprintf(stderr, "Unknown subcommand \"%s\": %s\n", arg.c_str(),
                             near.empty() ? ("the subcommands are " + list).c_str()
                                          : ("did you mean \"" + near + "\"?").c_str());
                return true;
            }
            scope = sub;
            where = app.get_name() + " " + sub->get_name();
            continue;
        }
        // Within a subcommand, words that are not flags are values or inputs and are not checked.
        if (!IsFlag(arg))
            continue;
        // "--out=DIR" is looked up as "--out".
        const std::string name = arg.substr(0, arg.find('='));
        if (scope->get_option_no_throw(name) != nullptr)
            continue;
        const std::string near = NearestName(name, FlagNames(*scope));
        std::fprintf(stderr, "Unknown flag \"%s\" of %s: %s\n", name.c_str(), where.c_str(),
                     near.empty() ? ("see " + where + " --help").c_str()
                                  : ("did you mean \"" + near + "\"?").c_str());
        return true;
    }
    return false;
}

} // namespace ombrix::cli
