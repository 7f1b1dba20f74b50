// Resampling: the fast paths against a plain transcription of the definition, bit for bit, and
// the figures users see (edge sampling of nearest neighbour, the unnormalised Lanczos weights).
#include "image/ImageData.h"
#include "image/ImageResample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

using namespace ombrix;

namespace {

// ---- The definition, written out as plainly as possible -----------------------------------
// Single precision throughout, every sum in contribution order. (The baseline x86-64 target
// has no fused multiply-add, so this file cannot contract a product into a sum either.)

float RefKernel(TResizeFilter f, float x)
{
    const float a = std::fabs(x);
    if (f == rfBilinear)
        return a < 1.0f ? 1.0f - a : 0.0f;
    if (f == rfBicubic) {
        if (a < 1.0f)
            return ((3.0f * a - 5.0f) * a * a + 2.0f) / 2.0f;
        if (a < 2.0f)
            return (a * (a * (5.0f - a) - 8.0f) + 4.0f) / 2.0f;
        return 0.0f;
    }
    if (a >= 3.0f)
        return 0.0f;
    auto sinc = [](float t) {
        if (t == 0.0f)
            return 1.0f;
        const float pt = 3.14159265358979323846f * t;
        return std::sin(pt) / pt;
    };
    return sinc(a) * sinc(a / 3.0f);
}

struct TRefContrib {
    int Index;
    float Weight;
};
using TRefTable = std::vector<std::vector<TRefContrib>>;

TRefTable RefTable(int n, int m, TResizeFilter f)
{
    const float radius = f == rfBilinear ? 1.0f : f == rfBicubic ? 2.0f : 3.0f;
    TRefTable table(m);
    const float s = float(m) / float(n);
    for (int i = 0; i < m; ++i) {
        if (n == 1) {
            table[i].push_back({0, 1.0f});
            continue;
        }
        if (s < 1.0f) {
            const float r = radius / s;
            const float u = (float(i) + 0.5f) / s - 0.5f;
            for (int j = int(std::floor(u - r)); j <= int(std::ceil(u + r)); ++j) {
                const float w = s * RefKernel(f, s * (u - float(j)));
                if (w != 0.0f)
                    table[i].push_back({std::clamp(j, 0, n - 1), w});
            }
            if (table[i].empty())
                table[i].push_back({int(std::floor(u)), 1.0f});
        } else {
            const float u = (float(i) + 0.5f) * (1.0f / s) - 0.5f;
            for (int j = int(std::floor(u - radius)); j <= int(std::ceil(u + radius)); ++j) {
                const float w = RefKernel(f, u - float(j));
                if (w != 0.0f)
                    table[i].push_back({std::clamp(j, 0, n - 1), w});
            }
        }
    }
    return table;
}

// Samples of an image as plain numbers, row-major, three per pixel.
struct TRefImage {
    int Width = 0, Height = 0, Bits = 8;
    std::vector<int> S;
    int& At(int x, int y, int c) { return S[(size_t(y) * Width + x) * 3 + c]; }
    int At(int x, int y, int c) const { return S[(size_t(y) * Width + x) * 3 + c]; }
};

TRefImage RefStretch(const TRefImage& src, int dw, int dh, TResizeFilter f)
{
    TRefImage dst{dw, dh, src.Bits, std::vector<int>(size_t(dw) * dh * 3)};
    const float maxValue = src.Bits == 8 ? 255.0f : 65535.0f;
    if (f == rfNearest) {
        const int32_t xstep = (src.Width * 65536) / dw, ystep = (src.Height * 65536) / dh;
        for (int j = 0; j < dh; ++j)
            for (int i = 0; i < dw; ++i)
                for (int c = 0; c < 3; ++c)
                    dst.At(i, j, c) = src.At((i * xstep) >> 16, (j * ystep) >> 16, c);
        return dst;
    }
    const TRefTable horz = RefTable(src.Width, dw, f), vert = RefTable(src.Height, dh, f);
    int xmin = src.Width, xmax = -1;
    for (const auto& e : horz)
        for (const TRefContrib& c : e) {
            xmin = std::min(xmin, c.Index);
            xmax = std::max(xmax, c.Index);
        }
    const float toFloat = src.Bits == 8 ? 1.0f / 255.0f : 1.0f / 65535.0f;
    std::vector<float> line(size_t(xmax - xmin + 1) * 3);
    for (int J = 0; J < dh; ++J) {
        for (int x = xmin; x <= xmax; ++x)
            for (int c = 0; c < 3; ++c) {
                float sum = 0.0f;
                for (const TRefContrib& v : vert[J])
                    sum += v.Weight * (float(src.At(x, v.Index, c)) * toFloat);
                line[size_t(x - xmin) * 3 + c] = sum;
            }
        for (int I = 0; I < dw; ++I)
            for (int c = 0; c < 3; ++c) {
                float sum = 0.0f;
                for (const TRefContrib& h : horz[I])
                    sum += h.Weight * line[size_t(h.Index - xmin) * 3 + c];
                const float r = std::nearbyint(sum * maxValue);  // halves to even
                dst.At(I, J, c) = int(std::clamp(r, 0.0f, maxValue));
            }
    }
    return dst;
}

// ---- Bridges between the plain images and the buffer ---------------------------------------

struct TImageOwner {
    TImageData D;
    TImageOwner() { ClearImageData(D); }
    ~TImageOwner() { ReleaseImageData(D); }
    TImageOwner(const TImageOwner&) = delete;
    TImageOwner& operator=(const TImageOwner&) = delete;
};

void ToImage(const TRefImage& r, TImageData& img)
{
    ASSERT_TRUE(AllocImageData(r.Width, r.Height, r.Bits == 8 ? ifR8G8B8 : ifR16G16B16, img));
    for (size_t i = 0; i < r.S.size(); ++i) {
        if (r.Bits == 8) {
            img.Bits[i] = uint8_t(r.S[i]);
        } else {
            img.Bits[2 * i] = uint8_t(r.S[i] & 0xFF);  // least significant byte first
            img.Bits[2 * i + 1] = uint8_t(r.S[i] >> 8);
        }
    }
}

TRefImage FromImage(const TImageData& img)
{
    TRefImage r{img.Width, img.Height, img.Format == ifR8G8B8 ? 8 : 16, {}};
    r.S.resize(size_t(img.Width) * img.Height * 3);
    for (size_t i = 0; i < r.S.size(); ++i)
        r.S[i] = r.Bits == 8 ? img.Bits[i] : img.Bits[2 * i] | (img.Bits[2 * i + 1] << 8);
    return r;
}

TRefImage RandomImage(int w, int h, int bits, uint32_t seed)
{
    TRefImage r{w, h, bits, std::vector<int>(size_t(w) * h * 3)};
    std::mt19937 rng(seed);
    const int maxValue = bits == 8 ? 255 : 65535;
    // Mostly noise over the whole range (Lanczos then over- and undershoots, so clamping is
    // exercised), with some flat runs at both extremes.
    for (int& v : r.S) {
        const uint32_t k = rng() % 16;
        v = k == 0 ? 0 : k == 1 ? maxValue : int(rng() % uint32_t(maxValue + 1));
    }
    return r;
}

TRefImage Constant(int w, int h, int bits, int value)
{
    return TRefImage{w, h, bits, std::vector<int>(size_t(w) * h * 3, value)};
}

// Runs one path of the library on a copy of `src`.
TRefImage RunPath(const TRefImage& src, int dw, int dh, TResizeFilter f, TStretchPath path)
{
    TImageOwner in, out;
    ToImage(src, in.D);
    EXPECT_TRUE(AllocImageData(dw, dh, in.D.Format, out.D));
    EXPECT_TRUE(StretchImage(in.D, out.D, f, path));
    return FromImage(out.D);
}

std::vector<TStretchPath> PathsHere()
{
    std::vector<TStretchPath> paths{TStretchPath::Plain, TStretchPath::Auto};
    if (CpuHasAvx2())
        paths.push_back(TStretchPath::Avx2);
    return paths;
}

const char* PathName(TStretchPath p)
{
    return p == TStretchPath::Plain ? "plain" : p == TStretchPath::Avx2 ? "avx2" : "auto";
}

// Index of the first differing sample, for a readable failure.
void ExpectSame(const TRefImage& want, const TRefImage& got, const std::string& what)
{
    ASSERT_EQ(want.Width, got.Width) << what;
    ASSERT_EQ(want.Height, got.Height) << what;
    const auto diff = std::mismatch(want.S.begin(), want.S.end(), got.S.begin());
    if (diff.first != want.S.end()) {
        const size_t i = size_t(diff.first - want.S.begin());
        FAIL() << what << ": sample " << i % 3 << " of pixel (" << (i / 3) % want.Width << ", "
               << (i / 3) / want.Width << ") is " << *diff.second << ", expected " << *diff.first;
    }
}

// ---- Every path gives the bits of the definition --------------------------------------------

struct TSizeCase {
    int SrcW, SrcH, DstW, DstH;
};

const TSizeCase kSizes[] = {
    {100, 60, 50, 30},    // by 2
    {231, 172, 23, 17},   // by 10, odd sizes
    {125, 90, 50, 36},    // by 2.5, as a final whole-image step
    {101, 77, 100, 76},   // barely smaller
    {13, 9, 40, 29},      // enlargement
    {37, 5, 37, 19},      // one axis unchanged, the other enlarged
    {1, 7, 11, 3},        // one pixel wide
    {45, 1, 9, 4},        // one pixel high
    {300, 3, 7, 3},       // by 43 across: long tables
};

TEST(ResampleExact, EveryPathMatchesTheDefinitionBitForBit)
{
    uint32_t seed = 1;
    for (const TSizeCase& c : kSizes)
        for (int bits : {8, 16})
            for (TResizeFilter f : {rfNearest, rfBilinear, rfBicubic, rfLanczos}) {
                const TRefImage src = RandomImage(c.SrcW, c.SrcH, bits, seed++);
                const TRefImage want = RefStretch(src, c.DstW, c.DstH, f);
                for (TStretchPath path : PathsHere()) {
                    const std::string what = std::to_string(c.SrcW) + "x" + std::to_string(c.SrcH) + " -> " +
                                             std::to_string(c.DstW) + "x" + std::to_string(c.DstH) + ", " +
                                             std::to_string(bits) + "-bit, filter " + std::to_string(int(f)) +
                                             ", " + PathName(path);
                    ExpectSame(want, RunPath(src, c.DstW, c.DstH, f, path), what);
                }
            }
}

TEST(ResampleExact, ResampleImageMatchesTheDefinition)
{
    const TRefImage src = RandomImage(64, 48, 8, 99);
    TImageOwner img;
    ToImage(src, img.D);
    ASSERT_TRUE(ResampleImage(img.D, 30, 21, rfLanczos));
    EXPECT_EQ(img.D.Size, 30 * 21 * 3);
    ExpectSame(RefStretch(src, 30, 21, rfLanczos), FromImage(img.D), "ResampleImage");
}

// Drawn a few rows at a time, in any order, from rows that are part of wider lines and sit in a
// buffer of only some rows (as a split holds them), a row-by-row resample gives the same bits.
TEST(ResampleExact, RowByRowDrawingMatchesTheDefinition)
{
    uint32_t seed = 500;
    for (const TSizeCase& c : kSizes)
        for (int bits : {8, 16})
            for (TResizeFilter f : {rfBilinear, rfLanczos})
                for (TStretchPath path : PathsHere()) {
                    const TRefImage src = RandomImage(c.SrcW, c.SrcH, bits, seed++);
                    TImageOwner in;
                    ToImage(src, in.D);
                    const size_t bpp = size_t(bits / 8) * 3, left = 5;  // pixels of a neighbour tile
                    const size_t srcRow = size_t(c.SrcW) * bpp, wideRow = srcRow + 2 * left * bpp;
                    // Each source row copied into a wider line; the lines are handed out in a
                    // scrambled order behind the row function, as a ring would.
                    std::vector<std::vector<uint8_t>> lines(size_t(c.SrcH), std::vector<uint8_t>(wideRow, 0xA5));
                    for (int y = 0; y < c.SrcH; ++y)
                        std::memcpy(lines[size_t(y)].data() + left * bpp, in.D.Bits + size_t(y) * srcRow, srcRow);
                    std::vector<int> asked;
                    const TSourceRow row = [&](int32_t y) {
                        asked.push_back(y);
                        return lines[size_t(y)].data() + left * bpp;
                    };
                    const TRowResampler r(c.SrcW, c.SrcH, c.DstW, c.DstH, bits == 8 ? ifR8G8B8 : ifR16G16B16, f,
                                          path);
                    TImageOwner out;
                    ASSERT_TRUE(AllocImageData(c.DstW, c.DstH, in.D.Format, out.D));
                    const size_t dstRow = size_t(c.DstW) * bpp;
                    std::vector<int32_t> starts;
                    for (int32_t j = 0, step = 1; j < c.DstH; j += step, step = step % 11 + 2)
                        starts.push_back(j);
                    std::reverse(starts.begin(), starts.end());
                    int32_t end = c.DstH;
                    for (int32_t j0 : starts) {
                        asked.clear();
                        r.Draw(j0, end, row, out.D.Bits + size_t(j0) * dstRow, dstRow);
                        for (int y : asked) {
                            ASSERT_GE(y, r.FirstSourceRow(j0));
                            ASSERT_LE(y, r.LastSourceRow(end - 1));
                        }
                        end = j0;
                    }
                    ExpectSame(RefStretch(src, c.DstW, c.DstH, f), FromImage(out.D),
                               std::to_string(c.SrcW) + "x" + std::to_string(c.SrcH) + " -> " +
                                   std::to_string(c.DstW) + "x" + std::to_string(c.DstH) + ", " +
                                   std::to_string(bits) + "-bit, " + PathName(path));
                }
}

// ---- Figures users rely on ------------------------------------------------------------------

TEST(ResampleNearest, SamplesTheLeftAndTopEdge)
{
    struct TCase {
        int From, To;
        std::vector<int> Taken;
    };
    const TCase cases[] = {{4, 2, {0, 2}}, {3, 2, {0, 1}}, {10, 3, {0, 3, 6}}, {2, 5, {0, 0, 0, 1, 1}}};
    for (const TCase& c : cases) {
        // Column and row numbers as values: each output names the source it took.
        TRefImage src{c.From, c.From, 16, std::vector<int>(size_t(c.From) * c.From * 3)};
        for (int y = 0; y < c.From; ++y)
            for (int x = 0; x < c.From; ++x) {
                src.At(x, y, 0) = x;
                src.At(x, y, 1) = y;
                src.At(x, y, 2) = 7;
            }
        for (TStretchPath path : PathsHere()) {
            const TRefImage out = RunPath(src, c.To, c.To, rfNearest, path);
            for (int i = 0; i < c.To; ++i) {
                EXPECT_EQ(out.At(i, 0, 0), c.Taken[i]) << c.From << " -> " << c.To << " column " << i;
                EXPECT_EQ(out.At(0, i, 1), c.Taken[i]) << c.From << " -> " << c.To << " row " << i;
                EXPECT_EQ(out.At(i, i, 2), 7);
            }
        }
    }
}

TEST(ResampleNearest, SidesOf32768AndMoreDoNotOverflow)
{
    // 70000 / 7 gives the exact 16.16 step 10000 << 16: column i is 10000 × i. A 32-bit product
    // of the side and 65536 would wrap.
    TImageOwner src, dst;
    ASSERT_TRUE(AllocImageData(70000, 1, ifR16G16B16, src.D));
    for (int x = 0; x < 70000; ++x) {
        src.D.Bits[size_t(x) * 6] = uint8_t(x & 0xFF);
        src.D.Bits[size_t(x) * 6 + 1] = uint8_t(x >> 8);
        src.D.Bits[size_t(x) * 6 + 2] = uint8_t(x >> 16);
    }
    ASSERT_TRUE(AllocImageData(7, 1, ifR16G16B16, dst.D));
    ASSERT_TRUE(StretchImage(src.D, dst.D, rfNearest));
    for (int i = 0; i < 7; ++i) {
        const int taken = dst.D.Bits[i * 6] | (dst.D.Bits[i * 6 + 1] << 8) | (dst.D.Bits[i * 6 + 2] << 16);
        EXPECT_EQ(taken, 10000 * i);
    }

    // A tall one, 40000 rows onto 40001: every source row in order, none skipped, none outside.
    ASSERT_TRUE(AllocImageData(1, 40000, ifR16G16B16, src.D));
    for (int y = 0; y < 40000; ++y) {
        src.D.Bits[size_t(y) * 6] = uint8_t(y & 0xFF);
        src.D.Bits[size_t(y) * 6 + 1] = uint8_t(y >> 8);
    }
    ASSERT_TRUE(AllocImageData(1, 40001, ifR16G16B16, dst.D));
    ASSERT_TRUE(StretchImage(src.D, dst.D, rfNearest));
    int previous = 0;
    for (int y = 0; y < 40001; ++y) {
        const int taken = dst.D.Bits[size_t(y) * 6] | (dst.D.Bits[size_t(y) * 6 + 1] << 8);
        ASSERT_TRUE(taken == previous || taken == previous + 1) << "row " << y;
        previous = taken;
    }
    EXPECT_GE(previous, 39998);
}

TEST(ResampleLanczos, UnnormalisedWeightsDarkenFlatImagesSlightly)
{
    // The weights sum to 0.996972 per axis for a reduction by 2 and to 0.997055 by 10, borders
    // included: 255 gives 253.458 and 253.5005, 128 gives 127.2 either way.
    struct TCase {
        int Value, Divider, Expected;
    };
    for (const TCase c : {TCase{255, 2, 253}, TCase{128, 2, 127}, TCase{255, 10, 254}, TCase{128, 10, 127}})
        for (TStretchPath path : PathsHere()) {
            const TRefImage out =
                RunPath(Constant(120, 80, 8, c.Value), 120 / c.Divider, 80 / c.Divider, rfLanczos, path);
            for (int v : out.S)
                ASSERT_EQ(v, c.Expected) << c.Value << " / " << c.Divider << ", " << PathName(path);
        }
}

TEST(ResampleLanczos, OneColumnOrOnePixelRepeats)
{
    for (TStretchPath path : PathsHere()) {
        // One pixel stands with weight 1.0 on both axes.
        TRefImage dot = Constant(1, 1, 16, 0);
        dot.S = {1234, 65535, 0};
        const TRefImage big = RunPath(dot, 9, 4, rfLanczos, path);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 9; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(big.At(x, y, c), dot.S[c]);
        // One column: every row of the output is that row's value repeated.
        const TRefImage col = RandomImage(1, 30, 8, 5);
        const TRefImage wide = RunPath(col, 17, 12, rfLanczos, path);
        for (int y = 0; y < 12; ++y)
            for (int x = 1; x < 17; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(wide.At(x, y, c), wide.At(0, y, c));
    }
}

TEST(ResampleLanczos, OvershootIsClampedNotWrapped)
{
    // A hard black/white edge, enlarged: the ringing goes above 255 and below 0 next to it.
    TRefImage edge = Constant(8, 4, 8, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 4; x < 8; ++x)
            for (int c = 0; c < 3; ++c)
                edge.At(x, y, c) = 255;
    for (TStretchPath path : PathsHere()) {
        const TRefImage out = RunPath(edge, 32, 4, rfLanczos, path);
        for (int x = 0; x < 32; ++x) {
            if (x < 14) {
                EXPECT_LE(out.At(x, 1, 0), 10) << "column " << x;
            } else if (x >= 18) {
                EXPECT_GE(out.At(x, 1, 0), 245) << "column " << x;
            }
        }
        EXPECT_EQ(*std::max_element(out.S.begin(), out.S.end()), 255);
        EXPECT_EQ(*std::min_element(out.S.begin(), out.S.end()), 0);
    }
}

// ---- ResampleImage as a whole ---------------------------------------------------------------

TEST(ResampleImage, RefusesWhatItCannotDoAndLeavesTheImage)
{
    TImageOwner img;
    TImageData empty;
    ClearImageData(empty);
    EXPECT_FALSE(ResampleImage(empty, 10, 10, rfLanczos));

    ToImage(RandomImage(20, 10, 8, 3), img.D);
    const TRefImage before = FromImage(img.D);
    const uint8_t* bits = img.D.Bits;
    EXPECT_FALSE(ResampleImage(img.D, 20, 10, rfLanczos));  // unchanged size
    EXPECT_FALSE(ResampleImage(img.D, 0, 10, rfLanczos));
    EXPECT_FALSE(ResampleImage(img.D, 10, -1, rfNearest));
    // 2 GiB of pixel data or more is never allocated (short or otherwise).
    EXPECT_THROW(ResampleImage(img.D, 40000, 20000, rfNearest), std::runtime_error);
    EXPECT_EQ(img.D.Bits, bits);
    ExpectSame(before, FromImage(img.D), "after refusals");
}

}  // namespace
