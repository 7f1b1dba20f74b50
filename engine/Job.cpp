// The engine-side half of every job: the engine's slots wired to the job's context, and the one
// place where the engine's state becomes an outcome.
#include "engine/Job.h"

#include "engine/Dialogs.h"

namespace ombrix {

// Forwards every box to the context's boxes; only ShowMessage passes its text through Shown, so a
// message box counts as the job's error and can carry the reason line.
class TEngineRun::TNotingBoxes final : public TDialogs {
public:
    TNotingBoxes(TEngineRun& run, TDialogs& boxes) : run_(run), boxes_(boxes) {}
    void ShowMessage(const std::string& msg) override
    {
        boxes_.ShowMessage(run_.Shown(msg));
    }
    TAnswer AskYesNoAll(const std::string& msg) override { return boxes_.AskYesNoAll(msg); }
    void ResetCursor() override { boxes_.ResetCursor(); }
    bool AskRawParams(int64_t fileSize, uint32_t width, uint32_t height, TRawParams& out) override
    {
        return boxes_.AskRawParams(fileSize, width, height, out);
    }

private:
    TEngineRun& run_;
    TDialogs& boxes_;
};

TEngineRun::TEngineRun(TJobContext& ctx)
    : ctx_(ctx), boxes_(std::make_unique<TNotingBoxes>(*this, ctx.Dialogs ? *ctx.Dialogs : consoleBoxes_))
{
    om_.Init();
    om_.Boxes = boxes_.get();
    // Shown runs even when ShowError is empty, so the outcome still gets the message.
    om_.OnShowError = [this](const std::string& m) {
        const std::string shown = Shown(m);
        if (ctx_.ShowError)
            ctx_.ShowError(shown);
    };
    om_.OnShowStatus = [this](const std::string& m) {
        if (ctx_.ShowStatus)
            ctx_.ShowStatus(m);
        // A stop requested while status text is shown sets Aborted; TakeUpStop never clears it.
        TakeUpStop();
    };
    // Every phase starts as the user left it: a failure of an earlier phase is the job's to
    // judge, a stop request holds for the rest of the job.
    om_.OnShowProgress = [this](int32_t max, const std::string& desc) {
        if (ctx_.ShowProgress)
            ctx_.ShowProgress(max, desc);
        // Assigned, not or-ed: a failure left by an earlier phase is cleared here unless the user
        // asked to stop.
        om_.Aborted = ctx_.StopRequested.load();
    };
    om_.OnUpdateProgress = [this](int32_t current) {
        if (ctx_.UpdateProgress)
            ctx_.UpdateProgress(current);
        TakeUpStop();
    };
    om_.OnHideProgress = [this] {
        if (ctx_.HideProgress)
            ctx_.HideProgress();
    };
}

TEngineRun::~TEngineRun()
{
    // OverwriteAll goes back to the context for the next job; Finished is called only when
    // Starting was.
    ctx_.OverwriteAll = om_.OverwriteAll;
    if (started_ && ctx_.Finished)
        ctx_.Finished();
}

void TEngineRun::TakeUpStop()
{
    if (ctx_.StopRequested.load())
        om_.Aborted = true;
}

std::string TEngineRun::Shown(const std::string& text)
{
    message_ = text;
    const std::string& reason = om_.Reason;
    // The reason is appended once: with reason "a.tif: No space", a first "Write to file error"
    // shows both lines, and later errors under the same reason show alone.
    if (reason.empty() || reason == shownReason_ || reason == text)
        return text;
    shownReason_ = reason;
    return text + "\n" + reason;
}

void TEngineRun::Fail(const std::string& text)
{
    om_.DoShowError(text);
    // Aborted with no stop request makes Outcome report Failed with this text.
    om_.Aborted = true;
}

void TEngineRun::ProcessEvents()
{
    if (ctx_.ProcessEvents)
        ctx_.ProcessEvents();
    TakeUpStop();
}

void TEngineRun::Starting()
{
    started_ = true;
    if (ctx_.Starting)
        ctx_.Starting();
}

TOutcome TEngineRun::Outcome(std::vector<std::string> written) const
{
    TOutcome o;
    if (om_.Aborted) {
        // A stop the user asked for wins: the job counts as Stopped even when an error was also
        // shown.
        o.Kind = ctx_.StopRequested.load() ? TOutcome::Stopped : TOutcome::Failed;
        if (o.Kind == TOutcome::Failed) {
            o.Message = message_;
            o.Reason = om_.Reason;
            // True only when this very reason was the last one appended under a message.
            o.ReasonShown = !o.Reason.empty() && o.Reason == shownReason_;
        }
    } else if (om_.OutDeclined) {
        o.Kind = TOutcome::Declined;
    } else {
        // Only a completed job lists its files; failed, stopped and declined ones list none.
        o.Written = std::move(written);
    }
    return o;
}

namespace {

// The engine takes the request's output.
void PrepareOutput(TOmbrix& om, const TOutputSpec& output)
{
    om.OutInfo.ImageType = output.Kind;
    om.Lzw = output.Lzw;
    om.Predictor = output.Predictor;
    om.ForceBigTiff = output.ForceBigTiff;
    om.JpegQuality = output.JpegQuality;
    om.PngCompression = output.PngCompression;
    om.OutFileName = output.File;
}

// The engine takes the request's input and output: a probed description, closed.
void Prepare(TOmbrix& om, const TFileInfo& input, const TOutputSpec& output)
{
    om.InInfo = input;
    // The engine does not take over the description's line pointer; it starts with no line of its
    // own.
    om.InInfo.ScanLine = nullptr;
    PrepareOutput(om, output);
}

}  // namespace

TOutcome ConvertAndCrop(const TConvertRequest& request, TJobContext& ctx)
{
    TEngineRun run(ctx);
    TOmbrix& om = run.Engine();
    Prepare(om, request.Input, request.Output);
    run.Starting();
    om.ConvertAndCrop(request.Left, request.Top, request.Width, request.Height, request.Output.Dir,
                      request.Caption);
    return run.Outcome({om.OutInfo.FileName});
}

TOutcome SplitIntoTiles(const TSplitRequest& request, TJobContext& ctx)
{
    TEngineRun run(ctx);
    TOmbrix& om = run.Engine();
    Prepare(om, request.Input, request.Output);
    run.Starting();
    TTileGrid grid;
    om.SplitIntoTiles(request.TileWidth, request.TileHeight, grid, request.Output.Dir, request.Caption);
    // Outcome takes the names by value, so they are copied before the grid itself is moved into
    // the outcome, whatever its kind.
    TOutcome outcome = run.Outcome(grid.Names);
    outcome.Grid = std::move(grid);
    return outcome;
}

TOutcome MergeTiles(const TMergeRequest& request, TJobContext& ctx)
{
    TEngineRun run(ctx);
    TOmbrix& om = run.Engine();
    // A merge has no probed input: its tiles are named in the request and opened by the engine.
    PrepareOutput(om, request.Output);
    run.Starting();
    om.MergeTiles(request.Cols, request.Rows, request.Tiles, request.Output.Dir, request.Caption);
    return run.Outcome({om.OutInfo.FileName});
}

}  // namespace ombrix
