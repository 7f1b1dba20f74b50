// What a TIFF says about its image besides the pixels, carried from the input to TIFF outputs:
// the resolution and its unit, the ICC colour profile, and the descriptive texts. Without them a
// 600 dpi scan in a wide-gamut space would come out at 240 dpi in sRGB's colours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct tiff TIFF;

namespace ombrix {

// The resolution outputs carry when their input has none.
inline constexpr float kDefaultOutputDpi = 240.0f;

struct TImageMeta {
    bool HasResolution = false;
    float XResolution = 0;
    float YResolution = 0;
    uint16_t ResolutionUnit = 2;  // 1 none, 2 inch, 3 centimetre
    std::vector<uint8_t> IccProfile;
    std::string ImageDescription;
    std::string Artist;
    std::string Copyright;
    std::string DateTime;

    // Bytes the tags add to a file beyond their directory entries.
    uint64_t TagBytes() const;
    bool operator==(const TImageMeta&) const = default;
};

// The tags of an open TIFF; what it lacks stays empty.
TImageMeta ReadTiffMeta(TIFF* tiff);
// The tags of the TIFF at `path`; empty for any other file.
TImageMeta ReadImageMeta(const std::string& path);
// The profile's own name: the text of its 'desc' tag (ICC v2 'desc' or v4 'mluc', first record,
// non-ASCII characters as '?'); "" when the profile has none or is malformed.
std::string IccDescription(const std::vector<uint8_t>& profile);
// Sets the resolution (240 dpi when `meta` has none), the profile and the texts on an output.
void WriteTiffMeta(TIFF* tiff, const TImageMeta& meta);

}  // namespace ombrix
