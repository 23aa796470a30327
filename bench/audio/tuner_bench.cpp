#include "audio/tuner/fft.hpp"
#include "audio/session/handover_slot.hpp"
#include "audio/tuner/pitch.hpp"
#include "audio/session/spsc_ring.hpp"
#include "audio/tuner/tuner.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "../flush_denormals.hpp"

namespace {

std::vector<float> sine(double hz, std::size_t count) {
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<float>(0.2 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0));
    }
    return out;
}

// The tuner's transform: 4096 windowed samples padded to 16384 points.
void BM_HannMagnitudes16384(benchmark::State& state) {
    const auto samples = sine(110.0, 4096);
    for (auto _ : state) benchmark::DoNotOptimize(tv::audio::hann_magnitudes(samples, 16384));
}
BENCHMARK(BM_HannMagnitudes16384)->Unit(benchmark::kMicrosecond);

// A B3 string whose third harmonic is the strongest partial, so the detector
// walks the sub-multiples before it settles the fundamental.
std::vector<float> harmonic_b3(std::size_t count) {
    std::vector<float> out(count, 0.0f);
    const double amplitudes[] = {0.1, 0.2, 0.5, 0.05, 0.08};
    for (std::size_t k = 0; k < std::size(amplitudes); ++k) {
        const auto part = sine(246.94 * static_cast<double>(k + 1), count);
        for (std::size_t i = 0; i < count; ++i) out[i] += static_cast<float>(amplitudes[k] * 5.0) * part[i];
    }
    return out;
}

// The detector alone: the 16384-point spectrum above plus the fundamental search
// and refinement; the difference to BM_HannMagnitudes16384 is the search.
void BM_EstimateFftPitch(benchmark::State& state) {
    const auto samples = state.range(0) == 0 ? sine(110.0, 8192) : harmonic_b3(8192);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tv::audio::estimate_fft_pitch(samples, 48000, tv::audio::kTunerPitchConfig));
    }
}
BENCHMARK(BM_EstimateFftPitch)->Arg(0)->Arg(1)->ArgName("harmonic")->Unit(benchmark::kMicrosecond);

// The fundamental search on its own, over the spectrum of the same block: its
// share of BM_EstimateFftPitch/harmonic:1.
void BM_FundamentalSearch(benchmark::State& state) {
    const auto samples = harmonic_b3(8192);
    const auto plan = tv::audio::plan_fft_pitch(samples.size(), 48000, tv::audio::kTunerPitchConfig);
    const auto window = std::span<const float>(samples).subspan(samples.size() - plan->window);
    const auto spectrum = tv::audio::hann_magnitudes(window, plan->fft_size);
    std::size_t peak = plan->lo_bin;
    for (std::size_t bin = plan->lo_bin; bin <= plan->last_bin; ++bin) {
        if (spectrum[bin] > spectrum[peak]) peak = bin;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(tv::audio::fundamental_hz(spectrum, window, 48000, *plan, peak));
    }
}
BENCHMARK(BM_FundamentalSearch)->Unit(benchmark::kMicrosecond);

// One full analysis as the window thread runs it at most every 90 ms.
void BM_EstimateTunerReading(benchmark::State& state) {
    const auto samples = sine(110.0, 8192);
    for (auto _ : state) benchmark::DoNotOptimize(tv::audio::estimate_tuner_reading(samples, 48000));
}
BENCHMARK(BM_EstimateTunerReading)->Unit(benchmark::kMicrosecond);

// The renderer's per-chunk ring traffic: a 1024-sample push and pop.
void BM_RingPushPop1024(benchmark::State& state) {
    tv::audio::SpscRing<float> ring(32768);
    const std::vector<float> in(1024, 0.25f);
    std::vector<float> out(1024);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ring.push(in));
        benchmark::DoNotOptimize(ring.pop(out));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
}
BENCHMARK(BM_RingPushPop1024);

// The audio side of a hand-over when nothing new was published: what every block pays.
void BM_HandoverIdleTake(benchmark::State& state) {
    auto ends = tv::audio::HandoverSlot<int>::create(8);
    for (auto _ : state) benchmark::DoNotOptimize(ends.consumer.take_newest());
}
BENCHMARK(BM_HandoverIdleTake);

}  // namespace
