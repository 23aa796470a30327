#include "fx/drive/drive_runs.hpp"

#include "fx/dsp/simd_level.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "../flush_denormals.hpp"

namespace {

using tv::fx::HalfbandRuns;
constexpr std::size_t kRun = HalfbandRuns<true>::max_run;

// The drive-type modules' 4x resampler, up and back down over runs of 64 base samples of
// a loud sine, on the vector set given by the argument (0 plain, 1 SSE4.1, 2 AVX2, 3 AVX-512, capped
// at the CPU's); "per_sample" is per base sample. T is the 4x sample type.
template <class T>
void BM_HalfbandRuns(benchmark::State& state) {
    const auto wanted = static_cast<tv::fx::SimdLevel>(state.range(0));
    const tv::fx::SimdLevel saved = tv::fx::active_simd_level();
    tv::fx::force_simd_level(wanted);
    state.SetLabel(std::string(tv::fx::simd_level_name(tv::fx::active_simd_level())));
    std::vector<float> input(48 * kRun);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = 1.5f * static_cast<float>(std::sin(0.013 * static_cast<double>(i)));
    HalfbandRuns<true> runs;
    alignas(32) std::array<T, 4 * kRun> over{};
    alignas(32) std::array<double, kRun> down{};
    std::size_t at = 0;
    for (auto _ : state) {
        tv::fx::run_on_simd_level([&]() __attribute__((always_inline)) {
            runs.up(input.data() + at, over.data(), kRun);
            runs.down(over.data(), down.data(), kRun);
        });
        benchmark::DoNotOptimize(down.data());
        at = at + 2 * kRun <= input.size() ? at + kRun : 0;
    }
    tv::fx::force_simd_level(saved);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRun));
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations() * kRun),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HalfbandRuns<float>)->DenseRange(0, 3)->MinTime(0.2);
BENCHMARK(BM_HalfbandRuns<double>)->DenseRange(0, 3)->MinTime(0.2);

// The amp's order: one run's downsampling and the next run's upsampling, as two calls
// (argument 0) or as the one loop of down_up (1), on the widest vector set.
void BM_HalfbandDownUp(benchmark::State& state) {
    const bool joint = state.range(0) != 0;
    state.SetLabel(std::string(tv::fx::simd_level_name(tv::fx::active_simd_level())));
    std::vector<float> input(48 * kRun);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = 1.5f * static_cast<float>(std::sin(0.013 * static_cast<double>(i)));
    HalfbandRuns<true> runs;
    alignas(32) std::array<float, 4 * kRun> over{};
    alignas(32) std::array<float, 4 * kRun> next{};
    alignas(32) std::array<double, kRun> down{};
    std::size_t at = 0;
    runs.up(input.data(), over.data(), kRun);
    for (auto _ : state) {
        at = at + 2 * kRun <= input.size() ? at + kRun : 0;
        if (joint) {
            runs.down_up(over.data(), down.data(), kRun, input.data() + at, next.data(), kRun);
        } else {
            runs.down(over.data(), down.data(), kRun);
            runs.up(input.data() + at, next.data(), kRun);
        }
        std::swap(over, next);
        benchmark::DoNotOptimize(down.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRun));
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations() * kRun),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HalfbandDownUp)->Arg(0)->Arg(1)->MinTime(0.2);

}  // namespace
