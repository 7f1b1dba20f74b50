// The multi-pass resize job. It needs nothing of the window beyond its request and the job
// context: the window, the command-line front end and the tests all run this same job.
#pragma once

#include "engine/Job.h"
#include "resize/ResizePlan.h"

#include <cstdint>

namespace ombrix {

struct TResizeRequest {
    TFileInfo Input;            // probed, 10000 pixels or more on a side
    TOutputSpec Output;         // the user's directory and kind
    uint32_t NewWidth = 0;      // 512 .. 999999
    // The result's height: ResizeHeightFor the input and NewWidth, as the window's height field
    // shows it; 0: the job works it out so.
    uint32_t NewHeight = 0;
    bool Fast = false;          // nearest neighbour instead of Lanczos
    uint16_t NumOfCores = 1;    // worker slots
    // The split writes its tiles already shrunk: the fast method's only the pixels nearest
    // neighbour takes, the slow method's resampled as their lines stream past. False: whole
    // tiles, shrunk by the workers. The result is the same.
    bool ShrinkInSplit = true;
    // The pixel data the whole-image step may hold in one buffer (the image, and its result).
    uint64_t BufferLimit = kOneImageBuffer;
};

// Resizes the request's input into its output directory; the outcome names the result.
TOutcome StartResize(const TResizeRequest& request, TJobContext& ctx);

}  // namespace ombrix
