#pragma once

#include <cmath>

namespace tv::fx {

// Outputs of one state-variable filter step.
struct SvfOutputs {
    double low;
    double band;
    double high;
};

// Coefficients and states of a topology-preserving state-variable filter.
struct Svf {
    double sample_rate = 48000.0;
    double cutoff = 1000.0;
    double k = 1.0;  // damping: 1/Q, or 1/(Q A) for a bell
    double g = 0.0;  // tan(pi cutoff / sample_rate)
    double a1 = 0.0;
    double a2 = 0.0;
    double a3 = 0.0;
    double ic1 = 0.0;
    double ic2 = 0.0;

    Svf() : Svf(48000.0f) {}
    // Rates below 8000 Hz run at 8000 Hz (48000 when not finite); no upper bound.
    // Starts at 1000 Hz (at most 0.45 fs) with Q 1.
    explicit Svf(float sample_rate);

    // Cutoff 20..0.45 fs Hz (1000 when not finite), Q 0.25..32 (1 when not finite).
    // Coefficients are derived only when something changed; the states are kept.
    void set(double cutoff_hz, double q);

    // Bell band: k = 1/(Q A) with A = 10^(gain_db / 40), gain clamped to +-48 dB.
    // Returns m = A^2 - 1, the band-pass weight of the bell output x + m k bp.
    double set_bell(double centre_hz, double q, double gain_db);

    // One step on x; states that become subnormal are stored as 0.
    SvfOutputs step(double x) {
        const double t = x - ic2;
        const double bp = a1 * ic1 + a2 * t;
        const double lp = ic2 + a2 * ic1 + a3 * t;
        ic1 = flush(2.0 * bp - ic1);
        ic2 = flush(2.0 * lp - ic2);
        return {lp, bp, x - k * bp - lp};
    }

    static double flush(double v) { return std::fpclassify(v) == FP_SUBNORMAL ? 0.0 : v; }

private:
    void apply(double cutoff_hz, double damping);
};

// Magnitude in dB of the bell band of Svf::set_bell at probe_hz on the warped axis;
// 0 for a probe that is not positive and finite or at or above half the rate.
double svf_bell_magnitude_db(float sample_rate, double centre_hz, double q, double gain_db, double probe_hz);

}  // namespace tv::fx
