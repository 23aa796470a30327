/*
 * Walks the nodes of a graph and passes a beat position, or its absence, to the harmonic tremolos
 * among them.
 */
#include "fx/graph/tremolo_sync.hpp"

#include <memory>
#include <variant>

#include "fx/graph/studio.hpp"

namespace tv::fx {

void sync_tremolo_phase(GraphRuntime& runtime, std::optional<double> position_beats) {
    if (position_beats && !std::isfinite(*position_beats)) return;
    for (NodeRuntime& node : runtime.nodes) {
        if (node.tag != RuntimeTag::Studio) continue;
        auto* studio = std::get_if<StudioEffectRuntime>(&node.state);
        // The kind is tested before std::get, which throws when the variant holds another
        // alternative.
        if (studio == nullptr || studio->kind != StudioEffectKind::HarmonicTremolo) continue;
        auto& tremolo = *std::get<std::unique_ptr<HarmonicTremoloState>>(studio->state);
        tremolo.set_transport(position_beats.has_value(), position_beats.value_or(0.0));
    }
}

}  // namespace tv::fx
