// ombrix-cli resize FILE --width N [--fast] [--workers N]: the multi-pass resize job, the height
// following the aspect ratio, with as many tile workers at once as asked (one per core unless
// told otherwise).
#include "cli/CliCommon.h"
#include "cli/Commands.h"

#include "resize/ResizeMessages.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>
#include <thread>

namespace ombrix::cli {

namespace {

struct TResizeOptions {
    std::vector<std::string> Inputs;
    uint32_t Width = 0;
    bool Fast = false;
    uint16_t Workers = DefaultWorkers();
    TCommonOptions Common;

    // One tile worker per core.
    static uint16_t DefaultWorkers()
    {
        return uint16_t(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1u, 256u));
    }
};

int RunResize(const TResizeOptions& o, const std::string& input)
{
    TCliSession session(o.Common, "Resizing");
    if (!session.ProbeInput(input) || !session.CheckOutputDir({input}))
        return session.Refuse("");
    TJobInputs in = session.Inputs(TJobKind::Resize);
    in.NewWidth = o.Width;
    in.FastResize = o.Fast;
    in.Workers = o.Workers;
    // A step is a line in Steps 1, 3 and 4 and half a tile in Step 2. Every image of the job has
    // the input's aspect ratio, so a phase of lines tells the width of its lines, and Step 2
    // covers the image the split before it read.
    const double aspect = double(in.Input.Width) / double(in.Input.Height);
    // The size written, which a tiled pass may leave a pixel off the size asked for.
    auto status = session.Context().ShowStatus;
    session.Context().ShowStatus = [&session, status, quiet = o.Common.Quiet](const std::string& text) {
        if (!quiet && text.rfind(msg::ResizeResultSize, 0) == 0)
            session.Error(text);
        if (status)
            status(text);
    };
    auto show = session.Context().ShowProgress;
    session.Context().ShowProgress = [&session, show, aspect, lines = int32_t(0)](int32_t max,
                                                                                  const std::string& desc) mutable {
        double pixels = double(max) * aspect;  // one line
        if (desc == msg::ResizeStep2)
            pixels = max > 0 ? double(lines) * double(lines) * aspect / max : 0;
        else
            lines = max;
        session.Progress().PixelsPerStep = uint64_t(pixels);
        show(max, desc);
    };
    return session.Run(in);
}

}  // namespace

void RegisterResize(CLI::App& app, TAction& action)
{
    auto o = std::make_shared<TResizeOptions>();
    CLI::App* sub = app.add_subcommand("resize", "Scale an image to a new width; the height follows");
    sub->add_option("FILE", o->Inputs, "TIFF, RAW or KRO images, 10000 pixels or more on a side, resized in turn")
        ->required();
    sub->add_option("--width", o->Width, "New width in pixels (512 to 999999)")
        ->required()
        ->check(CLI::Range(512u, 999999u));
    sub->add_flag("--fast", o->Fast, "Nearest neighbour instead of Lanczos");
    sub->add_option("--workers", o->Workers, "Threads that shrink the tiles (default: one per core; 1 as the window does)")->check(CLI::Range(1, 256));
    AddCommonFlags(*sub, o->Common, true, true);
    AddOutputFileFlag(*sub, o->Common);
    AddKeepGoingFlag(*sub, o->Common);
    sub->callback([o, &action] {
        action = [o] {
            return RunEach(o->Inputs, o->Common, [o](const std::string& in) { return RunResize(*o, in); });
        };
    });
}

}  // namespace ombrix::cli
