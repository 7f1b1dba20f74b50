// ombrix-cli merge TILE...: joins tiles, listed in any order, into one image. The grid comes from
// the tile names, checked as the window checks a selection of tiles.
#include "cli/CliCommon.h"
#include "cli/Commands.h"

#include "app/FrontEndChecks.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace ombrix::cli {

namespace {

struct TMergeOptions {
    std::vector<std::string> Tiles;
    TCommonOptions Common;
};

int RunMerge(const TMergeOptions& o)
{
    TCliSession session(o.Common, "Merging");
    // Checked as a dropped list is, without its minimum of two: a 1 x 1 grid is a merge too.
    const std::string badType = CheckDroppedNames(o.Tiles, false);
    if (!badType.empty())
        return session.Refuse(badType);
    const TMergeInput grid = CheckMergeInput(session.Engine(), o.Tiles);
    if (!grid.Error.empty())
        return session.Refuse(grid.Error);
    // Tiles carry their size and depth in their names: --raw-size or --bits that say otherwise
    // of any tile are refused rather than ignored.
    if (!o.Common.RawSize.empty() || o.Common.Bits != 0) {
        TOmbrix& om = session.Engine();
        for (const std::string& tile : o.Tiles) {
            om.InInfo = TFileInfo{};
            om.InInfo.FileName = tile;
            om.ProbeFile(false);
            const std::string refusal = om.InInfo.ImageIsOk ? FlagsAgainstInput(o.Common, om.InInfo) : "";
            if (!refusal.empty())
                return session.Refuse(refusal);
        }
    }
    if (!session.CheckOutputDir(o.Tiles))
        return session.Refuse("");
    TJobInputs in = session.Inputs(TJobKind::Merge);
    in.Tiles = o.Tiles;
    in.MergeCols = grid.Cols;
    in.MergeRows = grid.Rows;
    session.Progress().PixelsPerStep = uint64_t(grid.Width);
    return session.Run(in);
}

}  // namespace

void RegisterMerge(CLI::App& app, TAction& action)
{
    auto o = std::make_shared<TMergeOptions>();
    CLI::App* sub = app.add_subcommand("merge", "Join tile files, as split names them, into one image");
    sub->add_option("TILE", o->Tiles, "Tile files, in any order")->required();
    AddCommonFlags(*sub, o->Common, true, true);
    AddOutputFileFlag(*sub, o->Common);
    sub->callback([o, &action] { action = [o] { return RunMerge(*o); }; });
}

}  // namespace ombrix::cli
