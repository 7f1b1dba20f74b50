// Resampling of whole images: nearest-neighbour stretching and separable filtering (bilinear,
// Catmull-Rom, three-lobe Lanczos).
//
// The filtered result is defined sample by sample: every output sample is the single-precision
// sum of its contributions, in table order, vertical pass first. The fast paths only work on
// several samples at once (neighbouring pixels, or the three samples of one pixel); no sum is
// ever split or reordered, so every path gives the same bits. This file is built with
// -ffp-contract=off: a fused multiply-add would round differently.
#include "image/ImageResample.h"

#include "image/ImageMessages.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#define OMBRIX_HAVE_AVX2_PATH 1
#endif

namespace ombrix {

namespace {

constexpr float kPi = 3.14159265358979323846f;
// Sample scales as single-precision constants.
constexpr float kToFloat8 = 1.0f / 255.0f;
constexpr float kToFloat16 = 1.0f / 65535.0f;

float KernelBilinear(float x)
{
    const float a = std::fabs(x);
    return a < 1.0f ? 1.0f - a : 0.0f;
}

float KernelBicubic(float x)  // Catmull-Rom
{
    const float a = std::fabs(x);
    if (a < 1.0f)
        return ((3.0f * a - 5.0f) * a * a + 2.0f) / 2.0f;
    if (a < 2.0f)
        return (a * (a * (5.0f - a) - 8.0f) + 4.0f) / 2.0f;
    return 0.0f;
}

float Sinc(float x)
{
    if (x == 0.0f)
        return 1.0f;
    const float px = kPi * x;
    return std::sin(px) / px;
}

float KernelLanczos(float x)  // three lobes
{
    const float a = std::fabs(x);
    return a < 3.0f ? Sinc(a) * Sinc(a / 3.0f) : 0.0f;
}

// The contributions of the source to every target index of one axis.
struct TMapTable {
    std::vector<size_t> First;    // entry i is [First[i], First[i + 1])
    std::vector<int32_t> Index;   // source index, clamped to the source
    std::vector<float> Weight;    // never 0; not normalised
    int32_t MinIndex = 0;
    int32_t MaxIndex = -1;
};

TMapTable BuildTable(int32_t n, int32_t m, TResizeFilter filter)
{
    TMapTable t;
    if (n <= 0 || m <= 0)
        return t;
    float (*kernel)(float) = KernelLanczos;
    float radius = 3.0f;
    if (filter == rfBilinear) {
        kernel = KernelBilinear;
        radius = 1.0f;
    } else if (filter == rfBicubic) {
        kernel = KernelBicubic;
        radius = 2.0f;
    }
    t.First.reserve(size_t(m) + 1);
    auto add = [&](int64_t j, float w) {
        t.Index.push_back(int32_t(std::clamp<int64_t>(j, 0, n - 1)));
        t.Weight.push_back(w);
    };

    const float s = float(m) / float(n);
    for (int32_t i = 0; i < m; ++i) {
        t.First.push_back(t.Index.size());
        if (n == 1) {
            add(0, 1.0f);
        } else if (s < 1.0f) {
            const float r = radius / s;
            const float u = (float(i) + 0.5f) / s - 0.5f;
            const int64_t lo = int64_t(std::floor(u - r));
            const int64_t hi = int64_t(std::ceil(u + r));
            const size_t before = t.Index.size();
            for (int64_t j = lo; j <= hi; ++j) {
                const float w = s * kernel(s * (u - float(j)));
                if (w != 0.0f)
                    add(j, w);
            }
            if (t.Index.size() == before)
                add(int64_t(std::floor(u)), 1.0f);
        } else {
            const float inv = 1.0f / s;
            const float u = (float(i) + 0.5f) * inv - 0.5f;
            const int64_t lo = int64_t(std::floor(u - radius));
            const int64_t hi = int64_t(std::ceil(u + radius));
            for (int64_t j = lo; j <= hi; ++j) {
                const float w = kernel(u - float(j));
                if (w != 0.0f)
                    add(j, w);
            }
        }
    }
    t.First.push_back(t.Index.size());
    if (!t.Index.empty()) {
        const auto [mn, mx] = std::minmax_element(t.Index.begin(), t.Index.end());
        t.MinIndex = *mn;
        t.MaxIndex = *mx;
    }
    return t;
}

// Rounds half to even, then clamps to the sample range.
template <typename TSample>
TSample StoreSample(float sum)
{
    constexpr float maxValue = sizeof(TSample) == 1 ? 255.0f : 65535.0f;
    const float v = std::nearbyint(sum * maxValue);
    return TSample(std::clamp(v, 0.0f, maxValue));
}

template <typename TSample>
TSample LoadSample(const uint8_t* p)
{
    if constexpr (sizeof(TSample) == 1) {
        return *p;
    } else if constexpr (std::endian::native == std::endian::little) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else {
        return uint16_t(p[0] | (p[1] << 8));  // samples are least significant byte first
    }
}

template <typename TSample>
void PutSample(uint8_t* p, TSample v)
{
    if constexpr (sizeof(TSample) == 1) {
        *p = v;
    } else {
        p[0] = uint8_t(v & 0xFF);
        p[1] = uint8_t(v >> 8);
    }
}

}  // namespace

// What one separable resample needs, shared by the paths: the two tables, and where each
// horizontal contribution sits in the line buffer.
struct TStretchJob {
    TMapTable Horz;
    TMapTable Vert;
    std::vector<int32_t> HorzOffset;  // contribution's source column - MinIndex, times 3
    size_t Samples = 0;               // samples per line buffer: 3 × (xmax - xmin + 1)
    size_t FirstByte = 0;             // of the line buffer's first sample in a source row
    int32_t DstWidth = 0;
    bool Wide = false;                // 16-bit samples
    bool Avx2 = false;                // the eight-rows-at-once path
};

namespace {

// One target row range to draw: rows [J0, J1) into Out, a row every Stride bytes.
struct TDrawRange {
    int32_t J0, J1;
    const TSourceRow* Row;
    uint8_t* Out;
    size_t Stride;
};

// Any processor. The vertical pass runs tap by tap over the whole line buffer, which the
// compiler vectorises; each sample still adds its taps in table order.
template <typename TSample>
void SeparablePlain(const TStretchJob& job, const TDrawRange& range)
{
    constexpr float toFloat = sizeof(TSample) == 1 ? kToFloat8 : kToFloat16;
    const size_t ns = job.Samples;
    std::vector<float> line(ns);
    std::vector<TSample> samples(ns);

    for (int32_t J = range.J0; J < range.J1; ++J) {
        std::fill(line.begin(), line.end(), 0.0f);
        for (size_t k = job.Vert.First[size_t(J)]; k < job.Vert.First[size_t(J) + 1]; ++k) {
            const uint8_t* row = (*range.Row)(job.Vert.Index[k]) + job.FirstByte;
            if constexpr (sizeof(TSample) == 1) {
                std::memcpy(samples.data(), row, ns);
            } else {
                for (size_t x = 0; x < ns; ++x)
                    samples[x] = LoadSample<TSample>(row + 2 * x);
            }
            const float w = job.Vert.Weight[k];
            for (size_t x = 0; x < ns; ++x)
                line[x] = line[x] + w * (float(samples[x]) * toFloat);
        }
        uint8_t* out = range.Out + size_t(J - range.J0) * range.Stride;
        for (int32_t I = 0; I < job.DstWidth; ++I) {
            float sum[3] = {0.0f, 0.0f, 0.0f};
            for (size_t k = job.Horz.First[size_t(I)]; k < job.Horz.First[size_t(I) + 1]; ++k) {
                const float w = job.Horz.Weight[k];
                const float* p = line.data() + job.HorzOffset[k];
                for (int c = 0; c < 3; ++c)
                    sum[c] = sum[c] + w * p[c];
            }
            for (int c = 0; c < 3; ++c)
                PutSample<TSample>(out + (size_t(I) * 3 + size_t(c)) * sizeof(TSample),
                                   StoreSample<TSample>(sum[c]));
        }
    }
}

#ifdef OMBRIX_HAVE_AVX2_PATH

// Eight samples as floats, before the scale to 0..1.
template <typename TSample>
__attribute__((target("avx2"))) inline __m256 LoadEight(const uint8_t* p)
{
    if constexpr (sizeof(TSample) == 1)
        return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    else
        return _mm256_cvtepi32_ps(
            _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}

// acc + w × (sample × scale) for eight samples: the order of the definition, lane by lane.
template <typename TSample>
__attribute__((target("avx2"))) inline __m256 AddTap(__m256 acc, __m256 w, const uint8_t* p, __m256 toFloat)
{
    return _mm256_add_ps(acc, _mm256_mul_ps(w, _mm256_mul_ps(LoadEight<TSample>(p), toFloat)));
}

// Vertical pass of one target row over `ns` samples: eight neighbouring samples per register,
// four registers at a time, each register adding the row's taps in table order. The source rows
// of a reduction by 10 are too many for the hardware prefetcher to follow: each tap asks for
// its row's next lines itself.
template <typename TSample>
__attribute__((target("avx2"), noinline)) void VerticalAvx2(const uint8_t* const* rows, const float* weights,
                                                             size_t taps, size_t ns, float* line)
{
    constexpr float toFloatS = sizeof(TSample) == 1 ? kToFloat8 : kToFloat16;
    const __m256 toFloat = _mm256_set1_ps(toFloatS);
    size_t x = 0;
    for (; x + 32 <= ns; x += 32) {
        __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
        for (size_t k = 0; k < taps; ++k) {
            const uint8_t* p = rows[k] + x * sizeof(TSample);
            _mm_prefetch(reinterpret_cast<const char*>(p) + 256 * sizeof(TSample), _MM_HINT_T0);
            const __m256 w = _mm256_set1_ps(weights[k]);
            a0 = AddTap<TSample>(a0, w, p, toFloat);
            a1 = AddTap<TSample>(a1, w, p + 8 * sizeof(TSample), toFloat);
            a2 = AddTap<TSample>(a2, w, p + 16 * sizeof(TSample), toFloat);
            a3 = AddTap<TSample>(a3, w, p + 24 * sizeof(TSample), toFloat);
        }
        _mm256_storeu_ps(line + x, a0);
        _mm256_storeu_ps(line + x + 8, a1);
        _mm256_storeu_ps(line + x + 16, a2);
        _mm256_storeu_ps(line + x + 24, a3);
    }
    for (; x + 8 <= ns; x += 8) {
        __m256 a = _mm256_setzero_ps();
        for (size_t k = 0; k < taps; ++k) {
            const __m256 w = _mm256_set1_ps(weights[k]);
            a = AddTap<TSample>(a, w, rows[k] + x * sizeof(TSample), toFloat);
        }
        _mm256_storeu_ps(line + x, a);
    }
    for (; x < ns; ++x) {
        float a = 0.0f;
        for (size_t k = 0; k < taps; ++k)
            a = a + weights[k] * (float(LoadSample<TSample>(rows[k] + x * sizeof(TSample))) * toFloatS);
        line[x] = a;
    }
}

// Transposes eight registers of eight floats: lane j of register i goes to lane i of register j.
__attribute__((target("avx2"))) inline void Transpose8(__m256 r[8])
{
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// Rounds eight sums (halves to even, as the processor does by default), clamps them and stores
// them as samples.
template <typename TSample>
__attribute__((target("avx2"))) inline void StoreEight(__m256 sum, uint8_t* p)
{
    const __m256 maxValue = _mm256_set1_ps(sizeof(TSample) == 1 ? 255.0f : 65535.0f);
    const __m256i v = _mm256_cvtps_epi32(_mm256_mul_ps(sum, maxValue));
    const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
    if constexpr (sizeof(TSample) == 1) {
        const __m128i w = _mm_packs_epi32(lo, hi);  // saturates to -32768..32767 ...
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(w, w));  // ... then to 0..255
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi32(lo, hi));  // 0..65535
    }
}

// Turns eight staged sums of eight rows each back into rows and stores `count` samples of each.
template <typename TSample>
__attribute__((target("avx2"))) inline void FlushStage(__m256 stage[8], size_t count, uint8_t* out,
                                                       size_t rowBytes, size_t nrows)
{
    Transpose8(stage);
    for (size_t r = 0; r < nrows; ++r, out += rowBytes) {
        if (count == 8) {
            StoreEight<TSample>(stage[r], out);
        } else {
            alignas(16) uint8_t tmp[8 * sizeof(TSample)];
            StoreEight<TSample>(stage[r], tmp);
            std::memcpy(out, tmp, count * sizeof(TSample));
        }
    }
}

// Eight target rows at a time. The vertical pass fills, strip by strip, a block line buffer in
// which each source sample holds its eight rows side by side; the horizontal pass then works on
// eight rows at once with plain loads, and one broadcast weight serves the three samples of a
// pixel. Every lane is one output sample adding its own taps in table order.
constexpr size_t kBlockRows = 8;
constexpr size_t kStrip = 512;  // samples per vertical strip: the source rows of a block stay in cache

// Horizontal pass of a block: the three samples of each pixel, eight rows each; every eight
// output samples are turned back into rows and stored.
template <typename TSample>
__attribute__((target("avx2"))) void HorizontalAvx2(const TStretchJob& job, const float* block, uint8_t* blockOut,
                                                     size_t stride, size_t nrows)
{
    const size_t* first = job.Horz.First.data();
    const int32_t* offset = job.HorzOffset.data();
    const float* weight = job.Horz.Weight.data();
    __m256 stage[8];
    size_t staged = 0, storedUpTo = 0;
    for (int32_t I = 0; I < job.DstWidth; ++I) {
        __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0;
        for (size_t k = first[I]; k < first[I + 1]; ++k) {
            const __m256 w = _mm256_set1_ps(weight[k]);
            const float* p = block + size_t(offset[k]) * kBlockRows;
            a0 = _mm256_add_ps(a0, _mm256_mul_ps(w, _mm256_loadu_ps(p)));
            a1 = _mm256_add_ps(a1, _mm256_mul_ps(w, _mm256_loadu_ps(p + kBlockRows)));
            a2 = _mm256_add_ps(a2, _mm256_mul_ps(w, _mm256_loadu_ps(p + 2 * kBlockRows)));
        }
        // Up to three staged sums per pixel: flush as soon as eight are there.
        const __m256 sums[3] = {a0, a1, a2};
        for (const __m256& sum : sums) {
            stage[staged++] = sum;
            if (staged == 8) {
                FlushStage<TSample>(stage, 8, blockOut + storedUpTo * sizeof(TSample), stride, nrows);
                storedUpTo += 8;
                staged = 0;
            }
        }
    }
    if (staged > 0) {
        for (size_t i = staged; i < 8; ++i)
            stage[i] = _mm256_setzero_ps();
        FlushStage<TSample>(stage, staged, blockOut + storedUpTo * sizeof(TSample), stride, nrows);
    }
}

template <typename TSample>
__attribute__((target("avx2"))) void SeparableAvx2(const TStretchJob& job, const TDrawRange& range)
{
    const size_t ns = job.Samples;
    const size_t nsRounded = (ns + 7) / 8 * 8;
    std::vector<float> block(nsRounded * kBlockRows, 0.0f);
    std::vector<float> strip(kBlockRows * kStrip, 0.0f);
    std::vector<const uint8_t*> base[kBlockRows];  // each block row's taps, at the line buffer's start
    std::vector<const uint8_t*> rows;

    for (size_t J0 = size_t(range.J0); J0 < size_t(range.J1); J0 += kBlockRows) {
        const size_t nrows = std::min(kBlockRows, size_t(range.J1) - J0);
        for (size_t r = 0; r < nrows; ++r) {
            base[r].clear();
            for (size_t k = job.Vert.First[J0 + r]; k < job.Vert.First[J0 + r + 1]; ++k)
                base[r].push_back((*range.Row)(job.Vert.Index[k]) + job.FirstByte);
        }
        // Vertical pass, strip by strip, then transposed into the block buffer.
        for (size_t xs = 0; xs < ns; xs += kStrip) {
            const size_t len = std::min(kStrip, ns - xs);
            for (size_t r = 0; r < nrows; ++r) {
                const size_t k0 = job.Vert.First[J0 + r];
                rows.clear();
                for (const uint8_t* p : base[r])
                    rows.push_back(p + xs * sizeof(TSample));
                VerticalAvx2<TSample>(rows.data(), job.Vert.Weight.data() + k0, rows.size(), len,
                                      strip.data() + r * kStrip);
            }
            for (size_t x = 0; x < len; x += 8) {
                __m256 m[8];
                for (size_t r = 0; r < 8; ++r)
                    m[r] = _mm256_loadu_ps(strip.data() + r * kStrip + x);
                Transpose8(m);
                float* to = block.data() + (xs + x) * kBlockRows;
                for (size_t i = 0; i < 8; ++i)
                    _mm256_storeu_ps(to + i * kBlockRows, m[i]);
            }
        }
        HorizontalAvx2<TSample>(job, block.data(), range.Out + (J0 - size_t(range.J0)) * range.Stride, range.Stride,
                                nrows);
    }
}

#endif  // OMBRIX_HAVE_AVX2_PATH

// Nearest neighbour, sampling each target pixel's left and top edge: target index i takes
// source index (i × step) >> 16 with step = (n << 16) / m. The steps and products are 64-bit,
// so sides of 32768 and more work; below that they equal the 16.16 arithmetic exactly.
void StretchNearest(const TImageData& src, TImageData& dst)
{
    const size_t bpp = size_t(FormatBytes(src.Format));
    const int64_t xstep = (int64_t(src.Width) << 16) / dst.Width;
    const int64_t ystep = (int64_t(src.Height) << 16) / dst.Height;
    std::vector<size_t> from(size_t(dst.Width));
    for (int32_t i = 0; i < dst.Width; ++i)
        from[size_t(i)] = size_t((int64_t(i) * xstep) >> 16) * bpp;
    const size_t srcRow = size_t(src.Width) * bpp, dstRow = size_t(dst.Width) * bpp;
    const size_t wide = bpp == 3 ? 4 : 8;  // a whole register move; the next pixel overwrites the spare
    for (int32_t j = 0; j < dst.Height; ++j) {
        const int64_t y = (int64_t(j) * ystep) >> 16;
        const uint8_t* s = src.Bits + size_t(y) * srcRow;
        uint8_t* d = dst.Bits + size_t(j) * dstRow;
        // The wide load may reach past the row's last pixel: only the last row has nothing there.
        const int32_t fast = y + 1 < src.Height ? dst.Width - 1 : 0;
        int32_t i = 0;
        if (wide == 4) {
            for (; i < fast; ++i)
                std::memcpy(d + size_t(i) * 3, s + from[size_t(i)], 4);
        } else {
            for (; i < fast; ++i)
                std::memcpy(d + size_t(i) * 6, s + from[size_t(i)], 8);
        }
        for (; i < dst.Width; ++i)
            std::memcpy(d + size_t(i) * bpp, s + from[size_t(i)], bpp);
    }
}

}  // namespace

bool CpuHasAvx2()
{
#ifdef OMBRIX_HAVE_AVX2_PATH
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

TRowResampler::TRowResampler(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                             TImageFormat format, TResizeFilter filter, TStretchPath path)
    : job_(std::make_unique<TStretchJob>())
{
    if (filter == rfNearest)
        throw std::invalid_argument("TRowResampler: nearest neighbour is not a separable filter");
    if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0)
        throw std::invalid_argument(msg::InvalidImage);
    TStretchJob& job = *job_;
    job.Horz = BuildTable(srcWidth, dstWidth, filter);
    job.Vert = BuildTable(srcHeight, dstHeight, filter);
    job.HorzOffset.resize(job.Horz.Index.size());
    for (size_t k = 0; k < job.Horz.Index.size(); ++k)
        job.HorzOffset[k] = (job.Horz.Index[k] - job.Horz.MinIndex) * 3;
    job.Samples = size_t(job.Horz.MaxIndex - job.Horz.MinIndex + 1) * 3;
    job.Wide = format == ifR16G16B16;
    job.FirstByte = size_t(job.Horz.MinIndex) * 3 * (job.Wide ? 2 : 1);
    job.DstWidth = dstWidth;
#ifdef OMBRIX_HAVE_AVX2_PATH
    // The block buffer holds eight floats per source sample: beyond 64 MiB (rows of some
    // 700,000 pixels) the plain path, with one float per sample, is the frugal choice.
    const bool blockFits = job.Samples <= (size_t(64) << 20) / (kBlockRows * sizeof(float));
    job.Avx2 = CpuHasAvx2() && (path == TStretchPath::Avx2 || (path == TStretchPath::Auto && blockFits));
#else
    (void)path;
#endif
}

TRowResampler::~TRowResampler() = default;

int32_t TRowResampler::FirstSourceRow(int32_t j) const
{
    return job_->Vert.Index[job_->Vert.First[size_t(j)]];
}

int32_t TRowResampler::LastSourceRow(int32_t j) const
{
    return job_->Vert.Index[job_->Vert.First[size_t(j) + 1] - 1];
}

void TRowResampler::Draw(int32_t j0, int32_t j1, const TSourceRow& row, uint8_t* out, size_t outStride) const
{
    const TStretchJob& job = *job_;
    j0 = std::max(j0, 0);
    j1 = std::min<int32_t>(j1, int32_t(job.Vert.First.size()) - 1);
    if (j0 >= j1)
        return;
    const TDrawRange range{j0, j1, &row, out, outStride};
#ifdef OMBRIX_HAVE_AVX2_PATH
    if (job.Avx2) {
        if (job.Wide)
            SeparableAvx2<uint16_t>(job, range);
        else
            SeparableAvx2<uint8_t>(job, range);
        return;
    }
#endif
    if (job.Wide)
        SeparablePlain<uint16_t>(job, range);
    else
        SeparablePlain<uint8_t>(job, range);
}

bool StretchImage(const TImageData& src, TImageData& dst, TResizeFilter filter, TStretchPath path)
{
    if (path == TStretchPath::Avx2 && !CpuHasAvx2())
        return false;
    if (src.Width <= 0 || src.Height <= 0 || dst.Width <= 0 || dst.Height <= 0)
        return true;
    if (!IsValidImage(src) || !IsValidImage(dst) || src.Format != dst.Format)
        throw std::invalid_argument(msg::InvalidImage);
    if (filter == rfNearest) {
        StretchNearest(src, dst);
        return true;
    }
    const TRowResampler resampler(src.Width, src.Height, dst.Width, dst.Height, src.Format, filter, path);
    const size_t srcRow = size_t(src.Width) * size_t(FormatBytes(src.Format));
    const TSourceRow row = [&src, srcRow](int32_t i) { return src.Bits + size_t(i) * srcRow; };
    resampler.Draw(0, dst.Height, row, dst.Bits, size_t(dst.Width) * size_t(FormatBytes(dst.Format)));
    return true;
}

}  // namespace ombrix
