/*
 * Pitch-shifts a buffer in place and blends it with the dry signal. Settings become an interval
 * for the shifter and a wet target, which processing approaches sample by sample. A reset swaps in
 * the state of a second shifter that is never fed audio.
 */
#include "fx/pitch/drop_pitch.hpp"

#include "fx/core/control_ranges.hpp"

#include <algorithm>
#include <cmath>

namespace tv::fx {

DropPitch::DropPitch(float sample_rate)
    : sample_rate_(std::max(sample_rate, 8000.0f)), shifter_(sample_rate_), silent_shifter_(sample_rate_) {
    wet_.current = 1.0f;
    wet_.target = 1.0f;
    wet_.set_time(0.012f, sample_rate_);
}

void DropPitch::set(const DropPitchSettings& s) {
    mode_ = s.mode;
    const float semitones = std::clamp(s.semitones, drop_pitch_ranges.semitones.min, drop_pitch_ranges.semitones.max);
    const float detune_cents = std::clamp(s.detune_cents, drop_pitch_ranges.detune_cents.min,
                                          drop_pitch_ranges.detune_cents.max);
    // The sub-octave mode ignores the semitone setting but still adds the detune: 10 cents gives
    // -11.9 semitones.
    const float interval = mode_ == PitchMode::SubOct ? -12.0f : semitones;
    shifter_.set_semitones(detune_cents / 100.0f + interval);

    const float mix = std::clamp(s.mix, 0.0f, 1.0f);
    // The harmony voice sits under the guitar, never on top of it.
    const float target = mode_ == PitchMode::Harmony ? std::min(0.7f, std::max(0.0f, 0.55f * mix)) : mix;
    // std::clamp lets NaN through, so a NaN mix used directly leaves the previous target in place.
    if (std::isfinite(target)) wet_.target = target;
}

void DropPitch::process(std::span<float> buffer) {
    constexpr std::size_t kRun = 256;
    alignas(32) float shifted[kRun];
    // The smoother runs as a local copy and is stored back after the loop, so a glide continues
    // across calls.
    OnePoleSmoother wet = wet_;
    for (std::size_t start = 0; start < buffer.size(); start += kRun) {
        const std::size_t n = std::min(kRun, buffer.size() - start);
        float* const x = buffer.data() + start;
        shifter_.process(x, shifted, n);
        for (std::size_t i = 0; i < n; ++i) {
            const float w = wet.next();
            x[i] = std::clamp(w * shifted[i] + (1.0f - w) * x[i], -1.8f, 1.8f);
        }
    }
    wet_ = wet;
}

void DropPitch::reset() {
    // Same-sized buffers: the copy reuses the live shifter's storage.
    const float semitones = shifter_.semitones();
    // The assignment also replaces the interval, which is why it is saved first and set again.
    shifter_ = silent_shifter_;
    shifter_.set_semitones(semitones);
    wet_.reset();
}

}  // namespace tv::fx
