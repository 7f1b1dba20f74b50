// The multi-pass resize job. It needs nothing of the window beyond a few values and callbacks:
// the window, the command-line front end and the tests all run this same job.
#pragma once

#include "engine/OmbrixManager.h"

#include <cstdint>
#include <functional>
#include <string>

namespace ombrix {

// What the job asks of whoever runs it, beside the engine's five callback slots (ShowError,
// ShowStatus, ShowProgress, UpdateProgress, HideProgress) and the modal boxes of Dialogs().
struct TResizeJobHost {
    std::function<void()> DisableButtons;  // may be empty
    std::function<void()> EnableButtons;   // may be empty
    std::function<void()> ProcessEvents;   // lets the window handle Pause and Abort; may be empty
};

struct TResizeJobParams {
    uint32_t NewWidth = 0;      // 512 .. 999999
    uint32_t NewHeight = 0;     // from NewWidth and the aspect ratio; used in the small-change test
    bool Fast = false;          // nearest neighbour instead of Lanczos
    FileType OutKind = TIF;     // the user's output choice
    bool Lzw = false;
    std::string OutputDir;      // the resolved output directory, ending with '/'
    uint16_t NumOfCores = 1;    // worker slots
};

// Resizes the engine's probed input (InInfo). The outcome is in om.Aborted.
void StartResize(TOmbrix& om, const TResizeJobParams& params, const TResizeJobHost& host);

}  // namespace ombrix
