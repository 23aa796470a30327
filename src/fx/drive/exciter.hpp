#pragma once

#include "fx/drive/drive_runs.hpp"
#include "fx/dsp/biquad_df1.hpp"
#include "fx/dsp/one_pole.hpp"

#include <span>

namespace tv::fx {

struct ExciterSettings {
    float amount = 0.3f;  // 0..1 (clamped), scaled by the voice
    float tone = 0.58f;   // 0..1 (clamped): where the upper band starts
    float mix = 0.3f;     // 0..1 (clamped)
    float voice = 0.0f;   // rounded: 0 silk, 1 bright, anything else tube
};

// Air exciter: tanh harmonics of the upper band, shaped at four times the rate. Mono.
class Exciter {
public:
    explicit Exciter(float sample_rate);

    // Amount and mix glide over 12 ms (a non-finite one keeps its target); the band's
    // high-pass is redesigned when it moved by more than 15 Hz.
    void set(const ExciterSettings& settings);
    void process(std::span<float> buffer);
    void reset();

    float tone_hz() const { return tone_hz_; }

private:
    BiquadDf1<double> tone_;
    BiquadDf1<double> output_;
    float tone_hz_;
    float sample_rate_;
    OnePoleSmoother amount_;
    OnePoleSmoother mix_;
    bool asymmetric_ = false;
    float output_scale_ = 0.5f;
    HalfbandRuns<false> resampler_;
};

}  // namespace tv::fx
