/*
 * Times the engine's audio processing on a looped demo riff, block by block, at 64, 128 and 256
 * frames. Whole racks go through run_rack, which prepares a chain from a RackState and feeds it;
 * its callers differ only in the rack they build and the label they set. BM_ModuleKind skips the
 * chain and drives a single module with the same kind of loop. Each run keeps its own position in
 * the shared riff and reports its speed through set_realtime.
 */
#include "engine/rigs/factory_rigs.hpp"
#include "engine/catalogue/module_catalogue.hpp"
#include "engine/chain/prepared_chain.hpp"
#include "engine/chain/rack_module.hpp"
#include "engine/rigs/rack_state.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "riff_signal.hpp"

namespace {

using tv::engine::PreparedChain;
using tv::engine::RackState;

using tv::bench::fill_from_riff;
using tv::bench::kRate;
using tv::bench::riff;
using tv::bench::set_realtime;

void run_rack(benchmark::State& state, const RackState& rack, std::size_t block) {
    riff();  // synthesised once, outside any timed loop
    auto chain = PreparedChain::prepare(kRate, rack);
    std::vector<float> left(block), right(block);
    std::size_t pos = 0;
    for (auto _ : state) {
        // Refilled before each block, so the chain gets riff samples and not its own output; pos
        // carries over between iterations.
        fill_from_riff(left, right, pos);
        chain->process_block(left, right);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    // 1000 iterations of 128 frames are 128000 frames, about 2.67 s of audio; done in 0.01 s of
    // CPU time they give an x_realtime of about 267.
    set_realtime(state, block);
}

// The default rig over the first demo riff.
void BM_DefaultRig(benchmark::State& state) {
    run_rack(state, RackState::make_default(), static_cast<std::size_t>(state.range(0)));
}
BENCHMARK(BM_DefaultRig)->ArgName("block")->Arg(64)->Arg(128)->Arg(256);

// The master section and output guard alone: an empty chain through the prepared
// chain (mono mix, master level, guard, meters) in live and true-peak mode.
void BM_MasterSection(benchmark::State& state) {
    RackState rack = RackState::make_default();
    rack.chain.len = 0;
    rack.master.guard.mode = state.range(0) == 0 ? tv::fx::PeakGuardMode::Live : tv::fx::PeakGuardMode::TruePeak;
    state.SetLabel(state.range(0) == 0 ? "live guard" : "true-peak guard");
    run_rack(state, rack, static_cast<std::size_t>(state.range(1)));
}
BENCHMARK(BM_MasterSection)->ArgNames({"mode", "block"})->ArgsProduct({{0, 1}, {64, 128, 256}})->MinTime(0.2);

// Every factory rig by its index in display order.
void BM_FactoryRig(benchmark::State& state) {
    const std::string_view name = tv::engine::factory_rig_names()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(std::string(name));
    // The lookup's result is dereferenced unchecked, so each listed name must resolve to a preset.
    run_rack(state, *tv::engine::factory_preset_by_name(name), static_cast<std::size_t>(state.range(1)));
}
BENCHMARK(BM_FactoryRig)
    ->ArgNames({"rig", "block"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, static_cast<int>(tv::engine::factory_rig_count) - 1, 1),
                   {64, 128, 256}})
    ->MinTime(0.2);

// One module kind on its own at the default rack's controls.
void BM_ModuleKind(benchmark::State& state) {
    const auto kind = static_cast<tv::engine::ModuleKind>(state.range(0));
    const auto block = static_cast<std::size_t>(state.range(1));
    const RackState rack = RackState::make_default();
    auto module = tv::engine::create_module(kind, PreparedChain::kMaxBlock, kRate);
    // The kind's number also indexes the rack's modules, so that array must follow the order of
    // ModuleKind.
    module->set_controls(tv::engine::ControlValues(rack.modules[state.range(0)].values),
                         tv::engine::module_kind_info(kind));
    module->reset();
    state.SetLabel(std::string(tv::engine::module_kind_info(kind).key));
    riff();
    std::vector<float> left(block), right(block);
    std::size_t pos = 0;
    for (auto _ : state) {
        fill_from_riff(left, right, pos);
        // A mono module gets only the left buffer; the right one then keeps the plain riff.
        tv::bench::process(*module, left, right);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    set_realtime(state, block);
}
// The range includes both ends, giving 21 kinds; the 20 is a literal and does not follow the
// catalogue.
BENCHMARK(BM_ModuleKind)->ArgNames({"kind", "block"})->ArgsProduct({benchmark::CreateDenseRange(0, 20, 1), {64, 128, 256}})->MinTime(0.2);

}  // namespace
