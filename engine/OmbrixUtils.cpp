// Naming and size helpers. Positions in comments count characters from 1, as the name grammar
// is defined; the code works with 0-based indices.
#include "engine/OmbrixUtils.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace ombrix {

namespace {

const char* const kPixelUnits[] = {"Pixels",     "Kilopixels", "Megapixels", "Gigapixels",
                                   "Terapixels", "Petapixels", "Exapixels"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Position of the start of the last path component.
size_t LastComponentStart(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// The integer value of a name fragment as an unsigned size; 0 when it is not a number.
uint32_t NameNumber(const std::string& text)
{
    const int32_t v = StrToIntOrZero(text);
    return v > 0 ? static_cast<uint32_t>(v) : 0;
}

// Upper-cased text of at most 100 characters from index i, followed by ".".
std::string Window100(const std::string& s, size_t i)
{
    return UpperCase(s.substr(i, 100)) + ".";
}

// True when the text has the letter and a digit right after its first occurrence.
bool LetterThenDigit(const std::string& t, char letter)
{
    const size_t p = t.find(letter);
    return p != std::string::npos && p + 1 < t.size() && IsDigit(t[p + 1]);
}

}  // namespace

std::string UpperCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string FormatPixelCount(int64_t count)
{
    double value = static_cast<double>(count);
    size_t steps = 0;
    while (value >= 1000.0 && steps + 1 < std::size(kPixelUnits)) {
        value /= 1000.0;
        ++steps;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f %s", value, kPixelUnits[steps]);
    return buf;
}

std::string FormatThousands(int64_t value)
{
    const lconv* lc = std::localeconv();
    const std::string sep = (lc && lc->thousands_sep && *lc->thousands_sep) ? lc->thousands_sep : ",";
    const bool negative = value < 0;
    // Work on the magnitude as unsigned so that INT64_MIN does not overflow.
    uint64_t mag = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string digits = std::to_string(mag);
    std::string out;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += sep;
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

int32_t StrToIntOrZero(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i == text.size())
        return 0;
    size_t j = i;
    if (text[j] == '+' || text[j] == '-')
        ++j;
    if (j == text.size())
        return 0;
    for (size_t k = j; k < text.size(); ++k)
        if (!IsDigit(text[k]))
            return 0;
    if (text.size() - j > 11)
        return 0;
    const long long v = std::strtoll(text.c_str() + i, nullptr, 10);
    if (v < INT32_MIN || v > INT32_MAX)
        return 0;
    return static_cast<int32_t>(v);
}

int64_t FileSizeOf(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return -1;
    return static_cast<int64_t>(st.st_size);
}

int64_t FreeDiskSpace(const std::string& dirPath)
{
    struct statvfs vfs {};
    const std::string dir = dirPath.empty() ? "." : dirPath;
    if (::statvfs(dir.c_str(), &vfs) != 0)
        return 0;
    const uint64_t bytes = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
    return bytes > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
}

TTileNameParts SplitTileName(const std::string& path)
{
    std::string s = path;
    TTileNameParts parts;

    // 1. The extension of the last path component, without its dot, case kept.
    const size_t compStart = LastComponentStart(s);
    const size_t dot = s.find_last_of('.');
    if (dot != std::string::npos && dot >= compStart) {
        parts.Ext = s.substr(dot + 1);
        s.erase(dot);
    }
    // 2. An inner ".big" belongs to the extension: pano.big.tif gives big.tif.
    if (s.size() >= 4 && UpperCase(s.substr(s.size() - 4)) == ".BIG") {
        s.erase(s.size() - 4);
        parts.Ext = "big." + parts.Ext;
    }
    // 3. Tile position: the rightmost "_x<digit>" whose window holds a "Y" and a digit after it.
    // The scan covers the whole remaining path, directory included.
    for (size_t i = s.size() >= 3 ? s.size() - 3 : SIZE_MAX; i != SIZE_MAX; --i) {
        if (s[i] == '_' && (s[i + 1] == 'x' || s[i + 1] == 'X') && IsDigit(s[i + 2])) {
            if (LetterThenDigit(Window100(s, i), 'Y'))
                s.erase(i);
            break;
        }
    }
    // 4. Size: the rightmost "_<digit>" whose window holds an "X" and a digit after it.
    // Like the tile scan, it starts three characters from the end.
    for (size_t i = s.size() >= 3 ? s.size() - 3 : SIZE_MAX; i != SIZE_MAX; --i) {
        if (s[i] == '_' && IsDigit(s[i + 1])) {
            if (LetterThenDigit(Window100(s, i), 'X'))
                s.erase(i);
            break;
        }
    }
    // 5. The base name is the last component of what remains.
    parts.BaseName = s.substr(LastComponentStart(s));
    return parts;
}

std::string BaseNameOf(const std::string& path) { return SplitTileName(path).BaseName; }

void SizeFromName(const std::string& path, uint32_t& width, uint32_t& height)
{
    width = 0;
    height = 0;
    const std::string base = BaseNameOf(path);
    if (base.empty())
        return;
    std::string n = path.substr(LastComponentStart(path));
    if (n.size() <= base.size() + 1)
        return;
    n.erase(0, base.size() + 1);  // the base name and the "_" after it
    const size_t x = n.find_first_of("xX");
    if (x == std::string::npos || x < 1)
        return;
    width = NameNumber(n.substr(0, x));
    n.erase(0, x + 1);
    size_t q = n.find('_');
    if (q == std::string::npos || q < 1)
        q = n.find('.');
    if (q == std::string::npos)
        return;
    height = NameNumber(n.substr(0, q));
}

void TileCoordsFromName(const std::string& path, int32_t& col, int32_t& row)
{
    col = 0;
    row = 0;
    const size_t us = path.find_last_of('_');
    std::string rest = us == std::string::npos ? path : path.substr(us + 1);
    if (!rest.empty() && (rest[0] == 'x' || rest[0] == 'X')) {
        const size_t y = rest.find_first_of("yY");
        if (y == std::string::npos)
            return;
        col = StrToIntOrZero(rest.substr(1, y - 1));
        rest.erase(0, y + 1);
    }
    const size_t q = rest.find('.');
    if (q == std::string::npos)
        return;
    row = StrToIntOrZero(rest.substr(0, q));
}

void GridSizeFromNames(const std::vector<std::string>& paths, int32_t& cols, int32_t& rows)
{
    cols = 0;
    rows = 0;
    for (const std::string& p : paths) {
        int32_t c = 0, r = 0;
        TileCoordsFromName(p, c, r);
        if (c > cols)
            cols = c;
        if (r > rows)
            rows = r;
    }
}

std::string UpperExtension(const std::string& path)
{
    const size_t compStart = LastComponentStart(path);
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < compStart)
        return "";
    return UpperCase(path.substr(dot));
}

std::string DirectoryOf(const std::string& path)
{
    const size_t start = LastComponentStart(path);
    return path.substr(0, start);
}

std::string FileNameOf(const std::string& path) { return path.substr(LastComponentStart(path)); }

void RaiseOpenFileLimit()
{
    rlimit lim {};
    if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &lim);
    }
}

}  // namespace ombrix
