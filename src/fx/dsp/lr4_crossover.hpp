#pragma once

#include "fx/dsp/svf.hpp"

namespace tv::fx {

// Butterworth Q of each section; two in series make the fourth-order Linkwitz-Riley.
inline constexpr double kLr4SectionQ = 0.7071067811865476;

struct Lr4Bands {
    double low;
    double high;
};

// Two state-variable sections in series. The owner tunes both with
// Svf::set(frequency, kLr4SectionQ); low + high is the first section's allpass.
struct Lr4Crossover {
    Svf first;
    Svf second;

    Lr4Crossover() = default;
    explicit Lr4Crossover(float sample_rate) : first(sample_rate), second(sample_rate) {}

    // Tunes both sections to frequency_hz at the Butterworth Q.
    void set_frequency(double frequency_hz) {
        first.set(frequency_hz, kLr4SectionQ);
        second.set(frequency_hz, kLr4SectionQ);
    }

    Lr4Bands split(double x) {
        const double w3 = x - first.ic2;
        const double w1 = first.a1 * first.ic1 + first.a2 * w3;
        const double w2 = first.ic2 + first.a2 * first.ic1 + first.a3 * w3;
        first.ic1 = Svf::flush(2.0 * w1 - first.ic1);
        first.ic2 = Svf::flush(2.0 * w2 - first.ic2);

        const double u3 = w2 - second.ic2;
        const double u1 = second.a1 * second.ic1 + second.a2 * u3;
        const double u2 = second.ic2 + second.a2 * second.ic1 + second.a3 * u3;
        second.ic1 = Svf::flush(2.0 * u1 - second.ic1);
        second.ic2 = Svf::flush(2.0 * u2 - second.ic2);

        const double k = first.k;
        // Left to right on purpose: the allpass x - 2 k w1 minus the low band.
        const double high = x - k * w1 - w2 + w2 - k * w1 - u2;
        return {u2, high};
    }
};

}  // namespace tv::fx
