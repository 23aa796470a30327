#pragma once

#include <array>

#include "fx/dsp/one_pole_stage.hpp"

namespace tv::fx {

// Switchable low cut (high-pass) then high cut (low-pass), each with a 12 ms glide of
// its coefficient and a 12 ms fade in and out.
struct SidechainFilter {
    OnePoleStage low_cut;
    OnePoleStage high_cut;
    double sample_rate = 48000.0;

    SidechainFilter() : SidechainFilter(48000.0) {}
    // Both stages start bypassed. Owners build it at 8000 Hz or more.
    explicit SidechainFilter(double sample_rate);

    // A cut-off that is positive and finite switches its stage on; anything else fades
    // it out. While not running, every change takes effect at once.
    void set_cutoffs(double low_cut_hz, double high_cut_hz, bool running);

    std::array<double, 2> process(std::array<double, 2> frame) {
        return high_cut.process_lowpass(low_cut.process_highpass(frame));
    }
};

}  // namespace tv::fx
