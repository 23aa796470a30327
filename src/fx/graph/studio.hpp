#pragma once

// Studio effect nodes (kinds 12 to 34): one StudioEffectRuntime per node, a
// kind plus the owned state of its kernel, reached only through construction,
// the parameter step, the frame step and reset.
//
// Adding a studio kernel (say the stereo delay):
//  1. include its header below and add `std::unique_ptr<StereoDelayState>` to
//     StudioState;
//  2. studio.cpp: return true for the kind in studio_kernel_built, count what its
//     constructor allocates in studio_state_storage (the record is counted
//     already; add buffers), and add one case each to build_studio_node,
//     StudioEffectRuntime::apply_params, process_frame and reset;
//  3. if the kernel plans histories or other layout data, layout.cpp's
//     plan_node_storage fills StudioLayout::data for it.
// Until then a graph holding the kind fails to compile with
// "node kind <name> has no kernel in this build".

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <variant>

#include "common/result.hpp"
#include "fx/dynamic_eq.hpp"
#include "fx/envelope_filter.hpp"
#include "fx/expander.hpp"
#include "fx/flanger.hpp"
#include "fx/graph/layout.hpp"
#include "fx/graph/storage.hpp"
#include "fx/graph/studio_kind.hpp"
#include "fx/harmonic_tremolo.hpp"
#include "fx/limiter.hpp"
#include "fx/multiband_compressor.hpp"
#include "fx/octave.hpp"
#include "fx/pattern_delay.hpp"
#include "fx/resonance.hpp"
#include "fx/room.hpp"
#include "fx/saturation.hpp"
#include "fx/stereo_delay.hpp"
#include "fx/rotary_speaker.hpp"
#include "fx/stereo_detune.hpp"
#include "fx/stereo_motion.hpp"
#include "fx/stereo_phaser.hpp"

namespace tv::fx {

struct SmoothedParameter;

// Parameter values each studio kind takes, by StudioEffectKind.
inline constexpr std::array<std::size_t, 22> studio_value_counts{
    15, 38, 13, 18, 13, 8, 7, 8, 15, 8, 21, 11, 15, 17, 17, 18, 8, 13, 32, 16, 18, 16};

constexpr std::size_t studio_value_count(StudioEffectKind kind) {
    return studio_value_counts[static_cast<std::size_t>(kind)];
}

// The fixed stop message of a kind given the wrong number of values.
std::string_view studio_shape_message(StudioEffectKind kind);

// Whether this build carries the kind's kernel.
bool studio_kernel_built(StudioEffectKind kind);

// Heap use of building the node: its state record plus the kernel's buffers.
Result<StorageSize, LayoutError> studio_state_storage(const StudioLayout& layout);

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
                                 std::unique_ptr<ResonanceState>>;

struct StudioEffectRuntime {
    StudioEffectKind kind = StudioEffectKind::StereoDelay;
    StudioState state;

    // Steps every parameter once (descriptor order) and hands the values over.
    void apply_params(std::span<SmoothedParameter> params);
    std::array<float, 2> process_frame(float left, float right, double tempo_bpm);
    // Kernel back to silence; parameters and coefficients stay.
    void reset();
};

// Builds the node's kernel from its studio layout and start values; a value
// count other than the kind's stops the program with the kind's message.
StudioEffectRuntime build_studio_node(const StudioLayout& layout, std::span<const double> values);

// The limiter settings record filled from the eight limiter values.
LimiterSettings limiter_settings_from(std::span<const double, 8> values);

}  // namespace tv::fx
