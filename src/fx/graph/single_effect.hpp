#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fx/graph/descriptors.hpp"
#include "fx/core/node_support.hpp"
#include "fx/graph/runtime.hpp"

namespace tv::fx {

// A one-effect graph (stereo input feeding one effect node of identity 1) with
// the effect's descriptors and the control values last pushed into it.
template <std::size_t N>
struct SingleEffectGraph {
    static constexpr std::uint32_t effect_identity = 1;

    GraphRuntime runtime;
    std::span<const ParameterDescriptor> descriptors;  // static rows of the kind, N entries
    std::array<float, N> controls{};                   // slot i belongs to descriptor i
    bool input_seen = false;  // harmonic tremolo: set by its block operations, cleared by the engine
};

// The lowest document version that knows the kind (1 for kinds below 6).
std::uint32_t single_effect_min_version(std::uint8_t kind);

namespace detail {
// Compiles the two-node graph at the clamped rate; a compile error stops the
// program with "valid single-effect DSP graph".
GraphRuntime build_single_effect_runtime(std::uint8_t kind, float sample_rate);
}  // namespace detail

// Builds the graph for `kind` (whose descriptor list must hold N rows) at
// `sample_rate`, clamped to 8000..384000 Hz (48000 when not finite).
template <std::size_t N>
SingleEffectGraph<N> build_single_effect_graph(std::uint8_t kind, std::span<const ParameterDescriptor> descriptors,
                                               float sample_rate) {
    if (descriptors.size() != N) invariant_failed("single-effect descriptor count");
    SingleEffectGraph<N> graph;
    graph.runtime = detail::build_single_effect_runtime(kind, sample_rate);
    graph.descriptors = descriptors;
    for (std::size_t i = 0; i < N; ++i) graph.controls[i] = static_cast<float>(descriptors[i].default_value);
    return graph;
}

// The 13-slot dynamic EQ graph.
SingleEffectGraph<13> build_dynamic_eq_graph(float sample_rate);

// Pushes the slots whose bit pattern changed as smoothing targets of the effect
// node; true when some slot changed. A non-finite value is stored but leaves
// the parameter alone.
template <std::size_t N>
bool apply_graph_controls(SingleEffectGraph<N>& graph, std::span<const float, N> values) {
    bool changed = false;
    for (std::size_t i = 0; i < N; ++i) {
        const float v = values[i];
        if (std::bit_cast<std::uint32_t>(v) == std::bit_cast<std::uint32_t>(graph.controls[i])) continue;
        graph.runtime.set_parameter(SingleEffectGraph<N>::effect_identity, graph.descriptors[i].id,
                                    static_cast<double>(v));
        graph.controls[i] = v;
        changed = true;
    }
    return changed;
}

template <std::size_t N>
bool apply_graph_controls(SingleEffectGraph<N>& graph, const std::array<float, N>& values) {
    return apply_graph_controls(graph, std::span<const float, N>(values));
}

}  // namespace tv::fx
