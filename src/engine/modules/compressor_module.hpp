/*
 * Adapts the compressor kernel to the rack's module interface. The bound controls turn a row of
 * values into kernel settings, while audio, reset and metering calls go straight to the kernel.
 * All signal state lives in that kernel, so the module itself has nothing further to clear or keep
 * in step.
 */
#pragma once

#include "engine/modules/control_binding.hpp"
#include "engine/chain/rack_module.hpp"
#include "fx/dynamics/studio_compressor.hpp"

namespace tv::engine {

// Studio compressor: the studio compressor kernel driven by the rack controls.
class CompressorModule final : public RackModule {
public:
    explicit CompressorModule(float sample_rate) : compressor_(sample_rate) {}

    // Both process_mono and process_stereo are overridden, so a rack may run this module on one
    // channel or two.
    ChannelMode channel_mode() const override { return ChannelMode::Either; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_mono(std::span<float> buffer) override { compressor_.process(buffer); }
    void process_stereo(std::span<float> left, std::span<float> right) override { compressor_.process(left, right); }
    void reset() override { compressor_.reset(); }
    float gain_reduction_db() const override { return compressor_.gain_reduction_db(); }

    // What the core was last given.
    const fx::CompressorSettings& detector_settings() const { return compressor_.detector_settings(); }
    // Read back from the kernel rather than from the controls, so it shows what the kernel holds
    // after set_controls.
    float blend() const { return compressor_.blend(); }

private:
    // The keys are looked up once, during construction. A key that the catalogue row lacks raises
    // no error and simply stays unbound, so a renamed control must be renamed here too.
    struct Controls {
        BoundControl threshold{ModuleKind::Comp, "threshold"};
        BoundControl ratio{ModuleKind::Comp, "ratio"};
        BoundControl attack{ModuleKind::Comp, "attack"};
        BoundControl release{ModuleKind::Comp, "release"};
        BoundControl blend{ModuleKind::Comp, "blend"};
        BoundControl makeup{ModuleKind::Comp, "makeup"};
        // Passed on as the raw float, without the rounding and clamping that BoundControl::choice
        // would apply.
        BoundControl circuit{ModuleKind::Comp, "circuit"};
        BoundControl key_hp{ModuleKind::Comp, "key_hp"};
        BoundControl key_lp{ModuleKind::Comp, "key_lp"};
        BoundControl rms_mix{ModuleKind::Comp, "rms_mix"};
        BoundControl rms_time{ModuleKind::Comp, "rms_time"};
        BoundControl listen{ModuleKind::Comp, "listen"};
        BoundControl knee_scale{ModuleKind::Comp, "knee_scale"};
        BoundControl range{ModuleKind::Comp, "range"};
        BoundControl hold{ModuleKind::Comp, "hold"};
        BoundControl program{ModuleKind::Comp, "program"};
        BoundControl channels{ModuleKind::Comp, "channels"};
        BoundControl stereo_link{ModuleKind::Comp, "stereo_link"};
    };

    Controls controls_;
    fx::StudioCompressor compressor_;
};

}  // namespace tv::engine
