/*
 * Adapts the punch limiter kernel to the rack's module interface. Control values are read through
 * named bindings in set_controls, and stereo audio then runs through the kernel in place. The
 * meter and the accessors read straight from the kernel, so the module keeps no audio state of its
 * own.
 */
#pragma once

#include "engine/modules/control_binding.hpp"
#include "engine/chain/rack_module.hpp"
#include "fx/dynamics/punch_limiter.hpp"

namespace tv::engine {

// Stereo peak limiter: the punch limiter kernel driven by the rack controls.
class LimiterModule final : public RackModule {
public:
    explicit LimiterModule(float sample_rate) : limiter_(sample_rate) {}

    ChannelMode channel_mode() const override { return ChannelMode::Stereo; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_stereo(std::span<float> left, std::span<float> right) override { limiter_.process(left, right); }
    void reset() override { limiter_.reset(); }
    float gain_reduction_db() const override { return limiter_.gain_reduction_db(); }

    float ceiling() const { return limiter_.ceiling(); }
    float release_coefficient() const { return limiter_.release_coefficient(); }
    float gain() const { return limiter_.gain(); }

private:
    // Bindings find their control by kind and name, so the order here is free; the order that
    // counts is the one in set_controls.
    struct Controls {
        BoundControl ceiling{ModuleKind::Limiter, "ceiling"};
        BoundControl release{ModuleKind::Limiter, "release"};
        BoundControl punch{ModuleKind::Limiter, "punch"};
        BoundControl style{ModuleKind::Limiter, "style"};
    };

    Controls controls_;
    fx::PunchLimiter limiter_;
};

}  // namespace tv::engine
