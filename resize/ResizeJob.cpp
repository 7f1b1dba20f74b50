// The multi-pass resize job: split into RAW tiles, shrink the tiles on worker threads, merge,
// repeat while the image is more than one tile; then an exact whole-image resample when it is
// worth it, and a last convert into the user's directory and kind.
//
// Runs on the caller's thread (the window's, the command line's); only the tile workers run
// elsewhere, and they touch nothing but their own files.
#include "resize/ResizeJob.h"

#include "engine/Dialogs.h"
#include "engine/Messages.h"
#include "engine/OmbrixUtils.h"
#include "engine/TileNames.h"
#include "resize/FilteredSplit.h"
#include "resize/RawResizeTh.h"
#include "resize/ResizeMessages.h"
#include "resize/ResizePlan.h"
#include "resize/SampledSplit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <semaphore>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace ombrix {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(50);

bool FileExists(const std::string& path) { return !path.empty() && ::access(path.c_str(), F_OK) == 0; }

// Takes `tail` off the end of `text` when it is there (compared without case when asked).
bool TakeSuffix(std::string& text, const std::string& tail, bool anyCase)
{
    if (text.size() < tail.size())
        return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        const char a = text[text.size() - tail.size() + i], b = tail[i];
        if (anyCase ? std::tolower(static_cast<unsigned char>(a)) != b : a != b)
            return false;
    }
    text.resize(text.size() - tail.size());
    return true;
}

// Takes a run of decimal digits off the front of `text`; false when there is none.
bool TakeNumber(std::string_view& text)
{
    size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9')
        ++n;
    text.remove_prefix(n);
    return n > 0;
}

// Takes a writer's ".<process>-<sequence>" tag off the end of `text` when it is there.
void TakeWriterTag(std::string& text)
{
    const size_t dot = text.rfind('.');
    if (dot == std::string::npos)
        return;
    std::string_view tag(text);
    tag.remove_prefix(dot + 1);
    if (!TakeNumber(tag) || tag.empty() || tag.front() != '-')
        return;
    tag.remove_prefix(1);
    if (TakeNumber(tag) && tag.empty())
        text.resize(dot);
}

// True for a name the job gives its own files in Temp for an input of base name `base`: an
// intermediate base_WxH.raw, a tile base_WxH_xCyR.raw, and either of them as the temporary of a
// write in progress (".name.part", or ".name.<process>-<sequence>.part").
bool IsOwnTempName(std::string name, const std::string& base)
{
    if (!name.empty() && name.front() == '.')
        name.erase(0, 1);
    if (TakeSuffix(name, ".part", false))
        TakeWriterTag(name);
    if (!TakeSuffix(name, ".raw", true) || name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0 ||
        name[base.size()] != '_')
        return false;
    std::string_view rest(name);
    rest.remove_prefix(base.size() + 1);
    if (!TakeNumber(rest) || rest.empty() || rest.front() != 'X')
        return false;
    rest.remove_prefix(1);
    if (!TakeNumber(rest))
        return false;
    if (rest.empty())
        return true;
    if (rest.substr(0, 2) != "_x")
        return false;
    rest.remove_prefix(2);
    if (!TakeNumber(rest) || rest.empty() || rest.front() != 'y')
        return false;
    rest.remove_prefix(1);
    return TakeNumber(rest) && rest.empty();
}

// The slots of one tiled pass: the workers running and the tile each works on.
struct TWorkerSlots {
    explicit TWorkerSlots(uint16_t count) : Workers(count > 0 ? count : 1), TileOf(Workers.size(), 0) {}
    bool Idle() const
    {
        for (const auto& w : Workers)
            if (w)
                return false;
        return true;
    }
    // A finishing worker cuts the poll's sleep short; declared before the workers, which wait
    // for their threads, so that it outlives every one of them.
    std::counting_semaphore<> FinishedSignal{0};
    std::vector<std::unique_ptr<TRawResize>> Workers;
    std::vector<size_t> TileOf;
};

class TResizeJob {
public:
    TResizeJob(TEngineRun& run, const TResizeRequest& request)
        : run_(run), om_(run.Engine()), p_(request)
    {
    }

    void Run();
    // The file the job wrote into the user's directory, once it succeeded.
    const std::string& Result() const { return result_; }

private:
    bool Checks();
    // Removes what a killed run of this job left in Temp: files of the job's own names for this
    // input only. Anything else in the folder stays, and so does the folder.
    void RemoveLeftovers() const;
    // One split / shrink / merge pass. False when the job ends (failed or aborted).
    bool TiledPass(const TResizeGrid& plan);
    // Shrinks every tile of the split by the divider on the worker slots; `resized` names the
    // results in the order the workers finished.
    void ShrinkTiles(const std::vector<std::string>& tiles, long double divider, std::vector<std::string>& resized);
    // Starts workers on the free slots; `next` is the next tile to start, `done` the progress.
    void StartWorkers(TWorkerSlots& slots, const std::vector<std::string>& tiles, long double divider, size_t& next,
                      int32_t& done);
    // Takes the results of the finished workers; their tiles go to `used`, to be deleted.
    void CollectWorkers(TWorkerSlots& slots, const std::vector<std::string>& tiles, std::vector<std::string>& resized,
                        std::vector<std::string>& used, int32_t& done);
    // After an abort: waits for the running workers and drops what each wrote.
    void DrainWorkers(TWorkerSlots& slots, const std::vector<std::string>& tiles);
    void FinalPass(bool wholeImage);
    // Gives the current image a RAW copy in Temp when it is still the user's own file: the
    // whole-image worker writes beside its source and reads RAW only.
    bool MakeIntermediate();
    // Runs one worker on the whole current image, resampling it to the result's size. False
    // after an error, reported.
    bool WholeImageStep();
    // The same for the fast method: nearest neighbour needs no buffer, only the pixels it takes,
    // read straight from the current image (the user's own file too) into the result's RAW file
    // in Temp. False after an error (reported) or an abort.
    bool SampledWholeImageStep();

    void Fail(const std::string& text) { run_.Fail(text); }
    void FailBox(const std::string& text)
    {
        om_.Box().ShowMessage(text);
        om_.Aborted = true;
    }
    bool IsUserInput(const std::string& path) const { return SameFile(path, p_.Input.FileName); }
    // Deletes a file of the job; the user's input is never one of them, whatever the name says.
    void Delete(const std::string& path) const
    {
        if (!path.empty() && !IsUserInput(path))
            ::unlink(path.c_str());
    }
    void UseOutputKind()
    {
        om_.OutInfo.ImageType = p_.Output.Kind;
        om_.Lzw = p_.Output.Lzw;
        om_.Predictor = p_.Output.Predictor;
        om_.ForceBigTiff = p_.Output.ForceBigTiff;
        om_.JpegQuality = p_.Output.JpegQuality;
        om_.PngCompression = p_.Output.PngCompression;
    }
    void ConvertWholeImage(const std::string& outPrefix, const char* caption)
    {
        om_.ConvertAndCrop(0, 0, static_cast<int32_t>(om_.InInfo.Width), static_cast<int32_t>(om_.InInfo.Height),
                           outPrefix, caption);
    }
    // The current image is now the RAW file just written (merge or whole-image step). False,
    // reported, with the file removed, when it does not read back as the RAW it was written as.
    bool TakeRawImage(const std::string& fileName)
    {
        om_.InInfo = TFileInfo{};
        om_.InInfo.FileName = fileName;
        om_.ProbeRaw(false);
        if (om_.InInfo.ImageIsOk)
            return true;
        Fail(msg::ErrorResizing);
        Delete(fileName);
        return false;
    }

    TEngineRun& run_;
    TOmbrix& om_;
    const TResizeRequest& p_;
    std::string outDir_;
    std::string temp_;
    std::string result_;
    uint32_t target_ = 0;
    uint32_t newHeight_ = 0;  // of the result
    bool firstPassDone_ = false;
    bool forcedTiles_ = false;  // the one tiled pass for an image too tall for one buffer was had
};

bool TResizeJob::Checks()
{
    if (!FileExists(om_.InInfo.FileName) || !om_.InInfo.ImageIsOk) {
        Fail(msg::FileNotFoundOrBad);
        return false;
    }
    UseOutputKind();
    // Compared as directories, not as text: another spelling or a link of the input's folder is
    // still the input's folder, and Step 4/4 would offer to replace the input.
    std::string inDir = DirectoryOf(om_.InInfo.FileName);
    if (inDir.empty())
        inDir = "./";
    if (p_.Output.File.empty() && SameFile(inDir, outDir_) && om_.InInfo.ImageType == om_.OutInfo.ImageType) {
        FailBox(msg::CannotOverwriteInput);
        return false;
    }
    if (om_.InInfo.Width < kResizeMinSide && om_.InInfo.Height < kResizeMinSide) {
        FailBox(msg::ResizeTooSmall);
        return false;
    }
    // An enlargement that cannot be made in one piece is refused before anything is written.
    const TFileInfo& in = om_.InInfo;
    if (IsEnlargement(in.Width, p_.NewWidth) &&
        PlanPass(in.Width, in.Height, in.Bits, p_.NewWidth, newHeight_, false, p_.BufferLimit).Kind ==
            TPassKind::TooLarge) {
        FailBox(msg::CannotEnlargeTo + std::to_string(p_.NewWidth) + " x " + std::to_string(newHeight_) +
                msg::CannotEnlargeWhy);
        return false;
    }
    struct stat st {};
    const bool isDir = ::stat(temp_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (!isDir && ::mkdir(temp_.c_str(), 0777) != 0) {
        FailBox(msg::CannotCreateTempDir + temp_);
        return false;
    }
    if (isDir)
        RemoveLeftovers();
    return true;
}

void TResizeJob::RemoveLeftovers() const
{
    const std::string base = BaseNameOf(p_.Input.FileName);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(temp_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        // Only plain files: a link or a folder of that name is nothing the job wrote.
        if (it->symlink_status(sec).type() != std::filesystem::file_type::regular || sec)
            continue;
        const std::string path = it->path().string();
        if (IsOwnTempName(it->path().filename().string(), base))
            Delete(path);
    }
}

void TResizeJob::Run()
{
    outDir_ = p_.Output.Dir.empty() ? std::string("./") : p_.Output.Dir;
    if (outDir_.back() != '/')
        outDir_ += '/';
    temp_ = outDir_ + msg::ResizeTempFolder + "/";
    om_.InInfo = p_.Input;
    om_.InInfo.ScanLine = nullptr;
    newHeight_ = p_.NewHeight;
    if (newHeight_ == 0)
        newHeight_ = uint32_t(std::max<int64_t>(1, ResizeHeightFor(p_.Input.Width, p_.Input.Height, p_.NewWidth)));
    if (!Checks())
        return;

    run_.Starting();
    target_ = ResizeTarget(p_.NewWidth, p_.Fast);
    // The result is made from intermediate RAW files: it carries the input's tags.
    om_.OutMeta = std::make_shared<const TImageMeta>(ReadImageMeta(p_.Input.FileName));
    for (;;) {
        const TFileInfo& cur = om_.InInfo;
        const TPassPlan plan =
            PlanPass(cur.Width, cur.Height, cur.Bits, p_.NewWidth, newHeight_, forcedTiles_, p_.BufferLimit);
        if (plan.Kind == TPassKind::TooLarge) {
            Fail(msg::ResizeTooLargeForOneStep);
            if (firstPassDone_)
                Delete(om_.InInfo.FileName);
            break;
        }
        if (plan.Kind != TPassKind::Tiled) {
            FinalPass(plan.Kind == TPassKind::FinalWholeImage);
            break;
        }
        forcedTiles_ = forcedTiles_ || plan.Forced;
        if (!TiledPass(plan.Grid))
            break;
    }
    om_.OutMeta.reset();
    // Fails, and leaves the folder, when anything remains in it.
    ::rmdir(temp_.c_str());
}

bool TResizeJob::TiledPass(const TResizeGrid& plan)
{
    const std::string current = om_.InInfo.FileName;
    TTileGrid grid;
    std::vector<std::string> resized;

    om_.OutInfo.ImageType = RAW;
    long double divider = ChooseDivider(om_.InInfo.Width, p_.NewWidth, target_);
    // The tiles come out of the split at their shrunk size: the workers find nothing to do.
    if (p_.ShrinkInSplit && p_.Fast) {
        SplitSampled(om_, plan.TileWidth, plan.TileHeight, divider, grid, temp_, msg::ResizeStep1);
        divider = 1;
    } else if (p_.ShrinkInSplit && CanSplitFiltered(om_.InInfo, plan.TileWidth, plan.TileHeight, divider)) {
        SplitFiltered(om_, plan.TileWidth, plan.TileHeight, divider, rfLanczos, p_.NumOfCores, grid, temp_,
                      msg::ResizeStep1);
        divider = 1;
    } else {
        om_.SplitIntoTiles(plan.TileWidth, plan.TileHeight, grid, temp_, msg::ResizeStep1);
    }
    if (!om_.Aborted) {
        ShrinkTiles(grid.Names, divider, resized);
        if (!om_.Aborted)
            om_.MergeTiles(grid.Cols, grid.Rows, resized, temp_, msg::ResizeStep3);
        for (const auto& name : resized)
            Delete(name);
    }
    if (om_.Aborted) {
        for (const auto& name : grid.Names) {
            if (FileExists(name))
                Delete(name);
        }
    }
    if (firstPassDone_)
        Delete(current);  // the previous pass's intermediate
    else
        firstPassDone_ = true;

    if (om_.Aborted)
        return false;
    // The merge said it succeeded, yet its result may not read back as the RAW it wrote.
    return TakeRawImage(om_.OutInfo.FileName);
}

void TResizeJob::ShrinkTiles(const std::vector<std::string>& tiles, long double divider,
                             std::vector<std::string>& resized)
{
    const size_t count = tiles.size();
    TWorkerSlots slots(p_.NumOfCores);
    om_.DoShowProgress(static_cast<int32_t>(2 * count), msg::ResizeStep2);
    size_t next = 0;
    int32_t done = 0;
    // Tiles whose workers have succeeded. Removing a large file takes a while: it is done once
    // the freed slots run their next tiles.
    std::vector<std::string> used;
    auto deleteUsed = [&] {
        for (const auto& name : used)
            Delete(name);
        used.clear();
    };
    while (!om_.Aborted) {
        om_.DoShowStatus(msg::ResizingTile + std::to_string(next) + "/" + std::to_string(count));
        run_.ProcessEvents();
        if (om_.Aborted)
            break;
        StartWorkers(slots, tiles, divider, next, done);
        deleteUsed();
        // Sleeps the poll interval, or less when a worker finishes meanwhile.
        (void)slots.FinishedSignal.try_acquire_for(kPollInterval);
        if (next >= count && slots.Idle())
            break;
        CollectWorkers(slots, tiles, resized, used, done);
    }
    deleteUsed();
    if (om_.Aborted)
        DrainWorkers(slots, tiles);
    om_.DoHideProgress();
}

void TResizeJob::StartWorkers(TWorkerSlots& slots, const std::vector<std::string>& tiles, long double divider,
                              size_t& next, int32_t& done)
{
    for (size_t s = 0; s < slots.Workers.size() && next < tiles.size() && !om_.Aborted; ++s) {
        if (slots.Workers[s])
            continue;
        try {
            auto worker = std::make_unique<TRawResize>();
            worker->Init(tiles[next], divider, p_.Fast, om_.InInfo.Bits);
            worker->OnFinished = [&slots] { slots.FinishedSignal.release(); };
            worker->Start();
            slots.Workers[s] = std::move(worker);
        } catch (const std::exception&) {
            Fail(msg::ErrorCreatingResizer);
            return;
        }
        slots.TileOf[s] = next;
        ++next;
        om_.DoUpdateProgress(++done);
    }
}

void TResizeJob::CollectWorkers(TWorkerSlots& slots, const std::vector<std::string>& tiles,
                                std::vector<std::string>& resized, std::vector<std::string>& used, int32_t& done)
{
    for (size_t s = 0; s < slots.Workers.size(); ++s) {
        auto& worker = slots.Workers[s];
        if (!worker || !worker->Finished())
            continue;
        // A worker without a result wrote nothing: its tile had no size in its name.
        if (worker->Error || worker->OutFileName.empty()) {
            if (!om_.Aborted)
                Fail(msg::ErrorResizing);
            continue;  // stays in its slot; drained after the loop
        }
        resized.push_back(worker->OutFileName);
        // A tile too small to change keeps its name: the worker rewrote it in place.
        if (!SameFile(tiles[slots.TileOf[s]], worker->OutFileName))
            used.push_back(tiles[slots.TileOf[s]]);
        worker.reset();
        om_.DoUpdateProgress(++done);
    }
}

void TResizeJob::DrainWorkers(TWorkerSlots& slots, const std::vector<std::string>& tiles)
{
    om_.DoShowStatus(msg::KillingProcesses);
    // Running workers cannot be interrupted: wait for each, then drop what it wrote.
    for (;;) {
        bool any = false;
        for (size_t s = 0; s < slots.Workers.size(); ++s) {
            auto& worker = slots.Workers[s];
            if (!worker)
                continue;
            if (!worker->Finished()) {
                any = true;
                continue;
            }
            Delete(tiles[slots.TileOf[s]]);
            Delete(worker->OutFileName);
            worker.reset();
        }
        run_.ProcessEvents();
        if (!any)
            break;
        std::this_thread::sleep_for(kPollInterval);
    }
}

bool TResizeJob::MakeIntermediate()
{
    if (!IsUserInput(om_.InInfo.FileName))
        return true;
    om_.OutInfo.ImageType = RAW;
    om_.Lzw = false;
    om_.OutInfo.FileName.clear();
    ConvertWholeImage(temp_, msg::ResizeStep1);
    // A declined overwrite of a stale copy writes nothing: never go on with that old file.
    if (om_.OutDeclined)
        om_.Aborted = true;
    if (om_.Aborted)
        return false;
    return TakeRawImage(om_.OutInfo.FileName);
}

bool TResizeJob::WholeImageStep()
{
    const long double divider = static_cast<long double>(om_.InInfo.Width) / p_.NewWidth;
    const std::string source = om_.InInfo.FileName;
    std::string outName;
    bool error = false;
    try {
        std::counting_semaphore<> finishedSignal(0);  // declared first: it outlives the worker
        TRawResize worker;
        worker.Init(source, divider, p_.Fast, om_.InInfo.Bits);
        worker.TargetWidth = p_.NewWidth;
        worker.TargetHeight = newHeight_;
        worker.OnFinished = [&finishedSignal] { finishedSignal.release(); };
        worker.Start();
        // The step is not interrupted: Abort is only honoured once it is done.
        while (!worker.Finished()) {
            (void)finishedSignal.try_acquire_for(kPollInterval);
            run_.ProcessEvents();
        }
        outName = worker.OutFileName;
        error = worker.Error;
    } catch (const std::exception&) {
        Fail(msg::ErrorCreatingResizer);
        Delete(source);
        return false;
    }
    if (error || outName.empty()) {
        Delete(outName);
        Delete(source);
        Fail(msg::ErrorResizing);
        return false;
    }
    Delete(source);
    return TakeRawImage(outName);
}

bool TResizeJob::SampledWholeImageStep()
{
    const std::string source = om_.InInfo.FileName;
    TTileGrid grid;
    om_.OutInfo.ImageType = RAW;
    om_.Lzw = false;
    om_.OutInfo.FileName.clear();
    // Reading the user's file is the first step, as its copy into Temp would be.
    SampleWholeImage(om_, p_.NewWidth, newHeight_, grid, temp_,
                     IsUserInput(source) ? msg::ResizeStep1 : msg::ResizeStep4);
    // A declined overwrite of a stale file writes nothing: never go on with that old file.
    if (om_.OutDeclined)
        om_.Aborted = true;
    Delete(source);  // an intermediate of the job; never the user's file
    if (om_.Aborted) {
        for (const auto& name : grid.Names)
            Delete(name);
        return false;
    }
    return TakeRawImage(grid.Names.front());
}

void TResizeJob::FinalPass(bool wholeImage)
{
    if (wholeImage && p_.Fast && p_.ShrinkInSplit) {
        if (!SampledWholeImageStep())
            return;
    } else if (wholeImage) {
        if (!MakeIntermediate() || !WholeImageStep())
            return;
        // An Abort confirmed while the step ran is honoured before Step 4/4 starts.
        if (om_.Aborted) {
            Delete(om_.InInfo.FileName);
            return;
        }
    }
    UseOutputKind();
    om_.OutInfo.FileName.clear();
    om_.OutFileName = p_.Output.File;
    ConvertWholeImage(outDir_, msg::ResizeStep4);
    // A declined overwrite writes nothing and leaves Aborted alone: the job did not produce its
    // result all the same.
    if (om_.OutDeclined)
        om_.Aborted = true;
    if (!om_.Aborted) {
        result_ = om_.OutInfo.FileName;
        om_.DoShowStatus(msg::ResizeResultSize + std::to_string(om_.InInfo.Width) + " x " +
                         std::to_string(om_.InInfo.Height));
    }
    Delete(om_.InInfo.FileName);
}

}  // namespace

TOutcome StartResize(const TResizeRequest& request, TJobContext& ctx)
{
    TEngineRun run(ctx);
    TResizeJob job(run, request);
    job.Run();
    return run.Outcome({job.Result()});
}

}  // namespace ombrix
