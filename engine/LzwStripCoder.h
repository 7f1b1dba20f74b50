// TIFF's LZW for one strip, as the TIFF library writes it, code for code: the same greedy
// matches, the same code widths (9 to 12 bits, widened one code early), a clear code when the
// table is full and whenever the compression ratio stops improving at a check every 10,000
// input bytes, then the end code. The library finds its strings through a hash table probed
// byte by byte; this coder keeps a direct table of every code's successors instead, so a byte
// costs one look-up, and it runs a good deal faster on the long strips of a large image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ombrix {

class TLzwStripCoder {
public:
    TLzwStripCoder();
    TLzwStripCoder(const TLzwStripCoder&) = delete;
    TLzwStripCoder& operator=(const TLzwStripCoder&) = delete;

    // Appends the coded strip to `out`: a clear code, the codes of `bytes` and the end code,
    // padded to a whole byte. An empty strip gives the end code alone.
    void Encode(const uint8_t* data, size_t bytes, std::vector<uint8_t>& out);

private:
    void ClearTable();

    // next_[code * 256 + byte]: the code of the string `code` followed by `byte`, 0 when none
    // (0 is never a new code: those start at 258). Only the entries in used_ are ever non-zero.
    std::unique_ptr<uint16_t[]> next_;
    std::vector<uint32_t> used_;
};

}  // namespace ombrix
