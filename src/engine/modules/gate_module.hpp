/*
 * Presents the noise gate kernel as a mono rack module. Bound controls become kernel settings,
 * audio is gated in place, and the meter and the state readings all come from the kernel.
 */
#pragma once

#include "engine/modules/control_binding.hpp"
#include "engine/chain/rack_module.hpp"
#include "fx/dynamics/noise_gate.hpp"

#include <cstdint>

namespace tv::engine {

// Noise gate: the noise gate kernel driven by the rack controls. Mono.
class GateModule final : public RackModule {
public:
    explicit GateModule(float sample_rate) : gate_(sample_rate) {}

    ChannelMode channel_mode() const override { return ChannelMode::Mono; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_mono(std::span<float> buffer) override { gate_.process(buffer); }
    void reset() override { gate_.reset(); }
    // Overrides the rack's own meter hook, so it can be read through a RackModule pointer.
    float gate_amount() const override { return gate_.gate_amount(); }

    // This and the readings below it are not overrides, so a caller needs the concrete GateModule
    // type. They report the kernel's derived values and current state, not the control row.
    float open_threshold() const { return gate_.open_threshold(); }
    float close_threshold() const { return gate_.close_threshold(); }
    std::uint32_t hold_samples() const { return gate_.hold_samples(); }
    float floor_gain() const { return gate_.floor_gain(); }
    float gain() const { return gate_.gain(); }
    bool is_open() const { return gate_.is_open(); }

private:
    // Bound once per module; set_controls then reads slots by index each time a row is applied.
    struct Controls {
        BoundControl threshold{ModuleKind::Gate, "threshold"};
        BoundControl hold{ModuleKind::Gate, "hold"};
        BoundControl release{ModuleKind::Gate, "release"};
        BoundControl range{ModuleKind::Gate, "range"};
        BoundControl hpf{ModuleKind::Gate, "hpf"};
        BoundControl mode{ModuleKind::Gate, "mode"};
    };

    Controls controls_;
    fx::NoiseGate gate_;
};

}  // namespace tv::engine
