// TIFF LZW, one strip at a time, with a direct table of successors.
#include "engine/LzwStripCoder.h"

namespace ombrix {

namespace {

constexpr uint32_t kClearCode = 256;
constexpr uint32_t kEndCode = 257;
constexpr uint32_t kFirstCode = 258;
constexpr uint32_t kFullAt = 4094;  // the table is cleared when the next code would be this
constexpr int kMinBits = 9;
constexpr int64_t kCheckGap = 10000;

// Codes go out most significant bit first, packed without gaps.
class TBitWriter {
public:
    explicit TBitWriter(uint8_t* out) : out_(out) {}
    void Put(uint32_t code, int bits)
    {
        acc_ = (acc_ << bits) | code;
        held_ += bits;
        while (held_ >= 8) {
            held_ -= 8;
            *out_++ = static_cast<uint8_t>(acc_ >> held_);
        }
    }
    // The last bits, padded with zeros to a whole byte; the end of the written bytes.
    uint8_t* Finish()
    {
        if (held_ > 0)
            *out_++ = static_cast<uint8_t>(acc_ << (8 - held_));
        held_ = 0;
        return out_;
    }

private:
    uint8_t* out_;
    uint64_t acc_ = 0;
    int held_ = 0;
};

}  // namespace

TLzwStripCoder::TLzwStripCoder() : next_(new uint16_t[size_t(4096) * 256]())
{
    used_.reserve(kFullAt);
}

void TLzwStripCoder::ClearTable()
{
    for (const uint32_t i : used_)
        next_[i] = 0;
    used_.clear();
}

void TLzwStripCoder::Encode(const uint8_t* data, size_t bytes, std::vector<uint8_t>& out)
{
    // Every input byte ends at most one code of at most 12 bits; add the clear codes (at most one
    // per few hundred bytes), the first clear code, the last code, the end code and the padding.
    const size_t start = out.size();
    out.resize(start + bytes + bytes / 2 + bytes / 64 + 16);
    TBitWriter w(out.data() + start);

    int bits = kMinBits;
    uint32_t maxCode = (1u << bits) - 1;
    uint32_t freeCode = kFirstCode;
    int64_t inCount = 0;    // input bytes since the table was last cleared
    int64_t outCount = 0;   // bits written since then
    int64_t checkpoint = kCheckGap;
    int64_t ratio = 0;
    const auto restart = [&] {
        ClearTable();
        ratio = 0;
        inCount = 0;
        outCount = 0;
        freeCode = kFirstCode;
        w.Put(kClearCode, bits);  // still at the old width
        outCount += bits;
        bits = kMinBits;
        maxCode = (1u << bits) - 1;
    };

    if (bytes > 0) {
        w.Put(kClearCode, bits);
        outCount += bits;
        uint32_t ent = data[0];
        inCount = 1;
        for (size_t i = 1; i < bytes; ++i) {
            const uint32_t c = data[i];
            ++inCount;
            const uint32_t slot = ent * 256 + c;
            const uint32_t known = next_[slot];
            if (known != 0) {
                ent = known;
                continue;
            }
            w.Put(ent, bits);
            outCount += bits;
            next_[slot] = static_cast<uint16_t>(freeCode++);
            used_.push_back(slot);
            ent = c;
            if (freeCode == kFullAt) {
                restart();
            } else if (freeCode > maxCode) {
                ++bits;
                maxCode = (1u << bits) - 1;
            } else if (inCount >= checkpoint) {
                // The ratio of input bytes to output bits, in 1/256ths; when it no longer
                // improves, the table is cleared. Large counts are scaled down first.
                checkpoint = inCount + kCheckGap;
                int64_t rat;
                if (inCount > 0x007fffff) {
                    rat = outCount >> 8;
                    rat = rat == 0 ? 0x7fffffff : inCount / rat;
                } else {
                    rat = (inCount << 8) / outCount;
                }
                if (rat <= ratio)
                    restart();
                else
                    ratio = rat;
            }
        }
        // The string in hand, then the width the decoder will expect for the end code: its table
        // grows by one more entry on this last code.
        w.Put(ent, bits);
        ++freeCode;
        if (freeCode == kFullAt) {
            w.Put(kClearCode, bits);
            bits = kMinBits;
        } else if (freeCode > maxCode) {
            ++bits;
        }
    }
    w.Put(kEndCode, bits);
    out.resize(size_t(w.Finish() - out.data()));
    ClearTable();
}

}  // namespace ombrix
