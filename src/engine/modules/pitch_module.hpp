/*
 * Adapts the drop pitch kernel to the rack's module interface. set_controls reads the bindings and
 * passes the values on, process_mono runs the kernel in place on one channel, and the accessors
 * return what the kernel itself reports, so nothing is cached here that could drift from it.
 */
#pragma once

#include "engine/modules/control_binding.hpp"
#include "engine/chain/rack_module.hpp"
#include "fx/pitch/drop_pitch.hpp"

#include <span>

namespace tv::engine {

using fx::PitchMode;

// Drop pitch: the drop pitch kernel driven by the rack controls. Mono.
class PitchModule final : public RackModule {
public:
    explicit PitchModule(float sample_rate) : pitch_(sample_rate) {}

    ChannelMode channel_mode() const override { return ChannelMode::Mono; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_mono(std::span<float> buffer) override { pitch_.process(buffer); }
    void reset() override { pitch_.reset(); }

    PitchMode mode() const { return pitch_.mode(); }
    float wet() const { return pitch_.wet(); }
    float wet_target() const { return pitch_.wet_target(); }
    // The shift the shifter is set to, in semitones.
    float shift_semitones() const { return pitch_.shift_semitones(); }

private:
    struct Controls {
        BoundControl semitones{ModuleKind::Pitch, "semitones"};
        BoundControl detune{ModuleKind::Pitch, "detune"};
        BoundControl mix{ModuleKind::Pitch, "mix"};
        // Read as a choice index, while the other three are read as plain values.
        BoundControl mode{ModuleKind::Pitch, "mode"};
    };

    Controls controls_;
    fx::DropPitch pitch_;
};

}  // namespace tv::engine
