/*
 * Times one amp, drive or capture module by itself, once for each model or circuit listed in
 * drive_args. Each run writes its choice into a default rack's slot, hands that slot's values to a
 * new module and loops the riff through it in mono.
 */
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

// One drive-type module at its default controls over the first demo riff, 128-frame
// blocks at 48 kHz; "x_realtime" is audio seconds per CPU second. The second argument
// picks the model or circuit.
void BM_DriveModule(benchmark::State& state) {
    const auto kind = static_cast<ModuleKind>(state.range(0));
    const auto& info = tv::engine::module_kind_info(kind);
    tv::engine::RackState rack = tv::engine::RackState::make_default();
    auto& slot = rack.module(kind);
    const char* choice = kind == ModuleKind::Amp ? "model" : "circuit";
    // This must come before set_controls, which takes its values from the slot.
    slot.set_param(info, choice, static_cast<float>(state.range(1)));
    auto module = tv::engine::create_module(kind, 1024, kRate);
    module->set_controls(tv::engine::ControlValues(slot.values), info);
    module->reset();
    state.SetLabel(std::string(info.key) + " " + choice + " " + std::to_string(state.range(1)));

    tv::bench::riff();
    std::vector<float> block(kBlock);
    std::size_t pos = 0;
    for (auto _ : state) {
        // The empty second span makes fill_from_riff skip the right channel.
        tv::bench::fill_from_riff(block, {}, pos);
        module->process_mono(block);
        benchmark::DoNotOptimize(block.data());
    }
    tv::bench::set_realtime(state, kBlock);
}
// Kinds have different numbers of choices, so the pairs are listed by hand instead of as a
// product: 8 + 4 + 3 = 15 runs.
void drive_args(benchmark::internal::Benchmark* b) {
    for (int model = 0; model < 8; ++model) b->Args({static_cast<int>(ModuleKind::Amp), model});
    for (int circuit = 0; circuit < 4; ++circuit) b->Args({static_cast<int>(ModuleKind::Drive), circuit});
    for (int circuit = 0; circuit < 3; ++circuit) b->Args({static_cast<int>(ModuleKind::Capture), circuit});
}
BENCHMARK(BM_DriveModule)->Apply(drive_args)->MinTime(0.2);

}  // namespace
