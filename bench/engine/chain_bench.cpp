#include "engine/demo_riff.hpp"
#include "engine/module_catalogue.hpp"
#include "engine/prepared_chain.hpp"
#include "engine/rack_module.hpp"
#include "engine/rack_state.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

using tv::engine::PreparedChain;
using tv::engine::RackState;

constexpr std::uint32_t kRate = 48000;

const std::vector<float>& riff() {
    static const std::vector<float> samples = tv::engine::synthesize_demo_riff(kRate, 0);
    return samples;
}

// The default rig over the first demo riff; the "x_realtime" counter is audio seconds per CPU second.
void BM_DefaultRig(benchmark::State& state) {
    const auto block = static_cast<std::size_t>(state.range(0));
    auto chain = PreparedChain::prepare(kRate, RackState::make_default());
    const std::vector<float>& input = riff();
    std::vector<float> left(block), right(block);
    std::size_t pos = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < block; ++i) {
            left[i] = right[i] = input[pos];
            pos = pos + 1 < input.size() ? pos + 1 : 0;
        }
        chain->process_block(left, right);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * block));
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations() * block) / kRate,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DefaultRig)->Arg(64)->Arg(128)->Arg(1024);

// One module kind of the default rack on its own, 128-frame blocks.
void BM_ModuleKind(benchmark::State& state) {
    const auto kind = static_cast<tv::engine::ModuleKind>(state.range(0));
    const RackState rack = RackState::make_default();
    auto module = tv::engine::create_module(kind, PreparedChain::kMaxBlock, kRate);
    module->set_controls(tv::engine::ControlValues(rack.modules[state.range(0)].values),
                         tv::engine::module_kind_info(kind));
    module->reset();
    state.SetLabel(std::string(tv::engine::module_kind_info(kind).key));
    const std::vector<float>& input = riff();
    constexpr std::size_t block = 128;
    std::vector<float> left(block), right(block);
    std::size_t pos = 0;
    const bool mono = module->channel_mode() == tv::engine::ChannelMode::Mono;
    for (auto _ : state) {
        for (std::size_t i = 0; i < block; ++i) {
            left[i] = right[i] = input[pos];
            pos = pos + 1 < input.size() ? pos + 1 : 0;
        }
        if (mono) {
            module->process_mono(left);
        } else {
            module->process_stereo(left, right);
        }
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations() * block) / kRate,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ModuleKind)->DenseRange(0, 15);

}  // namespace
