#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "fx/core/kernel_values.hpp"
#include "fx/time/pattern_delay.hpp"

#include "../flush_denormals.hpp"

namespace {

using tv::fx::NodeKindId;

constexpr float kRate = 48000.0f;

std::vector<float> plucks(std::size_t n) {
    // A decaying 110 Hz note with harmonics, repeating every second.
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i % 48000) / 48000.0;
        double s = 0.0;
        for (int h = 1; h <= 6; ++h) s += std::sin(2.0 * std::numbers::pi * 110.0 * h * t) / h;
        v[i] = static_cast<float>(0.3 * std::exp(-3.0 * t) * s);
    }
    return v;
}

// The pattern delay's kernel alone at its default controls, without the graph around
// it; "x_realtime" is audio seconds per CPU second.
void BM_PatternDelayKernel(benchmark::State& state) {
    const auto values = tv::fx::default_controls<38>(NodeKindId::PatternDelay);
    tv::fx::PatternDelayState delay(*tv::fx::plan_pattern_delay_storage(kRate),
                                    std::span<const double, 38>(values));
    const std::vector<float> x = plucks(48000);
    for (auto _ : state) {
        for (float v : x) benchmark::DoNotOptimize(delay.process_frame(v, v, 120.0));
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations() * x.size()) / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PatternDelayKernel)->Unit(benchmark::kMillisecond);

}  // namespace
