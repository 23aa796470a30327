/*
 * Computes the coefficients of a state-variable filter and the decibel response of its bell.
 * Inputs are first forced into finite ranges, so set and set_bell hand apply only usable numbers,
 * and apply keeps g, k and a1 to a3 consistent with each other. svf_bell_magnitude_db uses the
 * same clamps but needs no filter object.
 */
#include "fx/dsp/svf.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace tv::fx {
namespace {

double svf_rate(float sample_rate) {
    if (!std::isfinite(sample_rate)) return 48000.0;
    return static_cast<double>(std::max(sample_rate, 8000.0f));
}

double clamp_cutoff(double cutoff_hz, double fs) {
    const double top = 0.45 * fs;
    assert(top >= 20.0);
    if (!std::isfinite(cutoff_hz)) cutoff_hz = 1000.0;
    return std::min(top, std::max(20.0, cutoff_hz));
}

double clamp_q(double q) { return std::clamp(std::isfinite(q) ? q : 1.0, 0.25, 32.0); }

double bell_amplitude(double gain_db) {
    // Dividing by 40 rather than 20 gives the square root of the linear gain: 12 dB yields about
    // 1.995, whose square is 3.98.
    return std::pow(10.0, std::clamp(std::isfinite(gain_db) ? gain_db : 0.0, -48.0, 48.0) / 40.0);
}

}  // namespace

Svf::Svf(float rate) : sample_rate(svf_rate(rate)) {
    cutoff = std::min(0.45 * sample_rate, 1000.0);
    k = 1.0;
    g = std::tan(std::numbers::pi * cutoff / sample_rate);
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

void Svf::apply(double cutoff_hz, double damping) {
    // Exact comparison works because equal requests clamp to equal values; a change of damping
    // alone also skips the tan.
    if (cutoff_hz == cutoff && damping == k) return;
    if (cutoff_hz != cutoff) {
        cutoff = cutoff_hz;
        g = std::tan(std::numbers::pi * cutoff / sample_rate);
    }
    k = damping;
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

void Svf::set(double cutoff_hz, double q) { apply(clamp_cutoff(cutoff_hz, sample_rate), 1.0 / clamp_q(q)); }

double Svf::set_bell(double centre_hz, double q, double gain_db) {
    const double a = bell_amplitude(gain_db);
    apply(clamp_cutoff(centre_hz, sample_rate), 1.0 / (clamp_q(q) * a));
    return a * a - 1.0;
}

double svf_bell_magnitude_db(float sample_rate, double centre_hz, double q, double gain_db, double probe_hz) {
    const double fs = svf_rate(sample_rate);
    if (!(std::isfinite(probe_hz) && probe_hz > 0.0) || probe_hz >= 0.5 * fs) return 0.0;
    const double a = bell_amplitude(gain_db);
    const double qq = clamp_q(q);
    const double fc = clamp_cutoff(centre_hz, fs);
    const double g = std::tan(std::numbers::pi * fc / fs);
    const double w = std::tan(std::numbers::pi * probe_hz / fs);
    // With the probe at the clamped centre, g equals w, b is 0 and the ratio becomes a * a, which
    // is the clamped gain in dB.
    const double b = (g + w) * (g - w);
    const double c = g * w / qq;
    return 20.0 * std::log10(std::hypot(b, a * c) / std::hypot(b, c / a));
}

}  // namespace tv::fx
