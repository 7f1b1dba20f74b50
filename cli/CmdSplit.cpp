// ombrix-cli split FILE --tile WxH: a grid of tile files whose names carry size and position.
#include "cli/CliCommon.h"
#include "cli/Commands.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace ombrix::cli {

namespace {

// A single input string rather than a list, so split never goes through RunEach.
struct TSplitOptions {
    std::string Input;
    std::string Tile;
    TCommonOptions Common;
};

int RunSplit(const TSplitOptions& o)
{
    TCliSession session(o.Common, "Splitting");
    // Unlike convert, the output folder is checked without the input list.
    if (!session.ProbeInput(o.Input) || !session.CheckOutputDir())
        return session.Refuse("");
    TJobInputs in = session.Inputs(TJobKind::Split);
    // The result is not tested because the --tile check below already rejected any value ParseSize
    // cannot read.
    ParseSize(o.Tile, in.TileWidth, in.TileHeight, true);  // checked while parsing
    // One progress step per line of the full input width.
    session.Progress().PixelsPerStep = in.Input.Width;
    return session.Run(in);
}

}  // namespace

void RegisterSplit(CLI::App& app, TAction& action)
{
    auto o = std::make_shared<TSplitOptions>();
    CLI::App* sub = app.add_subcommand("split", "Slice an image into a grid of tile files");
    sub->add_option("FILE", o->Input, "TIFF, RAW or KRO image")->required();
    sub->add_option("--tile", o->Tile, "Tile size WxH (or N for N x N); the last column and row take the rest")
        ->required()
        ->check([](const std::string& v) {
            uint32_t w = 0, h = 0;
            return ParseSize(v, w, h, true) ? std::string() : std::string("expected WxH, such as 1000x1000");
        });
    AddCommonFlags(*sub, o->Common);
    // RunSplit is called directly, as there is only one file.
    sub->callback([o, &action] { action = [o] { return RunSplit(*o); }; });
}

}  // namespace ombrix::cli
