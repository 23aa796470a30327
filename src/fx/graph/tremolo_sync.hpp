#pragma once

// The operations the rack engine's harmonic tremolo module calls on its
// one-effect graph: block processing that records whether audio has run, a
// control push that takes changes without glide before the first audio, and
// the transport lock.

#include <cmath>
#include <cstddef>
#include <optional>
#include <span>

#include "fx/graph/runtime.hpp"
#include "fx/graph/single_effect.hpp"

namespace tv::fx {

// Hands a transport position in beats to every harmonic tremolo node of the
// graph for its next frame, which consumes it; an absent position clears what
// is pending. A present position that is not finite changes nothing.
void sync_tremolo_phase(GraphRuntime& runtime, std::optional<double> position_beats);

// Processes min(left.size(), right.size()) frames in place; `input_seen`
// becomes true when both arrays hold samples.
template <std::size_t N>
void process_graph_block(SingleEffectGraph<N>& graph, std::span<float> left, std::span<float> right) {
    if (!left.empty() && !right.empty()) graph.input_seen = true;
    process_graph_block(graph.runtime, left, right);
}

// Pushes the controls; before any input was seen a change resets the runtime
// so the new values are taken at once instead of gliding.
// True when some control changed.
template <std::size_t N>
bool process_graph_controls(SingleEffectGraph<N>& graph, std::span<const float, N> controls) {
    const bool changed = apply_graph_controls(graph, controls);
    if (changed && !graph.input_seen) graph.runtime.reset();
    return changed;
}

template <std::size_t N>
bool process_graph_controls(SingleEffectGraph<N>& graph, const std::array<float, N>& controls) {
    return process_graph_controls(graph, std::span<const float, N>(controls));
}

}  // namespace tv::fx
