/*
 * Times single signal-processing kernels, one benchmark each, at 48 kHz. A kernel is built once
 * before the timed loop and then run over 256 samples per iteration, so its state carries over
 * between iterations. Items are counted in samples, which makes the reported item rate samples per
 * second. Except for the parameter smoother, the test sine is computed inside the timed loop, so
 * its cost is included in those results.
 */
#include <benchmark/benchmark.h>

#include <cmath>

#include "fx/dsp/biquad.hpp"
#include "fx/dsp/delay_history.hpp"
#include "fx/dsp/lr4_crossover.hpp"
#include "fx/dsp/param_smoother.hpp"
#include "fx/dsp/svf.hpp"
#include "fx/dsp/wet_stage.hpp"

namespace {

using namespace tv::fx;

constexpr int kBlock = 256;

// Depends only on the index, so every block replays the same stretch: 256 steps of 0.031 rad make
// about 1.26 periods at amplitude 0.5.
float input(int i) { return std::sin(static_cast<float>(i) * 0.031f) * 0.5f; }

void BM_ParamSmootherNext(benchmark::State& state) {
    ParamSmoother s(0.0, 12.0, 48000.0);
    s.target = 1.0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) benchmark::DoNotOptimize(s.next());
        // Flipping the target between 1 and -1 after each block gives the smoother a new distance
        // to cover instead of letting it settle.
        s.target = -s.target;
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ParamSmootherNext);

void BM_WetStageFiltered(benchmark::State& state) {
    WetStage w(48000.0f);
    w.set(120.0, 7000.0, 1.3);
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) benchmark::DoNotOptimize(w.process(input(i), input(i + 7)));
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_WetStageFiltered);

void BM_WetStageBypassed(benchmark::State& state) {
    WetStage w(48000.0f);
    // The loop matches the filtered run, so the gap between the two rates comes from these
    // settings alone.
    w.set(0.0, 0.0, 1.0);
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) benchmark::DoNotOptimize(w.process(input(i), input(i + 7)));
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_WetStageBypassed);

void BM_DelayHistoryWriteCubic(benchmark::State& state) {
    DelayHistory h(4096);
    double delay = 100.25;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            h.write(input(i));
            benchmark::DoNotOptimize(h.read_cubic(delay));
            // Sweeps the delay so that reads land at changing fractional positions. It climbs from
            // 100.25 in steps of 0.37 and restarts once past 4000, so it stays under the 4096
            // given to the history; one sweep takes about 10540 samples, or 41 blocks.
            delay = delay > 4000.0 ? 100.25 : delay + 0.37;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_DelayHistoryWriteCubic);

void BM_EqBandProcess(benchmark::State& state) {
    EqBand band({1000.0, 6.0, 1.0, BandType::Peaking}, 48000.0f);
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) benchmark::DoNotOptimize(band.process(input(i), input(i + 3)));
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_EqBandProcess);

void BM_Lr4CrossoverSplit(benchmark::State& state) {
    Lr4Crossover x(48000.0f);
    x.set_frequency(800.0);
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) benchmark::DoNotOptimize(x.split(input(i)));
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Lr4CrossoverSplit);

void BM_EqBandMovingControl(benchmark::State& state) {
    // A control that moves every frame redesigns every frame: the cost of a fader sweep.
    EqBand band({1000.0, 6.0, 1.0, BandType::Peaking}, 48000.0f);
    double f = 1000.0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            // The frequency differs from the previous one on every frame, even at the wrap: it
            // climbs by 0.5 to 5000.5, then drops to 1000. Update therefore never sees the same
            // settings twice in a row.
            f = f > 5000.0 ? 1000.0 : f + 0.5;
            band.update({f, 6.0, 1.0, BandType::Peaking});
            benchmark::DoNotOptimize(band.process(input(i), input(i + 3)));
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_EqBandMovingControl);

}  // namespace
