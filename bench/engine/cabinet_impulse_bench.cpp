#include "engine/modules/cabinet_impulse.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Resampling a response long enough to fill the 8192-sample cut, from a file
// rate to a chain rate. The widest case (highest accepted file rate down to
// 8000 Hz) bounds how long a load can take.
void BM_ResampleCabinetIr(benchmark::State& state) {
    const auto from = static_cast<double>(state.range(0));
    const auto to = static_cast<double>(state.range(1));
    const auto n = static_cast<std::size_t>(std::ceil(from / to * 8192.0)) + 64;
    std::vector<float> input(n);
    for (std::size_t i = 0; i < n; ++i) input[i] = std::exp(-static_cast<float>(i) / 2000.0f) * ((i % 7) - 3.0f) * 0.1f;
    for (auto _ : state) {
        auto out = tv::engine::resample_cabinet_ir(input, from, to);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ResampleCabinetIr)
    ->Args({44100, 48000})
    ->Args({96000, 48000})
    ->Args({tv::engine::max_impulse_source_rate, 8000})
    ->Unit(benchmark::kMillisecond);

void BM_SynthesizeCabinetIr(benchmark::State& state) {
    for (auto _ : state) {
        for (std::size_t m = 0; m < tv::engine::builtin_cabinet_count; ++m) {
            auto ir = tv::engine::synthesize_cabinet_ir(m, 48000);
            benchmark::DoNotOptimize(ir.data());
        }
    }
}
BENCHMARK(BM_SynthesizeCabinetIr)->Unit(benchmark::kMillisecond);

}  // namespace
