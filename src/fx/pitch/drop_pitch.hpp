#pragma once

#include "fx/dsp/one_pole.hpp"
#include "fx/pitch/pitch_shifter.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace tv::fx {

enum class PitchMode : std::uint8_t { DropTune = 0, SubOct = 1, Harmony = 2 };

struct DropPitchSettings {
    float semitones = -2.0f;  // -12..12 (clamped); the sub octave ignores it
    float detune_cents = 0.0f;  // -50..50 (clamped)
    float mix = 1.0f;           // 0..1 (clamped); a non-finite wet amount keeps its target
    PitchMode mode = PitchMode::DropTune;
};

// Drop pitch: the pitch shifter blended with the dry guitar through a 12 ms smoothed
// wet amount. Mono.
class DropPitch {
public:
    explicit DropPitch(float sample_rate);

    void set(const DropPitchSettings& settings);
    void process(std::span<float> buffer);
    void reset();

    PitchMode mode() const { return mode_; }
    float wet() const { return wet_.current; }
    float wet_target() const { return wet_.target; }
    // The shift the shifter is set to, in semitones.
    float shift_semitones() const { return shifter_.semitones(); }

private:
    float sample_rate_;
    VocoderStretch shifter_;
    // A never-used shifter; copying it over the live one clears it without allocating.
    VocoderStretch silent_shifter_;
    OnePoleSmoother wet_;
    PitchMode mode_ = PitchMode::DropTune;
};

}  // namespace tv::fx
