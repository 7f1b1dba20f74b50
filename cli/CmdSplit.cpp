// ombrix-cli split FILE --tile WxH: a grid of tile files whose names carry size and position.
#include "cli/CliCommon.h"
#include "cli/Commands.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace ombrix::cli {

namespace {

struct TSplitOptions {
    std::string Input;
    std::string Tile;
    TCommonOptions Common;
};

int RunSplit(const TSplitOptions& o)
{
    TCliSession session(o.Common, "Splitting");
    TOmbrix& om = session.Engine();
    uint32_t tw = 0, th = 0;
    ParseSize(o.Tile, tw, th, true);  // checked while parsing
    if (!session.ProbeInput(o.Input))
        return session.Refuse("");
    std::string outPrefix;
    if (!session.PrepareOutput(o.Input, outPrefix))
        return session.Refuse("");
    session.Progress().PixelsPerStep = om.InInfo.Width;
    std::vector<std::string> list;
    om.SplitIntoTiles(tw, th, list, outPrefix, "");
    if (!om.Aborted)
        for (const auto& name : list)
            session.Result(name);
    return session.Finish();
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
    sub->callback([o, &action] { action = [o] { return RunSplit(*o); }; });
}

}  // namespace ombrix::cli
