/*
 * Scales each stereo frame by two gains taken from one LFO phase, then mixes the result with the
 * dry input. Parameters are copied in whole and read again on each frame, so a change takes effect
 * at once, without smoothing. The phase is the one thing processing changes, and the gains use its
 * value from before the advance.
 */
#include "fx/modulation/stereo_motion.hpp"

#include <algorithm>
#include <cmath>

#include "fx/dsp/shaped_lfo.hpp"

namespace tv::fx {

namespace {

float clamp_rate(float fs) {
    if (!std::isfinite(fs)) return 48000.0f;
    return std::clamp(fs, 8000.0f, 384000.0f);
}

}  // namespace

StereoMotionState::StereoMotionState(Values values, float sample_rate, std::uint8_t mode)
    : sample_rate_(clamp_rate(sample_rate)), mode_(mode == 1 ? Mode::AutoPan : Mode::Tremolo) {
    apply_params(values);
}

void StereoMotionState::apply_params(Values values) { std::copy(values.begin(), values.end(), values_.begin()); }

std::array<float, 2> StereoMotionState::process_frame(float left, float right, double tempo_bpm) {
    const double fs = static_cast<double>(sample_rate_);
    const double beats = values_[kCycleBeats];
    // Zero beats selects the free rate; otherwise one cycle lasts that many beats, held to
    // 0.02..30 Hz. At 120 BPM and 4 beats that is 0.5 Hz.
    const double rate = beats != 0.0 ? std::min(30.0, std::max(0.02, tempo_bpm / 60.0 / beats)) : values_[kRateHz];

    const double p = lfo_phase_;
    double next = p + rate / fs;
    if (next >= 1.0) next -= 1.0;
    lfo_phase_ = next;

    const double depth = values_[kDepth];
    const double symmetry = values_[kSymmetry];
    const double shape = values_[kShape];
    float left_gain = 1.0f;
    float right_gain = 1.0f;
    if (mode_ == Mode::Tremolo) {
        // An LFO value of +1 gives unity gain and -1 gives 1 - depth.
        auto gain = [&](double q) { return 1.0 + (shaped_lfo(q, symmetry, shape) - 1.0) * 0.5 * depth; };
        const double shifted = p + values_[kPhaseOrBalance] / 360.0;
        left_gain = static_cast<float>(gain(p));
        right_gain = static_cast<float>(gain(shifted - std::trunc(shifted)));
    } else {
        const double pan = std::clamp(values_[kPhaseOrBalance] + depth * shaped_lfo(p, symmetry, shape), -1.0, 1.0);
        // The squared gains sum to 2, so a centred pan leaves both channels at unity.
        left_gain = static_cast<float>(std::sqrt(1.0 - pan));
        right_gain = static_cast<float>(std::sqrt(1.0 + pan));
    }

    const float mix = static_cast<float>(values_[kMix]);
    if (mix == 0.0f) return {left, right};
    return {left * (1.0f - mix) + left_gain * left * mix, right_gain * right * mix + (1.0f - mix) * right};
}

}  // namespace tv::fx
