// The drive kernels on the amp path in frames per second: one oversampler channel
// (identity and a tanh shaper), the stereo saturation and the three-band harmonic
// drive, each with its default settings on a guitar-like signal.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fx/dsp/oversampler.hpp"
#include "fx/drive/saturation.hpp"
#include "bench_signals.hpp"

namespace {

using namespace tv::fx;

// Sampling rate in Hz, shared by the test signal and the kernels so that both describe the same
// time scale.
constexpr float kRate = 48000.0f;
constexpr std::size_t kBlock = 256;

std::vector<float> guitar_like(std::size_t n, float amplitude) {
    return tv::fx::bench::tone_with_noise(n, amplitude, 110.0f, 777u, kRate);
}

// The shaper is a template parameter, so each lambda gets its own instantiation and its call can
// be inlined into process. The oversampler and the read position live outside the timed loop, so
// its filter history runs on from one iteration to the next.
template <typename Shaper>
void run_oversampler(benchmark::State& state, Shaper shaper) {
    Oversampler os;
    const std::vector<float> in = guitar_like(4096, 0.8f);
    std::size_t i = 0;
    for (auto _ : state) {
        // Masking with 4095 wraps the index only because the buffer holds 4096 samples, a power of
        // two: 4095 + 1 = 4096, and 4096 & 4095 = 0. At 256 frames an iteration, 16 iterations
        // read the buffer once.
        for (std::size_t k = 0; k < kBlock; ++k, i = (i + 1) & 4095) {
            benchmark::DoNotOptimize(os.process(in[i], shaper));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBlock);
}

void BM_OversamplerIdentity(benchmark::State& state) {
    // Returning the input unchanged leaves the oversampler's own cost, the baseline for the tanh
    // run.
    run_oversampler(state, [](float v) { return v; });
}
BENCHMARK(BM_OversamplerIdentity);

void BM_OversamplerTanh(benchmark::State& state) {
    run_oversampler(state, [](float v) { return std::tanh(4.0f * v); });
}
BENCHMARK(BM_OversamplerTanh);

void BM_Saturation(benchmark::State& state) {
    // The values are positional, and a list shorter than value_count would still compile with the
    // rest set to zero.
    const std::array<double, SaturationState::value_count> values{7.0, 0.0, 0.25, 15.0, 18000.0, 0.45, 0.0, 1.0};
    SaturationState sat(values, kRate);
    const std::vector<float> in = guitar_like(4096, 0.8f);
    std::size_t i = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < kBlock; ++k, i = (i + 1) & 4095) {
            // Parameters are applied before every frame although they do not change, so that call
            // is part of the measured cost per frame.
            sat.apply_params(values);
            // The right channel reads five samples ahead so that the two channels differ; at i =
            // 4093 it wraps to index 2.
            benchmark::DoNotOptimize(sat.process_frame(in[i], in[(i + 5) & 4095]));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBlock);
}
BENCHMARK(BM_Saturation);

void BM_HarmonicDrive(benchmark::State& state) {
    const std::array<double, HarmonicDriveState::value_count> values{
        180.0, 2800.0, 1.0, 0.0, 0.55, 0.0, 3.0, 0.0, 0.22, 0.0, 0.3,
        8.0,   1.0,    0.45, 0.0, 0.4, 4.0, 2.0, 0.2, 0.0, 0.2};
    HarmonicDriveState drive(values, kRate);
    const std::vector<float> in = guitar_like(4096, 0.8f);
    std::size_t i = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < kBlock; ++k, i = (i + 1) & 4095) {
            drive.apply_params(values);
            benchmark::DoNotOptimize(drive.process_frame(in[i], in[(i + 5) & 4095]));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBlock);
}
BENCHMARK(BM_HarmonicDrive);

}  // namespace
