// ConvertLine with arbitrary descriptions: whatever bits, channels, byte order, line sizes,
// columns and counts say, it reads and writes only inside the two allocated lines (the
// sanitizer sees any byte outside), and a described case converts exactly like the reference.
#include "fuzz/FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace ombrix;
using namespace ombrix::fuzz;

void OmbrixFuzzSeeds()
{
    // bits, channels, lsb, line size (4 bytes) per side, then srcX, dstX, count (4 bytes each)
    const uint8_t seeds[][25] = {
        {8, 3, 1, 30, 0, 0, 0, 8, 4, 0, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0},
        {16, 4, 0, 64, 0, 0, 0, 16, 3, 1, 48, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0},
        {16, 3, 1, 60, 0, 0, 0, 16, 4, 0, 80, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 255, 255, 255},
        {12, 5, 1, 7, 0, 0, 0, 8, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
    };
    int n = 0;
    for (const auto& s : seeds)
        EmitSeed("line" + std::to_string(n++), TBytes(std::begin(s), std::end(s)));
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    TFileInfo src, dst;
    for (TFileInfo* f : {&src, &dst}) {
        f->Bits = in.ConsumeIntegral<uint8_t>();
        f->Channels = in.ConsumeIntegral<uint8_t>();
        f->IsLsb = in.ConsumeBool();
        f->ScanLineSize = in.ConsumeIntegralInRange<uint32_t>(0, 1 << 16);
    }
    const int32_t srcX = in.ConsumeIntegral<int32_t>();
    const int32_t dstX = in.ConsumeIntegral<int32_t>();
    const uint32_t count = in.ConsumeIntegral<uint32_t>();
    // Buffers of exactly the described sizes, so that ASan sees the first byte past either.
    std::unique_ptr<uint8_t[]> s(new uint8_t[src.ScanLineSize]);
    std::unique_ptr<uint8_t[]> d(new uint8_t[dst.ScanLineSize]);
    const std::string fill = in.ConsumeRemainingBytesAsString();
    for (uint32_t i = 0; i < src.ScanLineSize; ++i)
        s[i] = fill.empty() ? uint8_t(i) : uint8_t(fill[i % fill.size()]);
    std::memset(d.get(), 0xA5, dst.ScanLineSize);
    src.ScanLine = src.ScanLineSize ? s.get() : nullptr;
    dst.ScanLine = dst.ScanLineSize ? d.get() : nullptr;
    TOmbrix::ConvertLine(src, srcX, dst, dstX, count);

    // Reference for the supported cases: every converted sample equals the source sample.
    const uint32_t srcPb = PixelBytes(src.Channels, src.Bits);
    const uint32_t dstPb = PixelBytes(dst.Channels, src.Bits);
    if (srcPb == 0 || dstPb == 0 || srcX < 0 || dstX < 0)
        return 0;
    const uint64_t fitSrc = src.ScanLineSize / srcPb, fitDst = dst.ScanLineSize / dstPb;
    if (uint64_t(srcX) >= fitSrc || uint64_t(dstX) >= fitDst)
        return 0;
    const uint64_t n = std::min<uint64_t>({count, fitSrc - uint64_t(srcX), fitDst - uint64_t(dstX)});
    const uint32_t sampleBytes = src.Bits / 8;
    const bool swap = sampleBytes == 2 && src.IsLsb != dst.IsLsb;
    for (uint64_t p = 0; p < n; ++p)
        for (uint32_t c = 0; c < 3; ++c)
            for (uint32_t b = 0; b < sampleBytes; ++b) {
                const uint8_t want = src.ScanLine[(uint64_t(srcX) + p) * srcPb + c * sampleBytes +
                                                  (swap ? sampleBytes - 1 - b : b)];
                const uint8_t got = dst.ScanLine[(uint64_t(dstX) + p) * dstPb + c * sampleBytes + b];
                if (want != got)
                    std::abort();
            }
    return 0;
}
