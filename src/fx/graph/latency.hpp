#pragma once

#include <cstdint>
#include <vector>

#include "fx/graph/document.hpp"

namespace tv::fx {

struct ValidatedGraph;

// Delays that keep parallel paths time-aligned.
struct LatencyPlan {
    // Per node in document order: one delay in samples per input, or empty when
    // the node's inputs need no alignment.
    std::vector<std::vector<std::uint64_t>> compensation;
    std::uint64_t latency = 0;  // samples at the output node
};

// A node's own latency in samples, independent of the sample rate.
std::uint64_t node_latency(const NodeKind& kind);

LatencyPlan plan_latency(const GraphDocument& document, const ValidatedGraph& graph);

}  // namespace tv::fx
