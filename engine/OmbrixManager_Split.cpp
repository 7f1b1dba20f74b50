// Split: cuts the input into a grid of tile files, one band of tiles at a time. The input is
// read once, top to bottom; each line is cut into pieces, and each piece is the next line of its
// tile. What was written stays on disk whatever happens: callers that want it gone delete it.
#include "engine/Messages.h"
#include "engine/OmbrixManager.h"
#include "engine/OmbrixManager_Tiles.h"
#include "engine/OmbrixUtils.h"

#include <sys/stat.h>

namespace ombrix {

void TOmbrix::SplitIntoTiles(uint32_t tileWidth, uint32_t tileHeight, std::vector<std::string>& list,
                             const std::string& outPrefix, const std::string& caption)
{
    struct stat st {};
    if (::stat(InInfo.FileName.c_str(), &st) != 0 || !InInfo.ImageIsOk) {
        DoShowError(msg::FileNotFoundOrBad);
        Aborted = true;
        return;
    }
    // One file per column is open at once.
    RaiseOpenFileLimit();
    if (tileWidth == 0 || tileHeight == 0 || !OpenInFile(InInfo.FileName)) {
        DoShowError(msg::ErrorOpeningInput);
        Aborted = true;
        return;
    }
    const uint32_t tw = std::min(tileWidth, InInfo.Width);
    const uint32_t th = std::min(tileHeight, InInfo.Height);
    const uint32_t restW = InInfo.Width % tw;
    const uint32_t restH = InInfo.Height % th;
    const uint32_t cols = InInfo.Width / tw + (restW > 0 ? 1 : 0);
    const uint32_t rows = InInfo.Height / th + (restH > 0 ? 1 : 0);
    auto widthOf = [&](uint32_t k) { return k == cols && restW > 0 ? restW : tw; };
    auto heightOf = [&](uint32_t r) { return r == rows && restH > 0 ? restH : th; };
    const std::string prefix = outPrefix + BaseNameOf(InInfo.FileName) + "_";

    TTileEngines tiles(cols);
    int32_t line = 0;  // input lines read
    DoShowProgress(static_cast<int32_t>(InInfo.Height), caption);
    const bool forcedByCaller = ForceBigTiff;
    OverwriteAll = false;

    for (uint32_t r = 1; r <= rows && !Aborted; ++r) {
        const uint32_t bandH = heightOf(r);
        // Create the band's tiles. The first tile decides BigTIFF for the whole split, so that
        // every tile of a grid carries the same extension part and merge finds them all.
        bool created = true;
        for (uint32_t k = 1; k <= cols && created; ++k) {
            TOmbrix& tile = tiles[k];
            tile.OutInfo.ImageType = OutInfo.ImageType;
            tile.ForceBigTiff = ForceBigTiff;
            tile.InInfo = InInfo;
            tile.InInfo.ScanLine = nullptr;  // the line is ours; the tile only compares the name
            tile.Lzw = Lzw;
            tile.Predictor = Predictor;
            tile.InMeta = InMeta;
            tile.OutInfo.Width = widthOf(k);
            tile.OutInfo.Height = bandH;
            tile.OutInfo.FileName = prefix + std::to_string(widthOf(k)) + "X" + std::to_string(bandH) + "_x" +
                                    std::to_string(k) + "y" + std::to_string(r);
            // CreateOutFile puts the full name in OutInfo.FileName once it passed the overwrite
            // checks; a refusal before that leaves the name without extension in the message.
            const std::string name = tile.OutInfo.FileName;
            if (!tile.CreateOutFile(name)) {
                DoShowError(msg::CantCreateFile + tile.OutInfo.FileName);
                Aborted = true;
                created = false;
                continue;
            }
            list.push_back(tile.OutInfo.FileName);
            if (k == 1 && tile.OutInfo.FileName.ends_with(".big.tif"))
                ForceBigTiff = true;
        }

        for (uint32_t y = 0; y < bandH && !Aborted; ++y) {
            const int32_t n = ReadInLine(line);
            if (n < 0 || InError() || static_cast<uint32_t>(n) != InInfo.ScanLineSize) {
                DoShowError(msg::InputReadError);
                Aborted = true;
                break;
            }
            ++line;
            if (line % 7 == 0) {
                DoUpdateProgress(line);
                if (Aborted)
                    break;
                DoShowStatus(msg::ProcessingRow + std::to_string(r) + "/" + std::to_string(rows) + " (" +
                             std::to_string(bandH - y) + ")");
            }
            uint32_t x = 0;
            for (uint32_t k = 1; k <= cols; ++k) {
                TOmbrix& tile = tiles[k];
                ConvertLine(InInfo, static_cast<int32_t>(x), tile.OutInfo, 0, widthOf(k));
                x += widthOf(k);
                const int32_t w = tile.WriteOutLine(static_cast<int32_t>(y));
                if (w < 0 || tile.OutError() || static_cast<uint32_t>(w) != tile.OutInfo.ScanLineSize) {
                    DoShowError(msg::WriteError);
                    Aborted = true;
                    break;
                }
            }
        }
        if (created)
            DoUpdateProgress(line);
        // Finishing a tile writes its last bytes (and a TIFF's directory): a failure there is a
        // failed write like any other.
        bool closed = true;
        for (auto& tile : tiles.All())
            if (tile && !tile->CloseOutFile())
                closed = false;
        if (!closed && !Aborted) {
            DoShowError(msg::WriteError);
            Aborted = true;
        }
    }
    DoHideProgress();
    CloseInFile();
    ForceBigTiff = forcedByCaller;
}

}  // namespace ombrix
