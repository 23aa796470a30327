#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "fx/modulation/envelope_filter.hpp"
#include "fx/core/kernel_values.hpp"
#include "fx/pitch/octave.hpp"
#include "fx/dynamics/resonance.hpp"
#include "fx/space/room.hpp"
#include "fx/modulation/stereo_detune.hpp"

namespace {

using tv::fx::NodeKindId;

constexpr float kRate = 48000.0f;

std::vector<float> guitar_like(std::size_t n) {
    // A plucked 110 Hz note with harmonics over a little noise, repeating every second.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-0.01f, 0.01f);
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i % 48000) / 48000.0;
        const double env = std::exp(-3.0 * t);
        double s = 0.0;
        for (int h = 1; h <= 6; ++h) s += std::sin(2.0 * std::numbers::pi * 110.0 * h * t) / h;
        v[i] = static_cast<float>(0.3 * env * s) + dist(rng);
    }
    return v;
}

template <typename Kernel>
void run_frames(benchmark::State& state, Kernel& k, const std::vector<float>& x) {
    for (auto _ : state) {
        for (float v : x) benchmark::DoNotOptimize(k.process_frame(v, v));
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * x.size()), benchmark::Counter::kIsRate);
}

// Times every frame on its own: the slowest one shows work that lands on a single
// frame (a splice search, a spectrum analysis) next to the mean. Each pass restarts
// the kernel, so the heavy frames fall on the same positions; the smallest of the
// per-pass worst frames filters out preemption by other processes.
template <typename Kernel>
void run_worst_frame(benchmark::State& state, Kernel& k, const std::vector<float>& x) {
    double worst_ns = 1e300, total_ns = 0.0;
    std::size_t frames = 0;
    for (auto _ : state) {
        for (int pass = 0; pass < 5; ++pass) {
            k.reset();
            double pass_worst = 0.0;
            for (float v : x) {
                const auto t0 = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize(k.process_frame(v, v));
                const auto t1 = std::chrono::steady_clock::now();
                const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
                pass_worst = std::max(pass_worst, ns);
                total_ns += ns;
                ++frames;
            }
            worst_ns = std::min(worst_ns, pass_worst);
        }
    }
    state.counters["worst_frame_ns"] = worst_ns;
    state.counters["mean_frame_ns"] = frames > 0 ? total_ns / static_cast<double>(frames) : 0.0;
    // The worst frame against the frame period at 48 kHz (20833 ns).
    state.counters["worst_frame_share"] = worst_ns / (1e9 / static_cast<double>(kRate));
}

tv::fx::RoomLayout room_layout() { return *tv::fx::plan_room_storage(kRate); }

void BM_Room(benchmark::State& state) {
    auto v = tv::fx::default_controls<13>(NodeKindId::Room);
    tv::fx::RoomState room(room_layout(), std::span<const double, 13>(v));
    run_frames(state, room, guitar_like(4096));
}
BENCHMARK(BM_Room);

void BM_AcousticRoom(benchmark::State& state) {
    auto v = tv::fx::default_controls<18>(NodeKindId::AcousticRoom);
    auto room = tv::fx::RoomState::acoustic(room_layout(), std::span<const double, 18>(v));
    run_frames(state, room, guitar_like(4096));
}
BENCHMARK(BM_AcousticRoom);

void BM_EnvelopeFilter(benchmark::State& state) {
    auto v = tv::fx::default_controls<18>(NodeKindId::EnvelopeFilter);
    tv::fx::EnvelopeFilterState f(std::span<const double, 18>(v), kRate);
    run_frames(state, f, guitar_like(4096));
}
BENCHMARK(BM_EnvelopeFilter);

void BM_Octave(benchmark::State& state) {
    auto v = tv::fx::default_controls<15>(NodeKindId::Octave);
    tv::fx::OctaveState o(std::span<const double, 15>(v), kRate);
    run_frames(state, o, guitar_like(48000));
}
BENCHMARK(BM_Octave);

tv::fx::StereoDetuneState make_detune() {
    auto v = tv::fx::default_controls<17>(NodeKindId::StereoDetune);
    return tv::fx::StereoDetuneState(*tv::fx::plan_detune_storage(kRate), std::span<const double, 17>(v));
}

void BM_StereoDetune(benchmark::State& state) {
    auto d = make_detune();
    run_frames(state, d, guitar_like(48000));
}
BENCHMARK(BM_StereoDetune);

// Four seconds of playing cover several splices of both voices.
void BM_StereoDetuneWorstFrame(benchmark::State& state) {
    auto d = make_detune();
    run_worst_frame(state, d, guitar_like(4 * 48000));
}
BENCHMARK(BM_StereoDetuneWorstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

// One splice search on its own, on a blended (mono sum) reader.
void BM_DetuneSpliceSearch(benchmark::State& state) {
    tv::fx::DelayHistory a(7059), b(7059);
    const auto x = guitar_like(7059);
    for (float v : x) {
        a.write(v);
        b.write(0.7f * v);
    }
    const tv::fx::DetuneReader reader{&a, &b, 0.5f};
    double current = 1290.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(current);
        benchmark::DoNotOptimize(tv::fx::detune_splice_search(reader, current, 192.0, 1034.0, 270.0, kRate));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DetuneSpliceSearch);

tv::fx::ResonanceState make_resonance(float fs) {
    auto v = tv::fx::default_controls<11>(NodeKindId::Resonance);
    return tv::fx::ResonanceState(tv::fx::resonance_layout(fs), std::span<const double, 11>(v));
}

void BM_Resonance(benchmark::State& state) {
    auto r = make_resonance(kRate);
    run_frames(state, r, guitar_like(4096));
}
BENCHMARK(BM_Resonance);

// Covers a few dozen analyses: copy steps, budgeted transform steps and the peak
// search on the frame the transform completes.
void BM_ResonanceWorstFrame(benchmark::State& state) {
    auto r = make_resonance(kRate);
    run_worst_frame(state, r, guitar_like(48000));
}
BENCHMARK(BM_ResonanceWorstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
