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
#include "resize/RawResizeTh.h"
#include "resize/ResizeMessages.h"
#include "resize/ResizePlan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <semaphore>
#include <system_error>
#include <thread>
#include <vector>

namespace ombrix {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(50);

bool FileExists(const std::string& path) { return !path.empty() && ::access(path.c_str(), F_OK) == 0; }

class TResizeJob {
public:
    TResizeJob(TOmbrix& om, const TResizeJobParams& p, const TResizeJobHost& host)
        : om_(om), p_(p), host_(host)
    {
    }

    void Run();

private:
    bool Checks();
    // One split / shrink / merge pass. False when the job ends (failed or aborted).
    bool TiledPass(const TResizeGrid& grid);
    void FinalPass(bool wholeImage, long double divider);
    // Gives the current image a RAW copy in Temp when it is still the user's own file: the
    // whole-image worker writes beside its source and reads RAW only.
    bool MakeIntermediate();
    // Runs one worker on the whole current image. False after an error, reported.
    bool WholeImageStep(long double divider);

    void ProcessEvents() const
    {
        if (host_.ProcessEvents)
            host_.ProcessEvents();
    }
    void Fail(const std::string& text)
    {
        om_.DoShowError(text);
        om_.Aborted = true;
    }
    void FailBox(const std::string& text)
    {
        Dialogs().ShowMessage(text);
        om_.Aborted = true;
    }
    bool IsUserInput(const std::string& path) const { return SameFile(path, saved_.FileName); }
    // Deletes a file of the job; the user's input is never one of them, whatever the name says.
    void Delete(const std::string& path) const
    {
        if (!path.empty() && !IsUserInput(path))
            ::unlink(path.c_str());
    }
    void ReadOutputFormat()
    {
        om_.OutInfo.ImageType = p_.OutKind;
        om_.Lzw = p_.Lzw;
    }
    void ConvertWholeImage(const std::string& outPrefix, const char* caption)
    {
        om_.ConvertAndCrop(0, 0, static_cast<int32_t>(om_.InInfo.Width), static_cast<int32_t>(om_.InInfo.Height),
                           outPrefix, caption);
    }
    // The current image is now the RAW file just written (merge or whole-image step).
    void TakeRawImage(const std::string& fileName)
    {
        om_.InInfo = TFileInfo{};
        om_.InInfo.FileName = fileName;
        om_.ProbeRaw(false);
    }

    TOmbrix& om_;
    const TResizeJobParams& p_;
    const TResizeJobHost& host_;
    std::string outDir_;
    std::string temp_;
    TFileInfo saved_;
    uint32_t target_ = 0;
    bool firstPassDone_ = false;
    bool forcedTiles_ = false;  // the one tiled pass for an image too tall for one buffer was had
};

bool TResizeJob::Checks()
{
    if (!FileExists(om_.InInfo.FileName) || !om_.InInfo.ImageIsOk) {
        Fail(msg::FileNotFoundOrBad);
        return false;
    }
    ReadOutputFormat();
    // Compared as directories, not as text: another spelling or a link of the input's folder is
    // still the input's folder, and Step 4/4 would offer to replace the input.
    std::string inDir = DirectoryOf(om_.InInfo.FileName);
    if (inDir.empty())
        inDir = "./";
    if (SameFile(inDir, outDir_) && om_.InInfo.ImageType == om_.OutInfo.ImageType) {
        FailBox(msg::CannotOverwriteInput);
        return false;
    }
    if (om_.InInfo.Width < kResizeMinSide && om_.InInfo.Height < kResizeMinSide) {
        FailBox(msg::ResizeTooSmall);
        return false;
    }
    struct stat st {};
    const bool isDir = ::stat(temp_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (!isDir && ::mkdir(temp_.c_str(), 0777) != 0) {
        FailBox(msg::CannotCreateTempDir + temp_);
        return false;
    }
    return true;
}

void TResizeJob::Run()
{
    outDir_ = p_.OutputDir.empty() ? std::string("./") : p_.OutputDir;
    if (outDir_.back() != '/')
        outDir_ += '/';
    temp_ = outDir_ + msg::ResizeTempFolder + "/";
    if (!Checks())
        return;

    if (host_.DisableButtons)
        host_.DisableButtons();
    target_ = ResizeTarget(p_.NewWidth, p_.Fast);
    saved_ = om_.InInfo;
    // The result is made from intermediate RAW files: it carries the input's tags.
    om_.OutMeta = std::make_shared<const TImageMeta>(ReadImageMeta(saved_.FileName));
    firstPassDone_ = false;

    for (;;) {
        const TFileInfo& cur = om_.InInfo;
        const TPassPlan plan =
            PlanPass(cur.Width, cur.Height, cur.Bits, p_.NewWidth, p_.NewHeight, forcedTiles_);
        if (plan.Kind == TPassKind::TooLarge) {
            Fail(msg::ResizeTooLargeForOneStep);
            if (firstPassDone_)
                Delete(om_.InInfo.FileName);
            om_.InInfo = saved_;
            break;
        }
        if (plan.Kind != TPassKind::Tiled) {
            FinalPass(plan.Kind == TPassKind::FinalWholeImage, plan.Divider);
            break;
        }
        forcedTiles_ = forcedTiles_ || plan.Forced;
        if (!TiledPass(plan.Grid))
            break;
    }

    om_.OutMeta.reset();
    if (host_.EnableButtons)
        host_.EnableButtons();
    // Fails, and leaves the folder, when anything remains in it.
    ::rmdir(temp_.c_str());
}

bool TResizeJob::TiledPass(const TResizeGrid& grid)
{
    const std::string current = om_.InInfo.FileName;
    std::vector<std::string> tiles;
    std::vector<std::string> resized;

    om_.OutInfo.ImageType = RAW;
    om_.SplitIntoTiles(grid.TileWidth, grid.TileHeight, tiles, temp_, msg::ResizeStep1);

    if (!om_.Aborted) {
        const long double divider = ChooseDivider(om_.InInfo.Width, p_.NewWidth, target_);
        const size_t count = tiles.size();
        const uint16_t slotCount = p_.NumOfCores > 0 ? p_.NumOfCores : 1;
        // A finishing worker cuts the poll's sleep short; declared before the slots, which wait
        // for their threads, so that it outlives every worker.
        std::counting_semaphore<> finishedSignal(0);
        std::vector<std::unique_ptr<TRawResize>> slots(slotCount);
        std::vector<size_t> slotTile(slotCount, 0);
        om_.DoShowProgress(static_cast<int32_t>(2 * count), msg::ResizeStep2);
        size_t next = 0;
        int32_t done = 0;
        // Tiles whose workers have succeeded. Removing a large file takes a while: it is done
        // once the freed slots run their next tiles.
        std::vector<std::string> usedTiles;
        auto deleteUsedTiles = [&] {
            for (const auto& name : usedTiles)
                Delete(name);
            usedTiles.clear();
        };

        while (!om_.Aborted) {
            om_.DoShowStatus(msg::ResizingTile + std::to_string(next) + "/" + std::to_string(count));
            ProcessEvents();
            if (om_.Aborted)
                break;
            for (size_t s = 0; s < slots.size() && next < count && !om_.Aborted; ++s) {
                if (slots[s])
                    continue;
                try {
                    auto worker = std::make_unique<TRawResize>();
                    worker->Init(tiles[next], divider, p_.Fast, om_.InInfo.Bits);
                    worker->OnFinished = [&finishedSignal] { finishedSignal.release(); };
                    worker->Start();
                    slots[s] = std::move(worker);
                } catch (const std::exception&) {
                    Fail(msg::ErrorCreatingResizer);
                    break;
                }
                slotTile[s] = next;
                ++next;
                om_.DoUpdateProgress(++done);
            }
            deleteUsedTiles();
            // Sleeps the poll interval, or less when a worker finishes meanwhile.
            (void)finishedSignal.try_acquire_for(kPollInterval);
            bool idle = true;
            for (const auto& w : slots)
                idle = idle && !w;
            if (next >= count && idle)
                break;
            for (size_t s = 0; s < slots.size(); ++s) {
                if (!slots[s] || !slots[s]->Finished())
                    continue;
                // A worker without a result wrote nothing: its tile had no size in its name.
                if (slots[s]->Error || slots[s]->OutFileName.empty()) {
                    if (!om_.Aborted)
                        Fail(msg::ErrorResizing);
                    continue;  // stays in its slot; cleaned up below
                }
                resized.push_back(slots[s]->OutFileName);
                // A tile too small to change keeps its name: the worker rewrote it in place.
                if (!SameFile(tiles[slotTile[s]], slots[s]->OutFileName))
                    usedTiles.push_back(tiles[slotTile[s]]);
                slots[s].reset();
                om_.DoUpdateProgress(++done);
            }
        }

        deleteUsedTiles();
        if (om_.Aborted) {
            om_.DoShowStatus(msg::KillingProcesses);
            // Running workers cannot be interrupted: wait for each, then drop what it wrote.
            for (;;) {
                bool any = false;
                for (size_t s = 0; s < slots.size(); ++s) {
                    if (!slots[s])
                        continue;
                    if (!slots[s]->Finished()) {
                        any = true;
                        continue;
                    }
                    Delete(tiles[slotTile[s]]);
                    Delete(slots[s]->OutFileName);
                    slots[s].reset();
                }
                ProcessEvents();
                if (!any)
                    break;
                std::this_thread::sleep_for(kPollInterval);
            }
        }
        om_.DoHideProgress();

        if (!om_.Aborted)
            om_.MergeTiles(grid.Cols, grid.Rows, resized, temp_, msg::ResizeStep3);
        for (const auto& name : resized)
            Delete(name);
    }
    if (om_.Aborted) {
        for (const auto& name : tiles) {
            if (FileExists(name))
                Delete(name);
        }
    }
    if (firstPassDone_)
        Delete(current);  // the previous pass's intermediate
    else
        firstPassDone_ = true;

    if (om_.Aborted) {
        om_.InInfo = saved_;
        return false;
    }
    TakeRawImage(om_.OutInfo.FileName);
    if (!om_.InInfo.ImageIsOk) {
        // The merge said it succeeded, yet its result does not read back as the RAW it wrote.
        Fail(msg::ErrorResizing);
        Delete(om_.InInfo.FileName);
        om_.InInfo = saved_;
        return false;
    }
    return true;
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
    if (!om_.Aborted && !FileExists(om_.OutInfo.FileName))
        om_.Aborted = true;
    if (om_.Aborted)
        return false;
    TakeRawImage(om_.OutInfo.FileName);
    if (!om_.InInfo.ImageIsOk) {
        Fail(msg::ErrorResizing);
        Delete(om_.InInfo.FileName);
        return false;
    }
    return true;
}

bool TResizeJob::WholeImageStep(long double divider)
{
    const std::string source = om_.InInfo.FileName;
    std::string outName;
    bool error = false;
    try {
        std::counting_semaphore<> finishedSignal(0);  // declared first: it outlives the worker
        TRawResize worker;
        worker.Init(source, divider, p_.Fast, om_.InInfo.Bits);
        worker.OnFinished = [&finishedSignal] { finishedSignal.release(); };
        worker.Start();
        // The step is not interrupted: Abort is only honoured once it is done.
        while (!worker.Finished()) {
            (void)finishedSignal.try_acquire_for(kPollInterval);
            ProcessEvents();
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
    TakeRawImage(outName);
    if (!om_.InInfo.ImageIsOk) {
        Delete(outName);
        Fail(msg::ErrorResizing);
        return false;
    }
    return true;
}

void TResizeJob::FinalPass(bool wholeImage, long double divider)
{
    if (wholeImage) {
        if (!MakeIntermediate() || !WholeImageStep(divider)) {
            om_.InInfo = saved_;
            return;
        }
        // An Abort confirmed while the step ran is honoured before Step 4/4 starts, which
        // would clear it.
        if (om_.Aborted) {
            Delete(om_.InInfo.FileName);
            om_.InInfo = saved_;
            return;
        }
    }
    ReadOutputFormat();
    om_.OutInfo.FileName.clear();
    ConvertWholeImage(outDir_, msg::ResizeStep4);
    // A declined overwrite, or an output refused for want of space, writes nothing and leaves
    // Aborted alone: the job did not produce its result all the same.
    if (!om_.Aborted && !FileExists(om_.OutInfo.FileName))
        om_.Aborted = true;
    Delete(om_.InInfo.FileName);
    om_.InInfo = saved_;
}

}  // namespace

void StartResize(TOmbrix& om, const TResizeJobParams& params, const TResizeJobHost& host)
{
    TResizeJob job(om, params, host);
    job.Run();
}

}  // namespace ombrix
