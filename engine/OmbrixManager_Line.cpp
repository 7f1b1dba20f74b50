// ConvertLine: the per-line pixel work shared by every operation. The case (bit depth, channel
// counts, byte order) is chosen once per call; each case is a plain loop with no branching.
#include "engine/OmbrixManager.h"

#include <algorithm>
#include <cstring>

namespace ombrix {

namespace {

using TConvert = void (*)(const uint8_t* src, uint8_t* dst, uint32_t count);

template <int Bytes>
void Copy(const uint8_t* src, uint8_t* dst, uint32_t count)
{
    std::memcpy(dst, src, size_t(count) * Bytes);
}

// 8 bits, 3 -> 4: alpha opaque.
void Rgb8ToRgba8(const uint8_t* s, uint8_t* d, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i, s += 3, d += 4) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 0xFF;
    }
}

// 8 bits, 4 -> 3: alpha dropped.
void Rgba8ToRgb8(const uint8_t* s, uint8_t* d, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i, s += 4, d += 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    }
}

// 16 bits: the three colour samples of a pixel, bytes swapped or not, then alpha or nothing.
template <int SrcCh, int DstCh, bool Swap>
void Convert16(const uint8_t* s, uint8_t* d, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i, s += 2 * SrcCh, d += 2 * DstCh) {
        for (int c = 0; c < std::min(SrcCh, DstCh); ++c) {
            d[2 * c] = s[2 * c + (Swap ? 1 : 0)];
            d[2 * c + 1] = s[2 * c + (Swap ? 0 : 1)];
        }
        if constexpr (DstCh == 4 && SrcCh == 3) {
            d[6] = 0xFF;  // 65535 reads the same in either byte order
            d[7] = 0xFF;
        }
    }
}

TConvert Pick(uint8_t bits, uint8_t srcCh, uint8_t dstCh, bool swap)
{
    if (bits == 8) {
        if (srcCh == 3 && dstCh == 3) return Copy<3>;
        if (srcCh == 3 && dstCh == 4) return Rgb8ToRgba8;
        if (srcCh == 4 && dstCh == 3) return Rgba8ToRgb8;
        if (srcCh == 4 && dstCh == 4) return Copy<4>;
    } else if (bits == 16 && !swap) {
        if (srcCh == 3 && dstCh == 3) return Copy<6>;
        if (srcCh == 3 && dstCh == 4) return Convert16<3, 4, false>;
        if (srcCh == 4 && dstCh == 3) return Convert16<4, 3, false>;
        if (srcCh == 4 && dstCh == 4) return Copy<8>;
    } else if (bits == 16) {
        if (srcCh == 3 && dstCh == 3) return Convert16<3, 3, true>;
        if (srcCh == 3 && dstCh == 4) return Convert16<3, 4, true>;
        if (srcCh == 4 && dstCh == 3) return Convert16<4, 3, true>;
        if (srcCh == 4 && dstCh == 4) return Convert16<4, 4, true>;
    }
    return nullptr;  // any other combination copies nothing
}

}  // namespace

void TOmbrix::ConvertLine(const TFileInfo& src, int32_t srcX, const TFileInfo& dst, int32_t dstX, uint32_t count)
{
    const TConvert convert = Pick(src.Bits, src.Channels, dst.Channels, src.IsLsb != dst.IsLsb);
    if (!convert || count == 0 || srcX < 0 || dstX < 0 || !src.ScanLine || !dst.ScanLine)
        return;
    // The target is written at the source's depth; clip to what both allocated lines hold, so
    // that no description, however wrong, makes this read or write past a line.
    const uint64_t srcPixelBytes = uint64_t(src.Channels) * (src.Bits / 8);
    const uint64_t dstPixelBytes = uint64_t(dst.Channels) * (src.Bits / 8);
    const uint64_t srcFit = src.ScanLineSize / srcPixelBytes;
    const uint64_t dstFit = dst.ScanLineSize / dstPixelBytes;
    if (uint64_t(srcX) >= srcFit || uint64_t(dstX) >= dstFit)
        return;
    const uint64_t n = std::min<uint64_t>({count, srcFit - uint64_t(srcX), dstFit - uint64_t(dstX)});
    convert(src.ScanLine + uint64_t(srcX) * srcPixelBytes, dst.ScanLine + uint64_t(dstX) * dstPixelBytes,
            static_cast<uint32_t>(n));
}

}  // namespace ombrix
