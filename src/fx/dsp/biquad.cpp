/*
 * Turns filter settings into the five coefficients of a second-order section, scaled so that the
 * sixth, a0, is 1. The design functions share one path: non-finite input yields the identity
 * filter, the rest is clamped and reduced to angle terms, and the shape's own formulas are then
 * normalised. The work is in double, and the single-precision variants round only the finished
 * result. EqBand sits on top with narrower limits and keeps the clamped settings beside their
 * coefficients, so that an update can tell whether a new design is needed.
 */
#include "fx/dsp/biquad.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace tv::fx {
namespace {

// Cosine and sine of the corner's angle per sample, and alpha = s / (2q), the term through which q
// enters the designs.
struct Frame {
    double c;
    double s;
    double alpha;
};

// Steps 2 to 4 of every design: clamp, then the angle terms.
Frame design_frame(double frequency, double& fs, double q) {
    fs = std::max(fs, 1.0);
    // Staying strictly between 0 and half the rate keeps s, and so alpha, above 0. At 48000 Hz the
    // range is 0.048 to 23952 Hz.
    const double high = 0.499 * fs;
    const double low = std::max(1e-6 * fs, 0.0001);
    frequency = std::min(high, std::max(low, frequency));
    q = std::clamp(q, 0.0001, 10000.0);
    const double w = 2.0 * std::numbers::pi * frequency / fs;
    const double c = std::cos(w);
    const double s = std::sin(w);
    return {c, s, s / (2.0 * q)};
}

bool finite_all(double a, double b, double c) { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c); }

// Divides by 40, not 20, because the peak and shelf formulas apply this value twice: 12 dB gives
// about 1.995, whose square is the full gain of about 3.98.
double shelf_amplitude(double gain_db) { return std::pow(10.0, std::clamp(gain_db, -120.0, 120.0) / 40.0); }

BiquadCoefficients normalise(double b0, double b1, double b2, double a0, double a1, double a2) {
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

double eq_rate(float sample_rate) {
    if (!std::isfinite(sample_rate)) return 48000.0;
    return std::clamp(static_cast<double>(sample_rate), 8000.0, 384000.0);
}

// Bad values are replaced one by one instead of giving up the whole band. Replacing NaN also
// matters to EqBand::update, since a NaN never equals itself and would force a redesign on every
// call.
BandDesign clamp_eq_inputs(const BandDesign& in, double fs) {
    const double top = 0.45 * fs;
    // Holds for any rate from eq_rate, whose floor of 8000 gives a top of 3600 Hz.
    assert(top >= 20.0);
    BandDesign out = in;
    out.frequency = std::isfinite(in.frequency) ? std::min(top, std::max(20.0, in.frequency)) : 1000.0;
    out.gain_db = std::isfinite(in.gain_db) ? std::clamp(in.gain_db, -24.0, 24.0) : 0.0;
    out.q = std::isfinite(in.q) ? std::clamp(in.q, 0.1, 24.0) : 0.707;
    return out;
}

}  // namespace

BiquadCoefficients lowpass_biquad(double frequency, double sample_rate, double q) {
    if (!finite_all(frequency, sample_rate, q)) return BiquadCoefficients::identity();
    double fs = sample_rate;
    const auto [c, s, alpha] = design_frame(frequency, fs, q);
    return normalise((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

BiquadCoefficients highpass_biquad(double frequency, double sample_rate, double q) {
    if (!finite_all(frequency, sample_rate, q)) return BiquadCoefficients::identity();
    double fs = sample_rate;
    const auto [c, s, alpha] = design_frame(frequency, fs, q);
    return normalise((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

// At 0 dB a is 1, so numerator and denominator match and the signal passes unchanged. Opposite
// gains swap the two, so a cut exactly undoes an equal boost.
BiquadCoefficients peaking_biquad(double frequency, double gain_db, double sample_rate, double q) {
    if (!finite_all(frequency, sample_rate, q) || !std::isfinite(gain_db)) return BiquadCoefficients::identity();
    double fs = sample_rate;
    const auto [c, s, alpha] = design_frame(frequency, fs, q);
    const double a = shelf_amplitude(gain_db);
    return normalise(1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a);
}

// The gain is a squared at 0 Hz and 1 at half the rate; the high shelf mirrors this.
BiquadCoefficients low_shelf_biquad(double frequency, double gain_db, double sample_rate, double q) {
    if (!finite_all(frequency, sample_rate, q) || !std::isfinite(gain_db)) return BiquadCoefficients::identity();
    double fs = sample_rate;
    const auto [c, s, alpha] = design_frame(frequency, fs, q);
    const double a = shelf_amplitude(gain_db);
    const double r = 2.0 * std::sqrt(a) * alpha;
    return normalise(a * ((a + 1.0) - (a - 1.0) * c + r), 2.0 * a * ((a - 1.0) - (a + 1.0) * c),
                     a * ((a + 1.0) - (a - 1.0) * c - r), (a + 1.0) + (a - 1.0) * c + r,
                     -2.0 * ((a - 1.0) + (a + 1.0) * c), (a + 1.0) + (a - 1.0) * c - r);
}

BiquadCoefficients high_shelf_biquad(double frequency, double gain_db, double sample_rate, double q) {
    if (!finite_all(frequency, sample_rate, q) || !std::isfinite(gain_db)) return BiquadCoefficients::identity();
    double fs = sample_rate;
    const auto [c, s, alpha] = design_frame(frequency, fs, q);
    const double a = shelf_amplitude(gain_db);
    const double r = 2.0 * std::sqrt(a) * alpha;
    return normalise(a * ((a + 1.0) + (a - 1.0) * c + r), -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
                     a * ((a + 1.0) + (a - 1.0) * c - r), (a + 1.0) - (a - 1.0) * c + r,
                     2.0 * ((a - 1.0) - (a + 1.0) * c), (a + 1.0) - (a - 1.0) * c - r);
}

BiquadCoefficientsF32 peaking_biquad_f32(float frequency, float gain_db, float sample_rate, float q) {
    const BiquadCoefficients c = peaking_biquad(frequency, gain_db, sample_rate, q);
    return {static_cast<float>(c.b0), static_cast<float>(c.b1), static_cast<float>(c.b2), static_cast<float>(c.a1),
            static_cast<float>(c.a2)};
}

BiquadCoefficientsF32 highpass_biquad_f32(float frequency, float sample_rate, float q) {
    const BiquadCoefficients c = highpass_biquad(frequency, sample_rate, q);
    return {static_cast<float>(c.b0), static_cast<float>(c.b1), static_cast<float>(c.b2), static_cast<float>(c.a1),
            static_cast<float>(c.a2)};
}

BiquadCoefficients biquad_design(const BandDesign& d, double sample_rate) {
    switch (d.band_type) {
        case BandType::Peaking: return peaking_biquad(d.frequency, d.gain_db, sample_rate, d.q);
        case BandType::LowShelf: return low_shelf_biquad(d.frequency, d.gain_db, sample_rate, d.q);
        case BandType::HighShelf: return high_shelf_biquad(d.frequency, d.gain_db, sample_rate, d.q);
        case BandType::LowPass: return lowpass_biquad(d.frequency, sample_rate, d.q);
        case BandType::HighPass: return highpass_biquad(d.frequency, sample_rate, d.q);
    }
    // Reached only by a value outside the enumerators.
    return BiquadCoefficients::identity();
}

// The rate is set before the body runs, as both the clamping and the design read it.
EqBand::EqBand(const BandDesign& design, float rate) : sample_rate(eq_rate(rate)) {
    const BandDesign in = clamp_eq_inputs(design, sample_rate);
    coefficients = biquad_design(in, sample_rate);
    frequency = in.frequency;
    gain_db = in.gain_db;
    q = in.q;
    band_type = in.band_type;
}

void EqBand::update(const BandDesign& design) {
    const BandDesign in = clamp_eq_inputs(design, sample_rate);
    // Compared after clamping, so requests beyond a limit count as equal: at 48000 Hz, 25000 and
    // 30000 both become 21600.
    if (in.frequency == frequency && in.gain_db == gain_db && in.q == q && in.band_type == band_type) return;
    coefficients = biquad_design(in, sample_rate);
    frequency = in.frequency;
    gain_db = in.gain_db;
    q = in.q;
    band_type = in.band_type;
}

}  // namespace tv::fx
