/*
 * Routes graph nodes to their kernels through a table of function pointers with one row per
 * runtime tag. A node is planned first, which yields its storage size and layout data, and then
 * built from that layout. From then on step_node_parameters advances the smoothers and hands their
 * values to the kernel, and run_node_kernel turns one input frame into one output frame. The state
 * made by a row's build is a variant, and the other functions of that row must ask for the same
 * alternative.
 */
#include "fx/graph/node_dispatch.hpp"

#include <algorithm>
#include <cassert>
#include <memory>
#include <string>

namespace tv::fx {

namespace {

// Has to cover the largest set that a row outside the studio kinds reads. The compressor needs all
// 16 and aborts on a shorter span.
constexpr std::size_t stepped_parameter_slots = 16;

bool is_two_parameter_band(std::uint8_t band_type) { return band_type == 3 || band_type == 4; }

// Low-pass and high-pass bands carry only frequency and Q.
BandDesign band_design(std::uint8_t band_type, std::span<const double> v) {
    BandDesign d;
    d.band_type = static_cast<BandType>(band_type);
    d.frequency = v[0];
    // Two-parameter bands have Q at index 1, so reading v[2] for them would run past their values.
    if (is_two_parameter_band(band_type)) {
        d.gain_db = 0.0;
        d.q = v[1];
    } else {
        d.gain_db = v[1];
        d.q = v[2];
    }
    return d;
}

StereoFrame gain_balance(StereoFrame x, double level, double balance) {
    const double left = (1.0 - std::max(balance, 0.0)) * (static_cast<double>(x.left) * level);
    const double right = (1.0 + std::min(balance, 0.0)) * (static_cast<double>(x.right) * level);
    return {sanitize_sample(left), sanitize_sample(right)};
}

using Values = std::array<double, stepped_parameter_slots>;

// std::get throws std::bad_variant_access when the variant holds another type, so T must be the
// type the row's build created.
template <class T>
T& state_of(NodeRuntime& node) {
    return *std::get<std::unique_ptr<T>>(node.state);
}

// Suits a kernel that is one heap record without buffers of its own. The layout data stays empty,
// so the build functions of these rows must not read it.
template <class T>
Result<ProcessorLayout, GraphError> one_record(const NodeKind&, float) {
    ProcessorLayout layout;
    layout.storage = StorageSize{sizeof(T), 1};
    return layout;
}

Result<ProcessorLayout, GraphError> no_storage(const NodeKind&, float) { return ProcessorLayout{}; }

Result<std::size_t, GraphError> no_history(const NodeKind&, float) { return std::size_t{0}; }

// Kinds whose histories are all of their planned storage.
Result<std::size_t, GraphError> planned_bytes(const NodeKind& kind, float sample_rate) {
    // Goes through plan_processor back to the plan function of the same row, so a plan must not
    // call planned_bytes in turn. For the plate the result includes the PlateNode record, whereas
    // echo, modulation and phaser report their buffers alone.
    auto layout = plan_processor(kind, sample_rate);
    if (!layout) return tv::unexpected(layout.error());
    return layout->storage.bytes;
}

NodeState no_state(const NodeKind&, const ProcessorLayout&, std::span<const double>, float) {
    return std::monostate{};
}

// T must be constructible from the values and the sample rate, in that order.
template <class T>
NodeState built_from_values(const NodeKind&, const ProcessorLayout&, std::span<const double> values,
                            float sample_rate) {
    return std::make_unique<T>(values, sample_rate);
}

// For rows that use no parameters, read the smoothers in run, or step their parameters on their
// own.
void apply_nothing(NodeRuntime&, const Values&, std::size_t) {}

// For kernels that carry nothing from one frame to the next: passthrough, both gain rows, and the
// drive, whose process_frame is const.
void reset_nothing(NodeRuntime&) {}

template <class T>
void reset_state(NodeRuntime& node) {
    state_of<T>(node).reset();
}

// A kernel whose frame call is process_frame(left, right) on its state record.
template <class T>
StereoFrame frame_of(NodeRuntime& node, StereoFrame x, double) {
    const auto y = state_of<T>(node).process_frame(x.left, x.right);
    return {y[0], y[1]};
}

// What the graph does with one kind's kernel, one row per runtime tag: kinds 0 to 11
// by their own tag, every studio kind through the studio row. A new kind is one row.
struct NodeKindTraits {
    // The storage the kernel state allocates, and its layout data.
    Result<ProcessorLayout, GraphError> (*plan)(const NodeKind& kind, float sample_rate);
    // History bytes the node adds to the graph's budget.
    Result<std::size_t, GraphError> (*history_bytes)(const NodeKind& kind, float sample_rate);
    // Rows that need layout data take it with std::get, so the layout has to come from plan for
    // the same kind.
    NodeState (*build)(const NodeKind& kind, const ProcessorLayout& layout, std::span<const double> values,
                       float sample_rate);
    // Hands one frame's stepped values (the first `count` are the node's) to the kernel.
    void (*apply)(NodeRuntime& node, const Values& p, std::size_t count);
    // Only the studio row reads tempo_bpm; the other rows ignore it.
    StereoFrame (*run)(NodeRuntime& node, StereoFrame x, double tempo_bpm);
    void (*reset)(NodeRuntime& node);
};

constexpr NodeKindTraits passthrough_row{
    no_storage, no_history, no_state, apply_nothing,
    [](NodeRuntime&, StereoFrame x, double) { return x; },
    reset_nothing,
};

// run reads smoother.current, the value left by the last step, so the parameters have to be
// stepped before the frame is run even though apply does nothing.
constexpr NodeKindTraits gain_balance_row{
    no_storage, no_history, no_state, apply_nothing,
    [](NodeRuntime& node, StereoFrame x, double) {
        return gain_balance(x, node.params[0].smoother.current, node.params[1].smoother.current);
    },
    reset_nothing,
};

constexpr NodeKindTraits gain_row{
    no_storage, no_history, no_state, apply_nothing,
    [](NodeRuntime& node, StereoFrame x, double) {
        // Read once, so both channels get the same level within a frame.
        const double level = node.params[0].smoother.current;
        return StereoFrame{sanitize_sample(static_cast<double>(x.left) * level),
                           sanitize_sample(static_cast<double>(x.right) * level)};
    },
    reset_nothing,
};

constexpr NodeKindTraits biquad_row{
    one_record<EqBand>,
    no_history,
    [](const NodeKind& kind, const ProcessorLayout&, std::span<const double> values, float sample_rate) -> NodeState {
        // Band types 3 and 4 bring two values and the others three, matching the indices
        // band_design reads. The assert disappears under NDEBUG, so callers have to keep to this
        // themselves.
        assert(values.size() == (is_two_parameter_band(kind.band_type()) ? 2u : 3u));
        return std::make_unique<EqBand>(band_design(kind.band_type(), values), sample_rate);
    },
    [](NodeRuntime& node, const Values& p, std::size_t count) {
        EqBand& band = state_of<EqBand>(node);
        // apply receives no NodeKind, so the type comes from the band itself; stepping changes
        // frequency, gain and Q but not the type.
        const auto band_type = static_cast<std::uint8_t>(band.band_type);
        band.update(band_design(band_type, std::span<const double>(p.data(), count)));
    },
    [](NodeRuntime& node, StereoFrame x, double) {
        const auto y = state_of<EqBand>(node).process(x.left, x.right);
        return StereoFrame{y[0], y[1]};
    },
    [](NodeRuntime& node) { state_of<EqBand>(node).states.fill(0.0); },
};

constexpr NodeKindTraits echo_row{
    [](const NodeKind& kind, float sample_rate) -> Result<ProcessorLayout, GraphError> {
        auto echo = echo_layout(kind.capacity_ms, sample_rate);
        if (!echo) return tv::unexpected(GraphError::storage(echo.error()));
        ProcessorLayout layout;
        // Three allocations: the EchoNode record and one history for each of the two channels.
        layout.storage = StorageSize{sizeof(EchoNode) + echo->bytes_total, 3};
        layout.data = *echo;
        return layout;
    },
    [](const NodeKind& kind, float sample_rate) -> Result<std::size_t, GraphError> {
        auto layout = echo_layout(kind.capacity_ms, sample_rate);
        if (!layout) return tv::unexpected(GraphError::storage(layout.error()));
        return layout->bytes_total;
    },
    [](const NodeKind&, const ProcessorLayout& layout, std::span<const double> values, float) -> NodeState {
        const EchoLayout& echo = std::get<EchoLayout>(layout.data);
        // Passes the planning rate, not the node's sample rate, so that the rate agrees with the
        // one the history length was computed from.
        return std::make_unique<EchoNode>(echo.history_length, echo.planning_sample_rate, values);
    },
    [](NodeRuntime& node, const Values& p, std::size_t) {
        // The fixed-size span ignores the node's count and relies on EchoNode::parameter_count
        // fitting into the 16 slots of Values. Slots the node does not fill hold 0.
        state_of<EchoNode>(node).apply(std::span<const double, EchoNode::parameter_count>(p.data(),
                                                                                          EchoNode::parameter_count));
    },
    [](NodeRuntime& node, StereoFrame x, double) {
        float left = x.left;
        float right = x.right;
        state_of<EchoNode>(node).state.process({&left, 1}, {&right, 1});
        return StereoFrame{left, right};
    },
    [](NodeRuntime& node) {
        std::array<double, EchoNode::parameter_count> targets{};
        // Takes the value each smoother is heading for, not the one it has reached, so a reset in
        // mid-glide starts from the final settings. Entries without a parameter stay 0.
        for (std::size_t k = 0; k < targets.size() && k < node.params.size(); ++k) {
            targets[k] = node.params[k].smoother.target;
        }
        state_of<EchoNode>(node).reset(targets);
    },
};

constexpr NodeKindTraits plate_reverb_row{
    [](const NodeKind&, float sample_rate) -> Result<ProcessorLayout, GraphError> {
        auto plate = DattorroLayout::create(sample_rate);
        // A failure of create is reported as CapacityOverflow, whatever caused it.
        if (!plate) return tv::unexpected(GraphError::storage(LayoutError::CapacityOverflow));
        // The node record and the reverb's buffers are added with a check, because a wrapped sum
        // would pass as a small size.
        auto total = StorageSize{sizeof(PlateNode), 1}.checked_add(
            StorageSize{plate->storage_bytes, plate->storage_allocations});
        if (!total) return tv::unexpected(GraphError::storage(total.error()));
        ProcessorLayout layout;
        layout.storage = *total;
        return layout;
    },
    planned_bytes,
    [](const NodeKind&, const ProcessorLayout&, std::span<const double> values, float sample_rate) -> NodeState {
        // ProcessorLayout has no alternative for a plate layout, so the layout is created a second
        // time here. The rate must be the one used in planning, or the buffers would differ from
        // the planned storage.
        auto plate = DattorroLayout::create(sample_rate);
        assert(plate.has_value());  // planned at this rate already
        return std::make_unique<PlateNode>(*plate, values);
    },
    [](NodeRuntime& node, const Values& p, std::size_t) {
        state_of<PlateNode>(node).apply(
            std::span<const double, PlateNode::parameter_count>(p.data(), PlateNode::parameter_count));
        // Evaluated after apply, so the final values have reached the reverb before
        // step_node_parameters begins to skip this node. One smoother still moving is enough to
        // keep the steps going.
        bool settled = true;
        for (const SmoothedParameter& q : node.params) settled = settled && q.smoother.settled();
        node.params_settled = settled;
    },
    [](NodeRuntime& node, StereoFrame x, double) {
        const auto y = state_of<PlateNode>(node).reverb.process_frame(x.left, x.right);
        return StereoFrame{y[0], y[1]};
    },
    [](NodeRuntime& node) { state_of<PlateNode>(node).reverb.reset(); },
};

constexpr NodeKindTraits stereo_bus_row{
    one_record<StereoBus>,
    no_history,
    built_from_values<StereoBus>,
    [](NodeRuntime& node, const Values& p, std::size_t count) {
        // The span ends at the node's own count, so the zero-filled slots behind it are not passed
        // on.
        state_of<StereoBus>(node).apply_params(std::span<const double>(p.data(), count));
    },
    frame_of<StereoBus>,
    reset_state<StereoBus>,
};

// apply hands over the whole Values array, so slots beyond the node's own parameters arrive as 0.
constexpr NodeKindTraits dynamics_row{
    one_record<DynamicsNode>,
    no_history,
    built_from_values<DynamicsNode>,
    [](NodeRuntime& node, const Values& p, std::size_t) { state_of<DynamicsNode>(node).apply_params(p); },
    frame_of<DynamicsNode>,
    reset_state<DynamicsNode>,
};

// Reset goes to the core alone. The node's applied values and mix stay, so the next apply still
// compares with what the core was last given.
constexpr NodeKindTraits compressor_row{
    one_record<CompressorNode>,
    no_history,
    built_from_values<CompressorNode>,
    [](NodeRuntime& node, const Values& p, std::size_t) { state_of<CompressorNode>(node).apply_params(p); },
    frame_of<CompressorNode>,
    [](NodeRuntime& node) { state_of<CompressorNode>(node).core.reset(); },
};

// The curve is taken from the kind when the node is built and is not among the stepped values;
// p[0] is the drive in dB and p[1] the output gain.
constexpr NodeKindTraits drive_row{
    one_record<DriveNode>,
    no_history,
    [](const NodeKind& kind, const ProcessorLayout&, std::span<const double> values, float) -> NodeState {
        return std::make_unique<DriveNode>(kind.drive_curve(), values);
    },
    [](NodeRuntime& node, const Values& p, std::size_t) { state_of<DriveNode>(node).apply(p[0], p[1]); },
    frame_of<DriveNode>,
    reset_nothing,
};

constexpr NodeKindTraits modulation_row{
    [](const NodeKind&, float sample_rate) -> Result<ProcessorLayout, GraphError> {
        auto modulation = modulation_layout(sample_rate);
        if (!modulation) return tv::unexpected(GraphError::storage(modulation.error()));
        ProcessorLayout layout;
        // One record and two channel histories. At 48000 Hz a history is 2888 samples or 11552
        // bytes, so the buffers add 23104 bytes to the record.
        layout.storage = StorageSize{sizeof(ModulationNode) + 2 * modulation->bytes_per_channel, 3};
        layout.data = *modulation;
        return layout;
    },
    [](const NodeKind&, float sample_rate) -> Result<std::size_t, GraphError> {
        auto layout = modulation_layout(sample_rate);
        if (!layout) return tv::unexpected(GraphError::storage(layout.error()));
        return 2 * layout->bytes_per_channel;
    },
    [](const NodeKind&, const ProcessorLayout& layout, std::span<const double> values,
       float sample_rate) -> NodeState {
        // Takes the length from the planned layout instead of computing it again, which keeps the
        // built histories in step with the reported storage.
        return std::make_unique<ModulationNode>(std::get<ModulationLayout>(layout.data).history_length, sample_rate,
                                                values);
    },
    [](NodeRuntime& node, const Values& p, std::size_t) { state_of<ModulationNode>(node).apply_params(p); },
    frame_of<ModulationNode>,
    reset_state<ModulationNode>,
};

constexpr NodeKindTraits phaser_row{
    [](const NodeKind& kind, float sample_rate) -> Result<ProcessorLayout, GraphError> {
        auto phaser = phaser_layout(kind.phaser_stages(), sample_rate);
        if (!phaser) return tv::unexpected(GraphError::storage(phaser.error()));
        // A successful phaser_layout has at least two stages, so the arrays are counted: six
        // stages give 8 * 24 = 192 bytes in 8 blocks, plus the PhaserNode record.
        const std::size_t arrays = phaser->bytes_per_stage_array > 0 ? 8 : 0;
        ProcessorLayout layout;
        layout.storage = StorageSize{sizeof(PhaserNode) + 8 * phaser->bytes_per_stage_array, 1 + arrays};
        layout.data = *phaser;
        return layout;
    },
    [](const NodeKind& kind, float sample_rate) -> Result<std::size_t, GraphError> {
        auto layout = phaser_layout(kind.phaser_stages(), sample_rate);
        if (!layout) return tv::unexpected(GraphError::storage(layout.error()));
        return 8 * layout->bytes_per_stage_array;
    },
    [](const NodeKind&, const ProcessorLayout& layout, std::span<const double> values,
       float sample_rate) -> NodeState {
        return std::make_unique<PhaserNode>(std::get<PhaserLayout>(layout.data).stages, sample_rate, values);
    },
    [](NodeRuntime& node, const Values& p, std::size_t) { state_of<PhaserNode>(node).apply_params(p); },
    frame_of<PhaserNode>,
    reset_state<PhaserNode>,
};

// Kinds 12 to 34: the studio dispatch plans, builds, steps and runs them.
constexpr NodeKindTraits studio_row{
    [](const NodeKind& kind, float sample_rate) -> Result<ProcessorLayout, GraphError> {
        // Works in two stages: the first call decides the shape for the kind and mode, the second
        // turns that shape into a total.
        auto planned = plan_node_storage(kind, sample_rate);
        if (!planned) return tv::unexpected(GraphError::storage(planned.error()));
        auto storage = studio_effect_storage_size(*planned);
        if (!storage) return tv::unexpected(GraphError::storage(storage.error()));
        ProcessorLayout layout;
        layout.storage = *storage;
        // The planned layout carries the sample rate and mode along, which is why the build
        // function below can ignore its kind and rate arguments.
        layout.data = *planned;
        return layout;
    },
    planned_bytes,
    [](const NodeKind&, const ProcessorLayout& layout, std::span<const double> values, float) -> NodeState {
        return build_studio_node(std::get<StudioLayout>(layout.data), values);
    },
    apply_nothing,  // studio kernels step their whole parameter array themselves
    [](NodeRuntime& node, StereoFrame x, double tempo_bpm) {
        // Studio state is held by value in the variant, not behind a unique_ptr, so state_of does
        // not fit here.
        const auto y = std::get<StudioEffectRuntime>(node.state).process_frame(x.left, x.right, tempo_bpm);
        return StereoFrame{y[0], y[1]};
    },
    [](NodeRuntime& node) { std::get<StudioEffectRuntime>(node.state).reset(); },
};

// By runtime tag.
constexpr std::array<NodeKindTraits, 13> node_kind_traits{
    passthrough_row,   // StereoInput
    gain_balance_row,  // GainBalance
    gain_row,          // Gain
    biquad_row,        // Biquad
    echo_row,          // Echo
    plate_reverb_row,  // PlateReverb
    stereo_bus_row,    // StereoBus
    dynamics_row,      // Dynamics
    compressor_row,    // Compressor
    drive_row,         // Drive
    modulation_row,    // Modulation
    phaser_row,        // Phaser
    studio_row,        // Studio, kinds 12 to 34
};
// Catches a missing or surplus row, but not two rows in the wrong order; the rows have to follow
// the order of RuntimeTag.
static_assert(node_kind_traits.size() == static_cast<std::size_t>(RuntimeTag::Studio) + 1);

// The index is not checked, so the tag has to be one of the 13 table positions.
const NodeKindTraits& traits_of(RuntimeTag tag) { return node_kind_traits[static_cast<std::size_t>(tag)]; }
const NodeKindTraits& traits_of(const NodeKind& kind) { return traits_of(runtime_tag_for(kind.id)); }

}  // namespace

// Sets the tag here because the rows leave it at its Passthrough default. The studio row serves
// many kinds, and processor_tag_for tells them apart by id.
Result<ProcessorLayout, GraphError> plan_processor(const NodeKind& kind, float sample_rate) {
    auto layout = traits_of(kind).plan(kind, sample_rate);
    if (layout) layout->tag = processor_tag_for(kind.id);
    return layout;
}

// Not the same figure as the planned storage: rows with a single state record report 0 here,
// although plan counts that record.
Result<std::size_t, GraphError> node_history_bytes(const NodeKind& kind, float sample_rate) {
    return traits_of(kind).history_bytes(kind, sample_rate);
}

// Pass the layout that plan_processor returned for the same kind and sample rate, since buffer
// lengths are taken from it.
NodeState build_node_state(const NodeKind& kind, const ProcessorLayout& layout,
                           std::span<const double> values, float sample_rate) {
    return traits_of(kind).build(kind, layout, values, sample_rate);
}

// Moves the parameters on by one step and passes them to the kernel, so it is meant to run once
// per frame, before run_node_kernel. Studio and plate nodes return early while params_settled is
// true; code that gives a smoother a new target must clear the flag, or the change is never
// stepped.
void step_node_parameters(NodeRuntime& node) {
    if (node.tag == RuntimeTag::Studio) {
        if (node.params_settled) return;
        // Studio kernels step their whole parameter array themselves.
        StudioEffectRuntime& studio = std::get<StudioEffectRuntime>(node.state);
        studio.apply_params(node.params.span());
        // Only effects that report this may stop being stepped; for the others apply_params runs
        // on each call, even when the values no longer move.
        if (studio.takes_settled_values_once()) {
            bool settled = true;
            for (const SmoothedParameter& p : node.params) settled = settled && p.smoother.settled();
            node.params_settled = settled;
        }
        return;
    }
    // The plate's apply changes nothing for the values it already has, so once they
    // have settled and been applied the steps can stop.
    if (node.tag == RuntimeTag::PlateReverb && node.params_settled) return;
    // Zero-filled because some rows read a fixed number of slots, which can be more than the node
    // has parameters.
    Values p{};
    // Parameters past the sixteenth would be neither stepped nor passed on.
    const std::size_t count = std::min(node.params.size(), stepped_parameter_slots);
    // next() advances the smoother as it returns the value, so a second call in the same frame
    // would make the glides run twice as fast.
    for (std::size_t k = 0; k < count; ++k) p[k] = node.params[k].smoother.next();
    traits_of(node.tag).apply(node, p, count);
}

StereoFrame run_node_kernel(NodeRuntime& node, StereoFrame x, double tempo_bpm) {
    return traits_of(node.tag).run(node, x, tempo_bpm);
}

// Resets the kernel state only: the smoothers and params_settled stay as they are, and a glide in
// progress continues with the next step.
void reset_node_kernel(NodeRuntime& node) { traits_of(node.tag).reset(node); }

}  // namespace tv::fx
