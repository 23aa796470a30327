/*
 * Adapts the clean boost kernel to the rack's module interface: audio runs through the kernel in
 * place, and control values reach it through the bound names. The module keeps no signal state of
 * its own, so a reset is purely the kernel's.
 */
#pragma once

#include "engine/modules/control_binding.hpp"
#include "engine/chain/rack_module.hpp"
#include "fx/drive/clean_boost.hpp"

namespace tv::engine {

// Clean boost: the clean boost kernel driven by the rack controls. Mono.
class BoostModule final : public RackModule {
public:
    explicit BoostModule(float sample_rate) : boost_(sample_rate) {}

    ChannelMode channel_mode() const override { return ChannelMode::Mono; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_mono(std::span<float> buffer) override { boost_.process(buffer); }
    void reset() override { boost_.reset(); }

    // The reference points into this module's kernel, so it must not outlive the module.
    const fx::BiquadDf1<double>& tight_section() const { return boost_.tight_section(); }
    float target_gain() const { return boost_.target_gain(); }

private:
    struct Controls {
        BoundControl gain{ModuleKind::Boost, "gain"};
        BoundControl tight{ModuleKind::Boost, "tight"};
        BoundControl mid_push{ModuleKind::Boost, "mid_push"};
        BoundControl level{ModuleKind::Boost, "level"};
    };

    Controls controls_;
    fx::CleanBoost boost_;
};

}  // namespace tv::engine
