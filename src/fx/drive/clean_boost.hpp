#pragma once

#include "fx/dsp/biquad_df1.hpp"
#include "fx/dsp/one_pole.hpp"

#include <span>

namespace tv::fx {

// Clean boost: tight high-pass, a mid push at 750 Hz, smoothed gain and a soft ceiling
// that keeps the output within +-2.4. Mono.
class CleanBoost {
public:
    explicit CleanBoost(float sample_rate);

    // Gain -12..18 dB plus level -12..12 dB (each clamped), glided over 10 ms; a
    // non-finite sum keeps the target it had.
    void set_gain(float gain_db, float level_db);
    // Tight high-pass 30..320 Hz (clamped), redesigned when it moved by more than 0.5 Hz;
    // a non-finite value keeps the filter.
    void set_tight(float hz);
    // Mid push -6..12 dB (clamped), redesigned when it moved by more than 0.02 dB; a
    // non-finite value keeps the filter.
    void set_mid_push(float db);
    void process(std::span<float> buffer);
    void reset();

    const BiquadDf1<double>& tight_section() const { return tight_; }
    float target_gain() const { return gain_.target; }

private:
    BiquadDf1<double> tight_;
    BiquadDf1<double> mid_push_;
    float last_tight_hz_ = 110.0f;
    float last_mid_push_db_ = 2.0f;
    float sample_rate_;
    OnePoleSmoother gain_;
};

}  // namespace tv::fx
