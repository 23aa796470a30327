#include "engine/rigs/factory_rigs.hpp"
#include "engine/catalogue/module_catalogue.hpp"
#include "engine/chain/rack_module.hpp"
#include "engine/rigs/rack_state.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "riff_signal.hpp"

namespace {

using tv::engine::ModuleKind;

using tv::bench::kRate;
constexpr std::size_t kBlock = 128;

// Rigs whose delay or pitch settings are measured, one per mode they use.
constexpr const char* kRigs[] = {
    "Lo-Fi Bedroom Tape",     // delay: tape, tone 2400
    "Post-Rock Swell",        // delay: tape, feedback 0.62
    "Arena Lead Echo",        // delay: ping-pong
    "Country Chicken Pickin'",// delay: slapback
    "Shred Sweep Precision",  // delay: digital
    "Drop-C Deathcore",       // pitch: drop tune -2
};

// One module with a factory rig's settings for it over the first demo riff, blocks
// of 128 at 48 kHz; "x_realtime" is audio seconds per CPU second.
void run_module(benchmark::State& state, ModuleKind kind, const tv::engine::RackState& rack, std::string label) {
    const auto& info = tv::engine::module_kind_info(kind);
    auto module = tv::engine::create_module(kind, 1024, kRate);
    module->set_controls(tv::engine::ControlValues(rack.module(kind).values), info);
    module->set_tempo(rack.master.tempo_bpm);
    module->reset();
    state.SetLabel(label);

    tv::bench::riff();
    std::vector<float> left(kBlock), right(kBlock);
    std::size_t pos = 0;
    for (auto _ : state) {
        tv::bench::fill_from_riff(left, right, pos);
        tv::bench::process(*module, left, right);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    tv::bench::set_realtime(state, kBlock);
}

void BM_TimeModuleInRig(benchmark::State& state) {
    const char* name = kRigs[state.range(0)];
    const tv::engine::RackState rack = *tv::engine::factory_preset_by_name(name);
    const ModuleKind kind = state.range(0) == 5 ? ModuleKind::Pitch : ModuleKind::Delay;
    run_module(state, kind, rack, std::string(tv::engine::module_kind_info(kind).key) + " of " + name);
}
BENCHMARK(BM_TimeModuleInRig)->DenseRange(0, 5)->MinTime(0.2);

// Every delay mode at otherwise default controls.
void BM_DelayMode(benchmark::State& state) {
    const auto& info = tv::engine::module_kind_info(ModuleKind::Delay);
    tv::engine::RackState rack = tv::engine::RackState::make_default();
    rack.module(ModuleKind::Delay).set_param(info, "mode", static_cast<float>(state.range(0)));
    run_module(state, ModuleKind::Delay, rack, "delay mode " + std::to_string(state.range(0)));
}
BENCHMARK(BM_DelayMode)->DenseRange(0, 3)->MinTime(0.2);

}  // namespace
