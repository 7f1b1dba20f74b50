#include "app/RawInfoRules.h"

#include "engine/OmbrixManager.h"  // kMaxSide: the dialog accepts what the engine does
#include "engine/OmbrixUtils.h"

namespace ombrix {

int64_t RawNumPixel(int64_t fileSize, bool eightBit)
{
    return fileSize / (eightBit ? 3 : 6);
}

TRawDerivation DeriveRawSide(const std::string& text, int64_t numPixel)
{
    TRawDerivation d;
    // A larger typed side is replaced by the largest the engine accepts.
    const int64_t maxSide = kMaxSide;
    int64_t v = StrToIntOrZero(text);
    if (v > maxSide) {
        v = maxSide;
        d.Clamp = true;
        d.ClampText = std::to_string(maxSide);
    }
    if (v < 100 || numPixel % v != 0) return d;
    const int64_t other = numPixel / v;
    if (other < maxSide) {
        d.FillOther = true;
        d.OtherText = std::to_string(other);
    }
    return d;
}

bool RawKeyPasses(TRawKey key, size_t length, bool hasSelection)
{
    if (key == TRawKey::Other) return false;
    if (key == TRawKey::Digit) return length < 9 || hasSelection;
    return true;
}

bool RawSizeAccepted(const std::string& widthText, const std::string& heightText, int64_t numPixel,
                     uint32_t& width, uint32_t& height)
{
    const int64_t w = StrToIntOrZero(widthText);
    const int64_t h = StrToIntOrZero(heightText);
    // The edits take digits only; a pasted sign must not turn into a huge unsigned side.
    if (w < 0 || h < 0 || w * h != numPixel) return false;
    width = static_cast<uint32_t>(w);
    height = static_cast<uint32_t>(h);
    return true;
}

} // namespace ombrix
