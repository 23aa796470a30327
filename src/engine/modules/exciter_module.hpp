/*
 * Presents the exciter kernel as a mono rack module, with bound controls for its settings and
 * direct forwarding for audio and reset.
 */
#pragma once

#include "engine/modules/control_binding.hpp"
#include "engine/chain/rack_module.hpp"
#include "fx/drive/exciter.hpp"

namespace tv::engine {

// Air exciter: the exciter kernel driven by the rack controls. Mono.
class ExciterModule final : public RackModule {
public:
    explicit ExciterModule(float sample_rate) : exciter_(sample_rate) {}

    ChannelMode channel_mode() const override { return ChannelMode::Mono; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_mono(std::span<float> buffer) override { exciter_.process(buffer); }
    void reset() override { exciter_.reset(); }

    // The frequency held by the kernel, which need not be the raw control value.
    float tone_hz() const { return exciter_.tone_hz(); }

private:
    // Member order is free here, as set_controls reads each binding by name and fixes the order in
    // which the kernel receives them.
    struct Controls {
        BoundControl amount{ModuleKind::Exciter, "amount"};
        BoundControl tone{ModuleKind::Exciter, "tone"};
        BoundControl mix{ModuleKind::Exciter, "mix"};
        BoundControl voice{ModuleKind::Exciter, "voice"};
    };

    Controls controls_;
    fx::Exciter exciter_;
};

}  // namespace tv::engine
