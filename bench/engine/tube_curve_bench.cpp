#include "engine/catalogue/module_catalogue.hpp"
#include "fx/drive/tube_curve.hpp"
#include "engine/chain/rack_module.hpp"
#include "engine/rigs/rack_state.hpp"

#include "fx/dsp/simd_level.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "riff_signal.hpp"

namespace {

// The amp's 4x run: 512 samples of a loud, biased swing (both sides of the curve, mostly
// within a few units). The argument picks the vector path; "ns_per_sample" is the figure.
constexpr std::size_t kSamples = 512;

std::vector<float> swing() {
    std::vector<float> u(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) {
        const double phase = static_cast<double>(i) * 0.0371;
        u[i] = static_cast<float>(3.0 * std::sin(phase) + 0.8 * std::sin(7.3 * phase) + 0.14);
    }
    return u;
}

template <void (*Curve)(const float*, float*, std::size_t)>
void run_curve(benchmark::State& state, const std::vector<float>& in) {
    const auto level = static_cast<tv::fx::SimdLevel>(state.range(0));
    tv::fx::force_simd_level(level);
    state.SetLabel(std::string(tv::fx::simd_level_name(tv::fx::active_simd_level())));
    std::vector<float> out(in.size());
    for (auto _ : state) {
        Curve(in.data(), out.data(), in.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    tv::fx::force_simd_level(tv::fx::detected_simd_level());
    state.counters["ns_per_sample"] = benchmark::Counter(
        static_cast<double>(state.iterations() * in.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_TubeCurve(benchmark::State& state) {
    static const std::vector<float> in = swing();
    run_curve<tv::fx::tube_curve>(state, in);
}
BENCHMARK(BM_TubeCurve)->DenseRange(0, 3);

// The amp's power stage takes tanh over a base-rate run (a quieter swing than the curve's).
void BM_TubeTanh(benchmark::State& state) {
    static const std::vector<float> in = [] {
        std::vector<float> u = swing();
        u.resize(64);
        for (float& x : u) x *= 0.4f;
        return u;
    }();
    run_curve<tv::fx::tanh_run>(state, in);
}
BENCHMARK(BM_TubeTanh)->DenseRange(0, 3);

// The amp head as BM_DriveModule runs it (default controls, the riff, 128-frame blocks), on
// the path of the first argument; the second picks the model.
void BM_AmpOnPath(benchmark::State& state) {
    const auto level = static_cast<tv::fx::SimdLevel>(state.range(0));
    const auto& info = tv::engine::module_kind_info(tv::engine::ModuleKind::Amp);
    tv::engine::RackState rack = tv::engine::RackState::make_default();
    auto& slot = rack.module(tv::engine::ModuleKind::Amp);
    slot.set_param(info, "model", static_cast<float>(state.range(1)));
    auto module = tv::engine::create_module(tv::engine::ModuleKind::Amp, 1024, tv::bench::kRate);
    module->set_controls(tv::engine::ControlValues(slot.values), info);
    module->reset();
    tv::fx::force_simd_level(level);
    state.SetLabel(std::string(tv::fx::simd_level_name(tv::fx::active_simd_level())) + " model " +
                   std::to_string(state.range(1)));
    tv::bench::riff();
    std::vector<float> block(128);
    std::size_t pos = 0;
    for (auto _ : state) {
        tv::bench::fill_from_riff(block, {}, pos);
        module->process_mono(block);
        benchmark::DoNotOptimize(block.data());
    }
    tv::fx::force_simd_level(tv::fx::detected_simd_level());
    tv::bench::set_realtime(state, block.size());
}
BENCHMARK(BM_AmpOnPath)->ArgsProduct({{1, 2, 3}, {0, 3, 6, 7}})->MinTime(0.2);

}  // namespace
