/*
 * Turns a compiled graph into the mutable state that audio processing runs on, and applies
 * parameter changes and resets to it. Nodes, inputs and outputs share the document's node index,
 * and the processing order refers to nodes by it. A parameter change moves only a smoother's
 * target; the per-frame step carries it to the kernel. Reset ends pending glides, then silences
 * rings, kernels and outputs.
 */
#include "fx/graph/runtime.hpp"
#include "fx/core/node_support.hpp"

#include <cstdio>
#include <cstdlib>

#include "fx/graph/compile.hpp"
#include "fx/graph/node_dispatch.hpp"

namespace tv::fx {

namespace {

// A broken invariant of compilation: not reachable from any document.
constexpr std::size_t max_start_values = 64;

// Negative zero also counts as silent, since it compares equal to 0.
bool silent(StereoFrame f) { return f.left == 0.0f && f.right == 0.0f; }

}  // namespace

RuntimeTag runtime_tag_for(NodeKindId id) {
    return is_studio_kind(id) ? RuntimeTag::Studio : static_cast<RuntimeTag>(kind_index(id));
}

// Delays by length frames: with length 3, inputs A, B, C, D return silence three times, then A.
// The ring must not be empty, so the caller checks frames first.
StereoFrame CompensationRing::exchange(StereoFrame in) {
    StereoFrame& slot = frames[position];
    const StereoFrame out = slot;
    // Keeps nonzero equal to the number of stored frames that are not silent: one may enter and
    // one may leave per call.
    if (!silent(in)) ++nonzero;
    if (!silent(out)) --nonzero;
    slot = in;
    if (++position == length) position = 0;
    return out;
}

// Frames and count are zeroed together, or later exchanges would count from a wrong base.
void CompensationRing::clear() {
    for (StereoFrame& f : frames) f = StereoFrame{};
    position = 0;
    nonzero = 0;
}

GraphRuntime build_graph_runtime(const CompiledGraph& compiled) {
    const GraphDocument& document = *compiled.document;
    const std::size_t n = document.nodes.size();
    if (compiled.layouts.size() != n) invariant_failed("one validated layout per node");
    const double fs = static_cast<double>(compiled.sample_rate);

    GraphRuntime runtime;
    runtime.nodes = FixedArray<NodeRuntime>(n, [&](std::size_t i) {
        const GraphNode& node = document.nodes[i];
        const ValidatedLayout& layout = compiled.layouts[i];
        // The document is only pointed to by the compiled graph, so a kind changed since
        // compilation would no longer fit the layout used to build its state.
        if (layout.processor.tag != processor_tag_for(node.kind.id)) {
            invariant_failed("the borrowed document retains its validated processor layout");
        }
        NodeRuntime record;
        record.tag = runtime_tag_for(node.kind.id);
        record.identity = node.identity;
        record.params = FixedArray<SmoothedParameter>(layout.parameters.size(), [&](std::size_t k) {
            const CompiledParameter& p = layout.parameters[k];
            return SmoothedParameter{ParamSmoother(p.value, p.smoothing_ms, fs), p.value, p.descriptor};
        });
        std::array<double, max_start_values> values{};
        // Must come before the copy loop, which would otherwise write past the array; exactly 64
        // parameters still fit.
        if (record.params.size() > max_start_values) invariant_failed("node parameter count");
        // The kernel starts from the same values as the smoothers, so the two agree before the
        // first step.
        for (std::size_t k = 0; k < record.params.size(); ++k) values[k] = record.params[k].initial;
        record.state = build_node_state(node.kind, layout.processor,
                                        std::span<const double>(values.data(), record.params.size()),
                                        compiled.sample_rate);
        record.rings = FixedArray<CompensationRing>(layout.compensation.size(), [&](std::size_t k) {
            const std::uint64_t d = layout.compensation[k].frames;
            CompensationRing ring;
            // A zero delay leaves the ring empty, and frame processing then passes that input
            // straight through.
            ring.frames = FixedArray<StereoFrame>(static_cast<std::size_t>(d), [](std::size_t) { return StereoFrame{}; });
            ring.length = d;
            return ring;
        });
        return record;
    });
    runtime.outputs = FixedArray<StereoFrame>(n, [](std::size_t) { return StereoFrame{}; });
    runtime.order = FixedArray<std::uint64_t>(compiled.order.size(),
                                              [&](std::size_t k) { return std::uint64_t{compiled.order[k]}; });
    runtime.inputs = FixedArray<FixedArray<InputConnection>>(n, [&](std::size_t i) {
        const auto& list = compiled.inputs[i];
        return FixedArray<InputConnection>(list.size(), [&](std::size_t k) {
            return InputConnection{list[k].first, list[k].second};
        });
    });
    runtime.output = compiled.output;
    runtime.history_bytes = compiled.history_bytes;
    runtime.latency = compiled.latency;
    runtime.tempo_bpm = 120.0;
    return runtime;
}

Result<GraphRuntime, GraphError> compile_graph_runtime(const GraphDocument& document, float sample_rate) {
    // Compile errors are returned to the caller; past this point a mismatch is a broken invariant,
    // not an error result.
    auto compiled = compile_graph(document, sample_rate);
    if (!compiled) return tv::unexpected(compiled.error());
    return build_graph_runtime(*compiled);
}

bool GraphRuntime::set_parameter(std::uint32_t identity, std::uint8_t id, double value) {
    // Refuses NaN and infinities before the node search, so the smoother keeps its old target.
    if (!std::isfinite(value)) return false;
    for (NodeRuntime& node : nodes) {
        if (node.identity != identity) continue;
        for (SmoothedParameter& p : node.params) {
            if (p.descriptor.id != id) continue;
            const std::optional<double> clamped = clamp_parameter_value(p.descriptor, value);
            if (!clamped) invariant_failed("finite target and host-bound descriptor");
            // Only the target moves, so the value glides there over later frames instead of
            // jumping.
            if (std::isfinite(*clamped)) p.smoother.target = *clamped;
            // Sends block processing back to the frame-by-frame path until the glide has ended.
            node.params_settled = false;
            return true;
        }
        // The first node with this identity decides: an unknown parameter id fails without trying
        // later nodes.
        return false;
    }
    return false;
}

void GraphRuntime::reset() {
    for (NodeRuntime& node : nodes) {
        for (SmoothedParameter& p : node.params) {
            // Jumps to the target, so no glide is left to run after the reset.
            if (std::isfinite(p.smoother.target)) p.smoother.current = p.smoother.target;
        }
        // Cleared before the step so that a node already marked settled still takes the values.
        node.params_settled = false;
        step_node_parameters(node);
    }
    for (NodeRuntime& node : nodes) {
        for (CompensationRing& ring : node.rings) {
            if (!ring.frames.empty()) ring.clear();
        }
        reset_node_kernel(node);
        node.params_settled = false;  // the kernel takes its values again on the next frame
    }
    // Cleared too, because a node reads its sources' last frames from here.
    for (StereoFrame& f : outputs) f = StereoFrame{};
}

}  // namespace tv::fx
