#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "fx/graph/descriptors.hpp"
#include "fx/graph/document.hpp"
#include "fx/core/error.hpp"
#include "fx/graph/latency.hpp"
#include "fx/graph/layout.hpp"
#include "fx/core/storage.hpp"

namespace tv::fx {

// Limits that bound the work of one graph.
inline constexpr std::size_t max_graph_nodes = 64;
inline constexpr std::size_t max_graph_connections = 256;
inline constexpr std::size_t history_budget_bytes = 67108864;  // 64 MiB, equal is allowed

struct ValidatedGraph {
    std::vector<std::size_t> order;  // node indices, every source before its targets
    std::vector<std::vector<std::pair<std::size_t, double>>> inputs;  // per node: (source index, gain)
    std::size_t output = 0;
};

// Delay of one input connection.
struct RingPlan {
    std::uint64_t frames = 0;
    std::size_t bytes = 0;  // 8 x frames
};

struct ValidatedLayout {
    std::vector<CompiledParameter> parameters;  // slot order
    std::vector<RingPlan> compensation;         // one per input, or empty
    std::size_t ring_record_count = 0;
    std::size_t ring_record_bytes = 0;
    ProcessorLayout processor;
    std::size_t parameter_count = 0;
    std::size_t parameter_bytes = 0;
};

// What the runtime's shared vectors take.
struct RuntimeLedger {
    std::size_t node_count = 0;
    std::size_t node_record_bytes = 0;
    std::size_t output_frames = 0;
    std::size_t output_frame_bytes = 0;
    std::size_t order_length = 0;
    std::size_t order_bytes = 0;
    std::size_t input_list_count = 0;
};

struct CompiledGraph {
    std::vector<std::size_t> order;
    std::vector<std::vector<std::pair<std::size_t, double>>> inputs;
    std::size_t output = 0;
    std::vector<ValidatedLayout> layouts;  // document order
    std::vector<std::pair<std::size_t, std::size_t>> input_list_sizes;  // (inputs, 16 x inputs)
    const GraphDocument* document = nullptr;  // borrowed: keep it alive while building
    RuntimeLedger ledger;
    std::size_t history_bytes = 0;
    std::uint64_t latency = 0;
    StorageSize storage;  // everything the runtime will allocate
    float sample_rate = 0.0f;
};

// Validates, orders, plans latency and storage and binds parameters. The first
// failing check decides the error.
Result<CompiledGraph, GraphError> compile_graph(const GraphDocument& document, float sample_rate);

Result<ValidatedGraph, GraphError> validate_graph(const GraphDocument& document);

// Total history memory of the graph, compensation rings included.
Result<std::size_t, GraphError> check_history_budget(const GraphDocument& document,
                                                     std::size_t compensation_bytes, float sample_rate);

}  // namespace tv::fx
