// ombrix-cli resize FILE --width N [--fast] [--workers N]: the multi-pass resize job, the height
// following the aspect ratio, with as many tile workers at once as asked.
#include "cli/CliCommon.h"
#include "cli/Commands.h"

#include "resize/ResizeJob.h"
#include "resize/ResizeMessages.h"
#include "resize/ResizePlan.h"

#include <CLI/CLI.hpp>
#include <sys/stat.h>

#include <memory>

namespace ombrix::cli {

namespace {

struct TResizeOptions {
    std::string Input;
    uint32_t Width = 0;
    bool Fast = false;
    uint16_t Workers = 1;
    TCommonOptions Common;
};

int RunResize(const TResizeOptions& o)
{
    TCliSession session(o.Common, "Resizing");
    TOmbrix& om = session.Engine();
    if (!session.ProbeInput(o.Input))
        return session.Refuse("");
    std::string outPrefix;
    if (!session.PrepareOutput(o.Input, outPrefix))
        return session.Refuse("");

    TResizeJobParams params;
    params.NewWidth = o.Width;
    params.NewHeight = static_cast<uint32_t>(ResizeHeightFor(om.InInfo.Width, om.InInfo.Height, o.Width));
    params.Fast = o.Fast;
    params.OutKind = om.OutInfo.ImageType;
    params.Lzw = om.Lzw;
    params.OutputDir = outPrefix;
    params.NumOfCores = o.Workers;
    // A step is a line in Steps 1, 3 and 4 and half a tile in Step 2: every phase but the merge
    // covers the current image, the merge its own output.
    const auto show = om.OnShowProgress;
    om.OnShowProgress = [&session, &om, show](int32_t max, const std::string& desc) {
        const uint64_t pixels = desc == msg::ResizeStep3 ? uint64_t(om.OutInfo.Width) * om.OutInfo.Height
                                                         : uint64_t(om.InInfo.Width) * om.InInfo.Height;
        session.Progress().PixelsPerStep = max > 0 ? pixels / uint64_t(max) : 0;
        show(max, desc);
    };
    om.OutInfo.FileName.clear();
    StartResize(om, params, TResizeJobHost{});
    if (!om.Aborted)
        session.Result(om.OutInfo.FileName);
    return session.Finish();
}

}  // namespace

void RegisterResize(CLI::App& app, TAction& action)
{
    auto o = std::make_shared<TResizeOptions>();
    CLI::App* sub = app.add_subcommand("resize", "Scale an image to a new width; the height follows");
    sub->add_option("FILE", o->Input, "TIFF, RAW or KRO image, 10000 pixels or more on a side")->required();
    sub->add_option("--width", o->Width, "New width in pixels (512 to 999999)")
        ->required()
        ->check(CLI::Range(512u, 999999u));
    sub->add_flag("--fast", o->Fast, "Nearest neighbour instead of Lanczos");
    sub->add_option("--workers", o->Workers, "Tiles resized at once (default 1)")->check(CLI::Range(1, 256));
    AddCommonFlags(*sub, o->Common);
    sub->callback([o, &action] { action = [o] { return RunResize(*o); }; });
}

}  // namespace ombrix::cli
