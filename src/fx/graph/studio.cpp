/*
 * Runs the studio effects of a graph through one table of functions indexed by effect kind, so
 * callers need no switch over kernel types. Building a node checks the number of start values,
 * lets the kind's row create the kernel and stores the kind beside it. Later parameter steps,
 * frames, blocks and resets look up the same row, whose functions unpack the variant alternative
 * that row built, so kind and state must stay paired. The parameter step advances the smoothers
 * and updates the kernel; the frame and block functions only run the kernel. The meters at the end
 * find their node by identity and read the kernel directly.
 */
#include "fx/graph/studio.hpp"

#include "common/invariant.hpp"
#include "fx/graph/runtime.hpp"

namespace tv::fx {

// Maps by position, and the slots do not follow the order of the fields: the beat cycle is slot
// 14, and the excursion (2) comes before the base delay (3). The range of the voice count is
// tested before the cast because converting a double that does not fit the byte is undefined in
// C++. So 300.0 gives 255, 3.9 gives 3 and -2.0 gives 0.
ChorusSettings chorus_settings_from(std::span<const double, 15> v) {
    ChorusSettings s;
    s.rate_hz = v[1];
    s.cycle_beats = v[14];
    s.base_delay_ms = v[3];
    s.excursion_ms = v[2];
    s.tap_spread_ms = v[4];
    s.voice_phase_spread = v[5];
    s.right_phase_deg = v[6];
    s.blend = v[7];
    s.drift = v[8];
    s.low_cut_hz = v[9];
    s.high_cut_hz = v[10];
    s.width = v[11];
    s.wet_gain_db = v[12];
    s.mix = v[13];
    // Clamped to the byte range and truncated; NaN counts as 0 (the kernel makes it 1).
    s.voices = v[0] >= 255.0 ? std::uint8_t{255} : v[0] > 0.0 ? static_cast<std::uint8_t>(v[0]) : std::uint8_t{0};
    return s;
}

LimiterSettings limiter_settings_from(std::span<const double, 8> v) {
    LimiterSettings s;
    s.trim_db = static_cast<float>(v[0]);
    s.ceiling_db = static_cast<float>(v[1]);
    s.release_ms = static_cast<float>(v[2]);
    s.hold_ms = static_cast<float>(v[3]);
    s.program = static_cast<float>(v[4]);
    s.transient_link = static_cast<float>(v[6]);
    s.release_link = static_cast<float>(v[7]);
    // Slot 5 lies between the program value and the two link values, so the indices in this
    // function are not in rising order.
    s.contour = static_cast<float>(v[5]);
    return s;
}

namespace {

using S = StudioEffectKind;

// Counts the one heap block that make_unique creates for the kernel object: sizeof(T) bytes, one
// allocation. Buffers the kernel allocates for itself are not part of sizeof and have to be added
// by the row, as the saturation row does with the bytes of two oversamplers and a count of 2.
template <typename T>
StorageSize record() {
    return StorageSize{sizeof(T), 1};
}

// Moves the smoothers on as a side effect, so an apply function calls it once and keeps the
// result; a second call would advance the ramps by another step.
template <std::size_t N>
std::array<double, N> step_all(std::span<SmoothedParameter> params) {
    return node_params_next<N>(params);
}

// Unwraps the variant to the kernel itself. std::get throws std::bad_variant_access when the state
// holds another alternative, including the monostate of a node that was never built, so T has to
// be the type which the row's build function stored.
template <typename T>
T& kernel(StudioState& state) {
    return *std::get<std::unique_ptr<T>>(state);
}

// Row parts shared by many kinds.

template <typename T>
Result<StorageSize, LayoutError> record_only(const StudioLayout&) {
    // The layout is accepted only to fit the storage slot of the table; the size depends on the
    // type alone.
    return record<T>();
}

// The state record plus the histories planned for the node.
template <typename T>
Result<StorageSize, LayoutError> record_and_histories(const StudioLayout& layout) {
    // A failed history plan is returned as it is, before the record is added, so the caller sees
    // the planner's own error.
    auto histories = studio_history_storage(layout);
    if (!histories) return histories;
    return record<T>().checked_add(*histories);
}

// Kernels built from their values and the sample rate.
template <typename T, std::size_t N>
StudioState from_values(const StudioLayout& layout, std::span<const double> values) {
    // first<N>() turns the run-time span into one of fixed length and is undefined for a shorter
    // span. The count check in build_studio_node is what makes N values available here.
    return std::make_unique<T>(values.first<N>(), layout.sample_rate);
}

// Kernels built over their planned histories.
template <typename T, std::size_t N>
StudioState over_histories(const StudioLayout& layout, std::span<const double> values) {
    // The layout data must hold the HistoryLayout alternative, otherwise std::get throws. Unlike
    // from_values, the sample rate is not passed separately.
    return std::make_unique<T>(std::get<HistoryLayout>(layout.data), values.first<N>());
}

// Every parameter stepped once, the values handed to the kernel's apply_params.
template <typename T, std::size_t N>
void apply_stepped(StudioState& state, std::span<SmoothedParameter> params) {
    const auto p = step_all<N>(params);
    kernel<T>(state).apply_params(p);
}

// For kernels whose frame call takes no tempo: the unnamed last argument is the tempo, accepted to
// fit the frame slot and then dropped.
template <typename T>
std::array<float, 2> frame_of(StudioState& state, float left, float right, double) {
    const auto [l, r] = kernel<T>(state).process_frame(left, right);
    return {l, r};
}

// Passes the tempo along with each frame, so a tempo change takes effect at the next frame without
// a separate setter.
template <typename T>
std::array<float, 2> frame_in_tempo(StudioState& state, float left, float right, double tempo_bpm) {
    const auto [l, r] = kernel<T>(state).process_frame(left, right, tempo_bpm);
    return {l, r};
}

// A block as frame after frame of the kind's own frame step.
template <auto Frame>
void frame_by_frame(StudioState& state, float* left, float* right, std::size_t n, double tempo_bpm) {
    // Both inputs are read before either output is written, which lets the block be processed in
    // place. The tempo stays the same for all n frames, and n = 0 leaves the buffers untouched.
    for (std::size_t k = 0; k < n; ++k) {
        const std::array<float, 2> y = Frame(state, left[k], right[k], tempo_bpm);
        left[k] = y[0];
        right[k] = y[1];
    }
}

// Leaves the loop to the kernel, which receives the tempo once for the whole block.
template <typename T>
void block_in_tempo(StudioState& state, float* left, float* right, std::size_t n, double tempo_bpm) {
    kernel<T>(state).process_block(left, right, n, tempo_bpm);
}

// The kernel back to silence through its own clearing call (reset() unless given).
template <typename T, auto Clear = &T::reset>
void clear_kernel(StudioState& state) {
    (kernel<T>(state).*Clear)();
}

// This kernel takes its tempo through a setter, so the setter runs before the frame; the other way
// round, each frame would use the tempo of the one before.
std::array<float, 2> chorus_frame(StudioState& state, float left, float right, double tempo_bpm) {
    StereoChorusState& chorus = kernel<StereoChorusState>(state);
    chorus.set_tempo(tempo_bpm);
    return chorus.process_frame(true, left, right);
}

// What the studio node does with one kind's kernel. The table below holds one row per
// kind in StudioEffectKind order, so a new kind is one row.
struct StudioKindTraits {
    // Repeats the row's own index, so that the compile-time check below can compare the two.
    StudioEffectKind kind;
    // The fixed stop message of the kind given the wrong number of values.
    std::string_view shape_message;
    // Heap use of building the node: its state record plus the kernel's buffers.
    Result<StorageSize, LayoutError> (*storage)(const StudioLayout& layout);
    // From the layout and exactly studio_value_count(kind) values.
    StudioState (*build)(const StudioLayout& layout, std::span<const double> values);
    // Steps the kind's smoothers first and then hands the new values to the kernel.
    void (*apply)(StudioState& state, std::span<SmoothedParameter> params);
    std::array<float, 2> (*frame)(StudioState& state, float left, float right, double tempo_bpm);
    // Overwrites left and right with n processed frames. No parameters are passed in, so the
    // smoothers stand still for the whole block.
    void (*block)(StudioState& state, float* left, float* right, std::size_t n, double tempo_bpm);
    // Reaches only the kernel; the smoothers belong to the graph node and keep their values.
    void (*reset)(StudioState& state);
    // The kernel's apply changes nothing when handed the values it already has.
    bool settled_values_once;
};

// A row for a kernel built from its values and the rate, stepped and applied whole, run
// by process_frame(left, right) and cleared by reset().
template <typename T, S Kind>
constexpr StudioKindTraits plain_row(std::string_view shape_message) {
    // Comes from the node kind table, so a plain row follows a changed parameter count by itself,
    // while the rows written out below carry their counts as literals.
    constexpr std::size_t n = studio_value_count(Kind);
    return {Kind,           shape_message,          record_only<T>,  from_values<T, n>, apply_stepped<T, n>,
            frame_of<T>,    frame_by_frame<frame_of<T>>, clear_kernel<T>, false};
}

// Each row lists its entries in the field order of StudioKindTraits. The literal counts, such as
// 15 or 38, must equal studio_value_count of the kind: build_studio_node compares the incoming
// values with that function and not with the literals, so a larger literal would read past the end
// of the values.
constexpr std::array<StudioKindTraits, 22> studio_traits{{
    {S::StereoDelay, "stereo delay descriptor shape", record_and_histories<StereoDelayState>,
     over_histories<StereoDelayState, 15>, apply_stepped<StereoDelayState, 15>, frame_in_tempo<StereoDelayState>,
     frame_by_frame<frame_in_tempo<StereoDelayState>>, clear_kernel<StereoDelayState>, false},
    {S::PatternDelay, "pattern delay descriptor shape", record_and_histories<PatternDelayState>,
     over_histories<PatternDelayState, 38>,
     // Stored only; the frame step derives what changed.
     [](StudioState& state, std::span<SmoothedParameter> params) {
         const auto p = step_all<38>(params);
         kernel<PatternDelayState>(state).set_params(p);
     },
     frame_in_tempo<PatternDelayState>, block_in_tempo<PatternDelayState>, clear_kernel<PatternDelayState>, true},
    {S::Room, "room descriptor shape", record_and_histories<RoomState>,
     [](const StudioLayout& layout, std::span<const double> values) -> StudioState {
         // Rooms are planned as a RoomLayout, not a HistoryLayout, so over_histories does not fit
         // here.
         return std::make_unique<RoomState>(std::get<RoomLayout>(layout.data), values.first<13>());
     },
     [](StudioState& state, std::span<SmoothedParameter> params) {
         const auto p = step_all<13>(params);
         kernel<RoomState>(state).write_param_block(p);
     },
     frame_of<RoomState>, frame_by_frame<frame_of<RoomState>>, clear_kernel<RoomState>, false},
    {S::AcousticRoom, "acoustic room descriptor shape", record_and_histories<RoomState>,
     [](const StudioLayout& layout, std::span<const double> values) -> StudioState {
         // Acoustic rooms use the same RoomState type as plain rooms and therefore the same
         // variant alternative. Only the node's kind tells them apart, and with it the row that
         // passes 18 values to apply_acoustic_params instead of 13 to write_param_block.
         return std::make_unique<RoomState>(RoomState::acoustic(std::get<RoomLayout>(layout.data), values.first<18>()));
     },
     [](StudioState& state, std::span<SmoothedParameter> params) {
         const auto p = step_all<18>(params);
         kernel<RoomState>(state).apply_acoustic_params(p);
     },
     frame_of<RoomState>, frame_by_frame<frame_of<RoomState>>, clear_kernel<RoomState>, false},
    {S::DeEsser, "de-esser descriptor shape", record_only<DeEsserState>, from_values<DeEsserState, 13>,
     apply_stepped<DeEsserState, 13>, frame_of<DeEsserState>, frame_by_frame<frame_of<DeEsserState>>,
     clear_kernel<DeEsserState, &DeEsserState::clear_state>, false},
    {S::TransientShaper, "transient shaper descriptor shape", record_only<TransientShaperState>,
     from_values<TransientShaperState, 8>, apply_stepped<TransientShaperState, 8>, frame_of<TransientShaperState>,
     frame_by_frame<frame_of<TransientShaperState>>,
     clear_kernel<TransientShaperState, &TransientShaperState::clear_detectors>, false},
    {S::StereoMotion, "stereo motion descriptor shape", record_only<StereoMotionState>,
     [](const StudioLayout& layout, std::span<const double> values) -> StudioState {
         // The mode comes from the layout and is given to the kernel only here; the parameter step
         // passes just the seven values.
         return std::make_unique<StereoMotionState>(values.first<7>(), layout.sample_rate, layout.mode);
     },
     apply_stepped<StereoMotionState, 7>, frame_in_tempo<StereoMotionState>,
     frame_by_frame<frame_in_tempo<StereoMotionState>>, clear_kernel<StereoMotionState>, false},
    {S::Flanger, "flanger descriptor shape", record_and_histories<FlangerState>, over_histories<FlangerState, 8>,
     apply_stepped<FlangerState, 8>, frame_of<FlangerState>, frame_by_frame<frame_of<FlangerState>>,
     clear_kernel<FlangerState>, false},
    {S::StereoChorus, "stereo chorus descriptor shape", record_and_histories<StereoChorusState>,
     [](const StudioLayout& layout, std::span<const double> values) -> StudioState {
         return std::make_unique<StereoChorusState>(std::get<ChorusLayout>(layout.data),
                                                    chorus_settings_from(values.first<15>()));
     },
     [](StudioState& state, std::span<SmoothedParameter> params) {
         const auto p = step_all<15>(params);
         // Uses the same mapping as the build function, so start values and stepped values reach
         // the same fields.
         kernel<StereoChorusState>(state).apply_params(chorus_settings_from(p));
     },
     chorus_frame, frame_by_frame<chorus_frame>, clear_kernel<StereoChorusState>, false},
    // The oversamplers' kernels: two for the saturation, six for the harmonic drive.
    {S::Saturation, "saturation descriptor shape",
     [](const StudioLayout&) -> Result<StorageSize, LayoutError> { return record<SaturationState>().checked_add({2 * Oversampler::heap_bytes, 2}); },
     from_values<SaturationState, 8>, apply_stepped<SaturationState, 8>, frame_of<SaturationState>,
     frame_by_frame<frame_of<SaturationState>>, clear_kernel<SaturationState>, false},
    {S::HarmonicDrive, "harmonic drive descriptor shape",
     [](const StudioLayout&) -> Result<StorageSize, LayoutError> { return record<HarmonicDriveState>().checked_add({6 * Oversampler::heap_bytes, 6}); },
     from_values<HarmonicDriveState, 21>, apply_stepped<HarmonicDriveState, 21>, frame_of<HarmonicDriveState>,
     frame_by_frame<frame_of<HarmonicDriveState>>, clear_kernel<HarmonicDriveState>, false},
    {S::Resonance, "resonance descriptor shape",
     [](const StudioLayout& layout) -> Result<StorageSize, LayoutError> {
         // get_if is used so that a layout of another shape comes back as an InvalidShape error,
         // where std::get would throw.
         const auto* r = std::get_if<ResonanceLayout>(&layout.data);
         if (r == nullptr) return tv::unexpected(LayoutError::InvalidShape);
         auto buffers = resonance_buffer_storage(*r);
         if (!buffers) return buffers;
         return record<ResonanceState>().checked_add(*buffers);
     },
     [](const StudioLayout& layout, std::span<const double> values) -> StudioState {
         return std::make_unique<ResonanceState>(std::get<ResonanceLayout>(layout.data), values.first<11>());
     },
     apply_stepped<ResonanceState, 11>, frame_of<ResonanceState>, frame_by_frame<frame_of<ResonanceState>>,
     clear_kernel<ResonanceState>, false},
    plain_row<OctaveState, S::Octave>("octave descriptor shape"),
    {S::StereoDetune, "stereo detune descriptor shape", record_and_histories<StereoDetuneState>,
     over_histories<StereoDetuneState, 17>, apply_stepped<StereoDetuneState, 17>, frame_of<StereoDetuneState>,
     frame_by_frame<frame_of<StereoDetuneState>>, clear_kernel<StereoDetuneState>, false},
    {S::HarmonicTremolo, "harmonic tremolo descriptor shape", record_only<HarmonicTremoloState>,
     [](const StudioLayout& layout, std::span<const double> values) -> StudioState {
         // Start values and stepped values both go through tremolo_kernel_values; leaving it out
         // in one place would hand the kernel two different forms of the same 17 parameters.
         return std::make_unique<HarmonicTremoloState>(tremolo_kernel_values(values.first<17>()), layout.sample_rate);
     },
     [](StudioState& state, std::span<SmoothedParameter> params) {
         const auto p = step_all<17>(params);
         kernel<HarmonicTremoloState>(state).apply_params(tremolo_kernel_values(p));
     },
     frame_in_tempo<HarmonicTremoloState>, block_in_tempo<HarmonicTremoloState>, clear_kernel<HarmonicTremoloState>,
     true},
    plain_row<EnvelopeFilterState, S::EnvelopeFilter>("envelope filter descriptor shape"),
    {S::Limiter, "limiter descriptor shape", record_only<LimiterState>,
     [](const StudioLayout& layout, std::span<const double> values) -> StudioState {
         return std::make_unique<LimiterState>(limiter_settings_from(values.first<8>()), layout.sample_rate);
     },
     [](StudioState& state, std::span<SmoothedParameter> params) {
         const auto p = step_all<8>(params);
         kernel<LimiterState>(state).apply_params(limiter_settings_from(p));
     },
     frame_of<LimiterState>, frame_by_frame<frame_of<LimiterState>>, clear_kernel<LimiterState>, false},
    {S::DynamicEq, "dynamic EQ descriptor shape", record_only<DynamicEqState>, from_values<DynamicEqState, 13>,
     apply_stepped<DynamicEqState, 13>, frame_of<DynamicEqState>, frame_by_frame<frame_of<DynamicEqState>>,
     clear_kernel<DynamicEqState, &DynamicEqState::clear_state>, true},
    plain_row<MultibandState, S::Multiband>("multiband descriptor shape"),
    {S::Expander, "expander descriptor shape", record_and_histories<ExpanderState>,
     [](const StudioLayout& layout, std::span<const double> values) -> StudioState {
         // Needs its own build function because the mode goes in ahead of the values and the rate
         // is widened to double.
         return std::make_unique<ExpanderState>(layout.mode, values.first<16>(), static_cast<double>(layout.sample_rate));
     },
     apply_stepped<ExpanderState, 16>, frame_of<ExpanderState>, frame_by_frame<frame_of<ExpanderState>>,
     clear_kernel<ExpanderState>, true},
    {S::RotarySpeaker, "rotary speaker descriptor shape", record_and_histories<RotarySpeakerState>,
     over_histories<RotarySpeakerState, 18>, apply_stepped<RotarySpeakerState, 18>, frame_of<RotarySpeakerState>,
     [](StudioState& state, float* left, float* right, std::size_t n, double) {
         // The kernel's block call has no tempo argument, so the last parameter stays unnamed,
         // just as frame_of ignores it for single frames.
         kernel<RotarySpeakerState>(state).process_block(left, right, n);
     },
     clear_kernel<RotarySpeakerState>, true},
    {S::StereoPhaser, "stereo phaser descriptor shape", record_only<StereoPhaserState>,
     from_values<StereoPhaserState, 16>, apply_stepped<StereoPhaserState, 16>, frame_in_tempo<StereoPhaserState>,
     frame_by_frame<frame_in_tempo<StereoPhaserState>>, clear_kernel<StereoPhaserState>, false},
}};

// Justifies the direct indexing in traits_of: row i must carry kind value i. If the first two rows
// changed places, the row at 0 would carry kind 1 and the build would stop. A forgotten row is
// caught too, because the last array entry would be zero-filled and carry kind 0 at index 21.
constexpr bool rows_in_kind_order() {
    for (std::size_t i = 0; i < studio_traits.size(); ++i) {
        if (static_cast<std::size_t>(studio_traits[i].kind) != i) return false;
    }
    return true;
}
static_assert(rows_in_kind_order(), "one studio row per kind, in StudioEffectKind order");
// The order check alone would still pass for a shorter table, say 21 rows in order for 22 kinds;
// comparing the sizes rules that out.
static_assert(studio_traits.size() == studio_value_counts.size());

// Indexes without a range check, so the kind must be one of the 22 values that have a row.
const StudioKindTraits& traits_of(StudioEffectKind kind) { return studio_traits[static_cast<std::size_t>(kind)]; }

}  // namespace

std::string_view studio_shape_message(StudioEffectKind kind) { return traits_of(kind).shape_message; }

Result<StorageSize, LayoutError> studio_effect_storage_size(const StudioLayout& layout) {
    // Tested before the table is indexed, so a kind value of 22 or more becomes an error the
    // caller can handle.
    if (static_cast<std::size_t>(layout.kind) >= studio_traits.size()) return tv::unexpected(LayoutError::InvalidShape);
    return traits_of(layout.kind).storage(layout);
}

// The count is checked before the row's build function runs, since that function takes its fixed
// number of values without looking at the size. The kind has to be in range already, because both
// the expected count and the message are looked up by it.
StudioEffectRuntime build_studio_node(const StudioLayout& layout, std::span<const double> values) {
    if (values.size() != studio_value_count(layout.kind)) invariant_failed(studio_shape_message(layout.kind));
    StudioEffectRuntime node;
    node.kind = layout.kind;
    node.state = traits_of(layout.kind).build(layout, values);
    return node;
}

// The span needs at least studio_value_count(kind) entries, because the row steps that many from
// the front.
void StudioEffectRuntime::apply_params(std::span<SmoothedParameter> params) { traits_of(kind).apply(state, params); }

// True for the pattern delay, harmonic tremolo, dynamic EQ, expander and rotary speaker; the other
// rows answer false.
bool StudioEffectRuntime::takes_settled_values_once() const { return traits_of(kind).settled_values_once; }

// Does not step the parameters, so a ramp moves on only when apply_params is called between
// frames.
std::array<float, 2> StudioEffectRuntime::process_frame(float left, float right, double tempo_bpm) {
    return traits_of(kind).frame(state, left, right, tempo_bpm);
}

// The pattern delay, harmonic tremolo and rotary speaker rows use the kernel's own block call; the
// others loop over their frame step.
void StudioEffectRuntime::process_block(float* left, float* right, std::size_t n, double tempo_bpm) {
    traits_of(kind).block(state, left, right, n, tempo_bpm);
}

void StudioEffectRuntime::reset() { traits_of(kind).reset(state); }

namespace {

// Returns the node only if it is a studio node of the wanted kind, otherwise null. The first node
// with the identity decides: if identity 7 belongs to a gain node and also to a later expander,
// the search ends at the gain node with null.
const NodeRuntime* studio_node(const GraphRuntime& runtime, std::uint32_t identity, StudioEffectKind kind) {
    for (const NodeRuntime& node : runtime.nodes) {
        if (node.identity != identity) continue;
        if (node.tag != RuntimeTag::Studio) return nullptr;
        const auto* studio = std::get_if<StudioEffectRuntime>(&node.state);
        return studio != nullptr && studio->kind == kind ? &node : nullptr;
    }
    return nullptr;
}

}  // namespace

std::optional<std::array<double, 2>> GraphRuntime::expander_reduction(std::uint32_t identity) const {
    const NodeRuntime* node = studio_node(*this, identity, S::Expander);
    if (node == nullptr) return std::nullopt;
    // studio_node has already matched the kind, so this lookup and the next find the alternative
    // they ask for.
    const auto& studio = std::get<StudioEffectRuntime>(node->state);
    return std::get<std::unique_ptr<ExpanderState>>(studio.state)->reduction_db();
}

// Works like expander_reduction, but this kernel reports a single float instead of a left and
// right pair.
std::optional<float> GraphRuntime::dynamic_eq_reduction(std::uint32_t identity) const {
    const NodeRuntime* node = studio_node(*this, identity, S::DynamicEq);
    if (node == nullptr) return std::nullopt;
    const auto& studio = std::get<StudioEffectRuntime>(node->state);
    return std::get<std::unique_ptr<DynamicEqState>>(studio.state)->reduction_db();
}

}  // namespace tv::fx
