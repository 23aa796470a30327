#pragma once

#include "engine/modules/control_binding.hpp"
#include "engine/chain/rack_module.hpp"
#include "fx/modulation/amp_tremolo.hpp"

#include <span>

namespace tv::engine {

using fx::TremoloShape;

// Amp tremolo: the amp tremolo kernel driven by the rack controls. Stereo.
class TremoloModule final : public RackModule {
public:
    explicit TremoloModule(float sample_rate) : tremolo_(sample_rate) {}

    ChannelMode channel_mode() const override { return ChannelMode::Stereo; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_stereo(std::span<float> left, std::span<float> right) override { tremolo_.process(left, right); }
    void reset() override { tremolo_.reset(); }

    float rate_hz() const { return tremolo_.rate_hz(); }
    TremoloShape shape() const { return tremolo_.shape(); }

    // Attenuation 0..1 of the shape at a raw LFO value b in 0..1.
    static float shape_value(TremoloShape shape, float b) { return fx::AmpTremolo::shape_value(shape, b); }

private:
    struct Controls {
        BoundControl rate{ModuleKind::Tremolo, "rate"};
        BoundControl depth{ModuleKind::Tremolo, "depth"};
        BoundControl stereo{ModuleKind::Tremolo, "stereo"};
        BoundControl shape{ModuleKind::Tremolo, "shape"};
    };

    Controls controls_;
    fx::AmpTremolo tremolo_;
};

}  // namespace tv::engine
