/*
 * Turns a graph document into a CompiledGraph, or the first error met. compile_graph() validates
 * the document, plans latency compensation, checks the history budget and then adds up the storage
 * of the runtime's vectors, parameters, delay rings and processors. Validation replaces node
 * identities by positions in document.nodes, and the later steps index by those positions. Sizes
 * are summed with overflow checks, and an error returns at once, so no partly filled result gets
 * out.
 */
#include "fx/graph/compile.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "fx/graph/node_dispatch.hpp"
#include "fx/graph/runtime.hpp"

namespace tv::fx {

namespace {

// Version 4 is rejected although its neighbours are accepted.
bool version_supported(std::uint32_t v) { return v == 1 || v == 2 || v == 3 || (v >= 5 && v <= 18); }

std::optional<GraphError> check_kind_value(const NodeKind& kind) {
    switch (kind.id) {
        case NodeKindId::Echo: {
            const float c = kind.capacity_ms;
            // NaN fails both range comparisons, so without the isfinite test it would be accepted.
            if (!std::isfinite(c) || c < 1.0f || c > 5000.0f) {
                return GraphError::invalid("echo capacity must be1..=5000ms");
            }
            break;
        }
        case NodeKindId::Phaser:
            if (kind.phaser_stages() < 2 || kind.phaser_stages() > 12) {
                return GraphError::invalid("phaser stages must be 2..=12");
            }
            break;
        case NodeKindId::Biquad:
            if (kind.value > 4) return GraphError::invalid("biquad band type must be 0..=4");
            break;
        case NodeKindId::Drive:
            if (kind.value > 3) return GraphError::invalid("drive curve must be 0..=3");
            break;
        case NodeKindId::Expander:
            if (kind.value > 3) {
                return GraphError::invalid("expander lookahead mode must be 0..=3");
            }
            break;
        default:
            break;
    }
    return std::nullopt;
}

// Every parameter the node carries must appear in the table of its kind. Parameters that the node
// leaves out are not reported here.
std::optional<GraphError> check_node_parameters(const GraphNode& node) {
    const std::vector<ParameterDescriptor> descriptors = parameter_descriptor_table(node.kind);
    for (const auto& [id, value] : node.parameters) {
        auto d = std::find_if(descriptors.begin(), descriptors.end(),
                              [id = id](const ParameterDescriptor& p) { return p.id == id; });
        if (d == descriptors.end()) return GraphError::invalid("parameter does not belong to node");
        // Both limits are inclusive. An integer parameter must also have no fraction: 3.0 passes,
        // 2.5 does not, and nothing is rounded to fit.
        const bool inside = std::isfinite(value) && d->min <= value && value <= d->max &&
                            (!d->integer || value == std::trunc(value));
        if (!inside) return GraphError::invalid("physical parameter outside domain");
    }
    return std::nullopt;
}

// Takes the part as a Result so that callers can pass a size calculation straight in. A failed
// part and an overflowing sum both come back as a storage error.
Result<StorageSize, GraphError> add(StorageSize total, Result<StorageSize, LayoutError> part) {
    if (!part) return tv::unexpected(GraphError::storage(part.error()));
    auto sum = total.checked_add(*part);
    if (!sum) return tv::unexpected(GraphError::storage(sum.error()));
    return *sum;
}

}  // namespace

// Works in two passes: the first checks the nodes and fills index_of, the second resolves
// connections through it. A connection may therefore name a node that stands later in the
// document.
Result<ValidatedGraph, GraphError> validate_graph(const GraphDocument& document) {
    if (!version_supported(document.version)) return tv::unexpected(GraphError::unsupported_version());
    const std::size_t n = document.nodes.size();
    if (n == 0 || n > max_graph_nodes) return tv::unexpected(GraphError::too_large());

    std::map<std::uint32_t, std::size_t> index_of;
    std::size_t input_nodes = 0;
    std::size_t connections = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const GraphNode& node = document.nodes[i];
        if (node_min_version(node) > document.version) return tv::unexpected(GraphError::unsupported_version());
        // emplace leaves the map unchanged when the key exists, and its false flag reveals the
        // duplicate.
        if (!index_of.emplace(node.identity, i).second) {
            return tv::unexpected(GraphError::invalid("duplicate node identity"));
        }
        if (auto e = check_kind_value(node.kind)) return tv::unexpected(*e);
        if (auto e = check_node_parameters(node)) return tv::unexpected(*e);
        if (node.kind.id == NodeKindId::StereoInput) {
            if (!node.inputs.empty()) {
                return tv::unexpected(GraphError::invalid("input node cannot receive connections"));
            }
            ++input_nodes;
        } else {
            // The limit applies to the whole graph, so the count runs on across nodes.
            connections += node.inputs.size();
            if (connections > max_graph_connections) return tv::unexpected(GraphError::too_large());
        }
    }
    if (input_nodes != 1) return tv::unexpected(GraphError::invalid("graph requires exactly one stereo input"));

    ValidatedGraph graph;
    auto out = index_of.find(document.output);
    if (out == index_of.end()) return tv::unexpected(GraphError::invalid("unknown output identity"));
    graph.output = out->second;

    graph.inputs.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        for (const GraphConnection& c : document.nodes[i].inputs) {
            // Negative gains are allowed: -4 passes, -4.5 does not. NaN needs the isfinite test,
            // since it would not compare greater than 4.
            if (!std::isfinite(c.gain) || std::fabs(c.gain) > 4.0) {
                return tv::unexpected(GraphError::invalid("connection gain outside-4..=4"));
            }
            auto source = index_of.find(c.source);
            if (source == index_of.end()) return tv::unexpected(GraphError::invalid("unknown connection source"));
            // Two connections from the same source stay separate entries, each with its own gain.
            graph.inputs[i].emplace_back(source->second, c.gain);
        }
    }

    // Kahn's method; among ready nodes the smallest identity goes first.
    std::vector<std::size_t> in_degree(n);
    for (std::size_t i = 0; i < n; ++i) in_degree[i] = graph.inputs[i].size();
    // Keyed by identity, so begin() is the smallest. If identity 9 at position 0 and identity 4 at
    // position 1 are both ready, position 1 runs first, whatever the document order.
    std::map<std::uint32_t, std::size_t> ready;
    for (std::size_t i = 0; i < n; ++i) {
        if (in_degree[i] == 0) ready.emplace(document.nodes[i].identity, i);
    }
    graph.order.reserve(n);
    while (!ready.empty()) {
        const std::size_t done = ready.begin()->second;
        ready.erase(ready.begin());
        graph.order.push_back(done);
        for (std::size_t j = 0; j < n; ++j) {
            for (const auto& [source, gain] : graph.inputs[j]) {
                if (source != done) continue;
                // in_degree counts connections, not distinct sources. A node fed twice by the same
                // source starts at 2 and drops twice in this loop, becoming ready once.
                if (--in_degree[j] == 0) ready.emplace(document.nodes[j].identity, j);
            }
        }
    }
    // Nodes on a cycle, and those fed by them, never reach an in-degree of 0 and so are missing
    // from the order. A node connected to itself is caught the same way.
    if (graph.order.size() < n) return tv::unexpected(GraphError::invalid("graph contains a cycle"));
    return graph;
}

// Compensation rings and node histories share one budget, and a total exactly equal to it passes.
// Returns the bytes used.
Result<std::size_t, GraphError> check_history_budget(const GraphDocument& document,
                                                     std::size_t compensation_bytes, float sample_rate) {
    if (!sample_rate_is_valid(sample_rate)) return tv::unexpected(GraphError::invalid_sample_rate());
    std::size_t total = compensation_bytes;
    if (total > history_budget_bytes) return tv::unexpected(GraphError::too_large());
    for (const GraphNode& node : document.nodes) {
        auto bytes = node_history_bytes(node.kind, sample_rate);
        if (!bytes) return tv::unexpected(bytes.error());
        // On overflow total holds a wrapped value, but the function returns before anything reads
        // it.
        if (__builtin_add_overflow(total, *bytes, &total) || total > history_budget_bytes) {
            return tv::unexpected(GraphError::too_large());
        }
    }
    return total;
}

Result<CompiledGraph, GraphError> compile_graph(const GraphDocument& document, float sample_rate) {
    auto validated = validate_graph(document);
    if (!validated) return tv::unexpected(validated.error());
    ValidatedGraph& graph = *validated;
    LatencyPlan plan = plan_latency(document, graph);

    // With a 64-bit size_t, fewer than 2^60 frames can be multiplied by an element size of up to
    // 16 bytes without wrapping.
    constexpr std::uint64_t max_delay_frames = std::uint64_t{1} << 60;
    std::uint64_t delay_frames = 0;
    for (const auto& delays : plan.compensation) {
        for (std::uint64_t d : delays) {
            if (__builtin_add_overflow(delay_frames, d, &delay_frames) || delay_frames >= max_delay_frames) {
                return tv::unexpected(GraphError::storage(LayoutError::CapacityOverflow));
            }
        }
    }
    const std::size_t ring_bytes = static_cast<std::size_t>(delay_frames) * sizeof(StereoFrame);

    // Also validates the sample rate, so it has to come before the parameter and processor
    // planning below that uses the rate.
    auto history = check_history_budget(document, ring_bytes, sample_rate);
    if (!history) return tv::unexpected(history.error());

    const std::size_t n = document.nodes.size();
    CompiledGraph compiled;
    // Only the address is kept: the document must outlive the compiled graph and stay where it is.
    compiled.document = &document;
    compiled.sample_rate = sample_rate;
    compiled.history_bytes = *history;
    compiled.latency = plan.latency;

    // The runtime's shared vectors.
    RuntimeLedger& ledger = compiled.ledger;
    ledger.node_count = n;
    ledger.node_record_bytes = n * sizeof(NodeRuntime);
    ledger.output_frames = n;
    ledger.output_frame_bytes = n * sizeof(StereoFrame);
    ledger.order_length = graph.order.size();
    ledger.order_bytes = graph.order.size() * sizeof(std::uint64_t);
    ledger.input_list_count = n;
    StorageSize storage;
    auto shared = sum_storage({
        StorageSize{ledger.node_record_bytes, n > 0 ? 1u : 0u},
        StorageSize{ledger.output_frame_bytes, 1},
        StorageSize{ledger.order_bytes, 1},
        StorageSize{n * sizeof(FixedArray<InputConnection>), 1},
    });
    if (!shared) return tv::unexpected(GraphError::storage(shared.error()));
    storage = *shared;
    compiled.input_list_sizes.reserve(n);
    for (const auto& list : graph.inputs) {
        // Each node has its own input list, sized separately; an empty one passes 0 as the last
        // argument.
        auto bytes = array_storage(list.size(), sizeof(InputConnection), list.empty() ? 0 : 1);
        if (!bytes) return tv::unexpected(GraphError::storage(bytes.error()));
        compiled.input_list_sizes.emplace_back(list.size(), bytes->bytes);
        auto sum = add(storage, bytes);
        if (!sum) return tv::unexpected(sum.error());
        storage = *sum;
    }

    compiled.layouts.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const GraphNode& node = document.nodes[i];
        ValidatedLayout layout;
        const std::vector<ParameterDescriptor> descriptors = parameter_descriptor_table(node.kind);
        auto parameters = collect_node_parameters(node, descriptors, sample_rate);
        if (!parameters) return tv::unexpected(parameters.error());
        layout.parameters = std::move(*parameters);
        // Read from the layout because the collected parameters have just been moved out of their
        // Result.
        layout.parameter_count = layout.parameters.size();
        auto params = array_storage(layout.parameter_count, sizeof(SmoothedParameter),
                                    layout.parameter_count > 0 ? 1 : 0);
        if (!params) return tv::unexpected(GraphError::storage(params.error()));
        layout.parameter_bytes = params->bytes;
        auto sum = add(storage, params);
        if (!sum) return tv::unexpected(sum.error());
        storage = *sum;

        const auto& delays = plan.compensation[i];
        // Without delays the layout keeps no compensation entries and adds no ring records to the
        // total.
        if (!delays.empty()) {
            if (delays.size() >= (std::size_t{1} << 58)) {
                return tv::unexpected(GraphError::storage(LayoutError::CapacityOverflow));
            }
            for (std::uint64_t d : delays) {
                if (d >= max_delay_frames) return tv::unexpected(GraphError::storage(LayoutError::CapacityOverflow));
                auto ring = array_storage(static_cast<std::size_t>(d), sizeof(StereoFrame), d > 0 ? 1 : 0);
                if (!ring) return tv::unexpected(GraphError::storage(ring.error()));
                // A zero delay still gets an entry, so the entries stay in step with the planned
                // delays.
                layout.compensation.push_back(RingPlan{d, ring->bytes});
                sum = add(storage, ring);
                if (!sum) return tv::unexpected(sum.error());
                storage = *sum;
            }
            layout.ring_record_count = delays.size();
            // The ring records are charged in addition to the frames that the rings hold.
            auto records = array_storage(delays.size(), sizeof(CompensationRing), 1);
            if (!records) return tv::unexpected(GraphError::storage(records.error()));
            layout.ring_record_bytes = records->bytes;
            sum = add(storage, records);
            if (!sum) return tv::unexpected(sum.error());
            storage = *sum;
        }

        auto processor = plan_processor(node.kind, sample_rate);
        if (!processor) return tv::unexpected(processor.error());
        // The processor's storage is read here, before the plan is moved into the layout.
        sum = add(storage, processor->storage);
        if (!sum) return tv::unexpected(sum.error());
        storage = *sum;
        layout.processor = std::move(*processor);
        // One layout per node in document order, so layouts[i] belongs to nodes[i]; the processing
        // order is kept separately.
        compiled.layouts.push_back(std::move(layout));
    }

    compiled.storage = storage;
    // Moved last, since the ledger and the storage sums above still read the order and the input
    // lists.
    compiled.order = std::move(graph.order);
    compiled.inputs = std::move(graph.inputs);
    compiled.output = graph.output;
    return compiled;
}

}  // namespace tv::fx
