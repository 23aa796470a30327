#pragma once

// Studio effect nodes (kinds 12 to 34): one StudioEffectRuntime per node, a
// kind plus the owned state of its kernel, reached only through construction,
// the parameter step, the frame step and reset. What a kernel allocates is
// counted in studio_effect_storage_size; its histories are planned in layout.cpp.

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <variant>

#include "common/result.hpp"
#include "fx/modulation/chorus.hpp"
#include "fx/dynamics/dynamic_eq.hpp"
#include "fx/modulation/envelope_filter.hpp"
#include "fx/dynamics/expander.hpp"
#include "fx/modulation/flanger.hpp"
#include "fx/graph/layout.hpp"
#include "fx/core/storage.hpp"
#include "fx/graph/studio_kind.hpp"
#include "fx/modulation/harmonic_tremolo.hpp"
#include "fx/dynamics/limiter.hpp"
#include "fx/dynamics/multiband_compressor.hpp"
#include "fx/pitch/octave.hpp"
#include "fx/time/pattern_delay.hpp"
#include "fx/dynamics/resonance.hpp"
#include "fx/space/room.hpp"
#include "fx/drive/saturation.hpp"
#include "fx/time/stereo_delay.hpp"
#include "fx/modulation/rotary_speaker.hpp"
#include "fx/modulation/stereo_detune.hpp"
#include "fx/modulation/stereo_motion.hpp"
#include "fx/modulation/stereo_phaser.hpp"

namespace tv::fx {

struct SmoothedParameter;

// Parameter values each studio kind takes, by StudioEffectKind: the parameter
// count of the node kinds behind it (which must agree where two share one).
inline constexpr std::array<std::size_t, studio_effect_kind_count> studio_value_counts = [] {
    std::array<std::size_t, studio_effect_kind_count> counts{};
    for (const NodeKindInfo& node : node_kind_table) {
        const auto studio = studio_effect_kind(node.id);
        if (!studio) continue;
        auto& count = counts[static_cast<std::size_t>(*studio)];
        if (count != 0 && count != node.parameter_count) throw "node kinds of one studio effect differ in shape";
        count = node.parameter_count;
    }
    for (const std::size_t count : counts) {
        if (count == 0) throw "a studio effect kind has no node kind";
    }
    return counts;
}();

constexpr std::size_t studio_value_count(StudioEffectKind kind) {
    return studio_value_counts[static_cast<std::size_t>(kind)];
}

// The fixed stop message of a kind given the wrong number of values.
std::string_view studio_shape_message(StudioEffectKind kind);

// Heap use of building the node: its state record plus the kernel's buffers.
Result<StorageSize, LayoutError> studio_effect_storage_size(const StudioLayout& layout);

using StudioState = std::variant<std::monostate,
                                 std::unique_ptr<DeEsserState>,
                                 std::unique_ptr<TransientShaperState>,
                                 std::unique_ptr<LimiterState>,
                                 std::unique_ptr<DynamicEqState>,
                                 std::unique_ptr<ExpanderState>,
                                 std::unique_ptr<StereoDelayState>,
                                 std::unique_ptr<PatternDelayState>,
                                 std::unique_ptr<SaturationState>,
                                 std::unique_ptr<HarmonicDriveState>,
                                 std::unique_ptr<MultibandState>,
                                 std::unique_ptr<StereoMotionState>,
                                 std::unique_ptr<FlangerState>,
                                 std::unique_ptr<HarmonicTremoloState>,
                                 std::unique_ptr<RotarySpeakerState>,
                                 std::unique_ptr<StereoPhaserState>,
                                 std::unique_ptr<RoomState>,
                                 std::unique_ptr<EnvelopeFilterState>,
                                 std::unique_ptr<OctaveState>,
                                 std::unique_ptr<StereoDetuneState>,
                                 std::unique_ptr<ResonanceState>,
                                 std::unique_ptr<StereoChorusState>>;

struct StudioEffectRuntime {
    StudioEffectKind kind = StudioEffectKind::StereoDelay;
    StudioState state;

    // Steps every parameter once (descriptor order) and hands the values over.
    void apply_params(std::span<SmoothedParameter> params);
    // The kernel's apply changes nothing when handed the values it already has, so
    // settled parameters need neither steps nor applies.
    bool takes_settled_values_once() const;
    std::array<float, 2> process_frame(float left, float right, double tempo_bpm);
    // process_frame over n frames in place, for kinds that take settled values once and
    // whose parameters have settled: the kernel's own block form where it has one.
    void process_block(float* left, float* right, std::size_t n, double tempo_bpm);
    // Kernel back to silence; parameters and coefficients stay.
    void reset();
};

// Builds the node's kernel from its studio layout and start values; a value
// count other than the kind's stops the program with the kind's message.
StudioEffectRuntime build_studio_node(const StudioLayout& layout, std::span<const double> values);

// The chorus settings filled from the fifteen stereo chorus values.
ChorusSettings chorus_settings_from(std::span<const double, 15> values);

// The limiter settings record filled from the eight limiter values.
LimiterSettings limiter_settings_from(std::span<const double, 8> values);

}  // namespace tv::fx
