#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>

#include "common/result.hpp"
#include "fx/dsp/biquad.hpp"
#include "fx/dsp/param_smoother.hpp"
#include "fx/graph/descriptors.hpp"
#include "fx/graph/document.hpp"
#include "fx/graph/dynamics_node.hpp"
#include "fx/graph/echo_node.hpp"
#include "fx/core/error.hpp"
#include "fx/core/fixed_array.hpp"
#include "fx/graph/compressor_node.hpp"
#include "fx/graph/drive_node.hpp"
#include "fx/graph/modulation_node.hpp"
#include "fx/graph/phaser_node.hpp"
#include "fx/graph/plate_node.hpp"
#include "fx/graph/studio.hpp"
#include "fx/space/stereo_bus.hpp"

namespace tv::fx {

struct CompiledGraph;

struct StereoFrame {
    float left = 0.0f;
    float right = 0.0f;
    friend bool operator==(const StereoFrame&, const StereoFrame&) = default;
};

// One weighted input of a node: index of the source node and its gain.
struct InputConnection {
    std::uint64_t source = 0;
    double gain = 1.0;
};

// One node parameter: the smoother the kernel reads and the adapted descriptor
// that clamps new targets.
struct SmoothedParameter {
    ParamSmoother smoother;
    double initial = 0.0;  // value when the runtime was built
    ParameterDescriptor descriptor;
};

// Delays one input connection by a fixed number of frames.
struct CompensationRing {
    FixedArray<StereoFrame> frames;  // empty when the planned delay is 0
    std::uint64_t length = 0;
    std::uint64_t position = 0;  // next slot to read and overwrite
    std::uint64_t nonzero = 0;   // slots holding a frame that is not silent

    // Stores `in` and hands back the frame stored `length` calls ago.
    StereoFrame exchange(StereoFrame in);
    void clear();
};

// Selects a node's kernel. Values follow the node kind up to 11; every studio
// kind (12 to 34) runs under tag 12.
enum class RuntimeTag : std::uint8_t {
    StereoInput = 0,
    GainBalance = 1,
    Gain = 2,
    Biquad = 3,
    Echo = 4,
    PlateReverb = 5,
    StereoBus = 6,
    Dynamics = 7,
    Compressor = 8,
    Drive = 9,
    Modulation = 10,
    Phaser = 11,
    Studio = 12,
};

RuntimeTag runtime_tag_for(NodeKindId id);

// The kernel state a node owns, one alternative per kernel family. Each state is
// its own heap block so the storage plan can count it as one record. A kernel
// joins by adding its alternative here and its cases to the dispatch in
// node_dispatch.cpp.
using NodeState = std::variant<std::monostate,              // input, gain, balance
                               std::unique_ptr<EqBand>,      // biquad
                               std::unique_ptr<EchoNode>,    // echo
                               std::unique_ptr<StereoBus>,   // stereo bus
                               std::unique_ptr<PlateNode>,
                               std::unique_ptr<DynamicsNode>,
                               std::unique_ptr<CompressorNode>,
                               std::unique_ptr<DriveNode>,
                               std::unique_ptr<ModulationNode>,
                               std::unique_ptr<PhaserNode>,
                               StudioEffectRuntime           // kinds 12 to 34
                               >;

struct NodeRuntime {
    RuntimeTag tag = RuntimeTag::StereoInput;
    NodeState state;
    FixedArray<SmoothedParameter> params;  // descriptor order
    FixedArray<CompensationRing> rings;    // one per planned input delay, connection order
    std::uint32_t identity = 0;
    // Every parameter has settled and the kernel has taken the settled values, so the
    // frame's parameter step would change nothing. Cleared whenever a target is set.
    bool params_settled = false;
};

// Executable form of one compiled graph. Construction allocates everything;
// processing, reset and retargeting never allocate, lock or throw.
struct GraphRuntime {
    FixedArray<std::uint64_t> order;                  // node indices in evaluation order
    FixedArray<FixedArray<InputConnection>> inputs;   // per node, connection order
    std::uint64_t output = 0;                         // index of the output node
    FixedArray<NodeRuntime> nodes;                    // document order
    FixedArray<StereoFrame> outputs;                  // last frame of each node
    std::uint64_t history_bytes = 0;
    std::uint64_t latency = 0;                        // samples at the output node
    double tempo_bpm = 120.0;                         // written by the owner

    // Every node back to its start state with parameters at their targets.
    void reset();

    // Sets the smoothing target of the parameter `id` of the first node with
    // `identity`; false when there is no such parameter or the value is not finite.
    bool set_parameter(std::uint32_t identity, std::uint8_t id, double value);

    // Meters of the first node with `identity`: the expander's reductions in dB
    // (left, right) and the dynamic EQ's reduction in dB; nothing when that node
    // is not of the kind.
    std::optional<std::array<double, 2>> expander_reduction(std::uint32_t identity) const;
    std::optional<float> dynamic_eq_reduction(std::uint32_t identity) const;
};

// Compiles the document and builds its runtime. The document is only read
// during the call.
Result<GraphRuntime, GraphError> compile_graph_runtime(const GraphDocument& document, float sample_rate);

// Builds the runtime of a compiled graph, allocating exactly what the plan's
// `storage` counts. The compiled graph's document must still be alive.
GraphRuntime build_graph_runtime(const CompiledGraph& compiled);

// Evaluates one frame and returns the output node's frame.
StereoFrame process_graph_frame(GraphRuntime& runtime, float left, float right);

// Processes min(left.size(), right.size()) frames in place.
void process_graph_block(GraphRuntime& runtime, std::span<float> left, std::span<float> right);

// Steps parameter i once and returns its current value.
double node_param_next(std::span<SmoothedParameter> params, std::size_t i);

// Steps the first N parameters in order and returns their current values.
template <std::size_t N>
std::array<double, N> node_params_next(std::span<SmoothedParameter> params) {
    std::array<double, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = node_param_next(params, i);
    return out;
}

// Non-finite becomes 0, anything else is clamped to +-1e6, then narrowed.
inline float sanitize_sample(double x) {
    if (!std::isfinite(x)) return 0.0f;
    return static_cast<float>(std::clamp(x, -1000000.0, 1000000.0));
}

}  // namespace tv::fx
