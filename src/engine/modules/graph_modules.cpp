/*
 * Runs rack modules whose processing is a graph holding a single effect. Settings are pushed as a
 * whole parameter row, audio goes through the graph in place, and meters, tempo and transport act
 * on the same runtime. The kind row switches the optional behaviour, such as metering, tempo and
 * how early settings are applied, so one template serves several effects. The factories at the end
 * pair each kind with its parameter count.
 */
#include "engine/modules/graph_modules.hpp"

#include "engine/modules/control_binding.hpp"
#include "engine/modules/module_makers.hpp"
#include "fx/graph/descriptors.hpp"
#include "fx/graph/tremolo_sync.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <optional>

namespace tv::engine {

// Builds the graph from the node's descriptor rows, with the sample rate raised to at least 8000,
// so 4000 becomes 8000. N must equal the number of rows; the assert checks this in debug builds
// only.
template <std::size_t N>
GraphModule<N>::GraphModule(const GraphModuleKind& kind, float sample_rate)
    : kind_(kind),
      graph_(fx::build_single_effect_graph<N>(static_cast<std::uint8_t>(kind.node), fx::descriptor_rows(kind.node),
                                              std::max(sample_rate, 8000.0f))) {
    assert(fx::descriptor_rows(kind.node).size() == N && "one catalogue control per node parameter");
    // No audio has passed yet, which lets a block kind take its first settings at once.
    graph_.input_seen = false;
}

// Catalogue control i drives node parameter i, so the two orders must agree and values must hold
// at least N entries. Under the off-at-default rule, a flagged control with default 3 is pushed as
// 0 when it reads exactly 3, and as 3.1 when it reads 3.1. Parameters beyond the catalogue row go
// through unchanged.
template <std::size_t N>
void GraphModule<N>::set_controls(ControlValues values, const ModuleKindInfo& info) {
    std::array<float, N> pushed{};
    for (std::size_t i = 0; i < N; ++i) {
        pushed[i] = kind_.off_at_default_rule && i < info.controls.size()
                        ? read_control_at(values, info.controls[i], i)
                        : values[i];
    }
    // Block kinds take settings that arrive before any audio at once instead of gliding.
    last_changed_ = kind_.block_with_input ? fx::process_graph_controls(graph_, pushed)
                                           : fx::apply_graph_controls(graph_, pushed);
}

template <std::size_t N>
void GraphModule<N>::process_mono(std::span<float> buffer) {
    // Both channels carry the input; the left one is kept.
    constexpr std::size_t run = 64;
    // A fixed stack buffer avoids allocating while audio runs, which is why the input is cut into
    // runs: 150 samples go as 64, 64 and 22. The left span is the caller's own memory, so the
    // result needs no copying back.
    std::array<float, run> right{};
    for (std::size_t start = 0; start < buffer.size(); start += run) {
        const std::span<float> left = buffer.subspan(start, std::min(run, buffer.size() - start));
        std::copy(left.begin(), left.end(), right.begin());
        fx::process_graph_block(graph_.runtime, left, std::span<float>(right.data(), left.size()));
    }
}

template <std::size_t N>
void GraphModule<N>::process_stereo(std::span<float> left, std::span<float> right) {
    // Stops at the shorter channel; extra samples in the longer one stay untouched.
    const std::size_t n = std::min(left.size(), right.size());
    // Block kinds pass the whole graph, which carries input_seen beside the runtime, while other
    // kinds need just the runtime.
    if (kind_.block_with_input) {
        fx::process_graph_block(graph_, left.first(n), right.first(n));
        return;
    }
    fx::process_graph_block(graph_.runtime, left.first(n), right.first(n));
}

template <std::size_t N>
void GraphModule<N>::reset() {
    // The flag is cleared together with the runtime, so a block kind again treats the next
    // settings as arriving before any audio.
    graph_.runtime.reset();
    graph_.input_seen = false;
}

template <std::size_t N>
float GraphModule<N>::gain_reduction_db() const {
    // Asks the runtime for the one effect node by its identity. A kind without a meter, or a node
    // with no reading, gives 0 dB.
    constexpr std::uint32_t node = fx::SingleEffectGraph<N>::effect_identity;
    switch (kind_.meter) {
        case GraphMeter::DynamicEq: return graph_.runtime.dynamic_eq_reduction(node).value_or(0.0f);
        case GraphMeter::Expander: {
            const auto levels = graph_.runtime.expander_reduction(node);
            // The larger reading; fmax ignores a NaN one.
            return levels ? static_cast<float>(std::fmax((*levels)[0], (*levels)[1])) : 0.0f;
        }
        case GraphMeter::None: break;
    }
    return 0.0f;
}

template <std::size_t N>
void GraphModule<N>::set_tempo(double bpm) {
    // Zero, negative, infinite or NaN tempos are dropped, and the last good tempo stays in force.
    if (kind_.tempo && std::isfinite(bpm) && bpm > 0.0) graph_.runtime.tempo_bpm = bpm;
}

template <std::size_t N>
void GraphModule<N>::sync_transport(bool playing, double position_beats) {
    if (!kind_.transport) return;
    // A stopped transport clears any pending lock; a broken position while playing is ignored.
    fx::sync_tremolo_phase(graph_.runtime, playing ? std::optional<double>(position_beats) : std::nullopt);
}

// The member definitions sit in this file, so other files link against these instantiations. A
// kind with a new parameter count needs its own line.
template class GraphModule<13>;
template class GraphModule<16>;
template class GraphModule<17>;
template class GraphModule<18>;
template class GraphModule<38>;

// Gives the attenuation in dB at one level for two thresholds: the set one, and the one lowered by
// the hysteresis. With threshold -40, ratio 3, knee 6, range 20, hysteresis 4 and level -45, the
// first lies 5 dB under, past the knee, giving 2 x 5 = 10. The second, at -44, lies 1 dB under,
// inside the knee: 16 / 12 = 1.33, giving about 2.67.
std::array<float, 2> expander_attenuation_points(ControlValues values, double level_db) {
    const double threshold = values[0];
    const double ratio = values[1];
    const double knee = values[2];
    const double range = values[3];
    const double hysteresis = values[4];
    const auto attenuation = [&](double t) {
        const double u = t - level_db;  // how far the level lies below the threshold
        double overshoot = u;
        // With a knee of 0 this branch takes every u up to 0 and the next one is never entered, so
        // the division by the knee is not reached.
        if (u <= -knee / 2.0) {
            overshoot = 0.0;
        } else if (u < knee / 2.0) {
            // A parabola that meets both straight parts without a step: for a knee of 6 it gives 0
            // at u = -3 and 36 / 12 = 3 at u = 3.
            overshoot = (u + knee / 2.0) * (u + knee / 2.0) / (2.0 * knee);
        }
        // A ratio of 1 yields no attenuation for any finite level.
        const double amount = (ratio - 1.0) * overshoot;
        return static_cast<float>(amount < range ? amount : range);  // range wins over NaN too
    };
    return {attenuation(threshold), attenuation(threshold - hysteresis)};
}

// Here and in the factories below, the template count must match the parameter rows of the kind's
// node, as the constructor asserts.
std::unique_ptr<RackModule> make_dynamic_eq_module(float sample_rate) {
    return std::make_unique<GraphModule<13>>(kDynamicEqGraph, sample_rate);
}

std::unique_ptr<RackModule> make_expander_module(float sample_rate) {
    return std::make_unique<GraphModule<16>>(kExpanderGraph, sample_rate);
}

std::unique_ptr<RackModule> make_rotary_module(float sample_rate) {
    return std::make_unique<GraphModule<18>>(kRotaryGraph, sample_rate);
}

std::unique_ptr<RackModule> make_pattern_delay_module(float sample_rate) {
    return std::make_unique<GraphModule<38>>(kPatternDelayGraph, sample_rate);
}

std::unique_ptr<RackModule> make_harmonic_tremolo_module(float sample_rate) {
    return std::make_unique<GraphModule<17>>(kHarmonicTremoloGraph, sample_rate);
}

}  // namespace tv::engine
