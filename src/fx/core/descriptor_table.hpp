/*
 * Holds the parameter table as constant data and answers range lookups by node kind and slot. The
 * row() helpers build the entries, kind_ranges then condenses the table into a first index and a
 * count for each kind, and node_parameter_range() adds a slot to that first index to reach the
 * row. This works only while the rows of a kind stand next to each other, which the static_assert
 * checks at compile time. A slot is a position within the kind's block and not the parameter id,
 * so the order of rows is part of the interface: moving a row inside its block changes what a slot
 * means.
 */
#pragma once

// The parameter rows of every node kind as constant data, so that the rack's controls
// of a graph-backed kind can take their ranges from them at compile time.

#include "fx/core/control_ranges.hpp"
#include "fx/core/node_kind.hpp"
#include "fx/core/parameter_descriptor.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace tv::fx::descriptor_rows_data {

using K = NodeKindId;

// One table entry. The kind stands beside the descriptor because the index and the grouping check
// below work from it alone. A parameter is identified by kind and id together, since ids recur
// across kinds with other limits: id 29 is a base delay of 1 to 30 ms for Modulation, 0.4 to 12 ms
// for Flanger and 2 to 48 ms for StereoChorus. A range must therefore be looked up through its
// kind and never through the id alone.
struct DescriptorRow {
    // Used through kind_index(), both as the position in kind_ranges and as the sort key that
    // rows_grouped_by_kind() compares, so a row with the wrong kind lands in another kind's block
    // or stops the build.
    NodeKindId kind;
    // Name and unit arrive as views of string literals, which live as long as the program, so the
    // table can be constant data without owning any text.
    ParameterDescriptor descriptor;
};

// Builds a row from plain numbers. The four doubles follow each other and convert silently, so
// their order is what gives them meaning: Echo's "0, 5000, 350, 0" is a range of 0 to 5000 ms, a
// default of 350 ms and no smoothing. The id narrows to 8 bits at the call, so it must stay at or
// below 255; 256 would turn into 0. The highest id in the table is 215. The integer flag and the
// smoothing time are independent: Flanger's "Invert wet signal" is an integer row that still has
// 15 ms of smoothing.
constexpr DescriptorRow row(NodeKindId kind, std::uint8_t id, std::string_view name, std::string_view unit,
                            double min, double max, double default_value, double smoothing_ms,
                            bool integer) {
    // The descriptor is filled by position, and its order differs from the parameter list: the id
    // comes second in a call but goes in after the smoothing time. If fields of
    // ParameterDescriptor are reordered, this line must follow, because swapping two fields of the
    // same type, such as min and max, would still compile and quietly alter each row built here.
    return DescriptorRow{kind, ParameterDescriptor{name, unit, min, max, default_value, smoothing_ms, id, integer}};
}

// A row whose range a kernel's setter also holds its setting to.
constexpr DescriptorRow row(NodeKindId kind, std::uint8_t id, std::string_view name, std::string_view unit,
                            ValueRange range, double default_value, double smoothing_ms, bool integer) {
    // The call has nine arguments where this overload takes eight, so it reaches the function
    // above and does not recurse. The float limits widen to double without loss, and
    // node_parameter_range() narrows them back to the very same floats. A control bound to such a
    // row therefore gets exactly the limits written in control_ranges.hpp, for example 0 to 2400
    // Hz for the wet low cut of Echo, PlateReverb and StereoChorus.
    return row(kind, id, name, unit, range.min, range.max, default_value, smoothing_ms, integer);
}

// Every parameter of every node kind, in kind order and, within a kind, in slot
// order. Frequency maxima of 172800 are 0.45 times the highest sample rate.
inline constexpr DescriptorRow descriptor_table[] = {
    // GainBalance
    row(K::GainBalance, 0, "Level", "linear", 0, 4, 1, 10, false),
    row(K::GainBalance, 1, "Stereo balance", "linear", -1, 1, 0, 10, false),
    // Gain
    row(K::Gain, 0, "Level", "linear", 0, 4, 1, 10, false),
    // Biquad
    row(K::Biquad, 2, "Frequency", "Hz", 20, 172800, 1000, 5, false),
    row(K::Biquad, 3, "Gain", "dB", -24, 24, 0, 5, false),
    row(K::Biquad, 4, "Q", "Q", 0.1, 24, 0.707, 5, false),
    // Echo
    row(K::Echo, 5, "Delay", "ms", 0, 5000, 350, 0, false),
    row(K::Echo, 6, "Feedback", "linear", 0, 0.98, 0.35, 15, false),
    row(K::Echo, 7, "Dry/wet", "linear", 0, 1, 0.25, 15, false),
    row(K::Echo, 8, "Feedback lowpass", "Hz", 200, 172800, 4500, 5, false),
    row(K::Echo, 9, "Delay time constant", "ms", 0, 5000, 80, 0, false),
    row(K::Echo, 10, "Ping pong", "boolean", 0, 1, 0, 0, true),
    row(K::Echo, 61, "L/R offset", "ms", -100, 100, 0, 0, false),
    row(K::Echo, 34, "Wet low cut", "Hz", wet_stage_ranges.low_cut_hz, 0, 0, false),
    row(K::Echo, 35, "Wet high cut", "Hz", wet_stage_ranges.high_cut_hz, 0, 0, false),
    row(K::Echo, 14, "Wet stereo width", "linear", wet_stage_ranges.width, 1, 0, false),
    // PlateReverb
    row(K::PlateReverb, 11, "Feedback decay", "linear", 0, 0.999, 0.8, 10, false),
    row(K::PlateReverb, 12, "Damping", "linear", 0, 0.999, 0.4, 10, false),
    row(K::PlateReverb, 7, "Dry/wet", "linear", 0, 1, 0.3, 10, false),
    row(K::PlateReverb, 13, "Predelay", "ms", 0, 200, 20, 10, false),
    row(K::PlateReverb, 42, "Input diffusion", "linear", 0, 1, 1, 0, false),
    row(K::PlateReverb, 62, "Tank diffusion", "linear", 0, 1, 1, 0, false),
    row(K::PlateReverb, 34, "Wet low cut", "Hz", wet_stage_ranges.low_cut_hz, 0, 0, false),
    row(K::PlateReverb, 35, "Wet high cut", "Hz", wet_stage_ranges.high_cut_hz, 0, 0, false),
    row(K::PlateReverb, 14, "Wet stereo width", "linear", wet_stage_ranges.width, 1, 0, false),
    // StereoBus
    row(K::StereoBus, 14, "Stereo width", "linear", 0, 2, 1, 10, false),
    row(K::StereoBus, 210, "Bass mono cutoff", "Hz", 0, 600, 0, 14, false),
    row(K::StereoBus, 211, "Bass mono slope", "", 0, 1, 0, 0, true),
    row(K::StereoBus, 212, "Mid trim", "dB", -24, 12, 0, 12, false),
    row(K::StereoBus, 213, "Side shelf frequency", "Hz", 500, 12000, 3500, 14, false),
    row(K::StereoBus, 214, "Side shelf gain", "dB", -12, 12, 0, 12, false),
    row(K::StereoBus, 215, "Image monitor", "", 0, 2, 0, 0, true),
    row(K::StereoBus, 3, "Output trim", "dB", -24, 12, 0, 12, false),
    // Dynamics
    row(K::Dynamics, 15, "Compressor", "boolean", 0, 1, 0, 0, true),
    row(K::Dynamics, 16, "Threshold", "dBFS", -120, 0, -20, 0, false),
    row(K::Dynamics, 17, "Ratio", "ratio", 1, 100, 4, 0, false),
    row(K::Dynamics, 18, "Attack", "ms", 0.01, 1000, 10, 0, false),
    row(K::Dynamics, 19, "Compressor release", "ms", 1, 5000, 120, 0, false),
    row(K::Dynamics, 20, "Knee", "dB", 0, 48, 6, 0, false),
    row(K::Dynamics, 21, "Makeup", "dB", -24, 48, 0, 0, false),
    row(K::Dynamics, 22, "Sample ceiling", "linear", 0.01, 1, 0.95, 0, false),
    row(K::Dynamics, 23, "Peak-guard release", "ms", 1, 5000, 60, 0, false),
    // Compressor
    row(K::Compressor, 16, "Threshold", "dBFS", -120, 0, -20, 0, false),
    row(K::Compressor, 17, "Ratio", "ratio", 1, 100, 4, 0, false),
    row(K::Compressor, 18, "Attack", "ms", 0.01, 1000, 10, 0, false),
    row(K::Compressor, 19, "Compressor release", "ms", 1, 5000, 120, 0, false),
    row(K::Compressor, 20, "Knee", "dB", 0, 48, 6, 0, false),
    row(K::Compressor, 21, "Makeup", "dB", -24, 48, 0, 0, false),
    row(K::Compressor, 7, "Parallel dry/wet", "linear", 0, 1, 1, 10, false),
    row(K::Compressor, 34, "Sidechain low cut", "Hz", compressor_detector_ranges.key_low_cut_hz, 0, 0, false),
    row(K::Compressor, 35, "Sidechain high cut", "Hz", compressor_detector_ranges.key_high_cut_hz, 0, 0, false),
    row(K::Compressor, 46, "RMS average", "ms", compressor_detector_ranges.rms_time_ms, 12, 0, false),
    row(K::Compressor, 63, "Peak/RMS blend", "linear", 0, 1, 0, 0, false),
    row(K::Compressor, 45, "Reduction limit (0 = off)", "dB", 0, 72, 0, 0, false),
    row(K::Compressor, 64, "Gain hold", "ms", compressor_detector_ranges.hold_ms, 0, 0, false),
    row(K::Compressor, 65, "Program release", "linear", 0, 1, 0, 0, false),
    row(K::Compressor, 47, "Stereo link", "linear", 0, 1, 1, 0, false),
    row(K::Compressor, 48, "Listen to sidechain", "boolean", 0, 1, 0, 0, true),
    // Drive
    row(K::Drive, 24, "Drive", "dB", -24, 60, 0, 0, false),
    row(K::Drive, 0, "Output gain", "linear", 0, 4, 1, 0, false),
    // Modulation
    row(K::Modulation, 28, "Voices", "voices", 1, 4, 3, 0, true),
    row(K::Modulation, 25, "LFO rate", "Hz", 0.01, 16, 0.8, 0, false),
    row(K::Modulation, 26, "Depth", "linear", 0, 1, 0.5, 0, false),
    row(K::Modulation, 27, "Voice phase spread", "linear", 0, 1, 0.7, 0, false),
    row(K::Modulation, 7, "Dry/wet", "linear", 0, 1, 0.35, 0, false),
    row(K::Modulation, 29, "Base delay", "ms", 1, 30, 14, 0, false),
    row(K::Modulation, 30, "Maximum excursion", "ms", 0, 12, 6, 0, false),
    // Phaser
    row(K::Phaser, 25, "LFO rate", "Hz", 0.01, 16, 0.3, 0, false),
    row(K::Phaser, 26, "Depth", "linear", 0, 1, 0.8, 0, false),
    row(K::Phaser, 6, "Feedback", "linear", -0.95, 0.95, 0.5, 0, false),
    row(K::Phaser, 7, "Dry/wet", "linear", 0, 1, 0.6, 0, false),
    // StereoDelay
    row(K::StereoDelay, 31, "Left delay", "ms", 1, 2000, 340, 0, false),
    row(K::StereoDelay, 32, "Right delay", "ms", 1, 2000, 435, 0, false),
    row(K::StereoDelay, 6, "Feedback", "linear", 0, 0.97, 0.38, 15, false),
    row(K::StereoDelay, 33, "Feedback crossfeed", "linear", 0, 1, 0.35, 15, false),
    row(K::StereoDelay, 34, "Feedback low cut", "Hz", 0, 3000, 95, 15, false),
    row(K::StereoDelay, 35, "Feedback high cut", "Hz", 200, 172800, 6500, 15, false),
    row(K::StereoDelay, 25, "Modulation rate", "Hz", 0.02, 8, 0.4, 25, false),
    row(K::StereoDelay, 36, "Modulation depth", "ms", 0, 6, 0.22, 25, false),
    row(K::StereoDelay, 37, "Right modulation phase", "°", 0, 180, 90, 25, false),
    row(K::StereoDelay, 38, "Ducking depth", "dB", 0, 30, 0, 15, false),
    row(K::StereoDelay, 39, "Ducking recovery", "ms", 20, 2000, 250, 15, false),
    row(K::StereoDelay, 14, "Wet stereo width", "linear", 0, 2, 1, 15, false),
    row(K::StereoDelay, 7, "Dry/wet", "linear", 0, 1, 0.25, 15, false),
    row(K::StereoDelay, 58, "Left time in beats (0 = ms)", "beats", 0, 4, 0, 0, false),
    row(K::StereoDelay, 59, "Right time in beats (0 = ms)", "beats", 0, 4, 0, 0, false),
    // Room
    row(K::Room, 7, "Dry/wet", "linear", 0, 1, 0.25, 15, false),
    row(K::Room, 13, "Predelay", "ms", 0, 250, 16, 45, false),
    row(K::Room, 40, "Decay time (RT60)", "s", 0.15, 20, 2.1, 45, false),
    row(K::Room, 41, "Room size", "ratio", 0.5, 2, 1, 90, false),
    row(K::Room, 42, "Diffusion", "linear", 0, 1, 0.78, 30, false),
    row(K::Room, 43, "Early/late balance", "linear", 0, 1, 0.76, 25, false),
    row(K::Room, 44, "High-band decay ratio", "ratio", 0.1, 1, 0.48, 45, false),
    row(K::Room, 8, "Decay crossover", "Hz", 200, 172800, 3900, 45, false),
    row(K::Room, 34, "Wet low cut", "Hz", 0, 3000, 80, 25, false),
    row(K::Room, 35, "Wet high cut", "Hz", 200, 172800, 10500, 25, false),
    row(K::Room, 14, "Wet stereo width", "linear", 0, 2, 1, 15, false),
    row(K::Room, 25, "Modulation rate", "Hz", 0.02, 4, 0.62, 25, false),
    row(K::Room, 36, "Modulation depth", "ms", 0, 2, 0.15, 30, false),
    // DeEsser
    row(K::DeEsser, 2, "Sibilance frequency", "Hz", 650, 172800, 7000, 0, false),
    row(K::DeEsser, 4, "Sibilance Q", "Q", 0.25, 10, 1.8, 0, false),
    row(K::DeEsser, 16, "Threshold", "dBFS", -90, 0, -25, 0, false),
    row(K::DeEsser, 17, "Ratio", "ratio", 1, 40, 5, 0, false),
    row(K::DeEsser, 45, "Maximum reduction", "dB", 0, 36, 10, 0, false),
    row(K::DeEsser, 18, "Attack", "ms", 0.1, 100, 1.5, 0, false),
    row(K::DeEsser, 19, "Release", "ms", 5, 1000, 60, 0, false),
    row(K::DeEsser, 20, "Knee", "dB", 0, 24, 6, 0, false),
    row(K::DeEsser, 46, "RMS detector time", "ms", 0.3, 40, 3, 0, false),
    row(K::DeEsser, 47, "Stereo link", "linear", 0, 1, 1, 0, false),
    row(K::DeEsser, 49, "Split-band blend", "linear", 0, 1, 1, 0, false),
    row(K::DeEsser, 7, "Dry/wet", "linear", 0, 1, 1, 0, false),
    row(K::DeEsser, 48, "Listen to sidechain", "boolean", 0, 1, 0, 0, true),
    // TransientShaper
    row(K::TransientShaper, 50, "Attack gain", "dB", -18, 18, 4, 0, false),
    row(K::TransientShaper, 51, "Sustain gain", "dB", -18, 18, 0, 0, false),
    row(K::TransientShaper, 18, "Fast detector time", "ms", 0.15, 15, 1.8, 0, false),
    row(K::TransientShaper, 19, "Slow detector time", "ms", 20, 350, 45, 0, false),
    row(K::TransientShaper, 47, "Stereo link", "linear", 0, 1, 1, 0, false),
    row(K::TransientShaper, 34, "Detector low cut", "Hz", 0, 3000, 0, 0, false),
    row(K::TransientShaper, 3, "Output gain", "dB", -24, 12, 0, 0, false),
    row(K::TransientShaper, 7, "Dry/wet", "linear", 0, 1, 1, 0, false),
    // Tremolo
    row(K::Tremolo, 25, "Modulation rate", "Hz", 0.02, 30, 3.8, 20, false),
    row(K::Tremolo, 26, "Depth", "linear", 0, 1, 0.55, 20, false),
    row(K::Tremolo, 52, "Waveform shape", "linear", 0, 1, 0, 20, false),
    row(K::Tremolo, 53, "Waveform symmetry", "ratio", 0.1, 0.9, 0.5, 20, false),
    row(K::Tremolo, 37, "Right modulation phase", "°", 0, 180, 0, 20, false),
    row(K::Tremolo, 7, "Dry/wet", "linear", 0, 1, 1, 15, false),
    row(K::Tremolo, 60, "Cycle in beats (0 = Hz)", "beats", 0, 8, 0, 0, false),
    // AutoPan
    row(K::AutoPan, 25, "Modulation rate", "Hz", 0.02, 30, 0.8, 20, false),
    row(K::AutoPan, 26, "Depth", "linear", 0, 1, 0.55, 20, false),
    row(K::AutoPan, 52, "Waveform shape", "linear", 0, 1, 0, 20, false),
    row(K::AutoPan, 53, "Waveform symmetry", "ratio", 0.1, 0.9, 0.5, 20, false),
    row(K::AutoPan, 1, "Stereo balance", "linear", -1, 1, 0, 10, false),
    row(K::AutoPan, 7, "Dry/wet", "linear", 0, 1, 1, 15, false),
    row(K::AutoPan, 60, "Cycle in beats (0 = Hz)", "beats", 0, 8, 0, 0, false),
    // Flanger
    row(K::Flanger, 25, "Modulation rate", "Hz", 0.02, 8, 0.24, 25, false),
    row(K::Flanger, 29, "Base delay", "ms", 0.4, 12, 3.8, 50, false),
    row(K::Flanger, 36, "Modulation depth", "ms", 0, 8, 2.9, 50, false),
    row(K::Flanger, 6, "Feedback", "linear", -0.95, 0.95, 0.5, 25, false),
    row(K::Flanger, 8, "Feedback lowpass", "Hz", 200, 172800, 7000, 25, false),
    row(K::Flanger, 37, "Right modulation phase", "°", 0, 180, 90, 25, false),
    row(K::Flanger, 54, "Invert wet signal", "boolean", 0, 1, 0, 15, true),
    row(K::Flanger, 7, "Dry/wet", "linear", 0, 1, 0.5, 15, false),
    // Saturation
    row(K::Saturation, 24, "Drive", "dB", -12, 36, 7, 12, false),
    row(K::Saturation, 55, "Bias", "linear", -0.65, 0.65, 0, 15, false),
    row(K::Saturation, 56, "Saturation curve", "linear", 0, 1, 0.25, 15, false),
    row(K::Saturation, 34, "Wet low cut", "Hz", 0, 3000, 15, 20, false),
    row(K::Saturation, 35, "Wet high cut", "Hz", 1000, 172800, 18000, 20, false),
    row(K::Saturation, 57, "Drive compensation", "linear", 0, 1, 0.45, 12, false),
    row(K::Saturation, 3, "Output gain", "dB", -30, 18, 0, 12, false),
    row(K::Saturation, 7, "Dry/wet", "linear", 0, 1, 1, 15, false),
    // StereoChorus
    row(K::StereoChorus, 28, "Voices", "voices", 1, 4, 3, 0, true),
    row(K::StereoChorus, 25, "Modulation rate", "Hz", 0.02, 12, 0.65, 0, false),
    row(K::StereoChorus, 36, "Modulation excursion", "ms", 0, 12, 3.2, 0, false),
    row(K::StereoChorus, 29, "Base delay", "ms", 2, 48, 9, 0, false),
    row(K::StereoChorus, 66, "Tap spread", "ms", 0, 18, 7, 0, false),
    row(K::StereoChorus, 27, "Voice phase spread", "linear", 0, 1, 0.9, 0, false),
    row(K::StereoChorus, 37, "Right modulation phase", "°", 0, 180, 110, 0, false),
    row(K::StereoChorus, 52, "Sine/triangle blend", "linear", 0, 1, 0, 0, false),
    row(K::StereoChorus, 67, "Modulation drift", "linear", 0, 1, 0.18, 0, false),
    row(K::StereoChorus, 34, "Wet low cut", "Hz", wet_stage_ranges.low_cut_hz, 120, 0, false),
    row(K::StereoChorus, 35, "Wet high cut", "Hz", wet_stage_ranges.high_cut_hz, 9600, 0, false),
    row(K::StereoChorus, 14, "Wet stereo width", "linear", wet_stage_ranges.width, 1, 0, false),
    row(K::StereoChorus, 3, "Wet gain", "dB", -18, 12, 0, 0, false),
    row(K::StereoChorus, 7, "Dry/wet", "linear", 0, 1, 0.36, 0, false),
    row(K::StereoChorus, 60, "Cycle in beats (0 = Hz)", "beats", 0, 16, 0, 0, false),
    // Limiter
    row(K::Limiter, 68, "Input trim", "dB", -24, 24, 0, 0, false),
    row(K::Limiter, 69, "True-peak ceiling", "dBTP", -24, 0, -1, 0, false),
    row(K::Limiter, 19, "Limiter release", "ms", 5, 500, 75, 0, false),
    row(K::Limiter, 64, "Gain hold", "ms", 0, 200, 0, 0, false),
    row(K::Limiter, 65, "Program release", "linear", 0, 1, 0.35, 0, false),
    row(K::Limiter, 71, "Gain contour", "linear", 0, 1, 0.65, 0, false),
    row(K::Limiter, 47, "Transient link", "linear", 0, 1, 1, 0, false),
    row(K::Limiter, 70, "Release link", "linear", 0, 1, 1, 0, false),
    // DynamicEq
    row(K::DynamicEq, 2, "Frequency", "Hz", 20, 20000, 2800, 0, false),
    row(K::DynamicEq, 4, "Q", "Q", 0.35, 24, 2, 0, false),
    row(K::DynamicEq, 3, "Static gain", "dB", -18, 18, 0, 0, false),
    row(K::DynamicEq, 45, "Dynamic range", "dB", -18, 18, -6, 0, false),
    row(K::DynamicEq, 16, "Threshold", "dBFS", -84, 0, -24, 0, false),
    row(K::DynamicEq, 17, "Ratio", "ratio", 1, 20, 2.5, 0, false),
    row(K::DynamicEq, 20, "Knee", "dB", 0, 24, 6, 0, false),
    row(K::DynamicEq, 18, "Attack time", "ms", 0.1, 200, 8, 0, false),
    row(K::DynamicEq, 19, "Release time", "ms", 5, 2000, 110, 0, false),
    row(K::DynamicEq, 63, "Peak/RMS blend", "linear", 0, 1, 1, 0, false),
    row(K::DynamicEq, 46, "RMS detector time", "ms", 0.5, 100, 12, 0, false),
    row(K::DynamicEq, 47, "Stereo link", "linear", 0, 1, 1, 0, false),
    row(K::DynamicEq, 48, "Listen to sidechain", "boolean", 0, 1, 0, 0, true),
    // Multiband
    row(K::Multiband, 72, "Low crossover", "Hz", 30, 18000, 180, 24, false),
    row(K::Multiband, 73, "High crossover", "Hz", 80, 20000, 2800, 24, false),
    row(K::Multiband, 7, "Parallel mix", "linear", 0, 1, 1, 12, false),
    row(K::Multiband, 47, "Stereo link", "linear", 0, 1, 1, 12, false),
    row(K::Multiband, 74, "Solo band", "band", 0, 3, 0, 0, true),
    row(K::Multiband, 75, "Low threshold", "dBFS", -80, 0, -24, 12, false),
    row(K::Multiband, 76, "Low ratio", "ratio", 1, 20, 2.5, 12, false),
    row(K::Multiband, 77, "Low attack", "ms", 0.1, 250, 24, 12, false),
    row(K::Multiband, 78, "Low release", "ms", 5, 2500, 160, 12, false),
    row(K::Multiband, 79, "Low knee", "dB", 0, 24, 6, 12, false),
    row(K::Multiband, 80, "Low reduction cap", "dB", 0, 36, 12, 12, false),
    row(K::Multiband, 81, "Low makeup", "dB", -18, 18, 0, 12, false),
    row(K::Multiband, 82, "Low RMS blend", "linear", 0, 1, 0.8, 12, false),
    row(K::Multiband, 83, "Low RMS time", "ms", 0.5, 100, 18, 12, false),
    row(K::Multiband, 84, "Mid threshold", "dBFS", -80, 0, -22, 12, false),
    row(K::Multiband, 85, "Mid ratio", "ratio", 1, 20, 2, 12, false),
    row(K::Multiband, 86, "Mid attack", "ms", 0.1, 250, 12, 12, false),
    row(K::Multiband, 87, "Mid release", "ms", 5, 2500, 110, 12, false),
    row(K::Multiband, 88, "Mid knee", "dB", 0, 24, 6, 12, false),
    row(K::Multiband, 89, "Mid reduction cap", "dB", 0, 36, 12, 12, false),
    row(K::Multiband, 90, "Mid makeup", "dB", -18, 18, 0, 12, false),
    row(K::Multiband, 91, "Mid RMS blend", "linear", 0, 1, 0.8, 12, false),
    row(K::Multiband, 92, "Mid RMS time", "ms", 0.5, 100, 12, 12, false),
    row(K::Multiband, 93, "High threshold", "dBFS", -80, 0, -26, 12, false),
    row(K::Multiband, 94, "High ratio", "ratio", 1, 20, 2.5, 12, false),
    row(K::Multiband, 95, "High attack", "ms", 0.1, 250, 4, 12, false),
    row(K::Multiband, 96, "High release", "ms", 5, 2500, 75, 12, false),
    row(K::Multiband, 97, "High knee", "dB", 0, 24, 6, 12, false),
    row(K::Multiband, 98, "High reduction cap", "dB", 0, 36, 12, 12, false),
    row(K::Multiband, 99, "High makeup", "dB", -18, 18, 0, 12, false),
    row(K::Multiband, 100, "High RMS blend", "linear", 0, 1, 0.65, 12, false),
    row(K::Multiband, 101, "High RMS time", "ms", 0.5, 100, 6, 12, false),
    // Expander
    row(K::Expander, 16, "Threshold", "dBFS", -96, 0, -40, 0, false),
    row(K::Expander, 17, "Expansion ratio", "ratio", 1, 20, 3, 0, false),
    row(K::Expander, 20, "Knee", "dB", 0, 24, 6, 0, false),
    row(K::Expander, 45, "Max attenuation", "dB", 0, 96, 30, 0, false),
    row(K::Expander, 102, "Hysteresis", "dB", 0, 24, 4, 0, false),
    row(K::Expander, 18, "Attack time", "ms", 0, 120, 0.8, 0, false),
    row(K::Expander, 64, "Hold", "ms", 0, 1000, 25, 0, false),
    row(K::Expander, 19, "Release time", "ms", 5, 2000, 90, 0, false),
    row(K::Expander, 23, "Peak decay", "ms", 0.5, 180, 12, 0, false),
    row(K::Expander, 63, "Peak/RMS blend", "linear", 0, 1, 0.25, 0, false),
    row(K::Expander, 46, "RMS detector time", "ms", 0.5, 150, 10, 0, false),
    row(K::Expander, 34, "Sidechain low cut", "Hz", 0, 18000, 80, 0, false),
    row(K::Expander, 35, "Sidechain high cut", "Hz", 0, 20000, 0, 0, false),
    row(K::Expander, 47, "Stereo link", "linear", 0, 1, 1, 0, false),
    row(K::Expander, 48, "Listen to sidechain", "boolean", 0, 1, 0, 0, true),
    row(K::Expander, 7, "Dry/wet", "linear", 0, 1, 1, 0, false),
    // RotarySpeaker
    row(K::RotarySpeaker, 103, "Rotor speed", "mode", 0, 2, 0, 0, true),
    row(K::RotarySpeaker, 104, "Drum / horn balance", "linear", -1, 1, 0, 16, false),
    row(K::RotarySpeaker, 105, "Doppler", "linear", 0, 1, 1, 25, false),
    row(K::RotarySpeaker, 7, "Dry/wet", "linear", 0, 1, 1, 18, false),
    row(K::RotarySpeaker, 106, "Horn slow speed", "Hz", 0.1, 2.5, 0.88, 0, false),
    row(K::RotarySpeaker, 107, "Horn fast speed", "Hz", 2.5, 12, 6.65, 0, false),
    row(K::RotarySpeaker, 108, "Horn acceleration", "ms", 30, 6000, 270, 0, false),
    row(K::RotarySpeaker, 109, "Horn deceleration", "ms", 30, 6000, 480, 0, false),
    row(K::RotarySpeaker, 110, "Drum slow speed", "Hz", 0.1, 2.5, 0.68, 0, false),
    row(K::RotarySpeaker, 111, "Drum fast speed", "Hz", 2.5, 12, 5.95, 0, false),
    row(K::RotarySpeaker, 112, "Drum acceleration", "ms", 30, 8000, 1250, 0, false),
    row(K::RotarySpeaker, 113, "Drum deceleration", "ms", 30, 8000, 1900, 0, false),
    row(K::RotarySpeaker, 72, "Cabinet crossover", "Hz", 250, 2400, 800, 18, false),
    row(K::RotarySpeaker, 114, "Mic distance", "m", 0.28, 2.4, 0.62, 38, false),
    row(K::RotarySpeaker, 115, "Mic angle", "degrees", 0, 180, 100, 24, false),
    row(K::RotarySpeaker, 116, "Directivity", "linear", 0, 1, 0.82, 20, false),
    row(K::RotarySpeaker, 35, "Cabinet high cut", "Hz", 1600, 20000, 14000, 18, false),
    row(K::RotarySpeaker, 3, "Wet trim", "dB", -18, 12, 0, 16, false),
    // StereoPhaser
    row(K::StereoPhaser, 25, "Modulation rate", "Hz", 0.05, 12, 0.45, 24, false),
    row(K::StereoPhaser, 26, "Sweep depth", "linear", 0, 1, 0.65, 24, false),
    row(K::StereoPhaser, 6, "Regeneration", "linear", -0.88, 0.88, 0.35, 16, false),
    row(K::StereoPhaser, 7, "Dry/wet", "linear", 0, 1, 0.5, 16, false),
    row(K::StereoPhaser, 117, "Stages", "count", 0, 3, 1, 0, true),
    row(K::StereoPhaser, 2, "Sweep center", "Hz", 80, 6000, 870, 22, false),
    row(K::StereoPhaser, 52, "Sine–triangle", "linear", 0, 1, 0.18, 22, false),
    row(K::StereoPhaser, 60, "Cycle in beats", "beats", 0, 16, 0, 0, false),
    row(K::StereoPhaser, 118, "Stage spread", "octaves", 0, 3, 0.45, 24, false),
    row(K::StereoPhaser, 37, "Stereo phase", "degrees", 0, 180, 78, 24, false),
    row(K::StereoPhaser, 119, "Stereo offset", "semitones", -12, 12, 0, 24, false),
    row(K::StereoPhaser, 8, "Feedback damping", "Hz", 180, 18000, 6400, 20, false),
    row(K::StereoPhaser, 34, "Bass protection", "Hz", 0, 800, 0, 18, false),
    row(K::StereoPhaser, 3, "Wet trim", "dB", -12, 12, 0, 18, false),
    row(K::StereoPhaser, 120, "Envelope blend", "linear", -1, 1, 0, 24, false),
    row(K::StereoPhaser, 19, "Envelope release", "ms", 25, 900, 165, 24, false),
    // AcousticRoom
    row(K::AcousticRoom, 7, "Dry/wet", "linear", 0, 1, 0.25, 18, false),
    row(K::AcousticRoom, 40, "Mid decay (RT60)", "s", 0.15, 16, 1.5, 38, false),
    row(K::AcousticRoom, 13, "Predelay", "ms", 0, 250, 18, 0, false),
    row(K::AcousticRoom, 41, "Room size", "linear", 0.5, 2, 0.92, 0, false),
    row(K::AcousticRoom, 121, "Reflection width", "linear", 0, 2, 0.72, 22, false),
    row(K::AcousticRoom, 43, "Early/late balance", "linear", 0, 1, 0.68, 22, false),
    row(K::AcousticRoom, 42, "Diffusion", "linear", 0, 1, 0.75, 24, false),
    row(K::AcousticRoom, 14, "Tail width", "linear", 0, 2, 1.18, 22, false),
    row(K::AcousticRoom, 25, "Modulation rate", "Hz", 0.02, 4, 0.46, 24, false),
    row(K::AcousticRoom, 36, "Modulation depth", "ms", 0, 2, 0.2, 24, false),
    row(K::AcousticRoom, 122, "Bass decay ratio", "linear", 0.2, 2, 0.82, 38, false),
    row(K::AcousticRoom, 72, "Bass crossover", "Hz", 60, 700, 225, 32, false),
    row(K::AcousticRoom, 44, "Treble decay ratio", "linear", 0.2, 2, 0.55, 38, false),
    row(K::AcousticRoom, 73, "Treble crossover", "Hz", 1100, 14000, 4100, 32, false),
    row(K::AcousticRoom, 34, "Wet low cut", "Hz", 0, 1800, 95, 22, false),
    row(K::AcousticRoom, 35, "Wet high cut", "Hz", 900, 20000, 9800, 22, false),
    row(K::AcousticRoom, 38, "Ducking depth", "dB", 0, 24, 4, 22, false),
    row(K::AcousticRoom, 39, "Ducking recovery", "ms", 30, 1800, 230, 24, false),
    // PatternDelay
    row(K::PatternDelay, 7, "Dry/wet", "linear", 0, 1, 0.3, 18, false),
    row(K::PatternDelay, 29, "Base time", "ms", 20, 1500, 360, 0, false),
    row(K::PatternDelay, 123, "Timing division", "count", 0, 7, 0, 0, true),
    row(K::PatternDelay, 6, "Feedback", "linear", 0, 0.94, 0.28, 22, false),
    row(K::PatternDelay, 124, "Feedback tap", "count", 0, 7, 2, 0, true),
    row(K::PatternDelay, 33, "Crossfeed", "linear", 0, 1, 0.25, 22, false),
    row(K::PatternDelay, 125, "Feedback low cut", "Hz", 0, 1500, 90, 0, false),
    row(K::PatternDelay, 8, "Feedback high cut", "Hz", 0, 20000, 6600, 0, false),
    row(K::PatternDelay, 34, "Wet low cut", "Hz", 0, 1800, 70, 0, false),
    row(K::PatternDelay, 35, "Wet high cut", "Hz", 0, 20000, 0, 0, false),
    row(K::PatternDelay, 38, "Ducking depth", "dB", 0, 24, 3, 22, false),
    row(K::PatternDelay, 39, "Ducking recovery", "ms", 30, 1800, 190, 24, false),
    row(K::PatternDelay, 14, "Stereo width", "linear", 0, 2, 1, 0, false),
    row(K::PatternDelay, 3, "Wet trim", "dB", -18, 6, -1.5, 18, false),
    row(K::PatternDelay, 126, "A time factor", "×", 0.125, 4, 0.5, 0, false),
    row(K::PatternDelay, 127, "A level", "linear", 0, 1, 0.84, 18, false),
    row(K::PatternDelay, 128, "A pan", "linear", -1, 1, -0.6, 18, false),
    row(K::PatternDelay, 129, "B time factor", "×", 0.125, 4, 0.75, 0, false),
    row(K::PatternDelay, 130, "B level", "linear", 0, 1, 0.39, 18, false),
    row(K::PatternDelay, 131, "B pan", "linear", -1, 1, 0.65, 18, false),
    row(K::PatternDelay, 132, "C time factor", "×", 0.125, 4, 1, 0, false),
    row(K::PatternDelay, 133, "C level", "linear", 0, 1, 0.53, 18, false),
    row(K::PatternDelay, 134, "C pan", "linear", -1, 1, 0, 18, false),
    row(K::PatternDelay, 135, "D time factor", "×", 0.125, 4, 1.5, 0, false),
    row(K::PatternDelay, 136, "D level", "linear", 0, 1, 0.26, 18, false),
    row(K::PatternDelay, 137, "D pan", "linear", -1, 1, 0.8, 18, false),
    row(K::PatternDelay, 138, "E time factor", "×", 0.125, 4, 2, 0, false),
    row(K::PatternDelay, 139, "E level", "linear", 0, 1, 0, 18, false),
    row(K::PatternDelay, 140, "E pan", "linear", -1, 1, -0.7, 18, false),
    row(K::PatternDelay, 141, "F time factor", "×", 0.125, 4, 2.5, 0, false),
    row(K::PatternDelay, 142, "F level", "linear", 0, 1, 0, 18, false),
    row(K::PatternDelay, 143, "F pan", "linear", -1, 1, 0.65, 18, false),
    row(K::PatternDelay, 144, "G time factor", "×", 0.125, 4, 3, 0, false),
    row(K::PatternDelay, 145, "G level", "linear", 0, 1, 0, 18, false),
    row(K::PatternDelay, 146, "G pan", "linear", -1, 1, -0.45, 18, false),
    row(K::PatternDelay, 147, "H time factor", "×", 0.125, 4, 4, 0, false),
    row(K::PatternDelay, 148, "H level", "linear", 0, 1, 0, 18, false),
    row(K::PatternDelay, 149, "H pan", "linear", -1, 1, 0.35, 18, false),
    // HarmonicDrive
    row(K::HarmonicDrive, 72, "Low crossover", "Hz", 30, 18000, 180, 24, false),
    row(K::HarmonicDrive, 73, "High crossover", "Hz", 80, 20000, 2800, 24, false),
    row(K::HarmonicDrive, 7, "Parallel mix", "linear", 0, 1, 1, 12, false),
    row(K::HarmonicDrive, 3, "Output gain", "dB", -18, 18, 0, 12, false),
    row(K::HarmonicDrive, 57, "Drive compensation", "linear", 0, 1, 0.55, 18, false),
    row(K::HarmonicDrive, 150, "Drive monitor", "choice", 0, 4, 0, 0, true),
    row(K::HarmonicDrive, 151, "Low drive", "dB", 0, 36, 3, 14, false),
    row(K::HarmonicDrive, 152, "Low drive curve", "choice", 0, 2, 0, 0, true),
    row(K::HarmonicDrive, 153, "Low drive mix", "linear", 0, 1, 0.22, 12, false),
    row(K::HarmonicDrive, 154, "Low band level", "dB", -18, 18, 0, 12, false),
    row(K::HarmonicDrive, 155, "Low transient protection", "linear", 0, 1, 0.3, 16, false),
    row(K::HarmonicDrive, 156, "Mid drive", "dB", 0, 36, 8, 14, false),
    row(K::HarmonicDrive, 157, "Mid drive curve", "choice", 0, 2, 1, 0, true),
    row(K::HarmonicDrive, 158, "Mid drive mix", "linear", 0, 1, 0.45, 12, false),
    row(K::HarmonicDrive, 159, "Mid band level", "dB", -18, 18, 0, 12, false),
    row(K::HarmonicDrive, 160, "Mid transient protection", "linear", 0, 1, 0.4, 16, false),
    row(K::HarmonicDrive, 161, "High drive", "dB", 0, 36, 4, 14, false),
    row(K::HarmonicDrive, 162, "High drive curve", "choice", 0, 2, 2, 0, true),
    row(K::HarmonicDrive, 163, "High drive mix", "linear", 0, 1, 0.2, 12, false),
    row(K::HarmonicDrive, 164, "High band level", "dB", -18, 18, 0, 12, false),
    row(K::HarmonicDrive, 165, "High transient protection", "linear", 0, 1, 0.2, 16, false),
    // Resonance
    row(K::Resonance, 166, "Detection low", "Hz", 90, 10000, 1400, 24, false),
    row(K::Resonance, 167, "Detection high", "Hz", 300, 12500, 5800, 24, false),
    row(K::Resonance, 45, "Maximum cut", "dB", 0, 18, 10, 10, false),
    row(K::Resonance, 168, "Peak prominence", "dB", 3, 30, 9, 14, false),
    row(K::Resonance, 16, "Detector floor", "dBFS", -75, -12, -48, 14, false),
    row(K::Resonance, 4, "Notch Q", "Q", 3, 26, 14, 18, false),
    row(K::Resonance, 169, "Peak persistence", "ms", 0, 100, 18, 14, false),
    row(K::Resonance, 18, "Attack", "ms", 1, 120, 7, 18, false),
    row(K::Resonance, 19, "Release", "ms", 8, 1200, 100, 18, false),
    row(K::Resonance, 7, "Parallel mix", "linear", 0, 1, 1, 12, false),
    row(K::Resonance, 170, "Difference listen", "boolean", 0, 1, 0, 0, true),
    // Octave
    row(K::Octave, 171, "Dry level", "linear", 0, 1.5, 1, 8, false),
    row(K::Octave, 172, "One octave down", "linear", 0, 1.5, 0.55, 8, false),
    row(K::Octave, 173, "Two octaves down", "linear", 0, 1.5, 0.2, 8, false),
    row(K::Octave, 174, "One octave up", "linear", 0, 1.5, 0, 8, false),
    row(K::Octave, 175, "Sub color", "linear", 0, 1, 0.28, 12, false),
    row(K::Octave, 176, "Upper color", "linear", 0, 1, 0.38, 12, false),
    row(K::Octave, 177, "Subsonic cut", "Hz", 0, 60, 18, 18, false),
    row(K::Octave, 178, "Voice cutoff", "Hz", 80, 8000, 2400, 18, false),
    row(K::Octave, 179, "Tracking low", "Hz", 24, 210, 27, 14, false),
    row(K::Octave, 180, "Tracking high", "Hz", 65, 440, 350, 14, false),
    row(K::Octave, 181, "Lock confidence", "linear", 0.6, 0.98, 0.88, 14, false),
    row(K::Octave, 182, "Note floor", "dBFS", -75, -12, -48, 14, false),
    row(K::Octave, 18, "Attack time", "ms", 1, 120, 8, 12, false),
    row(K::Octave, 19, "Release time", "ms", 10, 750, 100, 12, false),
    row(K::Octave, 183, "Pitch glide", "ms", 0, 140, 14, 12, false),
    // StereoDetune
    row(K::StereoDetune, 184, "Dry level", "linear", 0, 1.5, 1, 12, false),
    row(K::StereoDetune, 185, "Wet level", "linear", 0, 1.5, 1, 12, false),
    row(K::StereoDetune, 186, "Voice A detune", "cent", -50, 50, -9, 16, false),
    row(K::StereoDetune, 187, "Voice B detune", "cent", -50, 50, 12, 16, false),
    row(K::StereoDetune, 188, "Voice A delay", "ms", 6, 120, 17, 0, false),
    row(K::StereoDetune, 189, "Voice A level", "linear", 0, 1, 0.28, 12, false),
    row(K::StereoDetune, 190, "Voice A pan", "linear", -1, 1, -0.84, 12, false),
    row(K::StereoDetune, 191, "Voice B delay", "ms", 6, 120, 28, 0, false),
    row(K::StereoDetune, 192, "Voice B level", "linear", 0, 1, 0.28, 12, false),
    row(K::StereoDetune, 193, "Voice B pan", "linear", -1, 1, 0.84, 12, false),
    row(K::StereoDetune, 34, "Wet low cut", "Hz", 0, 900, 130, 20, false),
    row(K::StereoDetune, 35, "Wet high cut", "Hz", 1200, 18000, 8800, 20, false),
    row(K::StereoDetune, 194, "Drift depth", "cent", 0, 12, 1.5, 18, false),
    row(K::StereoDetune, 25, "Drift rate", "Hz", 0.05, 2.5, 0.31, 18, false),
    row(K::StereoDetune, 195, "Transient protection", "linear", 0, 1, 0.45, 18, false),
    row(K::StereoDetune, 39, "Transient recovery", "ms", 12, 240, 68, 18, false),
    row(K::StereoDetune, 196, "Voice input", "index", 0, 1, 0, 0, true),
    // HarmonicTremolo
    row(K::HarmonicTremolo, 25, "Rate", "Hz", 0.05, 24, 3.2, 16, false),
    row(K::HarmonicTremolo, 197, "Low depth", "linear", 0, 1, 0.64, 14, false),
    row(K::HarmonicTremolo, 198, "High depth", "linear", 0, 1, 0.76, 14, false),
    row(K::HarmonicTremolo, 7, "Mix", "linear", 0, 1, 1, 14, false),
    row(K::HarmonicTremolo, 199, "Timing division", "index", 0, 7, 0, 0, true),
    row(K::HarmonicTremolo, 52, "Wave shape", "linear", 0, 1, 0.18, 18, false),
    row(K::HarmonicTremolo, 53, "Symmetry", "linear", 0.15, 0.85, 0.5, 18, false),
    row(K::HarmonicTremolo, 200, "Optical response", "ms", 0, 45, 4, 18, false),
    row(K::HarmonicTremolo, 201, "Band phase", "°", 0, 360, 180, 18, false),
    row(K::HarmonicTremolo, 37, "Stereo phase", "°", -180, 180, 52, 18, false),
    row(K::HarmonicTremolo, 72, "Crossover", "Hz", 180, 3200, 630, 22, false),
    row(K::HarmonicTremolo, 202, "Low trim", "dB", -12, 6, 0, 18, false),
    row(K::HarmonicTremolo, 203, "High trim", "dB", -12, 6, 0, 18, false),
    row(K::HarmonicTremolo, 3, "Wet trim", "dB", -12, 9, 0, 18, false),
    row(K::HarmonicTremolo, 204, "Pick protection", "linear", 0, 1, 0.35, 18, false),
    row(K::HarmonicTremolo, 16, "Pick floor", "dBFS", -60, -8, -40, 18, false),
    row(K::HarmonicTremolo, 19, "Pick recovery", "ms", 12, 320, 95, 18, false),
    // EnvelopeFilter
    row(K::EnvelopeFilter, 2, "Base cutoff", "Hz", 45, 1800, 115, 0, false),
    row(K::EnvelopeFilter, 205, "Sweep span", "oct", 0, 5, 3.75, 0, false),
    row(K::EnvelopeFilter, 4, "Resonance", "Q", 0.5, 7.5, 1.9, 0, false),
    row(K::EnvelopeFilter, 7, "Dry/wet", "linear", 0, 1, 0.84, 0, false),
    row(K::EnvelopeFilter, 206, "Filter morph", "linear", -1, 1, -0.3, 0, false),
    row(K::EnvelopeFilter, 207, "Sweep direction", "index", 0, 1, 0, 0, true),
    row(K::EnvelopeFilter, 208, "Low-end protection", "Hz", 0, 380, 145, 0, false),
    row(K::EnvelopeFilter, 3, "Wet trim", "dB", -18, 9, -1, 0, false),
    row(K::EnvelopeFilter, 16, "Sensitivity", "dBFS", -54, 0, -24, 0, false),
    row(K::EnvelopeFilter, 18, "Attack", "ms", 0.5, 100, 3.2, 0, false),
    row(K::EnvelopeFilter, 19, "Release", "ms", 18, 850, 160, 0, false),
    row(K::EnvelopeFilter, 209, "Envelope shape", "linear", 0, 1, 0.6, 0, false),
    row(K::EnvelopeFilter, 47, "Stereo link", "linear", 0, 1, 1, 0, false),
    row(K::EnvelopeFilter, 34, "Sidechain low cut", "Hz", 0, 1200, 45, 0, false),
    row(K::EnvelopeFilter, 35, "Sidechain high cut", "Hz", 0, 12000, 3600, 0, false),
    row(K::EnvelopeFilter, 63, "Peak/RMS blend", "linear", 0, 1, 0.26, 0, false),
    row(K::EnvelopeFilter, 46, "RMS average", "ms", 2, 100, 16, 0, false),
    row(K::EnvelopeFilter, 48, "Listen to sidechain", "boolean", 0, 1, 0, 0, true),

};

// The block of rows that belongs to one kind, as a half-open span: it starts at first and ends
// just before first + count. The table opens with two GainBalance rows and one Gain row, so Biquad
// has first 3 and count 3, and Echo begins at 6. The zero defaults matter, because a count of 0
// tells the loop below that a kind has not been met yet, and it makes the lookup reject each slot
// of a kind without rows.
struct KindRange {
    // An index into descriptor_table as a whole. It means nothing while count is 0, as it then
    // still holds the default 0, which is also the true start of GainBalance.
    std::size_t first = 0;
    // The number of valid slots, so the last one is count - 1. Adding a row to a kind raises it
    // and shifts first for the kinds that follow, with nothing to update by hand.
    std::size_t count = 0;
};

// Computed by a lambda that is called on the spot, because a constexpr variable needs its whole
// value in one initializer while the index is easiest to build in a loop. Being constexpr, the
// loop runs in the compiler and the result can be used in other constant expressions. It is
// derived from the table alone, so it cannot drift from the rows, but it records only where a kind
// starts and how many rows it has. A gap inside a block would go unnoticed here, which is why the
// order is checked separately below.
inline constexpr auto kind_ranges = [] {
    // Indexed by kind_index() and not by table position, with one entry for each of the
    // node_kind_count kinds. The braces set all entries to zero, and the loop depends on that when
    // it tests count.
    std::array<KindRange, node_kind_count> out{};
    // A single pass in table order, so the first row met for a kind is the one with the lowest
    // index, which is what first has to be.
    for (std::size_t i = 0; i < std::size(descriptor_table); ++i) {
        // Taken by reference so that the updates below reach the array and not a copy.
        // kind_index() must stay below node_kind_count: an index past the end is not allowed in a
        // constant expression, so a mismatch between the two stops the build instead of writing
        // out of bounds.
        KindRange& r = out[kind_index(descriptor_table[i].kind)];
        // Has to run before the increment. Biquad's first row is at index 3 while its count is
        // still 0, so first becomes 3; the rows at 4 and 5 find counts of 1 and 2 and leave it
        // alone. With the two lines swapped the test would never hold, first would stay 0 for each
        // kind, and Biquad's slot 0 would give GainBalance's level range.
        if (r.count == 0) r.first = i;
        // Counts rows wherever they stand, so first + count is the end of the block only for
        // adjacent rows. For Biquad it ends at 3, and 3 + 3 gives 6, the index of Echo's first
        // row.
        ++r.count;
    }
    // Returned by value into the constexpr variable, so there is no initialization at run time and
    // no order of start-up between translation units to care about.
    return out;
}();

// Compares each row with the one before it and fails on the first step down in kind_index(). If
// the index never falls, a kind cannot come back after another one has started, so its rows form
// one block. The test asks for more than grouping: blocks must also stand in ascending
// kind_index() order. Two whole blocks that trade places would still index correctly, yet they
// fail here, so a new kind's rows have to go where its index puts them and not simply at the end
// of the table.
constexpr bool rows_grouped_by_kind() {
    // Starts at 1 because the body looks back at i - 1; starting at 0 would wrap the unsigned
    // index and read outside the table.
    for (std::size_t i = 1; i < std::size(descriptor_table); ++i) {
        // A strict comparison, so equal neighbours pass, as they are rows of the same kind. A Gain
        // row added below the Biquad rows would have a smaller index than its predecessor and end
        // the check with false.
        if (kind_index(descriptor_table[i].kind) < kind_index(descriptor_table[i - 1].kind)) return false;
    }
    // Reached only when no pair went down, which is also the result for a table with a single row.
    return true;
}
// Guards the use of first + slot in node_parameter_range(). Suppose one kind had rows at 0 and 5:
// kind_ranges would hold first 0 and count 2, and slot 1 would read the row at 1, which belongs to
// another kind. Such a table does not compile. The check sees kinds only, so it does not notice
// two rows of the same kind that trade places, nor a repeated id; whoever reorders rows within a
// block has to adjust the slots passed to node_parameter_range() as well.
static_assert(rows_grouped_by_kind(), "descriptor rows must be grouped by kind");

}  // namespace tv::fx::descriptor_rows_data

namespace tv::fx {

// The range of a node kind's parameter at a slot, as a rack control bound to it offers it.
constexpr ValueRange node_parameter_range(NodeKindId kind, std::size_t slot) {
    // Bound by reference to the constexpr array, so nothing is copied. The kind must be a real one
    // with an index below node_kind_count, as only the slot is tested here.
    const auto& r = descriptor_rows_data::kind_ranges[kind_index(kind)];
    // In a constant expression a throw that is reached makes the program ill-formed, so a control
    // that names a wrong slot fails to compile at the line that asked for it. Called at run time,
    // the same line throws a const char*, which a handler for std::exception does not catch.
    // Without the test a slot past the end would run into the next kind: Biquad has slots 0 to 2,
    // and slot 3 would read index 6, Echo's delay of 0 to 5000 ms. A negative slot converts to a
    // huge unsigned number and is rejected too.
    if (slot >= r.count) throw "the node kind has no parameter at that slot";
    // The slot counts from the start of the kind's block and is unrelated to the id stored in the
    // row. For Echo, first is 6, so slot 6 reads index 12, the "L/R offset" row with id 61 and a
    // range of -100 to 100 ms, while the parameter with id 6, the feedback, sits at slot 1.
    const ParameterDescriptor& d = descriptor_rows_data::descriptor_table[r.first + slot].descriptor;
    // The casts are needed because a braced initializer refuses to narrow these doubles to float
    // by itself. Limits such as 5000 or 172800 survive exactly, whereas 0.98 becomes the nearest
    // float, so the result should not be compared for equality with the double in the table. Only
    // the limits are passed on: default, smoothing time and integer flag stay behind, so Echo's
    // "Ping pong" comes back as a plain 0 to 1 with no sign that it takes whole numbers.
    return {static_cast<float>(d.min), static_cast<float>(d.max)};
}

}  // namespace tv::fx
