/*
 * Maps the node kinds of an effect graph onto the smaller set of studio effects behind them, and
 * works out the mode value that goes with a node. Both functions are constexpr and depend only on
 * their argument, so they can also be evaluated at compile time. Tremolo and auto-pan share one
 * effect: studio_effect_kind folds them together and studio_mode_value tells them apart again, so
 * a caller needs both results for those nodes.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "fx/core/node_kind.hpp"

namespace tv::fx {

// The studio effect behind node kinds 12 to 34; also the ProcessorLayout tag of
// such a node.
enum class StudioEffectKind : std::uint8_t {
    StereoDelay = 0,
    PatternDelay = 1,
    Room = 2,
    AcousticRoom = 3,
    DeEsser = 4,
    TransientShaper = 5,
    StereoMotion = 6,
    Flanger = 7,
    StereoChorus = 8,
    Saturation = 9,
    HarmonicDrive = 10,
    Resonance = 11,
    Octave = 12,
    StereoDetune = 13,
    HarmonicTremolo = 14,
    EnvelopeFilter = 15,
    Limiter = 16,
    DynamicEq = 17,
    Multiband = 18,
    Expander = 19,
    RotarySpeaker = 20,
    StereoPhaser = 21,
};
// One more than the highest value above, 21, since the values run from 0 without a gap; an added
// effect must raise it too.
inline constexpr std::size_t studio_effect_kind_count = 22;

// The studio effect of a node kind; nothing for kinds 0 to 11.
constexpr std::optional<StudioEffectKind> studio_effect_kind(NodeKindId id) {
    using S = StudioEffectKind;
    switch (id) {
        case NodeKindId::StereoDelay: return S::StereoDelay;
        case NodeKindId::Room: return S::Room;
        case NodeKindId::DeEsser: return S::DeEsser;
        case NodeKindId::TransientShaper: return S::TransientShaper;
        case NodeKindId::Tremolo: return S::StereoMotion;
        // Same effect as Tremolo above; only the mode 1 from studio_mode_value marks the auto-pan.
        case NodeKindId::AutoPan: return S::StereoMotion;
        case NodeKindId::Flanger: return S::Flanger;
        case NodeKindId::Saturation: return S::Saturation;
        case NodeKindId::StereoChorus: return S::StereoChorus;
        case NodeKindId::Limiter: return S::Limiter;
        case NodeKindId::DynamicEq: return S::DynamicEq;
        case NodeKindId::Multiband: return S::Multiband;
        case NodeKindId::Expander: return S::Expander;
        case NodeKindId::RotarySpeaker: return S::RotarySpeaker;
        case NodeKindId::StereoPhaser: return S::StereoPhaser;
        case NodeKindId::AcousticRoom: return S::AcousticRoom;
        case NodeKindId::PatternDelay: return S::PatternDelay;
        case NodeKindId::HarmonicDrive: return S::HarmonicDrive;
        case NodeKindId::Resonance: return S::Resonance;
        case NodeKindId::Octave: return S::Octave;
        case NodeKindId::StereoDetune: return S::StereoDetune;
        case NodeKindId::HarmonicTremolo: return S::HarmonicTremolo;
        case NodeKindId::EnvelopeFilter: return S::EnvelopeFilter;
        // A kind without a case ends up here, and because of this default the compiler does not
        // warn about a forgotten one.
        default: return std::nullopt;
    }
}

// The mode value handed to the studio node: the stereo motion's mode (0 tremolo,
// 1 auto-pan) or the expander's lookahead mode; 0 otherwise.
constexpr std::uint8_t studio_mode_value(const NodeKind& kind) {
    if (kind.id == NodeKindId::AutoPan) return 1;
    if (kind.id == NodeKindId::Expander) return kind.lookahead_mode();
    return 0;
}

}  // namespace tv::fx
