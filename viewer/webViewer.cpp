// The viewer job: an earlier viewer of the kind replaced (when the user agrees) and the assets
// written first, then the base layer cut into raw tiles and encoded, then the smaller layers built
// from the layer above, and the page last (viewer/ViewerOutput.h).
#include "viewer/webViewer.h"

#include "engine/Messages.h"
#include "engine/OmbrixUtils.h"
#include "engine/TileNames.h"
#include "viewer/ViewerMessages.h"
#include "viewer/TileWorkers.h"
#include "viewer/ViewerOutput.h"

#include <unistd.h>

#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

namespace ombrix {

namespace fs = std::filesystem;

namespace {


// The folder of the running program, ending with '/'; "" when it cannot be told.
std::string ProgramDir()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty())
        return {};
    return exe.parent_path().string() + "/";
}

// An input that vanished after it was chosen ends the job before anything is written. It is
// reported and the job counts as stopped: the window must not call an empty folder a success.
bool InputExists(TOmbrix& om)
{
    std::error_code ec;
    if (!om.InInfo.FileName.empty() && fs::is_regular_file(om.InInfo.FileName, ec))
        return true;
    // A folder or a pipe there now says what it is.
    const std::string notAFile = NotARegularFileText(om.InInfo.FileName);
    if (!notAFile.empty()) {
        om.DoShowError(notAFile);
        om.Aborted = true;
        return false;
    }
    if (ec)
        om.Reason = om.InInfo.FileName + ": " + ec.message();
    om.DoShowError(msg::FileNotFound);
    om.Aborted = true;
    return false;
}

// Folders that already exist are reused; a failure shows when the tiles cannot be written.
void MakeFolder(const std::string& path)
{
    std::error_code ec;
    fs::create_directory(path, ec);
}

}  // namespace

TViewerWriteError::TViewerWriteError(const std::string& file, int err)
    : std::runtime_error(msg::CannotWriteFile + file),
      reason_(err != 0 ? file + ": " + std::strerror(err) : std::string())
{
}

TViewerWriteError::TViewerWriteError(const std::string& file, const std::string& why)
    : std::runtime_error(msg::CannotWriteFile + file), reason_(why.empty() ? std::string() : file + ": " + why)
{
}

std::string ViewerAssetDir(const std::string& chosen)
{
    if (!chosen.empty())
        return chosen.back() == '/' ? chosen : chosen + '/';
    const std::string programDir = ProgramDir();
    std::string beside = programDir + "Viewer/";
    std::error_code ec;
    if (fs::is_directory(beside, ec))
        return beside;
    // An installed program lives in <prefix>/bin with its data in <prefix>/share/ombrix.
    std::string shared = programDir + "../share/ombrix/Viewer/";
    if (!programDir.empty() && fs::is_directory(shared, ec))
        return shared;
    return beside;
}

uint16_t CountLevels(uint32_t width, uint32_t height, uint16_t limit)
{
    uint32_t m = width > height ? width : height;
    uint16_t count = 0;
    while (m > limit) {
        ++count;
        m /= 2;
    }
    return count;
}

std::string LevelFolder(const std::string& basePath, uint16_t layer)
{
    std::string folder = basePath + std::to_string(layer) + "/";
    MakeFolder(folder);
    return folder;
}

std::string ZeroPad(int32_t value, uint8_t width)
{
    std::string text = std::to_string(value);
    if (text.size() < width)
        text.insert(0, width - text.size(), '0');
    return text;
}

bool CreateOpenSeadragonViewer(TOmbrix& om, const TViewerParams& p)
{
    if (!InputExists(om))
        return false;
    const uint32_t width = om.InInfo.Width;
    const uint32_t height = om.InInfo.Height;
    const std::string ext = p.Png ? "png" : "jpg";

    const TViewerAssets assets = ReadViewerAssets("OpenSeadragon.zip", p.AssetDir);
    const std::string& page = assets.Page("OpenSeadragon.html", p.OutputDir);
    TViewerOutput output(om, TViewerLayout::For(false, p.OutputDir));
    if (!output.MakeRoom())
        return false;
    WriteViewerAssets(assets, p.OutputDir, "OpenSeadragon.html");
    output.StagePage(FillViewerPage(page, width, height, static_cast<uint16_t>(p.TileSize), ext));

    const std::string tileRoot = p.OutputDir + "img_files/";
    output.MakeTileFolder();
    const uint16_t levels = CountLevels(width, height, 0);
    const std::string baseFolder = LevelFolder(tileRoot, levels);

    // The base layer is cut into headerless RAW tiles first, whatever the window chose.
    om.OutInfo.ImageType = RAW;
    TTileGrid grid;
    const auto tileSize = static_cast<uint32_t>(p.TileSize);
    {
        // Declared after the output: its workers end before an unfinished run is taken back.
        TBaseTileConversion base(om, baseFolder, false, ext, p);
        om.SplitIntoTiles(tileSize, tileSize, grid, baseFolder, msg::CreatingTiles,
                          [&](const TTileGrid& g) { base.BandDone(g); });
        if (!om.Aborted)
            base.Convert(grid);
    }
    om.DoHideProgress();
    if (!om.Aborted)
        BuildOpenSeadragonLayers(om, tileRoot, ext, levels, int32_t(grid.Rows), int32_t(grid.Cols),
                                 p.ScaleMethodFast);
    if (!om.Aborted)
        output.Finish();
    return !om.Aborted;
}

bool CreatePanoJsViewer(TOmbrix& om, const TViewerParams& p)
{
    if (!InputExists(om))
        return false;
    const uint32_t width = om.InInfo.Width;
    const uint32_t height = om.InInfo.Height;

    const TViewerAssets assets = ReadViewerAssets("PanoJS.zip", p.AssetDir);
    const std::string& page = assets.Page("PanoJS.html", p.OutputDir);
    TViewerOutput output(om, TViewerLayout::For(true, p.OutputDir));
    if (!output.MakeRoom())
        return false;
    WriteViewerAssets(assets, p.OutputDir, "PanoJS.html");
    output.StagePage(FillViewerPage(page, width, height, static_cast<uint16_t>(p.TileSize), "jpg"));

    const uint16_t levels = CountLevels(width, height, static_cast<uint16_t>(p.TileSize));
    const std::string tileFolder = p.OutputDir + "img/";
    output.MakeTileFolder();

    om.OutInfo.ImageType = RAW;
    TTileGrid grid;
    const auto tileSize = static_cast<uint32_t>(p.TileSize);
    {
        // Declared after the output: its workers end before an unfinished run is taken back.
        TBaseTileConversion base(om, tileFolder, true, "jpg", p);
        om.SplitIntoTiles(tileSize, tileSize, grid, tileFolder, msg::CreatingTiles,
                          [&](const TTileGrid& g) { base.BandDone(g); });
        if (!om.Aborted)
            base.Convert(grid);
    }
    om.DoHideProgress();
    if (!om.Aborted)
        BuildPanoJsLayers(om, tileFolder, int32_t(grid.Cols), levels, int32_t(grid.Rows), p.ScaleMethodFast);
    if (!om.Aborted)
        output.Finish();
    return !om.Aborted;
}

void CreateWebViewer(TOmbrix& om, const TViewerParams& p)
{
    KeepTileMemory();
    // A failed, aborted or declined first viewer ends the job: the second would clear Aborted
    // with its first progress display and hide the failure.
    if (p.PanoJs && !CreatePanoJsViewer(om, p) && (om.Aborted || om.OutDeclined))
        return;
    if (p.OpenSeadragon)
        CreateOpenSeadragonViewer(om, p);
}

TOutcome CreateWebViewer(const TViewerRequest& request, TJobContext& ctx)
{
    TEngineRun run(ctx);
    TOmbrix& om = run.Engine();
    om.InInfo = request.Input;
    om.InInfo.ScanLine = nullptr;
    run.Starting();
    try {
        CreateWebViewer(om, request.Params);
    } catch (const TViewerWriteError& e) {
        if (om.Reason.empty())
            om.Reason = e.Reason();
        run.Fail(e.what());
    } catch (const std::exception& e) {
        // An asset archive that cannot be read, a raw tile that cannot be opened.
        run.Fail(e.what());
    }
    std::vector<std::string> pages;
    if (request.Params.PanoJs)
        pages.push_back(request.Params.OutputDir + "PanoJS.html");
    if (request.Params.OpenSeadragon)
        pages.push_back(request.Params.OutputDir + "OpenSeadragon.html");
    return run.Outcome(pages);
}

}  // namespace ombrix
