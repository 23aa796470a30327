// Dynamics kernels in frames per second: the lookahead limiter (busy and silent
// window), the output peak guard in both modes, and the compressor core. The
// plain scalar loop of the limiter's reconstruction is measured beside it as the
// baseline that the lane-wise loop replaces.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "../flush_denormals.hpp"

#include "fx/dynamics/compressor.hpp"
#include "fx/dsp/fractional_delay_table.hpp"
#include "fx/dynamics/limiter.hpp"
#include "fx/dynamics/peak_guard.hpp"
#include "bench_signals.hpp"

namespace {

using namespace tv::fx;

constexpr float kRate = 48000.0f;
constexpr std::size_t kBlock = 256;

std::vector<float> guitar_like(std::size_t n, float amplitude) {
    return tv::fx::bench::tone_with_noise(n, amplitude, 196.0f, 12345u, kRate);
}

// The same loop as the silent run but with a signal of nominal amplitude 1.2, so comparing the two
// rates shows what the content of the window costs.
void BM_LimiterBusy(benchmark::State& state) {
    LimiterState lim(LimiterSettings{}, kRate);
    const std::vector<float> in = guitar_like(4096, 1.2f);
    std::size_t i = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < kBlock; ++k, i = (i + 1) & 4095) {
            // The right channel is the left one read seven samples ahead, wrapped by the same
            // mask, so the limiter sees two different channels.
            const auto out = lim.process_frame(in[i], in[(i + 7) & 4095]);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBlock);
}
BENCHMARK(BM_LimiterBusy);

// This limiter never receives a nonzero sample, so its window holds silence from the first frame
// on.
void BM_LimiterSilent(benchmark::State& state) {
    LimiterState lim(LimiterSettings{}, kRate);
    for (auto _ : state) {
        for (std::size_t k = 0; k < kBlock; ++k) {
            const auto out = lim.process_frame(0.0f, 0.0f);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBlock);
}
BENCHMARK(BM_LimiterSilent);

// The reconstruction sums as plain nested scalar loops (positions, then phases).
void BM_ReconstructionScalarBaseline(benchmark::State& state) {
    // The table is read as 129 rows of 8 floats, one row per position and one column per phase, so
    // entry (j, ph) sits at 8 * j + ph.
    const float* table = fractional_delay_table().values.data();
    // Four interleaved lanes of 129 positions: position j occupies samples 4 * j to 4 * j + 3, and
    // the last read is index 515 of 516.
    const std::vector<float> in = guitar_like(129 * 4, 0.5f);
    std::size_t split = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < kBlock; ++k) {
            std::array<float, 8> a{}, b{}, c{}, d{}, e{}, f{}, g{}, h{};
            // Positions before the split add into a to d, the others into e to h, one array per
            // lane. With split = 0 all 129 rows go to e to h; with split = 127 rows 0 to 126 go to
            // a to d, and only rows 127 and 128 to the second set.
            for (std::size_t j = 0; j < 129; ++j) {
                const float* row = table + 8 * j;
                const float* x = in.data() + 4 * j;
                std::array<float, 8>& p0 = j < split ? a : e;
                std::array<float, 8>& p1 = j < split ? b : f;
                std::array<float, 8>& p2 = j < split ? c : g;
                std::array<float, 8>& p3 = j < split ? d : h;
                for (std::size_t ph = 0; ph < 8; ++ph) {
                    p0[ph] += x[0] * row[ph];
                    p1[ph] += x[1] * row[ph];
                    p2[ph] += x[2] * row[ph];
                    p3[ph] += x[3] * row[ph];
                }
            }
            benchmark::DoNotOptimize(a);
            benchmark::DoNotOptimize(h);
            // Moving the split every frame averages the cost over its positions. It cycles through
            // 0 to 127, twice per block of 256.
            split = (split + 1) & 127;
        }
    }
    // One item is one frame of sums, written as 129 * 4 * 8 = 4128 multiply-adds.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBlock);
}
BENCHMARK(BM_ReconstructionScalarBaseline);

// Shared body for the guard benchmarks, which differ only in mode and bypass flag. The guard is
// configured once, so its state runs on across iterations.
void guard_run(benchmark::State& state, PeakGuardMode mode, bool bypass) {
    PeakGuard guard(kRate);
    PeakGuardSettings s;
    s.mode = mode;
    guard.configure(true, s, 1.0f);
    // The nominal amplitudes lie on either side of 1.0, so the channels reach the guard at
    // different levels.
    const std::vector<float> source_left = guitar_like(kBlock, 1.3f);
    const std::vector<float> source_right = guitar_like(kBlock, 0.9f);
    std::vector<float> left(kBlock), right(kBlock);
    for (auto _ : state) {
        // Refilling both buffers starts every pass from the same input, whatever process_block
        // left in them. The sizes match, so the assignments copy without reallocating, but the
        // copies do count in the measured time.
        left = source_left;
        right = source_right;
        const PeakGuardReport r = guard.process_block(left, right, bypass);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBlock);
}

void BM_PeakGuardLive(benchmark::State& state) { guard_run(state, PeakGuardMode::Live, false); }
BENCHMARK(BM_PeakGuardLive);

void BM_PeakGuardTruePeak(benchmark::State& state) { guard_run(state, PeakGuardMode::TruePeak, false); }
BENCHMARK(BM_PeakGuardTruePeak);

// Only the bypass flag differs from the run above, so the two rates show what bypassing changes in
// this mode.
void BM_PeakGuardTruePeakBypassed(benchmark::State& state) { guard_run(state, PeakGuardMode::TruePeak, true); }
BENCHMARK(BM_PeakGuardTruePeakBypassed);

void BM_CompressorCore(benchmark::State& state) {
    CompressorCore core({-30.0f, 4.0f, 5.0f, 120.0f, 6.0f, 3.0f}, kRate);
    CompressorParameters p;
    // These three fields replace their defaults before the timed loop; setting them is not part of
    // the measurement.
    p.key_hp = 80.0f;
    p.rms_mix = 0.5f;
    p.stereo_link = 0.7f;
    core.set_parameters(p);
    const std::vector<float> in = guitar_like(4096, 0.8f);
    std::size_t i = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < kBlock; ++k, i = (i + 1) & 4095) {
            // The right channel reads three samples ahead; at i = 4094 the mask brings it to index
            // 1.
            const CompressorFrame f = core.process(in[i], in[(i + 3) & 4095]);
            benchmark::DoNotOptimize(f);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBlock);
}
BENCHMARK(BM_CompressorCore);

}  // namespace
