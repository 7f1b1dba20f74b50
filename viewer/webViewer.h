// The web viewer generator: a tile pyramid and a page for OpenSeadragon or PanoJS.
//
// Layouts written into the output folder (TViewerParams::OutputDir):
//   OpenSeadragon: "img_files/<layer>/<column>_<row>.<jpg|png>", layers L (full resolution, L the
//                  number of binary digits of the larger side) down to 0 (one pixel).
//   PanoJS:        "img/<layer>_<column>_<row>.jpg", each number five digits wide, layers 0 (full
//                  resolution) up to the first whose larger side fits one tile.
// Columns and rows count from 0. Tiles are TileSize squares without overlap; edge tiles are smaller.
//
// The job reports on the caller's thread (the window's, or the command line's); base tiles and
// the groups of each smaller layer are made on one worker per core (viewer/TileWorkers.h).
#pragma once

#include "engine/Job.h"
#include "engine/OmbrixManager.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrix {

struct TViewerParams {
    int32_t TileSize = 256;          // 128 .. 2048; 256 for PanoJS
    bool Jpg = true;                 // set by the front end; the job decides by Png alone
    uint8_t JpgQuality = 100;        // 10 .. 100, base layer only
    bool Png = false;                // PNG tiles (OpenSeadragon only)
    uint8_t PngCompression = 4;      // 0 .. 9, base layer only
    bool ScaleMethodFast = false;    // nearest neighbour for the smaller layers
    bool PanoJs = false;
    bool OpenSeadragon = true;
    std::string OutputDir;           // ends with '/'
    std::string AssetDir;            // the viewer archives' folder; empty: ViewerAssetDir()'s own
};

// The viewer job: the probed input and the settings.
struct TViewerRequest {
    TFileInfo Input;
    TViewerParams Params;
};

// Runs the viewer job. Errors that end it outside the engine's slots (a missing or broken asset
// archive, a raw tile that cannot be opened) fail it with their text.
TOutcome CreateWebViewer(const TViewerRequest& request, TJobContext& ctx);

// The job on an engine whose InInfo holds the probed input: the PanoJS viewer when p.PanoJs is
// set, then the OpenSeadragon viewer when p.OpenSeadragon is set. The outcome is in om.Aborted;
// the errors named above are thrown as std::exception.
void CreateWebViewer(TOmbrix& om, const TViewerParams& p);
// True when the job ran to its end without an abort. When the input file no longer exists, false
// at once with nothing written: "File not found" is reported and Aborted set. An earlier viewer of
// the kind in OutputDir is replaced only when the user agrees (the overwrite question); No gives
// false with OutDeclined set and nothing touched. A run that does not finish leaves no page and
// takes back its tiles (viewer/ViewerOutput.h).
bool CreateOpenSeadragonViewer(TOmbrix& om, const TViewerParams& p);
bool CreatePanoJsViewer(TOmbrix& om, const TViewerParams& p);

// The folder holding "OpenSeadragon.zip" and "PanoJS.zip": `chosen` when given (a request's
// AssetDir), else the program's folder + "Viewer/" (an installed program falls back to
// <prefix>/share/ombrix/Viewer/). Ends with '/'.
std::string ViewerAssetDir(const std::string& chosen = {});

// --- Tile layout -------------------------------------------------------------------------------

// Halvings of the larger side while it exceeds the limit. Limit 0 gives its number of binary
// digits (1000 -> 10, 1024 -> 11, 1 -> 1); limit TileSize the PanoJS layer count above layer 0.
uint16_t CountLevels(uint32_t width, uint32_t height, uint16_t limit);

// basePath + layer + '/'. Creates that last folder when it is missing; a failure is not reported
// here (writing the tiles into it fails instead).
std::string LevelFolder(const std::string& basePath, uint16_t layer);

// The value in decimal, padded on the left with '0' to `width` characters; never cut.
std::string ZeroPad(int32_t value, uint8_t width);

// --- Base layer --------------------------------------------------------------------------------

// Reads a raw tile (RGB, 8-bit, or 16-bit least significant byte first), keeps the high byte of
// 16-bit samples, and writes it as a PNG (Sub filter, zlib level pngCompression) or a baseline
// JPEG (quality jpgQuality). True when the tile file was written: the raw tile is then deleted.
// False when nothing was done (a zero width or height), or when the tile could not be read in
// full, encoded or written: the raw tile then stays and no partial tile file is left.
// Throws std::runtime_error when the raw tile cannot be opened.
bool ConvertRawTile(const std::string& source, bool asPng, const std::string& dest, uint16_t width,
                    uint16_t height, uint8_t jpgQuality, uint8_t pngCompression, bool is16Bit);

// The conversion phase: every raw tile of the grid the split wrote becomes an encoded tile in
// `folder`, named by the OpenSeadragon layout (panoJs false, extension `ext`) or as PanoJS layer 0
// (panoJs true, always JPEG). A tile that cannot be converted is reported, keeps its raw file and
// ends the phase with Aborted set. Does not hide the progress display.
//
// With several workers the conversion starts while the split still cuts: give BandDone to
// SplitIntoTiles, and each band's raw tiles go to the workers as soon as they have their names,
// read back while they are still in the page cache and deleted before the system has written
// most of them to disk. Convert then reports every tile in order, as the phase always has.
// Destroying the object before Convert (a split that failed or stopped) stops the workers once
// they finish the tiles they hold.
class TTileQueue;

class TBaseTileConversion {
public:
    TBaseTileConversion(TOmbrix& om, std::string folder, bool panoJs, std::string ext, const TViewerParams& p);
    ~TBaseTileConversion();
    TBaseTileConversion(const TBaseTileConversion&) = delete;
    TBaseTileConversion& operator=(const TBaseTileConversion&) = delete;

    // For SplitIntoTiles: the grid so far, after a band of tiles was named.
    void BandDone(const TTileGrid& grid);
    // The conversion phase over the grid the split made.
    void Convert(const TTileGrid& grid);

private:
    bool ConvertOne(size_t i);
    std::string DestOf(size_t i) const;

    TOmbrix& om_;
    std::string folder_;
    bool panoJs_;
    std::string ext_;
    TViewerParams params_;
    bool is16Bit_;
    TTileGrid grid_;           // the split's grid; Names holds the tiles handed to the workers
    std::vector<int> errs_;    // each tile's errno, kept for its report
    size_t released_ = 0;      // tiles handed to the workers
    std::unique_ptr<TTileQueue> queue_;
};

void ConvertBaseTiles(TOmbrix& om, const TTileGrid& grid, const std::string& folder, bool panoJs,
                      const std::string& ext, const TViewerParams& p);

// A viewer file that could not be written: the message, and "<file>: <system's words>" when the
// system said why.
class TViewerWriteError : public std::runtime_error {
public:
    TViewerWriteError(const std::string& file, int err);
    TViewerWriteError(const std::string& file, const std::string& why);
    const std::string& Reason() const noexcept { return reason_; }

private:
    std::string reason_;
};

// Keeps "<tile>: <system's words>" as the engine's reason when the tile could not be written
// and the system said why (err, the errno of the failed write; 0: it did not say).
void NoteTileReason(TOmbrix& om, const std::string& tile, int err);

// --- Smaller layers ----------------------------------------------------------------------------

// Joins up to four neighbouring tiles (missing files are left out), halves the canvas with
// Lanczos or, when `fast`, nearest neighbour, and saves it by the output's extension. False when
// the tile could not be made or saved (nothing is left at outPath).
bool MergeAndHalveTiles(const std::string& topLeft, const std::string& topRight, const std::string& bottomLeft,
                        const std::string& bottomRight, const std::string& outPath, bool fast);

// OpenSeadragon layers L-1 down to 0 from base layer L of a columns x rows grid.
void BuildOpenSeadragonLayers(TOmbrix& om, const std::string& tileRoot, const std::string& ext, uint16_t levels,
                              int32_t rows, int32_t cols, bool fast);
// PanoJS layers 1 up to N from layer 0 of a columns x rows grid, all in one folder.
void BuildPanoJsLayers(TOmbrix& om, const std::string& tileFolder, int32_t cols, uint16_t levels, int32_t rows,
                       bool fast);

// --- Page and assets ---------------------------------------------------------------------------

// Unpacks ViewerAssetDir(assetDir) + archiveName into destDir (ending with '/'). Folders are created and
// existing files replaced, each file written whole under a temporary name first. Throws
// std::runtime_error for a missing or broken archive, a damaged entry, an archive unpacking to
// more than 64 MB, an entry that would land outside destDir (absolute path, ".." component), or a
// file that cannot be written; the archive is read whole before anything is written.
void UnpackViewerAssets(const std::string& archiveName, const std::string& destDir, const std::string& assetDir = {});

// Fills "@@@1@@@" (width), "@@@2@@@" (height), "@@@3@@@" (tile size) and "@@@4@@@" (extension)
// of folder + templateName, replacing it by a rename; lines end with CR LF afterwards, a
// byte-order mark is kept.
// An empty file stays as it is. Throws std::runtime_error when the file cannot be read or written.
void WriteViewerPage(const std::string& templateName, uint32_t width, uint32_t height, uint16_t tileSize,
                     const std::string& ext, const std::string& folder);

// The entries of an asset archive, read whole (the archives hold a few small script files), so
// that a missing, broken or damaged archive is found before anything is written.
struct TViewerAssets {
    struct TFile {
        std::string Path;  // relative, with '/' between folders; a folder ends with '/'
        std::string Bytes;
        bool Folder = false;
    };
    std::vector<TFile> Files;
    // The bytes of the page template `name` at the archive's root. Throws std::runtime_error
    // "Cannot open file " + destDir + name when the archive has none.
    const std::string& Page(const std::string& name, const std::string& destDir) const;
};

// Reads ViewerAssetDir(assetDir) + archiveName, with the checks and errors of UnpackViewerAssets.
TViewerAssets ReadViewerAssets(const std::string& archiveName, const std::string& assetDir = {});
// Writes the entries into destDir (ending with '/') as UnpackViewerAssets does, each file under a
// temporary name renamed when complete; the file named `except` is left out.
void WriteViewerAssets(const TViewerAssets& assets, const std::string& destDir, const std::string& except = {});
// The template's text with the placeholders of WriteViewerPage filled and its line ends made
// CR LF; an empty text stays as it is.
std::string FillViewerPage(const std::string& text, uint32_t width, uint32_t height, uint16_t tileSize,
                           const std::string& ext);

}  // namespace ombrix
