// The rules of the RAW parameters dialog, free of any toolkit: the pixel count at a bit depth,
// filling in one side from the other, which keys the two edits let through, and the accept test.
#pragma once

#include <cstdint>
#include <string>

namespace ombrix {

// Pixels the file holds: fileSize div 3 for 8 bits, div 6 for 16 bits.
int64_t RawNumPixel(int64_t fileSize, bool eightBit);

// What typing `text` into one side's edit does.
struct TRawDerivation {
    bool Clamp = false; // the edit must show ClampText instead
    std::string ClampText;
    bool FillOther = false; // the other edit must show OtherText
    std::string OtherText;
};

// The side's value (0 for a non-number) is clamped to 100,000,000; a value of 100 or more that
// divides the pixel count gives the other side, when that is below 100,000,000.
TRawDerivation DeriveRawSide(const std::string& text, int64_t numPixel);

// The keys the dialog tells apart; every other key is Other.
enum class TRawKey { Backspace, Tab, End, Home, Left, Right, Delete, Digit, Other };

// True when the key may reach an edit that holds `length` characters; a tenth digit is refused
// unless some text is selected (typing then replaces it).
bool RawKeyPasses(TRawKey key, size_t length, bool hasSelection);

// The accept test: the two edits' values (0 for a non-number) multiply, in 64 bits, to the pixel
// count. Gives the accepted width and height.
bool RawSizeAccepted(const std::string& widthText, const std::string& heightText, int64_t numPixel,
                     uint32_t& width, uint32_t& height);

} // namespace ombrix
