// Resampling of one 10000 × 10000 8-bit tile, single-threaded, as the resize worker does it:
// Lanczos by 2 and by 10, nearest neighbour by 2. The tile is made in memory once; each run
// draws into a target allocated beforehand, so the figures are pure computation.
#include "image/ImageData.h"
#include "image/ImageResample.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>

using namespace ombrix;

namespace {

constexpr int32_t kSide = 10000;

const TImageData& Tile()
{
    static const TImageData tile = [] {
        TImageData t;
        ClearImageData(t);
        AllocImageData(kSide, kSide, ifR8G8B8, t);
        std::minstd_rand rng(7);
        for (int32_t i = 0; i < t.Size; i += 4) {
            const uint32_t v = uint32_t(rng());
            for (int32_t k = 0; k < 4 && i + k < t.Size; ++k)
                t.Bits[i + k] = uint8_t(v >> (8 * k));
        }
        return t;
    }();
    return tile;
}

void Resample(benchmark::State& state, TResizeFilter filter, TStretchPath path)
{
    const TImageData& src = Tile();
    const auto divider = int32_t(state.range(0));
    TImageData dst;
    ClearImageData(dst);
    AllocImageData(kSide / divider, kSide / divider, src.Format, dst);
    if (!StretchImage(src, dst, filter, path)) {  // also warms the target's pages
        state.SkipWithError("this processor cannot run the path");
        ReleaseImageData(dst);
        return;
    }
    for (auto _ : state) {
        StretchImage(src, dst, filter, path);
        benchmark::DoNotOptimize(dst.Bits);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.Size));
    state.counters["Mpx/s"] = benchmark::Counter(double(state.iterations()) * kSide * kSide / 1e6,
                                                 benchmark::Counter::kIsRate);
    ReleaseImageData(dst);
}

void BM_Lanczos(benchmark::State& state) { Resample(state, rfLanczos, TStretchPath::Auto); }
void BM_LanczosPlain(benchmark::State& state) { Resample(state, rfLanczos, TStretchPath::Plain); }
void BM_Nearest(benchmark::State& state) { Resample(state, rfNearest, TStretchPath::Auto); }

}  // namespace

// With repetitions (--benchmark_repetitions=N) the minimum is the figure least disturbed by
// other work on the machine.
double Minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_Lanczos)->ArgName("divider")->Arg(2)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->ComputeStatistics("min", Minimum);
BENCHMARK(BM_Nearest)->ArgName("divider")->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->ComputeStatistics("min", Minimum);
// The portable path, for any x86-64 without AVX2: what the fast path gains.
BENCHMARK(BM_LanczosPlain)->ArgName("divider")->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)
    ->ComputeStatistics("min", Minimum);

BENCHMARK_MAIN();
