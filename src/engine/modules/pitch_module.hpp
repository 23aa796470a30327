#pragma once

#include "engine/rack_module.hpp"
#include "fx/pitch/pitch_shifter.hpp"

#include <cstdint>
#include <span>

namespace tv::engine {

enum class PitchMode : std::uint8_t { DropTune = 0, SubOct = 1, Harmony = 2 };

// Drop pitch: the pitch shifter blended with the dry guitar through a 12 ms
// smoothed wet amount. Mono.
class PitchModule final : public RackModule {
public:
    explicit PitchModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Mono; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_mono(std::span<float> buffer) override;
    void reset() override;

    PitchMode mode() const { return mode_; }
    float wet() const { return wet_.current; }
    float wet_target() const { return wet_.target; }
    // The shift the shifter is set to, in semitones.
    float shift_semitones() const { return shifter_.semitones(); }

private:
    float sample_rate_;
    fx::VocoderStretch shifter_;
    // A never-used shifter; copying it over the live one clears it without allocating.
    fx::VocoderStretch silent_shifter_;
    OnePoleSmoother wet_;
    PitchMode mode_ = PitchMode::DropTune;
};

}  // namespace tv::engine
