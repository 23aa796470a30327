/*
 * Compares two ways of filtering the same 4096 samples through a cascade of N biquads: cascade_run
 * over blocks of 64, on a chosen vector set, and cascade_sample one sample at a time. Both take
 * their filters from sections and their input from signal, work in place on a copy, and share
 * report for the figure. Restoring that copy is part of the timed loop in both, so it adds the
 * same work to each side.
 */
#include "fx/dsp/biquad_runs.hpp"

#include "fx/dsp/biquad.hpp"
#include "fx/dsp/simd_level.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "../flush_denormals.hpp"

#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

using Section = tv::fx::BiquadDf1<double>;

constexpr std::size_t kRun = 64;  // as the amp's runs
// Must stay a multiple of kRun, here 64 runs, or the last run would reach past the buffer's end.
constexpr std::size_t kSamples = 4096;

template <std::size_t N>
std::array<Section, N> sections() {
    std::array<Section, N> s{};
    for (std::size_t k = 0; k < N; ++k) {
        // Frequencies climb by 1.7 from 120 Hz: 120, 204, 346.8 and so on, to about 14230 Hz for
        // the tenth section. An eleventh would land near 24192 Hz, above half the sample rate.
        s[k].set(tv::fx::peaking_biquad(120.0 * std::pow(1.7, static_cast<double>(k)), k % 2 ? 3.0 : -2.0, 48000.0, 0.9));
    }
    return s;
}

const std::vector<float>& signal() {
    static const std::vector<float> x = [] {
        std::vector<float> v(kSamples);
        for (std::size_t i = 0; i < v.size(); ++i) {
            v[i] = static_cast<float>(0.5 * std::sin(0.031 * static_cast<double>(i)) +
                                      0.2 * std::sin(0.377 * static_cast<double>(i)));
        }
        return v;
    }();
    return x;
}

void report(benchmark::State& state) {
    const auto samples = static_cast<double>(state.iterations() * kSamples);
    // The inverted rate is seconds divided by samples * 1e-9, which is nanoseconds per sample:
    // 4096 samples in 8.192 us give 2.
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// N sections over runs of 64 samples, as a wavefront run on the vector set given by the
// argument (0 base, 1 SSE4.1, 2 AVX2, 3 AVX-512; capped at what the CPU has).
template <std::size_t N>
void BM_CascadeRun(benchmark::State& state) {
    // The level is process-wide state, so it is put back at the end for the benchmarks that
    // follow.
    const tv::fx::SimdLevel saved = tv::fx::active_simd_level();
    tv::fx::force_simd_level(static_cast<tv::fx::SimdLevel>(state.range(0)));
    state.SetLabel(std::string(tv::fx::simd_level_name(tv::fx::active_simd_level())));
    auto s = sections<N>();
    std::vector<float> buffer = signal();
    for (auto _ : state) {
        for (std::size_t at = 0; at < kSamples; at += kRun) tv::fx::cascade_run(s, buffer.data() + at, buffer.data() + at, kRun);
        benchmark::DoNotOptimize(buffer.data());
        // Without this the next iteration would filter an already filtered signal.
        buffer = signal();
    }
    report(state);
    tv::fx::force_simd_level(saved);
}

// The same, stepping the sections one after another per sample.
template <std::size_t N>
void BM_CascadeSample(benchmark::State& state) {
    auto s = sections<N>();
    std::vector<float> buffer = signal();
    for (auto _ : state) {
        for (float& x : buffer) x = tv::fx::cascade_sample(s, x);
        benchmark::DoNotOptimize(buffer.data());
        buffer = signal();
    }
    report(state);
}

BENCHMARK(BM_CascadeRun<2>)->DenseRange(0, 3);
BENCHMARK(BM_CascadeSample<2>);
BENCHMARK(BM_CascadeRun<3>)->DenseRange(0, 3);
BENCHMARK(BM_CascadeSample<3>);
BENCHMARK(BM_CascadeRun<4>)->DenseRange(0, 3);
BENCHMARK(BM_CascadeSample<4>);
BENCHMARK(BM_CascadeRun<5>)->DenseRange(0, 3);
BENCHMARK(BM_CascadeSample<5>);
BENCHMARK(BM_CascadeRun<9>)->DenseRange(0, 3);
BENCHMARK(BM_CascadeSample<9>);
BENCHMARK(BM_CascadeRun<10>)->DenseRange(0, 3);
BENCHMARK(BM_CascadeSample<10>);

}  // namespace
