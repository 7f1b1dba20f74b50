// The viewer's page and scripts: unpacked from the asset archive beside the program, then the
// page's placeholders are filled with the image's numbers.
#include "viewer/webViewer.h"

#include "engine/Handles.h"
#include "engine/PartFile.h"
#include "viewer/ViewerOutput.h"
#include "viewer/ViewerMessages.h"

#include <zip.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace ombrix {

namespace {

namespace fs = std::filesystem;

std::string ZipErrorText(int code)
{
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    std::string text = zip_error_strerror(&err);
    zip_error_fini(&err);
    return text;
}

// True when the entry name stays inside the folder it is unpacked into: relative, without drive
// letter and without a ".." component (either slash counts as a separator).
bool IsSafeEntryName(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'))
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

// Makes the folders of `relative` below `dest`, one by one. A symbolic link met on the way (a
// link "openseadragon -> elsewhere" left in the output folder) is replaced by a real folder,
// never followed: the archive's files stay inside the output folder. Failures show when the
// entry's file cannot be written.
void MakeEntryFolders(const fs::path& dest, const fs::path& relative)
{
    fs::path at = dest;
    for (const fs::path& part : relative) {
        if (part.empty() || part == ".")
            continue;
        at /= part;
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(at, ec);
        if (fs::is_symlink(st))
            fs::remove(at, ec);  // the link only, never what it points to
        else if (fs::is_directory(st))
            continue;
        fs::create_directory(at, ec);
    }
}

// The most an archive may unpack to. The real ones hold well under a megabyte of scripts; this
// keeps a damaged or hostile archive from filling the memory it is read into.
constexpr size_t kMaxAssetBytes = size_t(64) << 20;

// An entry's bytes, whole. The reader checks the size and CRC-32 at the entry's end and fails the
// last read. `total` counts what the archive unpacked so far.
std::string ReadEntry(zip_t* zip, zip_uint64_t index, const std::string& name, size_t& total)
{
    TZipFilePtr entry(zip_fopen_index(zip, index, 0));
    if (!entry)
        throw std::runtime_error(msg::DamagedArchiveEntry + name + ": " + zip_strerror(zip));
    std::string bytes;
    std::array<char, 64 * 1024> buf;
    for (;;) {
        const zip_int64_t n = zip_fread(entry.get(), buf.data(), buf.size());
        if (n < 0)
            throw std::runtime_error(msg::DamagedArchiveEntry + name + ": " + zip_file_strerror(entry.get()));
        if (n == 0)
            break;
        total += static_cast<size_t>(n);
        if (total > kMaxAssetBytes)
            throw std::runtime_error(msg::DamagedArchiveEntry + name + ": more than 64 MB unpacked");
        bytes.append(buf.data(), static_cast<size_t>(n));
    }
    return bytes;
}

// Splits text into lines at CR LF, LF or CR; a final line end opens no further line.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

}  // namespace

TViewerAssets ReadViewerAssets(const std::string& archiveName, const std::string& assetDir)
{
    const std::string path = ViewerAssetDir(assetDir) + archiveName;
    int code = 0;
    TZipPtr zip(zip_open(path.c_str(), ZIP_RDONLY, &code));
    if (!zip)
        throw std::runtime_error(msg::CannotOpenArchive + path + ": " + ZipErrorText(code));
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    // Every name is checked before any entry is read.
    std::vector<std::string> names;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!name)
            throw std::runtime_error(msg::DamagedArchiveEntry + path + ": " + zip_strerror(zip.get()));
        if (!IsSafeEntryName(name))
            throw std::runtime_error(msg::UnsafeArchiveEntry + std::string(name));
        names.emplace_back(name);
    }
    TViewerAssets assets;
    size_t total = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        TViewerAssets::TFile file;
        file.Path = names[i];
        for (char& c : file.Path)
            if (c == '\\')
                c = '/';
        file.Folder = file.Path.back() == '/';
        if (!file.Folder)
            file.Bytes = ReadEntry(zip.get(), i, names[i], total);
        assets.Files.push_back(std::move(file));
    }
    return assets;
}

const std::string& TViewerAssets::Page(const std::string& name, const std::string& destDir) const
{
    for (const TFile& f : Files)
        if (!f.Folder && f.Path == name)
            return f.Bytes;
    throw std::runtime_error(msg::CannotOpenFile + destDir + name);
}

void WriteViewerAssets(const TViewerAssets& assets, const std::string& destDir, const std::string& except)
{
    const fs::path dest(destDir);
    for (const TViewerAssets::TFile& f : assets.Files) {
        if (f.Folder) {
            MakeEntryFolders(dest, f.Path);
            continue;
        }
        if (f.Path == except)
            continue;
        const fs::path relative(f.Path);
        const fs::path target = dest / relative;
        MakeEntryFolders(dest, relative.parent_path());
        // A run killed while it wrote this file left its temporary name.
        RemoveStaleParts(target.string());
        std::string why;
        if (!WriteWholeFile(target.string(), f.Bytes, &why))
            throw TViewerWriteError(target.string(), why);
    }
}

void UnpackViewerAssets(const std::string& archiveName, const std::string& destDir, const std::string& assetDir)
{
    WriteViewerAssets(ReadViewerAssets(archiveName, assetDir), destDir);
}

std::string FillViewerPage(const std::string& text, uint32_t width, uint32_t height, uint16_t tileSize,
                           const std::string& ext)
{
    static const std::string bom = "\xEF\xBB\xBF";
    const bool hasBom = text.compare(0, bom.size(), bom) == 0;
    std::vector<std::string> lines = SplitLines(hasBom ? text.substr(bom.size()) : text);
    if (lines.empty())
        return text;
    std::string page = hasBom ? bom : std::string();
    for (std::string& line : lines) {
        ReplaceAll(line, "@@@1@@@", std::to_string(width));
        ReplaceAll(line, "@@@2@@@", std::to_string(height));
        ReplaceAll(line, "@@@3@@@", std::to_string(tileSize));
        ReplaceAll(line, "@@@4@@@", ext);
        page += line;
        page += "\r\n";
    }
    return page;
}

void WriteViewerPage(const std::string& templateName, uint32_t width, uint32_t height, uint16_t tileSize,
                     const std::string& ext, const std::string& folder)
{
    const std::string path = folder + templateName;
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw std::runtime_error(msg::CannotOpenFile + path);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (text.empty())
        return;  // an empty file stays as it is
    std::string why;
    if (!WriteWholeFile(path, FillViewerPage(text, width, height, tileSize, ext), &why))
        throw TViewerWriteError(path, why);
}

}  // namespace ombrix
