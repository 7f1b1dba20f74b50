// Small stateless helpers shared by every subsystem: number formatting, the KRO byte swap,
// file sizes and free space, and path pieces. Tile and RAW names have their own unit,
// engine/TileNames.h.
#pragma once

#include <cstdint>
#include <string>

namespace ombrix {

// "1.50 Gigapixels": the count divided by 1000 while it is at least 1000, two decimals.
std::string FormatPixelCount(int64_t count);

// "12,345,678": every integer digit, with the locale's thousands separator ("," when it has none).
std::string FormatThousands(int64_t value);

// Reverses the four bytes. The KRO header stores its 32-bit fields most significant byte first.
constexpr uint32_t SwapBytes32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

// Signed 32-bit decimal value of the text; 0 for an empty text or anything that does not convert
// (leading blanks are skipped, anything after the digits fails).
int32_t StrToIntOrZero(const std::string& text);

// Size of the file in bytes, or -1 when no file has that name. The file is not opened.
int64_t FileSizeOf(const std::string& path);

// What to tell a user who names, as an input, something that exists but is not a regular file
// (a directory, a named pipe, a device): the text with the path. Empty for a regular file, a link
// to one, and a path that does not exist, which callers report as a missing file.
std::string NotARegularFileText(const std::string& path);

// Bytes free to the calling user on the volume holding the directory; 0 when it cannot be told.
int64_t FreeDiskSpace(const std::string& dirPath);

// Upper-cased extension of the last path component, dot included (".TIF"); empty without one.
std::string UpperExtension(const std::string& path);

// The directory part of a path, ending with '/' ("" for a bare name).
std::string DirectoryOf(const std::string& path);

// The last path component.
std::string FileNameOf(const std::string& path);

std::string UpperCase(std::string text);

// Raises the soft limit of open files to the hard limit: split and merge keep one file per
// tile column open at once.
void RaiseOpenFileLimit();

// How many more files this process may have open at once: the soft limit, once raised, less the
// descriptors below it already in use. Split and merge size their groups of tile columns by it.
uint64_t OpenFileRoom();

}  // namespace ombrix
