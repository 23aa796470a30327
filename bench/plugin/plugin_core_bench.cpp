/*
 * Times the plug-in's work around the sound itself: carrying shared parameter edits into the
 * engine, with and without edits pending, and a round trip of the saved state. The two sync cases
 * share the same setup, so their difference shows what the edits cost, including the set_param
 * calls.
 */
#include "engine/rigs/factory_rigs.hpp"
#include "plugin/controls_shared.hpp"
#include "plugin/state_wire.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace tv;

// The audio thread's start-of-block work with 16 edited parameters pending.
void BM_SyncEngineWithEdits(benchmark::State& state) {
    plugin::ControlsShared shared;
    auto engine = plugin::ProcessorEngine::create(48000, engine::RackState::make_default());
    float v = 0.0f;
    for (auto _ : state) {
        // Edits ids 0, 7, 14 and so on up to 105, all with the same value.
        for (std::uint32_t id = 0; id < 16; ++id) shared.set_param(id * 7, v);
        // Changes the value on each pass, so that an edit never repeats the one before; it returns
        // to 0 after passing 0.9.
        v = v > 0.9f ? 0.0f : v + 0.01f;
        plugin::sync_engine_from_shared(shared, engine);
    }
}
BENCHMARK(BM_SyncEngineWithEdits);

// A block with nothing pending: what most audio blocks pay.
void BM_SyncEngineIdle(benchmark::State& state) {
    plugin::ControlsShared shared;
    auto engine = plugin::ProcessorEngine::create(48000, engine::RackState::make_default());
    for (auto _ : state) plugin::sync_engine_from_shared(shared, engine);
}
BENCHMARK(BM_SyncEngineIdle);

void BM_StateEncodeDecode(benchmark::State& state) {
    // Index 5 is the sixth name, so the factory list must hold at least six.
    const auto rack = *engine::factory_preset_by_name(engine::factory_rig_names()[5]);
    for (auto _ : state) {
        const auto bytes = plugin::StateWire::encode(rack);
        auto decoded = plugin::StateWire::decode(bytes, rack);
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(BM_StateEncodeDecode);

}  // namespace
