#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "../flush_denormals.hpp"

#include "fx/space/dattorro_reverb.hpp"

namespace {

constexpr float kRate = 48000.0f;

std::vector<float> noise(std::size_t n) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (auto& x : v) x = dist(rng);
    return v;
}

void configure(tv::fx::DattorroReverb& r, float decay) {
    r.set_decay(decay);
    r.set_damping(0.3f);
    r.set_mix(1.0f);
    r.wet_stage().set(120.0, 9000.0, 1.2);
}

// Steady playing: frames per second of a continuous signal.
void BM_PlateReverbSignal(benchmark::State& state) {
    tv::fx::DattorroReverb reverb(kRate);
    configure(reverb, 0.85f);
    const auto x = noise(4096);
    for (auto _ : state) {
        for (float v : x) benchmark::DoNotOptimize(reverb.process_frame(v, v));
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * x.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlateReverbSignal);

// One second of signal, then the timed 10 s of silence while the tail dies:
// a denormal slowdown would show here as a rate far below the steady one. The
// decay is chosen so the tail passes the subnormal range and reaches exact
// zero (about 8.5 s) inside the timed window.
void BM_PlateReverbTailThenSilence(benchmark::State& state) {
    tv::fx::DattorroReverb reverb(kRate);
    configure(reverb, 0.4f);
    const auto x = noise(static_cast<std::size_t>(kRate));
    const std::size_t silence = static_cast<std::size_t>(kRate) * 10;
    for (auto _ : state) {
        state.PauseTiming();
        reverb.reset();
        for (float v : x) benchmark::DoNotOptimize(reverb.process_frame(v, v));
        state.ResumeTiming();
        for (std::size_t n = 0; n < silence; ++n) benchmark::DoNotOptimize(reverb.process_frame(0.0f, 0.0f));
    }
    state.counters["silent_at_end"] = reverb.silent() ? 1.0 : 0.0;
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * silence), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlateReverbTailThenSilence)->Unit(benchmark::kMillisecond);

}  // namespace
