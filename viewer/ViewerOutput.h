// How a viewer's files reach its output folder, and how they leave it.
//
// Every tile, the page and every asset file is written under a temporary name beside its final
// one and renamed when complete, so no reader ever meets half a file under a viewer's name.
//
// A viewer never mixes two runs. An earlier viewer of the same kind in the folder (its page, or
// tiles of its naming without one) is replaced only when the user agrees: its page and the
// files of its naming in its tile folder are removed before anything new is written, and nothing
// else is. The new page takes its name only after the last tile was written, so a page always
// points at a complete pyramid. A run that fails, is stopped or meets an error takes back what
// it wrote into its tile folder (the raw intermediate tiles and the finished tiles alike, all of
// them its own since the earlier viewer is gone) and the tile folder itself when it made it; the
// script files it unpacked stay, they are the same for every viewer of that kind.
//
// The page's temporary name is written when the run starts: a run killed part-way leaves it
// beside its tiles, and the next run into that folder knows the tiles for an unfinished run's
// and removes them without asking.
#pragma once

#include "engine/OmbrixManager.h"
#include "engine/PartFile.h"
#include "image/ImageCodecs.h"

#include <string>

namespace ombrix {

// Saves a tile under a temporary name beside `path` and renames it to `path` once it is
// complete. Safe on several threads at once. False when the tile could not be written, and then
// nothing is left of it.
bool SaveViewerTile(const std::string& path, const TImageData& image, TCodec codec, const TEncodeOptions& options);
// The codec by the name's extension (".png", else JPEG) with its default settings.
bool SaveViewerTile(const std::string& path, const TImageData& image);

// Writes `bytes` to `path` the same way. False with the system's reason when it could not.
bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string* reason = nullptr);

// The names one viewer of a kind writes into its output folder.
struct TViewerLayout {
    bool PanoJs = false;
    std::string Dir;         // the output folder, ending with '/'
    std::string PageName;    // "OpenSeadragon.html" or "PanoJS.html"
    std::string TileFolder;  // Dir + "img_files/" or Dir + "img/"

    static TViewerLayout For(bool panoJs, const std::string& dir);
    std::string Page() const { return Dir + PageName; }
};

// True when the tile folder holds a tile of the layout's naming (a raw tile or a temporary
// name does not count). Links are never followed.
bool HoldsViewerTiles(const TViewerLayout& layout);

// Removes from the tile folder the files of the layout's naming: tiles, raw tiles and our
// temporary names of either; then OpenSeadragon's layer folders that are left empty, and the tile
// folder itself when `folderToo` and it is left empty. A link at any of these names is removed
// itself, never followed. Everything else in the folder stays.
void RemoveViewerTiles(const TViewerLayout& layout, bool folderToo);

// One viewer's run in its output folder, from the check for an earlier viewer to the page.
class TViewerOutput {
public:
    TViewerOutput(TOmbrix& om, TViewerLayout layout);
    // A run that did not reach Finish takes back what it wrote into its tile folder.
    ~TViewerOutput();
    TViewerOutput(const TViewerOutput&) = delete;
    TViewerOutput& operator=(const TViewerOutput&) = delete;

    // Before anything is written. An earlier viewer of the kind is replaced when the user agrees
    // (the overwrite question, unless OverwriteAll): its page and tiles are removed. False, with
    // OutDeclined set and nothing touched, when the user said No. The leftovers of a run killed
    // part-way are removed without a question.
    bool MakeRoom();
    // Writes the filled page under its temporary name. Throws std::runtime_error when it cannot.
    void StagePage(const std::string& text);
    // The tile folder, made when missing.
    void MakeTileFolder();
    // After the last tile: the page takes its name and the run is complete. False when the
    // rename failed (reported with its reason, Aborted set); the run is then taken back.
    bool Finish();

private:
    void TakeBack() noexcept;

    TOmbrix& om_;
    TViewerLayout layout_;
    TPartFile page_;
    bool madeFolder_ = false;
    bool started_ = false;   // MakeRoom agreed: from here on the run owns the tile folder's names
    bool finished_ = false;
};

}  // namespace ombrix
