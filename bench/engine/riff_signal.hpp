#pragma once

// The engine benchmarks' signal and counter: the first demo riff at 48 kHz, looped block
// by block, and "x_realtime", audio seconds per CPU second.

#include "engine/rigs/demo_riff.hpp"
#include "engine/chain/rack_module.hpp"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "../flush_denormals.hpp"

namespace tv::bench {

inline constexpr std::uint32_t kRate = 48000;

// Synthesised on first use; call it once before a timed loop.
inline const std::vector<float>& riff() {
    static const std::vector<float> samples = engine::synthesize_demo_riff(kRate, 0);
    return samples;
}

// The next left.size() riff samples into left (and right, when given), from pos on.
inline void fill_from_riff(std::span<float> left, std::span<float> right, std::size_t& pos) {
    const std::vector<float>& input = riff();
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = input[pos];
        if (!right.empty()) right[i] = input[pos];
        pos = pos + 1 < input.size() ? pos + 1 : 0;
    }
}

// One block through a module by its channel mode.
inline void process(engine::RackModule& module, std::span<float> left, std::span<float> right) {
    if (module.channel_mode() == engine::ChannelMode::Mono) {
        module.process_mono(left);
    } else {
        module.process_stereo(left, right);
    }
}

inline void set_realtime(benchmark::State& state, std::size_t block) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * block));
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations() * block) / kRate, benchmark::Counter::kIsRate);
}

}  // namespace tv::bench
