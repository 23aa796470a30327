#pragma once

#include "engine/modules/control_binding.hpp"
#include "engine/chain/rack_module.hpp"
#include "fx/drive/pedal_capture.hpp"

#include <cstdint>
#include <span>

namespace tv::engine {

using fx::CaptureCircuit;

// Pedal capture: the pedal capture kernel driven by the rack controls. Mono.
class CaptureModule final : public RackModule {
public:
    explicit CaptureModule(float sample_rate) : capture_(sample_rate) {}

    ChannelMode channel_mode() const override { return ChannelMode::Mono; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_mono(std::span<float> buffer) override { capture_.process(buffer); }
    void reset() override { capture_.reset(); }

    CaptureCircuit circuit() const { return capture_.circuit(); }
    // How many times the filters were designed; moving only the level leaves it alone.
    std::uint64_t filter_designs() const { return capture_.filter_designs(); }

private:
    struct Controls {
        BoundControl gain{ModuleKind::Capture, "gain"};
        BoundControl tone{ModuleKind::Capture, "tone"};
        BoundControl level{ModuleKind::Capture, "level"};
        BoundControl mix{ModuleKind::Capture, "mix"};
        BoundControl circuit{ModuleKind::Capture, "circuit"};
    };

    Controls controls_;
    fx::PedalCapture capture_;
};

}  // namespace tv::engine
