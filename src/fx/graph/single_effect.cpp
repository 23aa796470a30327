/*
 * Wraps one effect in a minimal compiled graph, so a lone effect runs through the same runtime as
 * a full document.
 */
#include "fx/graph/single_effect.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fx/graph/document.hpp"

namespace tv::fx {

std::uint32_t single_effect_min_version(std::uint8_t kind) {
    if (kind >= 6 && kind < node_kind_count) return node_kind_table[kind].min_version;
    return 1;
}

namespace detail {

GraphRuntime build_single_effect_runtime(std::uint8_t kind, float sample_rate) {
    GraphDocument document;
    document.version = single_effect_min_version(kind);
    GraphNode effect;
    effect.kind = NodeKind::of(static_cast<NodeKindId>(kind));
    effect.identity = 1;
    // Takes the document's initial output as the source, so it has to run before the output moves
    // to index 1; afterwards the effect would name itself.
    effect = std::move(effect).with_input(document.output, 1.0);
    document.nodes.push_back(std::move(effect));
    document.output = 1;

    // The finite test comes first because a clamp lets NaN through; infinity gives 48000, while
    // 1000 gives 8000.
    const float fs = std::isfinite(sample_rate) ? std::clamp(sample_rate, 8000.0f, 384000.0f) : 48000.0f;
    auto runtime = compile_graph_runtime(document, fs);
    if (!runtime) {
        std::fprintf(stderr, "valid single-effect DSP graph\n");
        std::abort();
    }
    return std::move(*runtime);
}

}  // namespace detail

SingleEffectGraph<13> build_dynamic_eq_graph(float sample_rate) {
    return build_single_effect_graph<13>(static_cast<std::uint8_t>(NodeKindId::DynamicEq),
                                         descriptor_rows(NodeKindId::DynamicEq), sample_rate);
}

}  // namespace tv::fx
