// Jobs take a request and a context and return an outcome. The request holds everything one job
// needs (its input, where and how to write, its own parameters); the context is how the job
// reaches whoever runs it (progress, modal boxes, the user's stop request); the outcome says what
// happened. The window, the command-line front end and the tests run every job this one way.
#pragma once

#include "engine/Dialogs.h"
#include "engine/OmbrixManager.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ombrix {

// What a job did.
struct TOutcome {
    enum TKind {
        Completed,  // the job ran to its end
        Failed,     // it met an error, already reported through the context
        Stopped,    // the user asked it to stop (Abort, Ctrl-C)
        Declined,   // the user said No to a question, and nothing was written
    };
    TKind Kind = Completed;
    std::vector<std::string> Written;  // final names of the files the job wrote, in order
    std::string Message;               // the text of the failure the job reported
    // The file and the system's words behind the failure, when known: "<file>: <reason>", the
    // output named by its final name. ReasonShown: it was shown on the line after a message.
    std::string Reason;
    bool ReasonShown = false;
    TTileGrid Grid;                    // what a split wrote

    bool Succeeded() const { return Kind == Completed; }
};

// How a job reaches whoever runs it. Every callback may be empty.
struct TJobContext {
    // Errors, status text and progress. ShowError is the one way a job's errors reach the user.
    std::function<void(const std::string& msg)> ShowError;
    std::function<void(const std::string& msg)> ShowStatus;
    std::function<void(int32_t max, const std::string& desc)> ShowProgress;
    std::function<void(int32_t current)> UpdateProgress;
    std::function<void()> HideProgress;
    // Lets the window handle Pause and Abort while a job waits for its workers.
    std::function<void()> ProcessEvents;
    // The job has passed its own checks and starts writing (the window disables its controls),
    // and a job that started has ended (the window enables them again).
    std::function<void()> Starting;
    std::function<void()> Finished;
    // The modal boxes: messages, the overwrite question, the RAW dialog. Null: console ones.
    TDialogs* Dialogs = nullptr;
    // Set only by the user (Abort confirmed, a signal); jobs read it and never clear it.
    std::atomic<bool> StopRequested{false};
    // The user answered All to an overwrite question of the last job.
    bool OverwriteAll = false;
};

// Where and how a job writes its output.
struct TOutputSpec {
    std::string Dir;  // ends with '/'
    FileType Kind = TIF;
    bool Lzw = false;
    bool Predictor = false;     // LZW with the horizontal predictor
    bool ForceBigTiff = false;  // TIFF outputs are BigTIFF whatever their size
    int JpegQuality = kDefaultJpegQuality;        // JPEG outputs, 1 to 100
    int PngCompression = kDefaultPngCompression;  // PNG outputs, 0 to 9
    // The user's own name for the one output of a convert, crop, merge or resize, extension
    // included, written as it is (a RAW keeps it without a size suffix); empty: the job names
    // the output after its input, in Dir.
    std::string File;
};

// A rectangle of the probed input into a new file; the whole image for a convert.
struct TConvertRequest {
    TFileInfo Input;
    TOutputSpec Output;
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    std::string Caption;  // the progress display's description
};

// The probed input cut into tiles of at most TileWidth x TileHeight.
struct TSplitRequest {
    TFileInfo Input;
    TOutputSpec Output;
    uint32_t TileWidth = 0;
    uint32_t TileHeight = 0;
    std::string Caption;
};

// A Cols x Rows grid of tiles, listed in any order, joined into one image.
struct TMergeRequest {
    std::vector<std::string> Tiles;
    uint32_t Cols = 0;
    uint32_t Rows = 0;
    TOutputSpec Output;
    std::string Caption;
};

TOutcome ConvertAndCrop(const TConvertRequest& request, TJobContext& ctx);
TOutcome SplitIntoTiles(const TSplitRequest& request, TJobContext& ctx);
TOutcome MergeTiles(const TMergeRequest& request, TJobContext& ctx);

// Runs engine operations for one job: the engine's slots report to the context, the user's stop
// request reaches the engine's Aborted flag at every report, and what the engine did becomes the
// job's outcome. Jobs built on the engine (convert, split, merge, resize, viewer) use one each.
class TEngineRun {
public:
    explicit TEngineRun(TJobContext& ctx);
    ~TEngineRun();
    TEngineRun(const TEngineRun&) = delete;
    TEngineRun& operator=(const TEngineRun&) = delete;

    TOmbrix& Engine() { return om_; }
    TJobContext& Context() { return ctx_; }
    // Reports an error of the job itself and fails it.
    void Fail(const std::string& text);
    // Lets the front end process its events, then takes up a stop the user asked for meanwhile.
    void ProcessEvents();
    void Starting();
    // What the engine did, as the job's outcome: stopped when the engine stopped on the user's
    // request, failed when it stopped otherwise, declined when it wrote nothing because the user
    // said No, else completed with the files named.
    TOutcome Outcome(std::vector<std::string> written) const;

private:
    // The context's modal boxes, noting the messages they show as the job's errors.
    class TNotingBoxes;

    void TakeUpStop();
    // Notes an error as the job's message and returns the text to show: the first message after
    // the engine learnt why it failed carries the file and the reason on its next line.
    std::string Shown(const std::string& text);

    TJobContext& ctx_;
    std::string message_;  // the last error reported
    std::string shownReason_;  // the reason already shown under a message
    bool started_ = false;
    TConsoleDialogs consoleBoxes_;  // the context's boxes when it has none
    std::unique_ptr<TNotingBoxes> boxes_;
    TOmbrix om_;           // after boxes_, which it uses until it is destroyed
};

}  // namespace ombrix
