// Tile and RAW names. Positions in comments count characters from 1, as the grammar is defined;
// the code works with 0-based indices.
#include "engine/TileNames.h"

#include "engine/OmbrixUtils.h"

namespace ombrix {

namespace {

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

// Cuts s at the rightmost place, at least three characters from its end, where `at` holds, when
// the text from there has `letter` followed by a digit within 100 characters. Only that place
// is tried.
template <class TAt>
void CutSuffix(std::string& s, TAt at, char letter)
{
    for (size_t i = s.size() >= 3 ? s.size() - 3 : SIZE_MAX; i != SIZE_MAX; --i) {
        if (at(i)) {
            if (LetterThenDigit(Window100(s, i), letter))
                s.erase(i);
            return;
        }
    }
}

}  // namespace

std::string SizedName(const std::string& prefix, uint64_t width, uint64_t height)
{
    return prefix + "_" + std::to_string(width) + "X" + std::to_string(height);
}

std::string TileName(const std::string& prefix, uint64_t width, uint64_t height, int64_t col, int64_t row)
{
    return SizedName(prefix, width, height) + "_x" + std::to_string(col) + "y" + std::to_string(row);
}

TTileNameParts SplitTileName(const std::string& path)
{
    std::string s = path;
    TTileNameParts parts;

    // The extension of the last path component, without its dot, case kept.
    const size_t dot = s.find_last_of('.');
    if (dot != std::string::npos && dot >= LastComponentStart(s)) {
        parts.Ext = s.substr(dot + 1);
        s.erase(dot);
    }
    // An inner ".big" belongs to the extension: pano.big.tif gives big.tif.
    if (s.size() >= 4 && UpperCase(s.substr(s.size() - 4)) == ".BIG") {
        s.erase(s.size() - 4);
        parts.Ext = "big." + parts.Ext;
    }
    // The tile position goes first, then the size: a tile name loses both.
    CutSuffix(s, [&](size_t i) { return s[i] == '_' && (s[i + 1] == 'x' || s[i + 1] == 'X') && IsDigit(s[i + 2]); },
              'Y');
    CutSuffix(s, [&](size_t i) { return s[i] == '_' && IsDigit(s[i + 1]); }, 'X');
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

void ColRowFromTileName(const std::string& path, int32_t& col, int32_t& row)
{
    // The "_" of the marker stands at index len - 8 or before.
    if (path.size() < 8)
        return;
    for (size_t p = path.size() - 8 + 1; p-- > 0;)
        if (path[p] == '_' && (path[p + 1] == 'x' || path[p + 1] == 'X')) {
            TileCoordsFromName(path, col, row);
            return;
        }
}

TTileIndex::TTileIndex(const std::vector<std::string>& list, const std::string& ext) : list_(list)
{
    const std::string upperExt = UpperCase(ext);
    for (size_t i = 0; i < list.size(); ++i) {
        if (UpperCase(SplitTileName(list[i]).Ext) != upperExt)
            continue;
        int32_t col = 0, row = 0;
        TileCoordsFromName(list[i], col, row);
        if (col >= 1 && row >= 1)
            index_.try_emplace(Key(uint32_t(col), uint32_t(row)), i);  // the first entry wins
    }
}

std::string TTileIndex::Find(uint32_t col, uint32_t row) const
{
    const auto it = index_.find(Key(col, row));
    return it == index_.end() ? std::string() : list_[it->second];
}

}  // namespace ombrix
