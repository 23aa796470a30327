#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tv::fx {

// The 35 node kinds of the effect graph, by their fixed kind numbers.
enum class NodeKindId : std::uint8_t {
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
    StereoDelay = 12,
    Room = 13,
    DeEsser = 14,
    TransientShaper = 15,
    Tremolo = 16,
    AutoPan = 17,
    Flanger = 18,
    Saturation = 19,
    StereoChorus = 20,
    Limiter = 21,
    DynamicEq = 22,
    Multiband = 23,
    Expander = 24,
    RotarySpeaker = 25,
    StereoPhaser = 26,
    AcousticRoom = 27,
    PatternDelay = 28,
    HarmonicDrive = 29,
    Resonance = 30,
    Octave = 31,
    StereoDetune = 32,
    HarmonicTremolo = 33,
    EnvelopeFilter = 34,
};

inline constexpr std::size_t node_kind_count = 35;

constexpr std::size_t kind_index(NodeKindId id) { return static_cast<std::size_t>(id); }

// A node kind with its kind-specific value. Five kinds carry one:
// Biquad its band type (0 peaking, 1 low shelf, 2 high shelf, 3 low-pass, 4 high-pass),
// Drive its waveshaper curve (0..3), Phaser its stage count (2..12),
// Expander its lookahead mode (0..3), and Echo its capacity in ms (1..5000).
// Every other kind leaves both values at 0.
struct NodeKind {
    NodeKindId id = NodeKindId::StereoInput;
    std::uint32_t value = 0;
    float capacity_ms = 0.0f;

    static constexpr NodeKind of(NodeKindId id) { return NodeKind{id, 0, 0.0f}; }
    static constexpr NodeKind biquad(std::uint8_t band_type) {
        return NodeKind{NodeKindId::Biquad, band_type, 0.0f};
    }
    static constexpr NodeKind echo(float capacity_ms) {
        return NodeKind{NodeKindId::Echo, 0, capacity_ms};
    }
    static constexpr NodeKind drive(std::uint8_t curve) {
        return NodeKind{NodeKindId::Drive, curve, 0.0f};
    }
    static constexpr NodeKind phaser(std::uint32_t stages) {
        return NodeKind{NodeKindId::Phaser, stages, 0.0f};
    }
    static constexpr NodeKind expander(std::uint8_t lookahead_mode) {
        return NodeKind{NodeKindId::Expander, lookahead_mode, 0.0f};
    }

    constexpr std::uint8_t band_type() const { return static_cast<std::uint8_t>(value); }
    constexpr std::uint8_t drive_curve() const { return static_cast<std::uint8_t>(value); }
    constexpr std::uint32_t phaser_stages() const { return value; }
    constexpr std::uint8_t lookahead_mode() const { return static_cast<std::uint8_t>(value); }

    friend constexpr bool operator==(const NodeKind&, const NodeKind&) = default;
};

// One row of the kind table: name, parameter count and the lowest format
// version that knows the kind.
struct NodeKindInfo {
    NodeKindId id;
    std::string_view name;
    std::uint8_t parameter_count;  // Biquad band types 3 and 4 take one fewer
    std::uint32_t min_version;
};

inline constexpr std::array<NodeKindInfo, node_kind_count> node_kind_table{{
    {NodeKindId::StereoInput, "StereoInput", 0, 1},
    {NodeKindId::GainBalance, "GainBalance", 2, 1},
    {NodeKindId::Gain, "Gain", 1, 1},
    {NodeKindId::Biquad, "Biquad", 3, 1},
    {NodeKindId::Echo, "Echo", 10, 1},
    {NodeKindId::PlateReverb, "PlateReverb", 9, 1},
    {NodeKindId::StereoBus, "StereoBus", 8, 2},
    {NodeKindId::Dynamics, "Dynamics", 9, 2},
    {NodeKindId::Compressor, "Compressor", 16, 3},
    {NodeKindId::Drive, "Drive", 2, 2},
    {NodeKindId::Modulation, "Modulation", 7, 2},
    {NodeKindId::Phaser, "Phaser", 4, 2},
    {NodeKindId::StereoDelay, "StereoDelay", 15, 5},
    {NodeKindId::Room, "Room", 13, 5},
    {NodeKindId::DeEsser, "DeEsser", 13, 5},
    {NodeKindId::TransientShaper, "TransientShaper", 8, 5},
    {NodeKindId::Tremolo, "Tremolo", 7, 5},
    {NodeKindId::AutoPan, "AutoPan", 7, 5},
    {NodeKindId::Flanger, "Flanger", 8, 5},
    {NodeKindId::Saturation, "Saturation", 8, 5},
    {NodeKindId::StereoChorus, "StereoChorus", 15, 5},
    {NodeKindId::Limiter, "Limiter", 8, 5},
    {NodeKindId::DynamicEq, "DynamicEq", 13, 5},
    {NodeKindId::Multiband, "Multiband", 32, 6},
    {NodeKindId::Expander, "Expander", 16, 7},
    {NodeKindId::RotarySpeaker, "RotarySpeaker", 18, 8},
    {NodeKindId::StereoPhaser, "StereoPhaser", 16, 9},
    {NodeKindId::AcousticRoom, "AcousticRoom", 18, 10},
    {NodeKindId::PatternDelay, "PatternDelay", 38, 11},
    {NodeKindId::HarmonicDrive, "HarmonicDrive", 21, 12},
    {NodeKindId::Resonance, "Resonance", 11, 13},
    {NodeKindId::Octave, "Octave", 15, 14},
    {NodeKindId::StereoDetune, "StereoDetune", 17, 15},
    {NodeKindId::HarmonicTremolo, "HarmonicTremolo", 17, 16},
    {NodeKindId::EnvelopeFilter, "EnvelopeFilter", 18, 17},
}};

constexpr const NodeKindInfo& node_kind_info(NodeKindId id) { return node_kind_table[kind_index(id)]; }
constexpr std::string_view node_kind_name(NodeKindId id) { return node_kind_info(id).name; }

// Kinds 12 to 34 are studio effect nodes.
constexpr bool is_studio_kind(NodeKindId id) { return kind_index(id) >= 12; }

}  // namespace tv::fx
