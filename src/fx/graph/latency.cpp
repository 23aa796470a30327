/*
 * Works out how many samples each node adds and how far each input must be delayed so that signals
 * meeting at a node line up. One pass over the validated order carries summed latency forward, so
 * a source has to come before its consumers in that order.
 */
#include "fx/graph/latency.hpp"

#include <algorithm>

#include "fx/graph/compile.hpp"

namespace tv::fx {

std::uint64_t node_latency(const NodeKind& kind) {
    switch (kind.id) {
        case NodeKindId::Saturation:
        case NodeKindId::HarmonicDrive:
            return 42;
        case NodeKindId::Limiter:
            return 384;
        case NodeKindId::Expander: {
            static constexpr std::uint64_t lookahead[] = {0, 96, 240, 480};
            const std::uint8_t mode = kind.lookahead_mode();
            return mode < 4 ? lookahead[mode] : 0;
        }
        default:
            return 0;
    }
}

LatencyPlan plan_latency(const GraphDocument& document, const ValidatedGraph& graph) {
    const std::size_t n = document.nodes.size();
    LatencyPlan plan;
    plan.compensation.resize(n);
    const bool any_latency = std::any_of(document.nodes.begin(), document.nodes.end(),
                                         [](const GraphNode& node) { return node_latency(node.kind) != 0; });
    // The rows are already sized here, one empty row per node, so indexing by node still works.
    if (!any_latency) return plan;

    std::vector<std::uint64_t> accumulated(n, 0);
    for (std::size_t index : graph.order) {
        const auto& inputs = graph.inputs[index];
        std::uint64_t m = 0;
        for (const auto& [source, gain] : inputs) m = std::max(m, accumulated[source]);
        const bool misaligned = std::any_of(inputs.begin(), inputs.end(),
                                            [&](const auto& in) { return accumulated[in.first] != m; });
        // Inputs arriving at 384 and 0 samples get delays of 0 and 384; a node adding 42 then
        // passes on 426. A node without inputs starts from 0.
        if (misaligned) {
            auto& delays = plan.compensation[index];
            delays.reserve(inputs.size());
            for (const auto& [source, gain] : inputs) delays.push_back(m - accumulated[source]);
        }
        accumulated[index] = m + node_latency(document.nodes[index].kind);
    }
    plan.latency = accumulated[graph.output];
    return plan;
}

}  // namespace tv::fx
