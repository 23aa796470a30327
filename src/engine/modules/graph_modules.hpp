#pragma once

#include "engine/chain/rack_module.hpp"
#include "fx/core/node_kind.hpp"
#include "fx/graph/single_effect.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tv::engine {

// The meter reading a graph-backed kind takes from its effect node.
enum class GraphMeter : std::uint8_t { None, DynamicEq, Expander };

// What differs between the graph-backed kinds.
struct GraphModuleKind {
    fx::NodeKindId node;
    ChannelMode mode;
    GraphMeter meter;
    bool off_at_default_rule;  // read the controls through read_control (expander)
    bool tempo;                // keeps the runtime's tempo (tempo-synced nodes)
    bool block_with_input;     // runs per block, and settings before audio land without a glide
    bool transport;            // locks its LFO to the host transport (harmonic tremolo)
};

inline constexpr GraphModuleKind kDynamicEqGraph{fx::NodeKindId::DynamicEq, ChannelMode::Either,
                                                 GraphMeter::DynamicEq, false, false, false, false};
inline constexpr GraphModuleKind kExpanderGraph{fx::NodeKindId::Expander, ChannelMode::Either,
                                                GraphMeter::Expander, true, false, false, false};

inline constexpr GraphModuleKind kRotaryGraph{fx::NodeKindId::RotarySpeaker, ChannelMode::Stereo, GraphMeter::None,
                                             false, false, false, false};
inline constexpr GraphModuleKind kPatternDelayGraph{fx::NodeKindId::PatternDelay, ChannelMode::Stereo,
                                                    GraphMeter::None, false, true, false, false};
inline constexpr GraphModuleKind kHarmonicTremoloGraph{fx::NodeKindId::HarmonicTremolo, ChannelMode::Stereo,
                                                       GraphMeter::None, false, true, true, true};

// A module kind without processing of its own: its N catalogue controls become the
// N parameters of a one-effect graph's node, which does the work.
template <std::size_t N>
class GraphModule final : public RackModule {
public:
    GraphModule(const GraphModuleKind& kind, float sample_rate);

    ChannelMode channel_mode() const override { return kind_.mode; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_mono(std::span<float> buffer) override;
    void process_stereo(std::span<float> left, std::span<float> right) override;
    void reset() override;
    float gain_reduction_db() const override;
    void set_tempo(double bpm) override;
    void sync_transport(bool playing, double position_beats) override;

    const fx::SingleEffectGraph<N>& graph() const { return graph_; }
    // Whether the last set_controls pushed any parameter into the graph.
    bool last_controls_changed() const { return last_changed_; }

private:
    GraphModuleKind kind_;
    fx::SingleEffectGraph<N> graph_;
    bool last_changed_ = false;
};

extern template class GraphModule<13>;
extern template class GraphModule<16>;
extern template class GraphModule<17>;
extern template class GraphModule<18>;
extern template class GraphModule<38>;

// The expander's static curve at an input level: attenuation in dB at its open
// threshold and at its close threshold (lowered by the hysteresis). For its screen.
std::array<float, 2> expander_attenuation_points(ControlValues values, double level_db);

}  // namespace tv::engine
