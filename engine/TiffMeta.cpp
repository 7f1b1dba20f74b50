/*
 * Reads the resolution, ICC profile and four text tags from an open TIFF into a TImageMeta, and
 * writes them back onto an output TIFF. ReadImageMeta opens a path and hands the handle to
 * ReadTiffMeta, so a failed open yields default, empty metadata. WriteTiffMeta always sets a
 * resolution, using the default dpi in inches when the input had none, but sets the profile and
 * texts only when they are non-empty. IccDescription works on the raw profile bytes alone and
 * pulls the profile's name out of its 'desc' tag.
 */
#include "engine/TiffMeta.h"

#include "engine/LibTiff4.h"
#include "engine/OmbrixManager.h"

#include <tiffio.h>

namespace ombrix {

namespace {

std::string TextTag(TIFF* t, ttag_t tag)
{
    const char* text = nullptr;
    // A missing tag and a null text pointer both give an empty string.
    return TIFFGetField(t, tag, &text) == 1 && text ? std::string(text) : std::string();
}

void SetText(TIFF* t, ttag_t tag, const std::string& text)
{
    // Empty text is skipped, so the output lacks the tag rather than holding an empty value.
    if (!text.empty())
        TIFFSetField(t, tag, text.c_str());
}

}  // namespace

uint64_t TImageMeta::TagBytes() const
{
    // Grows with each payload's length: a 3,000-byte profile and no texts gives 64 + 3000 + 4 =
    // 3068.
    return 64 + IccProfile.size() + ImageDescription.size() + Artist.size() + Copyright.size() + DateTime.size() + 4;
}

TImageMeta ReadTiffMeta(TIFF* t)
{
    TImageMeta m;
    if (!t)
        return m;
    float x = 0, y = 0;
    const bool hasX = TIFFGetField(t, TIFFTAG_XRESOLUTION, &x) == 1 && x > 0;
    const bool hasY = TIFFGetField(t, TIFFTAG_YRESOLUTION, &y) == 1 && y > 0;
    if (hasX || hasY) {
        m.HasResolution = true;
        // A missing or non-positive axis takes the other's value: only X = 300 gives 300 by 300.
        m.XResolution = hasX ? x : y;
        m.YResolution = hasY ? y : x;
        uint16_t unit = RESUNIT_INCH;
        TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
        // Any unit other than none or centimetre is stored as inch.
        m.ResolutionUnit = unit == RESUNIT_NONE || unit == RESUNIT_CENTIMETER ? unit : uint16_t(RESUNIT_INCH);
    }
    uint32_t iccBytes = 0;
    const void* icc = nullptr;
    // The library owns the profile buffer, so its bytes are copied into the vector.
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &iccBytes, &icc) == 1 && icc && iccBytes > 0) {
        const auto* p = static_cast<const uint8_t*>(icc);
        m.IccProfile.assign(p, p + iccBytes);
    }
    m.ImageDescription = TextTag(t, TIFFTAG_IMAGEDESCRIPTION);
    m.Artist = TextTag(t, TIFFTAG_ARTIST);
    m.Copyright = TextTag(t, TIFFTAG_COPYRIGHT);
    m.DateTime = TextTag(t, TIFFTAG_DATETIME);
    return m;
}

TImageMeta ReadImageMeta(const std::string& path)
{
    InstallTiffHandlers();
    // "m": the tags are read through the descriptor, not a map that a file cut short meanwhile
    // would turn into SIGBUS.
    TTiffPtr t(TIFFOpen(path.c_str(), "rm"));
    // When TIFFOpen fails, the pointer is null and the default metadata is returned.
    return ReadTiffMeta(t.get());
}

void WriteTiffMeta(TIFF* t, const TImageMeta& m)
{
    TIFFSetField(t, TIFFTAG_XRESOLUTION, double(m.HasResolution ? m.XResolution : kDefaultOutputDpi));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, double(m.HasResolution ? m.YResolution : kDefaultOutputDpi));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, uint16_t(m.HasResolution ? m.ResolutionUnit : RESUNIT_INCH));
    if (!m.IccProfile.empty())
        TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(m.IccProfile.size()), m.IccProfile.data());
    SetText(t, TIFFTAG_IMAGEDESCRIPTION, m.ImageDescription);
    SetText(t, TIFFTAG_ARTIST, m.Artist);
    SetText(t, TIFFTAG_COPYRIGHT, m.Copyright);
    SetText(t, TIFFTAG_DATETIME, m.DateTime);
}

namespace {

// ICC profiles store every number big-endian.
uint32_t Be32(const std::vector<uint8_t>& b, uint64_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}

}  // namespace

std::string IccDescription(const std::vector<uint8_t>& profile)
{
    // A 128-byte header, the tag count, then 12-byte entries: signature, offset, size.
    const uint64_t size = profile.size();
    if (size < 132)
        return {};
    const uint64_t count = Be32(profile, 128);
    // The bound stops before any entry that would run past the buffer, so an inflated count cannot
    // read out of range.
    for (uint64_t i = 0; i < count && 132 + (i + 1) * 12 <= size; ++i) {
        const uint64_t entry = 132 + i * 12;
        if (Be32(profile, entry) != 0x64657363)  // 'desc'
            continue;
        const uint64_t at = Be32(profile, entry + 4), len = Be32(profile, entry + 8);
        // The payload must fit and hold its 12-byte head: at = 200, len = 40 and size = 230 gives
        // 240 > 230, which returns "".
        if (at + len > size || len < 12)
            return {};
        const uint32_t type = Be32(profile, at);
        std::string text;
        if (type == 0x64657363) {  // v2 'desc': an ASCII count and the text, NUL included
            const uint64_t n = Be32(profile, at + 8);
            // The text ends at the stated count, a NUL or the tag's end, whichever comes first.
            for (uint64_t k = 0; k < n && at + 12 + k < at + len; ++k) {
                const uint8_t c = profile[at + 12 + k];
                if (c == 0)
                    break;
                text += c < 0x80 ? char(c) : '?';
            }
        } else if (type == 0x6D6C7563 && len >= 28) {  // v4 'mluc': UTF-16BE records
            const uint64_t records = Be32(profile, at + 8);
            const uint64_t textLen = Be32(profile, at + 20), textAt = at + Be32(profile, at + 24);
            // The first record's length and offset are at bytes 20 and 24 of the tag. Its text
            // must lie inside the tag.
            if (records == 0 || textAt + textLen > at + len)
                return {};
            // Reads whole UTF-16 units, so an odd final byte is ignored.
            for (uint64_t k = 0; k + 1 < textLen; k += 2) {
                const unsigned c = unsigned(profile[textAt + k]) << 8 | profile[textAt + k + 1];
                if (c == 0)
                    break;
                text += c < 0x80 ? char(c) : '?';
            }
        }
        // Only the first 'desc' entry counts; an unknown type returns "".
        return text;
    }
    return {};
}

}  // namespace ombrix
