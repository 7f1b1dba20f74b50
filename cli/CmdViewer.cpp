// ombrix-cli viewer FILE...: a tile pyramid and a page for the OpenSeadragon or PanoJS web viewer.
// Every viewer has the same file names, so with several inputs each gets a folder of its own,
// named after its input, inside --out (or the input's folder).
#include "cli/CliCommon.h"
#include "cli/Commands.h"

#include "engine/OmbrixUtils.h"
#include "engine/TileNames.h"

#include <CLI/CLI.hpp>
#include <sys/stat.h>

#include <memory>

namespace ombrix::cli {

namespace {

// The defaults are the ones the option help names: OpenSeadragon, 256-pixel JPEG tiles, quality
// 100, zlib level 4.
struct TViewerOptions {
    std::vector<std::string> Inputs;
    std::string Viewer = "openseadragon";
    int TileSize = 256;
    std::string Format = "jpg";
    int Quality = 100;
    int PngCompression = 4;
    bool Fast = false;
    TCommonOptions Common;
};

// The common options come separately from o because RunViewer may pass a copy whose OutDir is a
// per-input folder.
int RunOneViewer(const TViewerOptions& o, const TCommonOptions& common, const CLI::App& sub,
                 const std::string& input)
{
    TCliSession session(common, "Viewer");
    const bool panoJs = o.Viewer == "panojs";
    // The note is given only when --tile-size was typed on the command line and differs from 256;
    // sub.count tells a typed value from the default.
    if (panoJs && sub.count("--tile-size") && o.TileSize != 256)
        session.Progress().Message("PanoJS uses 256-pixel tiles: --tile-size " + std::to_string(o.TileSize) +
                                   " is ignored");
    if (panoJs && o.Format == "png")
        session.Progress().Message("PanoJS uses JPEG tiles: --format png is ignored");
    if (!session.ProbeInput(input) || !session.CheckOutputDir())
        return session.Refuse("");
    TJobInputs in = session.Inputs(TJobKind::Viewer);
    in.PanoJs = panoJs;
    in.ViewerTileSize = o.TileSize;
    // The --format check allows only jpg and png, so anything but png means JPEG tiles.
    in.Png = o.Format == "png";
    // The narrowing casts keep their values, since the range checks hold quality to 10–100 and the
    // level to 0–9.
    in.JpgQuality = static_cast<uint8_t>(o.Quality);
    in.PngCompression = static_cast<uint8_t>(o.PngCompression);
    in.FastLayers = o.Fast;
    session.Progress().PixelsPerStep = in.Input.Width;
    return session.Run(in);
}

// Decides whether this input gets a folder of its own inside the output folder before running its
// viewer.
int RunViewer(const TViewerOptions& o, const CLI::App& sub, const std::string& input)
{
    struct stat st {};
    const bool outOk =
        o.Common.OutDir.empty() || (::stat(o.Common.OutDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    // With one input, an --out that is not an existing directory, or an input stat cannot find, no
    // folder is made and the plain run reports the problem.
    if (o.Inputs.size() == 1 || !outOk || ::stat(input.c_str(), &st) != 0)
        return RunOneViewer(o, o.Common, sub, input);  // the session says what is missing
    TCommonOptions common = o.Common;
    // Example: input /data/a.tif without --out gives dir /data/, which gets no second slash; an
    // input with no folder part gives an empty dir, replaced by ./ below.
    std::string dir = common.OutDir.empty() ? DirectoryOf(input) : common.OutDir;
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    common.OutDir = (dir.empty() ? std::string("./") : dir) + BaseNameOf(input);
    // mkdir fails on a folder that already exists, so created stays false and a later failure
    // never removes a folder that was there before.
    const bool created = ::mkdir(common.OutDir.c_str(), 0777) == 0;  // an existing folder is used as it is
    const int code = RunOneViewer(o, common, sub, input);
    // rmdir removes only an empty directory, so a folder the failed job already wrote files into
    // stays.
    if (code != kExitOk && created)
        ::rmdir(common.OutDir.c_str());  // only when the failed job left it empty
    return code;
}

}  // namespace

void RegisterViewer(CLI::App& app, TAction& action)
{
    auto o = std::make_shared<TViewerOptions>();
    CLI::App* sub = app.add_subcommand("viewer", "Build a tile pyramid and a web viewer page");
    sub->add_option("FILE", o->Inputs, "TIFF, RAW or KRO images, one viewer each, made in turn")->required();
    sub->add_option("--viewer", o->Viewer, "openseadragon (default) or panojs")
        ->check(CLI::IsMember({"openseadragon", "panojs"}));
    sub->add_option("--tile-size", o->TileSize, "Tile edge in pixels, 128 to 2048 (default 256; PanoJS: 256)")
        ->check(CLI::Range(128, 2048));
    sub->add_option("--format", o->Format, "Tile format: jpg (default) or png (OpenSeadragon only)")
        ->check(CLI::IsMember({"jpg", "png"}));
    sub->add_option("--quality", o->Quality, "JPEG quality of the full-resolution tiles, 10 to 100 (default 100)")
        ->check(CLI::Range(10, 100));
    sub->add_option("--png-compression", o->PngCompression,
                    "zlib level of the full-resolution PNG tiles, 0 to 9 (default 4)")
        ->check(CLI::Range(0, 9));
    sub->add_flag("--fast", o->Fast, "Nearest neighbour instead of Lanczos for the smaller layers");
    sub->add_option("--out", o->Common.OutDir, "Output directory (default: the input's directory)");
    // --out and --overwrite are added here directly, not through AddOutputFileFlag as the other
    // commands do.
    sub->add_flag("--overwrite", o->Common.Overwrite, "Replace a viewer of the same kind already in the output directory");
    AddCommonFlags(*sub, o->Common, false);
    AddKeepGoingFlag(*sub, o->Common);
    // sub is captured so the viewer run can later ask whether --tile-size was given on the command
    // line.
    sub->callback([o, sub, &action] {
        action = [o, sub] {
            return RunEach(o->Inputs, o->Common, [o, sub](const std::string& in) { return RunViewer(*o, *sub, in); });
        };
    });
}

}  // namespace ombrix::cli
