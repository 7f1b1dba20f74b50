// The viewer's files: written whole under a temporary name, an earlier viewer replaced as a
// whole, an unfinished run taken back.
#include "viewer/ViewerOutput.h"

#include "engine/Dialogs.h"
#include "engine/Messages.h"
#include "engine/TileNames.h"
#include "viewer/ViewerMessages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace ombrix {

namespace fs = std::filesystem;

namespace {

bool IsDigits(const std::string& s, size_t from, size_t to)
{
    if (from >= to || to > s.size())
        return false;
    for (size_t i = from; i < to; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

bool IsDigits(const std::string& s) { return IsDigits(s, 0, s.size()); }

// "<column>_<row>.jpg" or ".png": an OpenSeadragon tile.
bool IsOpenSeadragonTileName(const std::string& name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string ext = name.substr(dot + 1);
    if (ext != "jpg" && ext != "png")
        return false;
    const size_t us = name.find('_');
    return us != std::string::npos && IsDigits(name, 0, us) && IsDigits(name, us + 1, dot);
}

// "<layer>_<column>_<row>.jpg", each at least five digits: a PanoJS tile.
bool IsPanoJsTileName(const std::string& name)
{
    if (!name.ends_with(".jpg"))
        return false;
    const size_t end = name.size() - 4;
    const size_t a = name.find('_');
    const size_t b = a == std::string::npos ? a : name.find('_', a + 1);
    return b != std::string::npos && IsDigits(name, 0, a) && IsDigits(name, a + 1, b) && IsDigits(name, b + 1, end);
}

// A raw tile the base layer is cut into: "<name>_<w>X<h>_x<col>y<row>.raw".
bool IsRawTileName(const std::string& name)
{
    if (!name.ends_with(".raw"))
        return false;
    int32_t col = 0, row = 0;
    TileCoordsFromName(name, col, row);
    return col > 0 && row > 0;
}

// The final name one of our temporary names stands for: ".<final>.<pid>-<seq>.part".
std::string FinalNameOfPart(const std::string& name)
{
    if (!IsPartName(name))
        return {};
    const size_t dash = name.rfind('-');
    const size_t dot = name.rfind('.', dash);
    return name.substr(1, dot - 1);
}

bool IsTileName(const TViewerLayout& layout, const std::string& name)
{
    return layout.PanoJs ? IsPanoJsTileName(name) : IsOpenSeadragonTileName(name);
}

// A file the viewer writes into a tile folder, finished or not.
bool IsViewerFileName(const TViewerLayout& layout, const std::string& name)
{
    const std::string final = IsPartName(name) ? FinalNameOfPart(name) : name;
    return IsTileName(layout, final) || IsRawTileName(final);
}

// A trailing separator would make the system look through a link at that name.
fs::path WithoutSlash(const std::string& folder)
{
    std::string p = folder;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return fs::path(p);
}

fs::file_status LinkStatus(const fs::path& path)
{
    std::error_code ec;
    return fs::symlink_status(WithoutSlash(path.string()), ec);
}

bool IsRealFolder(const fs::path& path) { return fs::is_directory(LinkStatus(path)); }

// The entries of a folder, never following a link; none when it cannot be read.
std::vector<fs::directory_entry> Entries(const fs::path& folder)
{
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    return entries;
}

// The folders a layout's tiles lie in: the tile folder itself for PanoJS, the layer folders for
// OpenSeadragon.
std::vector<fs::path> TileFolders(const TViewerLayout& layout)
{
    const fs::path root = WithoutSlash(layout.TileFolder);
    if (!IsRealFolder(root))
        return {};
    if (layout.PanoJs)
        return {root};
    std::vector<fs::path> layers;
    for (const auto& e : Entries(root))
        if (IsDigits(e.path().filename().string()) && IsRealFolder(e.path()))
            layers.push_back(e.path());
    return layers;
}

// A file or link at `path`; a folder of that name is left alone.
void RemoveNonFolder(const fs::path& path) noexcept
{
    if (!fs::is_directory(LinkStatus(path)))
        ::unlink(path.c_str());
}

}  // namespace

bool SaveViewerTile(const std::string& path, const TImageData& image, TCodec codec, const TEncodeOptions& options)
{
    TPartFile part(path);
    return SaveEncodedImage(part.TempPath(), image, codec, options) && part.Commit();
}

bool SaveViewerTile(const std::string& path, const TImageData& image)
{
    return SaveViewerTile(path, image, path.ends_with(".png") ? TCodec::Png : TCodec::Jpeg, TEncodeOptions{});
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string* reason)
{
    TPartFile part(path);
    std::FILE* f = std::fopen(part.TempPath().c_str(), "wb");
    if (!f) {
        if (reason)
            *reason = std::strerror(errno);
        return false;
    }
    errno = 0;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    int error = ok ? 0 : errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        if (reason)
            *reason = std::strerror(error != 0 ? error : EIO);
        return false;
    }
    return part.Commit(reason);
}

TViewerLayout TViewerLayout::For(bool panoJs, const std::string& dir)
{
    TViewerLayout l;
    l.PanoJs = panoJs;
    l.Dir = dir;
    l.PageName = panoJs ? "PanoJS.html" : "OpenSeadragon.html";
    l.TileFolder = dir + (panoJs ? "img/" : "img_files/");
    return l;
}

bool HoldsViewerTiles(const TViewerLayout& layout)
{
    for (const fs::path& folder : TileFolders(layout))
        for (const auto& e : Entries(folder))
            if (IsTileName(layout, e.path().filename().string()) && fs::is_regular_file(LinkStatus(e.path())))
                return true;
    return false;
}

void RemoveViewerTiles(const TViewerLayout& layout, bool folderToo)
{
    const fs::path root = WithoutSlash(layout.TileFolder);
    std::error_code ec;
    if (fs::is_symlink(LinkStatus(root))) {
        fs::remove(root, ec);  // the link only, never what it points to
        return;
    }
    for (const fs::path& folder : TileFolders(layout))
        for (const auto& e : Entries(folder))
            if (IsViewerFileName(layout, e.path().filename().string()))
                RemoveNonFolder(e.path());
    if (!layout.PanoJs) {
        // Layer folders: emptied above, or links in their place.
        for (const auto& e : Entries(root)) {
            if (!IsDigits(e.path().filename().string()))
                continue;
            if (fs::is_symlink(LinkStatus(e.path())))
                ::unlink(e.path().c_str());
            else
                ::rmdir(e.path().c_str());  // only when empty
        }
    }
    if (folderToo)
        ::rmdir(root.c_str());
}

TViewerOutput::TViewerOutput(TOmbrix& om, TViewerLayout layout) : om_(om), layout_(std::move(layout)) {}

TViewerOutput::~TViewerOutput()
{
    if (started_ && !finished_)
        TakeBack();
}

bool TViewerOutput::MakeRoom()
{
    om_.OutDeclined = false;
    const std::string page = layout_.Page();
    struct stat st {};
    const bool pageThere = ::lstat(page.c_str(), &st) == 0;
    // The page's temporary name beside tiles without a page: a run killed part-way wrote them.
    bool killedRun = false;
    if (!pageThere) {
        const std::string prefix = "." + layout_.PageName + ".";
        for (const auto& e : Entries(layout_.Dir)) {
            const std::string name = e.path().filename().string();
            if (name.starts_with(prefix) && FinalNameOfPart(name) == layout_.PageName) {
                killedRun = true;
                break;
            }
        }
    }
    if ((pageThere || (!killedRun && HoldsViewerTiles(layout_))) && !om_.OverwriteAll) {
        om_.Box().ResetCursor();
        const TAnswer answer = om_.Box().AskYesNoAll(msg::OutputExists);
        if (answer == TAnswer::No) {
            om_.OutDeclined = true;
            return false;
        }
        if (answer == TAnswer::All)
            om_.OverwriteAll = true;
        om_.Box().ResetCursor();
    }
    if (pageThere)
        RemoveNonFolder(page);  // a folder there makes the page's rename fail, and says so
    RemoveStaleParts(page, std::chrono::seconds(0));
    RemoveViewerTiles(layout_, true);
    started_ = true;
    return true;
}

void TViewerOutput::StagePage(const std::string& text)
{
    page_ = TPartFile(layout_.Page());
    std::FILE* f = std::fopen(page_.TempPath().c_str(), "wb");
    bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f != nullptr && std::fclose(f) != 0)
        ok = false;
    if (!ok) {
        page_.Discard();
        throw std::runtime_error(msg::CannotWriteFile + layout_.Page());
    }
}

void TViewerOutput::MakeTileFolder()
{
    std::error_code ec;
    madeFolder_ = fs::create_directory(layout_.TileFolder, ec);
}

bool TViewerOutput::Finish()
{
    std::string reason;
    if (!page_.Pending() || !page_.Commit(&reason)) {
        if (!reason.empty())
            om_.Reason = reason;
        om_.DoShowError(msg::CannotWriteFile + layout_.Page());
        om_.Aborted = true;
        return false;
    }
    finished_ = true;
    return true;
}

void TViewerOutput::TakeBack() noexcept
{
    page_.Discard();
    try {
        RemoveViewerTiles(layout_, madeFolder_);
    } catch (...) {
        // Out of memory while listing a folder: what stays is tiles without a page.
    }
}

}  // namespace ombrix
