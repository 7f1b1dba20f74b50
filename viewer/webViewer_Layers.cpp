// The smaller pyramid layers: every 2 x 2 group of a layer's tiles is joined on one canvas,
// halved and saved as one tile of the next layer. Each layer is decoded from the tile files of the
// layer above, so each worker holds at most five images.
#include "viewer/webViewer.h"

#include "image/ImageCodecs.h"
#include "viewer/TileWorkers.h"
#include "viewer/ViewerMessages.h"
#include "viewer/ViewerOutput.h"

#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace ombrix {

namespace {

namespace fs = std::filesystem;

bool FileExists(const std::string& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Names a group member and the new tile of one pass.
struct TLayerNaming {
    virtual ~TLayerNaming() = default;
    virtual std::string Source(int32_t col, int32_t row) const = 0;
    virtual std::string Target(int32_t col, int32_t row) const = 0;
};

// One pass: the groups of a cols x rows source layer, row by row from the top, left to right.
// A group at the right or bottom edge of an odd grid has no member beyond it, whatever a folder
// used before still holds there. False when the user aborted or a tile could not be made
// (reported, Aborted set).
bool HalveLayer(TOmbrix& om, const TLayerNaming& names, int32_t cols, int32_t rows, int32_t pass, int32_t passes,
                bool fast)
{
    om.DoShowStatus(msg::LayersCreation);
    om.DoShowProgress(rows * cols, msg::CreatingLayer + std::to_string(pass) + "/" + std::to_string(passes));
    const auto member = [&](int32_t col, int32_t row) {
        return col < cols && row < rows ? names.Source(col, row) : std::string();
    };
    // Group k has its top-left member at column 2 (k mod groupCols), row 2 (k div groupCols).
    const int32_t groupCols = (cols + 1) / 2;
    const int32_t groupRows = (rows + 1) / 2;
    const auto topLeft = [&](size_t k) {
        return std::pair{2 * static_cast<int32_t>(k % size_t(groupCols)),
                         2 * static_cast<int32_t>(k / size_t(groupCols))};
    };
    // errno is the worker's own: each group's is kept for its report.
    std::vector<int> errs(size_t(groupCols) * size_t(groupRows), 0);
    const auto halve = [&](size_t k) {
        const auto [col, row] = topLeft(k);
        errno = 0;
        const bool ok = MergeAndHalveTiles(member(col, row), member(col + 1, row), member(col, row + 1),
                                           member(col + 1, row + 1), names.Target(col / 2, row / 2), fast);
        errs[k] = ok ? 0 : errno;
        return ok;
    };
    const auto report = [&](size_t k, bool made) {
        if (!made) {
            const auto [col, row] = topLeft(k);
            NoteTileReason(om, names.Target(col / 2, row / 2), errs[k]);
            om.DoShowError(msg::CannotWriteTile + names.Target(col / 2, row / 2));
            om.Aborted = true;
        }
        om.DoUpdateProgress(static_cast<int32_t>(4 * (k + 1)));
        return !om.Aborted;
    };
    if (!RunTileWork(size_t(groupCols) * size_t(groupRows), om.Threads, halve, report))
        return false;
    om.DoHideProgress();
    return true;
}

}  // namespace

bool MergeAndHalveTiles(const std::string& topLeft, const std::string& topRight, const std::string& bottomLeft,
                        const std::string& bottomRight, const std::string& outPath, bool fast)
{
    const std::array<const std::string*, 4> paths{&topLeft, &topRight, &bottomLeft, &bottomRight};
    std::array<TImageOwner, 4> members;
    for (size_t i = 0; i < paths.size(); ++i) {
        // A missing member is the normal case at the right and bottom edges of an odd grid; a
        // member that exists but does not decode is a damaged layer.
        if (FileExists(*paths[i]) && !LoadEncodedImage(*paths[i], *members[i]))
            return false;
    }
    const int32_t leftWidth = members[0]->Width;
    const int32_t topHeight = members[0]->Height;
    TImageOwner canvas;
    if (!AllocImageData(leftWidth + members[1]->Width, topHeight + members[2]->Height, ifR8G8B8, *canvas))
        return false;
    const std::array<std::pair<int32_t, int32_t>, 4> offsets{
        std::pair{0, 0}, std::pair{leftWidth, 0}, std::pair{0, topHeight}, std::pair{leftWidth, topHeight}};
    for (size_t i = 0; i < members.size(); ++i) {
        if (IsValidImage(*members[i]))
            CopyImageRect(*members[i], 0, 0, members[i]->Width, members[i]->Height, *canvas, offsets[i].first,
                          offsets[i].second);
    }
    const int32_t newWidth = canvas->Width / 2 > 0 ? canvas->Width / 2 : 1;
    const int32_t newHeight = canvas->Height / 2 > 0 ? canvas->Height / 2 : 1;
    // A 1 x 1 canvas keeps its size and is saved as it is.
    ResampleImage(*canvas, newWidth, newHeight, fast ? rfNearest : rfLanczos);
    return SaveViewerTile(outPath, *canvas);
}

void BuildOpenSeadragonLayers(TOmbrix& om, const std::string& tileRoot, const std::string& ext, uint16_t levels,
                              int32_t rows, int32_t cols, bool fast)
{
    struct TNaming final : TLayerNaming {
        std::string SourceFolder, TargetFolder, Ext;
        std::string Source(int32_t c, int32_t r) const override { return Name(SourceFolder, c, r); }
        std::string Target(int32_t c, int32_t r) const override { return Name(TargetFolder, c, r); }
        std::string Name(const std::string& folder, int32_t c, int32_t r) const
        {
            return folder + std::to_string(c) + "_" + std::to_string(r) + "." + Ext;
        }
    } naming;
    naming.Ext = ext;
    for (int32_t pass = 1; pass <= levels; ++pass) {
        const auto source = static_cast<uint16_t>(levels - pass + 1);
        naming.SourceFolder = LevelFolder(tileRoot, source);
        naming.TargetFolder = LevelFolder(tileRoot, static_cast<uint16_t>(source - 1));
        if (!HalveLayer(om, naming, cols, rows, pass, levels, fast))
            return;
        cols = (cols + 1) / 2;
        rows = (rows + 1) / 2;
    }
}

void BuildPanoJsLayers(TOmbrix& om, const std::string& tileFolder, int32_t cols, uint16_t levels, int32_t rows,
                       bool fast)
{
    struct TNaming final : TLayerNaming {
        std::string Folder;
        int32_t SourceLayer = 0;
        std::string Source(int32_t c, int32_t r) const override { return Name(SourceLayer, c, r); }
        std::string Target(int32_t c, int32_t r) const override { return Name(SourceLayer + 1, c, r); }
        std::string Name(int32_t layer, int32_t c, int32_t r) const
        {
            return Folder + ZeroPad(layer, 5) + "_" + ZeroPad(c, 5) + "_" + ZeroPad(r, 5) + ".jpg";
        }
    } naming;
    naming.Folder = tileFolder;
    for (int32_t pass = 1; pass <= levels; ++pass) {
        naming.SourceLayer = pass - 1;
        if (!HalveLayer(om, naming, cols, rows, pass, levels, fast))
            return;
        cols = (cols + 1) / 2;
        rows = (rows + 1) / 2;
    }
}

}  // namespace ombrix
