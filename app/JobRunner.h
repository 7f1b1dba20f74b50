// The one way both front ends run a job: they collect what the user chose (fields in the window,
// flags on the command line) into TJobInputs, and RunJob builds the job's request from it, with
// the rules that belong to no single front end, and runs it.
#pragma once

#include "app/FrontEndChecks.h"
#include "engine/Job.h"
#include "resize/ResizeJob.h"
#include "viewer/webViewer.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace ombrix {

enum class TJobKind { Convert, Crop, Resize, Split, Merge, Viewer };

// What the user chose for one job, as the front end read it.
struct TJobInputs {
    TJobKind Kind = TJobKind::Convert;
    TFileInfo Input;                  // the probed input; Merge has none
    std::vector<std::string> Tiles;   // Merge: the chosen tiles, in any order
    TOutputChoice Output = TOutputChoice::Tiff;
    std::string OutputDir;            // the chosen directory; "" (or a missing one): the input's
    bool Predictor = false;           // LZW with the horizontal predictor
    bool BigTiff = false;             // TIFF outputs as BigTIFF whatever their size
    // JPEG and PNG outputs (the viewer's tiles have settings of their own below).
    int OutputJpegQuality = kDefaultJpegQuality;
    int OutputPngCompression = kDefaultPngCompression;
    // Convert, crop, merge and resize: the user's own output file, written in its directory
    // instead of OutputDir; "": the output is named after the input.
    std::string OutputFile;
    // Crop
    int64_t CropX = 0, CropY = 0, CropWidth = 0, CropHeight = 0;
    // Split
    uint32_t TileWidth = 0, TileHeight = 0;
    // Merge
    int64_t MergeCols = 0, MergeRows = 0;
    // Resize
    uint32_t NewWidth = 0;
    bool FastResize = false;
    uint16_t Workers = 1;
    // Viewer
    bool PanoJs = false;
    int32_t ViewerTileSize = 256;
    bool Png = false;
    uint8_t JpgQuality = 100;
    uint8_t PngCompression = 4;
    bool FastLayers = false;
};

using TJobRequest = std::variant<TConvertRequest, TSplitRequest, TMergeRequest, TResizeRequest, TViewerRequest>;

// A request, or the text of the check that refused it (the crop rectangle, the merge's count).
struct TBuiltRequest {
    TJobRequest Request;
    std::string Refusal;
};

// The output kind and compression of a choice.
TOutputSpec OutputSpecFor(TOutputChoice choice, const std::string& dir);

TBuiltRequest BuildRequest(const TJobInputs& inputs);

// Runs the request's job.
TOutcome RunJob(const TJobRequest& request, TJobContext& ctx);

// Runs a built request. A refusal is reported through ctx.ShowError and fails the job before
// anything starts.
TOutcome RunJob(const TBuiltRequest& built, TJobContext& ctx);
TOutcome RunJob(const TJobInputs& inputs, TJobContext& ctx);

}  // namespace ombrix
