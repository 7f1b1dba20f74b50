// ombrix_bench_image OUT.tif WIDTH HEIGHT [BITS]: writes an uncompressed RGB TIFF (8 or 16 bits)
// with content that behaves like a photograph under LZW and JPEG: smooth gradients, fine detail
// of a few pixels and sensor-like noise. Used by bench/compare.py; it streams one scan line at
// a time and writes several hundred megabytes a second.
#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct TTiffClose {
    void operator()(TIFF* t) const noexcept { TIFFClose(t); }
};
using TTiffPtr = std::unique_ptr<TIFF, TTiffClose>;

// Detail of a few pixels, fading in and out across the image: one table per axis keeps the
// per-pixel work to a multiply and a few adds.
std::vector<float> Wave(uint32_t n, float period, float slowPeriod)
{
    std::vector<float> w(n);
    for (uint32_t i = 0; i < n; ++i)
        w[i] = std::sin(float(i) * 6.2831853f / period) * (0.5f + 0.5f * std::sin(float(i) * 6.2831853f / slowPeriod));
    return w;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s OUT.tif WIDTH HEIGHT [8|16]\n", argv[0]);
        return 2;
    }
    const auto width = uint32_t(std::strtoul(argv[2], nullptr, 10));
    const auto height = uint32_t(std::strtoul(argv[3], nullptr, 10));
    const int bits = argc > 4 ? std::atoi(argv[4]) : 8;
    if (width == 0 || height == 0 || (bits != 8 && bits != 16)) {
        std::fprintf(stderr, "bad size or bits\n");
        return 2;
    }
    const uint64_t dataBytes = uint64_t(width) * height * 3 * (bits / 8);
    TTiffPtr tif(TIFFOpen(argv[1], dataBytes > 4000000000ULL ? "w8" : "w"));
    if (!tif)
        return 1;
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif.get(), 0));

    const std::vector<float> wx = Wave(width, 5.3f, 1700.f), wy = Wave(height, 3.7f, 1300.f);
    const float maxValue = bits == 8 ? 255.f : 65535.f;
    const float scale = maxValue / 255.f;
    std::vector<uint8_t> line(uint64_t(width) * 3 * (bits / 8));
    uint32_t rng = 2463534242u;
    for (uint32_t y = 0; y < height; ++y) {
        const float fy = float(y) / float(height);
        for (uint32_t x = 0; x < width; ++x) {
            const float fx = float(x) / float(width);
            const float detail = 40.f * wx[x] * wy[y];
            const float base[3] = {30.f + 190.f * fx, 40.f + 170.f * fy, 200.f - 120.f * fx * fy};
            for (int c = 0; c < 3; ++c) {
                rng ^= rng << 13, rng ^= rng >> 17, rng ^= rng << 5;  // xorshift32: sensor noise
                const float noise = float(int(rng & 7) - 4) * (c == 1 ? 0.75f : 1.f);
                float v = (base[c] + detail * (c == 2 ? -0.5f : 1.f) + noise) * scale;
                v = v < 0.f ? 0.f : (v > maxValue ? maxValue : v);
                const uint64_t i = uint64_t(x) * 3 + uint64_t(c);
                if (bits == 8)
                    line[i] = uint8_t(v);
                else
                    reinterpret_cast<uint16_t*>(line.data())[i] = uint16_t(v);
            }
        }
        if (TIFFWriteScanline(tif.get(), line.data(), y, 0) < 0) {
            std::fprintf(stderr, "write error at line %u\n", y);
            return 1;
        }
    }
    if (!TIFFFlush(tif.get()))
        return 1;
    return 0;
}
