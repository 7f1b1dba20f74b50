/*
 * Turns a front end's TJobInputs into one typed job request and runs it. BuildRequest picks the
 * output directory and file, copies the shared output settings and runs the checks for the job
 * kind. It returns either a request or a refusal text, with helpers filling the convert, resize
 * and viewer requests. RunJob then reports a refusal through the context, or dispatches the
 * request variant to the engine function for its kind.
 */
#include "app/JobRunner.h"

#include "engine/Messages.h"
#include "engine/OmbrixUtils.h"
#include "engine/WriteJpegPng.h"
#include "resize/ResizePlan.h"

#include <algorithm>

namespace ombrix {

namespace {

TConvertRequest ConvertRequestFor(const TJobInputs& in, const TOutputSpec& out)
{
    TConvertRequest r;
    r.Input = in.Input;
    r.Output = out;
    r.Width = static_cast<int32_t>(in.Input.Width);
    r.Height = static_cast<int32_t>(in.Input.Height);
    // Other kinds keep the request's default origin and the full image size. A crop's rectangle
    // has already passed CheckCropRect in BuildRequest.
    if (in.Kind == TJobKind::Crop) {
        r.Left = static_cast<int32_t>(in.CropX);
        r.Top = static_cast<int32_t>(in.CropY);
        r.Width = static_cast<int32_t>(in.CropWidth);
        r.Height = static_cast<int32_t>(in.CropHeight);
    }
    return r;
}

TResizeRequest ResizeRequestFor(const TJobInputs& in, const TOutputSpec& out)
{
    TResizeRequest r;
    r.Input = in.Input;
    r.Output = out;
    r.NewWidth = in.NewWidth;
    // A line at least, however thin the image.
    r.NewHeight = uint32_t(std::max<int64_t>(1, ResizeHeightFor(in.Input.Width, in.Input.Height, in.NewWidth)));
    r.Fast = in.FastResize;
    r.NumOfCores = in.Workers;
    return r;
}

TViewerRequest ViewerRequestFor(const TJobInputs& in, const std::string& dir)
{
    TViewerRequest r;
    r.Input = in.Input;
    TViewerParams& p = r.Params;
    // PanoJS reads 256-pixel JPEG tiles only.
    p.TileSize = in.PanoJs ? 256 : in.ViewerTileSize;
    // Exactly one of PNG and JPEG tiles is chosen, and exactly one of the two viewer layouts;
    // PanoJS forces JPEG whatever Png says.
    p.Png = !in.PanoJs && in.Png;
    p.Jpg = !p.Png;
    p.JpgQuality = in.JpgQuality;
    p.PngCompression = in.PngCompression;
    p.ScaleMethodFast = in.FastLayers;
    p.PanoJs = in.PanoJs;
    p.OpenSeadragon = !in.PanoJs;
    p.OutputDir = dir;
    return r;
}

}  // namespace

TOutputSpec OutputSpecFor(TOutputChoice choice, const std::string& dir)
{
    TOutputSpec out;
    out.Dir = dir;
    switch (choice) {
    case TOutputChoice::Raw: out.Kind = RAW; break;
    case TOutputChoice::Kro: out.Kind = KRO4; break;
    case TOutputChoice::Jpeg: out.Kind = JPG; break;
    case TOutputChoice::Png: out.Kind = PNG; break;
    case TOutputChoice::Tiff:
    case TOutputChoice::TiffLzw: out.Kind = TIF; break;
    }
    // TIFF and TIFF LZW share the TIF kind and differ only in this flag; every other choice leaves
    // LZW off.
    out.Lzw = choice == TOutputChoice::TiffLzw;
    return out;
}

TBuiltRequest BuildRequest(const TJobInputs& in)
{
    // A merge takes its default directory from its first tile; an empty tile list gives an empty
    // path.
    const std::string& inputPath = in.Kind == TJobKind::Merge ? (in.Tiles.empty() ? std::string() : in.Tiles.front())
                                                              : in.Input.FileName;
    TOutputSpec out;
    // Split and the viewer never use OutputFile. They, and any job without one, write into
    // OutputDir when it is an existing directory, else into the input's directory.
    if (in.OutputFile.empty() || in.Kind == TJobKind::Split || in.Kind == TJobKind::Viewer) {
        out = OutputSpecFor(in.Output, ResolveOutputDir(in.OutputDir, inputPath));
    } else {
        const std::string dir = DirectoryOf(in.OutputFile);
        // The file's own directory with a trailing slash added, or "./" for a bare file name.
        out = OutputSpecFor(in.Output, dir.empty() ? "./" : dir.back() == '/' ? dir : dir + "/");
        out.File = in.OutputFile;
        // The user's name is never one of the job's inputs, under any spelling.
        const std::vector<std::string> inputs =
            in.Kind == TJobKind::Merge ? in.Tiles : std::vector<std::string>{in.Input.FileName};
        for (const std::string& input : inputs)
            if (SameFile(in.OutputFile, input))
                return {TConvertRequest{}, msg::CannotOverwriteInput};
    }
    // The predictor is kept only together with LZW.
    out.Predictor = in.Predictor && out.Lzw;
    out.ForceBigTiff = in.BigTiff;
    out.JpegQuality = in.OutputJpegQuality;
    out.PngCompression = in.OutputPngCompression;
    switch (in.Kind) {
    case TJobKind::Crop: {
        std::string refusal = CheckCropRect(in.CropX, in.CropY, in.CropWidth, in.CropHeight, in.Input.Width,
                                            in.Input.Height);
        // The output kind's size limit is tested only once the rectangle passes, so the
        // rectangle's error is reported first.
        if (refusal.empty())
            refusal = EncodedSizeRefusal(out.Kind, uint64_t(in.CropWidth), uint64_t(in.CropHeight));
        if (!refusal.empty())
            return {TConvertRequest{}, refusal};
        return {ConvertRequestFor(in, out), {}};
    }
    case TJobKind::Convert: {
        // Refused before the job starts: the size is known, and nothing need be read.
        std::string refusal = EncodedSizeRefusal(out.Kind, in.Input.Width, in.Input.Height);
        if (!refusal.empty())
            return {TConvertRequest{}, refusal};
        return {ConvertRequestFor(in, out), {}};
    }
    case TJobKind::Resize: {
        TResizeRequest r = ResizeRequestFor(in, out);
        // Tested on the computed output size rather than the input's, since the output size is
        // what gets encoded.
        std::string refusal = EncodedSizeRefusal(out.Kind, r.NewWidth, r.NewHeight);
        if (!refusal.empty())
            return {TResizeRequest{}, refusal};
        return {std::move(r), {}};
    }
    case TJobKind::Split:
        // No check runs here; the split request carries the tile size as given.
        return {TSplitRequest{in.Input, out, in.TileWidth, in.TileHeight, {}}, {}};
    case TJobKind::Merge: {
        const auto cols = static_cast<uint32_t>(in.MergeCols), rows = static_cast<uint32_t>(in.MergeRows);
        // The count is checked against the grid product. The tile list goes into the request in
        // the order given.
        std::string refusal = CheckMergeCount(cols, rows, in.Tiles.size());
        if (!refusal.empty())
            return {TMergeRequest{}, refusal};
        return {TMergeRequest{in.Tiles, cols, rows, out, {}}, {}};
    }
    case TJobKind::Viewer:
        return {ViewerRequestFor(in, out.Dir), {}};
    }
    return {TConvertRequest{}, {}};
}

TOutcome RunJob(const TJobRequest& request, TJobContext& ctx)
{
    struct TVisit {
        TJobContext& Ctx;
        TOutcome operator()(const TConvertRequest& r) const { return ConvertAndCrop(r, Ctx); }
        TOutcome operator()(const TSplitRequest& r) const { return SplitIntoTiles(r, Ctx); }
        TOutcome operator()(const TMergeRequest& r) const { return MergeTiles(r, Ctx); }
        TOutcome operator()(const TResizeRequest& r) const { return StartResize(r, Ctx); }
        TOutcome operator()(const TViewerRequest& r) const { return CreateWebViewer(r, Ctx); }
    };
    // std::visit calls the operator that matches the alternative the variant holds, so each
    // request kind reaches exactly one engine function.
    return std::visit(TVisit{ctx}, request);
}

TOutcome RunJob(const TJobInputs& inputs, TJobContext& ctx) { return RunJob(BuildRequest(inputs), ctx); }

TOutcome RunJob(const TBuiltRequest& built, TJobContext& ctx)
{
    // A refused request never reaches the engine. The text goes to ShowError when one is set and
    // comes back as a Failed outcome's message.
    if (!built.Refusal.empty()) {
        if (ctx.ShowError)
            ctx.ShowError(built.Refusal);
        TOutcome refused;
        refused.Kind = TOutcome::Failed;
        refused.Message = built.Refusal;
        return refused;
    }
    return RunJob(built.Request, ctx);
}

}  // namespace ombrix
