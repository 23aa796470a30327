/*
 * Runs two stereo processors that filter out a band, measure its level and turn that level into a
 * gain, one frame at a time. The de-esser feeds the band level to compressor detectors and applies
 * their gain to the band or the whole signal; the dynamic EQ computes its own knee curve and moves
 * the gain of a bell filter. Both keep their last parameter values in params_, and apply()
 * recomputes just the coefficients whose inputs changed, while process_frame() reads the remaining
 * values straight from params_. The free functions at the end compute the bell's response at a
 * single frequency.
 */
#include "fx/dynamics/dynamic_eq.hpp"
#include "fx/dsp/one_pole.hpp"

#include "fx/core/node_support.hpp"

#include <algorithm>
#include <cmath>

namespace tv::fx {

namespace {

// Written as a negated equality so that NaN counts as changed, even against a stored NaN.
bool differs(double a, double b) { return !(a == b); }

// A decaying envelope would otherwise linger in the subnormal range, where arithmetic can be very
// slow; NaN passes through unchanged.
float flush(float v) { return std::fpclassify(v) == FP_SUBNORMAL ? 0.0f : v; }
double flush(double v) { return std::fpclassify(v) == FP_SUBNORMAL ? 0.0 : v; }

double time_coeff(double ms, double fs) { return one_pole_coefficient_ms(ms, fs); }

// The bell design of Svf::set_bell (the same clamps and coefficients) for a centre and
// Q clamped already.
double set_bell(Svf& f, double centre_hz, double q, double gain_db) {
    // The finite test comes first because std::clamp would let NaN through.
    const double gain = std::clamp(std::isfinite(gain_db) ? gain_db : 0.0, -48.0, 48.0);
    const double a = std::pow(10.0, gain / 40.0);
    const double damping = 1.0 / (q * a);
    if (centre_hz != f.cutoff) f.set_bell(centre_hz, q, gain_db);  // a new centre: its tan
    // Only k depends on the gain here, so g is reused and a gain that moves every frame costs no
    // tangent. The filter's memories are left alone, which keeps the signal continuous.
    if (damping != f.k) {
        f.k = damping;
        f.a1 = 1.0 / (1.0 + f.g * (f.g + f.k));
        f.a2 = f.g * f.a1;
        f.a3 = f.g * f.a2;
    }
    // Weight of the band that the caller adds to the input: 0 dB gives a = 1 and weight 0, so the
    // signal passes unchanged; 20 dB gives a * a = 10 and weight 9.
    return a * a - 1.0;
}

CompressorSettings deesser_settings(std::span<const double, 13> v) {
    CompressorSettings s;
    s.threshold_db = static_cast<float>(v[2]);
    s.ratio = static_cast<float>(v[3]);
    s.attack_ms = static_cast<float>(v[5]);
    s.release_ms = static_cast<float>(v[6]);
    s.knee_db = static_cast<float>(v[7]);
    s.makeup_db = 0.0f;
    return s;
}

}  // namespace

DeEsserState::DeEsserState(Values v, float sample_rate)
    : band_{Svf(sample_rate), Svf(sample_rate)},
      detectors_{CompressorDetector(CompressorSettings{}, std::max(sample_rate, 1000.0f)),
                 CompressorDetector(CompressorSettings{}, std::max(sample_rate, 1000.0f))},
      sample_rate_(sample_rate) {
    // The full pass is needed because params_ starts as zeros, and a parameter that is really 0
    // would otherwise look unchanged.
    apply(v, true);
}

// Compares the new values with params_ and overwrites params_ last; copying earlier would hide
// every change from the tests.
void DeEsserState::apply(Values v, bool all) {
    if (all || differs(v[0], params_[0]) || differs(v[1], params_[1])) {
        for (Svf& f : band_) f.set(v[0], v[1]);
    }
    bool detector_changed = all;
    for (std::size_t i = 2; i <= 7; ++i) detector_changed = detector_changed || differs(v[i], params_[i]);
    if (detector_changed) {
        const CompressorSettings s = deesser_settings(v);
        for (CompressorDetector& d : detectors_) d.set(s);
        // v[4] is the largest reduction in dB, turned into a lower bound for the gain: 20 gives
        // 10^-1 = 0.1.
        floor_gain_ = static_cast<float>(std::pow(10.0, -0.05 * v[4]));
    }
    if (all || differs(v[8], params_[8])) {
        rms_coeff_ = static_cast<float>(time_coeff(v[8], static_cast<double>(sample_rate_)));
    }
    std::copy(v.begin(), v.end(), params_.begin());
}

void DeEsserState::apply_params(Values v) { apply(v, false); }

void DeEsserState::clear_state() {
    for (Svf& f : band_) f.ic1 = f.ic2 = 0.0;
    band_power_ = {};
    for (CompressorDetector& d : detectors_) d.clear_state();
}

std::array<float, 2> DeEsserState::process_frame(float left, float right) {
    const std::array<float, 2> x{left, right};
    std::array<float, 2> b{};
    for (std::size_t c = 0; c < 2; ++c) {
        const SvfOutputs o = band_[c].step(static_cast<double>(x[c]));
        b[c] = static_cast<float>(band_[c].k * o.band);
        band_power_[c] = flush(band_power_[c] + (b[c] * b[c] - band_power_[c]) * rms_coeff_);
    }
    // The louder channel's power. Each channel moves towards it by the link amount, so 0 keeps the
    // channels independent and 1 gives both the same level.
    const float linked = std::max(band_power_[0], band_power_[1]);
    const auto link = static_cast<float>(params_[9]);
    const auto blend = static_cast<float>(params_[10]);
    const auto wet = static_cast<float>(params_[11]);
    const auto listen = static_cast<float>(params_[12]);
    std::array<float, 2> out{};
    for (std::size_t c = 0; c < 2; ++c) {
        const float p = band_power_[c] + (linked - band_power_[c]) * link;
        const float level = std::sqrt(std::max(p, 0.0f));
        float level_db = 20.0f * std::log10(std::max(level, 1e-6f));
        // A NaN or infinite band power ends up here and is treated as silence, so it does not
        // reach the detector.
        if (!std::isfinite(level_db)) level_db = -120.0f;
        const float gain_db = detectors_[c].process_db(level_db);
        const float g = std::pow(10.0f, gain_db / 20.0f) * detectors_[c].makeup_gain();
        const float gf = std::max(floor_gain_, g);
        // blend chooses what the gain acts on. With wet = 1 and gf = 0.5, blend 0 gives 0.5 * x,
        // the whole signal halved, while blend 1 gives x - 0.5 * b, which takes away half of the
        // band alone.
        const float y = x[c] + (gf - 1.0f) * (x[c] + blend * (b[c] - x[c])) * wet;
        out[c] = y + (b[c] - y) * listen;
    }
    return out;
}

DynamicEqState::DynamicEqState(Values v, float sample_rate)
    : bands_{DynamicEqBand{Svf(sample_rate), Svf(sample_rate)}, DynamicEqBand{Svf(sample_rate), Svf(sample_rate)}},
      sample_rate_(sample_rate) {
    apply(v, true);
}

void DynamicEqState::apply(Values v, bool all) {
    const double fs = static_cast<double>(sample_rate_);
    if (all || differs(v[0], params_[0]) || differs(v[1], params_[1])) {
        // Must come before the centre is read back below, since that takes the cutoff this call
        // stores.
        for (DynamicEqBand& b : bands_) b.detector.set(v[0], v[1]);
        // The bell's centre and Q as its design clamps them (the detector's are the same).
        bell_centre_ = bands_[0].detector.cutoff;
        bell_q_ = std::clamp(std::isfinite(v[1]) ? v[1] : 1.0, 0.25, 32.0);
        // NaN never equals the next gain, so process_frame() redesigns both bells for the new
        // centre or Q even when the gain stays the same.
        for (DynamicEqBand& b : bands_) b.bell_gain_db = std::numeric_limits<double>::quiet_NaN();
    }
    // Share of the excess that becomes gain change: a ratio of 4 gives 0.75, so 8 dB over the
    // threshold asks for 6 dB.
    if (all || differs(v[5], params_[5])) slope_ = static_cast<float>(1.0 - 1.0 / v[5]);
    if (all || differs(v[4], params_[4]) || differs(v[6], params_[6])) {
        // Below threshold - knee/2 the curve is exactly 0; the margin covers the log's
        // rounding, and only a corner above the 1e-6 floor (-120 dB) qualifies.
        const double corner = v[4] - (v[6] > 0.0 ? 0.5 * v[6] : 0.0);
        // A threshold of -30 with a knee of 6 puts the corner at -33 dB, about 0.0224 as a level.
        // The value 0 switches the shortcut off, because no level lies below it.
        quiet_level_ = corner > -119.0 ? std::pow(10.0, corner / 20.0) * 0.999 : 0.0;
    }
    if (all || differs(v[7], params_[7])) attack_coeff_ = static_cast<float>(time_coeff(v[7], fs));
    if (all || differs(v[8], params_[8])) release_coeff_ = static_cast<float>(time_coeff(v[8], fs));
    if (all || differs(v[10], params_[10])) rms_coeff_ = static_cast<float>(time_coeff(v[10], fs));
    std::copy(v.begin(), v.end(), params_.begin());
}

void DynamicEqState::apply_params(Values v) { apply(v, false); }

void DynamicEqState::clear_state() {
    // bell_gain_db and bell_weight stay as they are: they describe the bell's coefficients, which
    // are not cleared either.
    for (DynamicEqBand& b : bands_) {
        b.detector.ic1 = b.detector.ic2 = 0.0;
        b.bell.ic1 = b.bell.ic2 = 0.0;
        b.mean_square = 0.0;
        b.amount = 0.0f;
    }
}

// Works in two passes, because linking needs the amounts of both channels before either bell gain
// can be set. The first pass updates detector, mean square and amount; the second designs and runs
// the bells on the unfiltered input.
std::array<float, 2> DynamicEqState::process_frame(float left, float right) {
    const std::array<double, 2> x{left, right};
    const double static_gain = params_[2];
    const double range = params_[3];
    const double threshold = params_[4];
    const double knee = params_[6];
    const double blend = params_[9];
    const double link = params_[11];
    const double listen = params_[12];
    const double slope = slope_;

    std::array<double, 2> t{};
    for (std::size_t c = 0; c < 2; ++c) {
        DynamicEqBand& band = bands_[c];
        const SvfOutputs o = band.detector.step(x[c]);
        t[c] = band.detector.k * o.band;
        band.mean_square = flush(band.mean_square + (t[c] * t[c] - band.mean_square) * rms_coeff_);

        double w = 0.0;
        // With no range or no slope the target stays 0 and the logarithm is skipped. The filter
        // and mean square have still advanced, so the detector is current when the range is turned
        // up, and amount releases smoothly instead of jumping.
        if (range != 0.0 && slope != 0.0) {
            const double a = std::fabs(t[c]);
            const double level = blend == 0.0 ? a : a + blend * (std::sqrt(band.mean_square) - a);
            if (level < quiet_level_) {
                w = 0.0;  // under the knee: the curve's 0, without the log
            } else {
                double e = 20.0 * std::log10(std::max(level, 1e-6)) - threshold;
                // The parabola meets both straight parts: 0 at e = -knee / 2 and slope * knee / 2
                // at e = knee / 2. For knee 6 and slope 0.75, e = 0 gives 0.75 * 9 / 12 = 0.5625
                // dB.
                if (knee > 0.0 && std::fabs(e) < knee / 2.0) {
                    e = slope * (e + knee / 2.0) * (e + knee / 2.0) / (2.0 * knee);
                } else {
                    e = e > 0.0 ? slope * e : 0.0;
                }
                w = std::min(e, std::fabs(range));
            }
        }
        const auto wf = static_cast<float>(w);
        // A growing amount uses the attack time and a shrinking one the release time, whether the
        // range cuts or boosts.
        band.amount = flush(band.amount + (wf - band.amount) * (wf > band.amount ? attack_coeff_ : release_coeff_));
    }

    const float most = std::max(bands_[0].amount, bands_[1].amount);
    std::array<float, 2> out{};
    for (std::size_t c = 0; c < 2; ++c) {
        DynamicEqBand& band = bands_[c];
        const double a = band.amount + (most - band.amount) * link;
        // amount has no sign, so the direction comes from range: a static gain of 2, a range of -6
        // and an amount of 4 give 2 - 4 = -2 dB.
        const double dynamic_db = std::copysign(std::min(std::fabs(range), a), range);
        const double gain_db = static_gain + dynamic_db;
        // Skips the power and division while the gain holds still; the negated test also lets the
        // NaN marker from apply() through.
        if (!(gain_db == band.bell_gain_db)) {
            band.bell_weight = set_bell(band.bell, bell_centre_, bell_q_, gain_db);
            band.bell_gain_db = gain_db;
        }
        const double m = band.bell_weight;
        const SvfOutputs o = band.bell.step(x[c]);
        const double y = x[c] + m * band.bell.k * o.band;
        out[c] = static_cast<float>(y + (t[c] - y) * listen);
    }
    return out;
}

float DynamicEqState::reduction_db() const {
    const double range = params_[3];
    const double listen = params_[12];
    // fmax: a band that went NaN does not blank the meter of the other.
    const double amount = std::fmax(bands_[0].amount, bands_[1].amount);
    // A positive range makes the inner maximum 0, hence no reading for boosts. With range -6,
    // amount 4 and listen 0.25 the result is 0.75 * 4 = 3 dB.
    return static_cast<float>((1.0 - listen) * std::min(amount, std::max(-range, 0.0)));
}

double eq_band_magnitude_db(double centre_hz, double q, double gain_db, double probe_hz, float sample_rate) {
    float fs = std::isfinite(sample_rate) ? sample_rate : 48000.0f;
    fs = std::clamp(fs, 8000.0f, 384000.0f);
    return svf_bell_magnitude_db(fs, centre_hz, q, gain_db, probe_hz);
}

std::array<float, 2> bell_curve_levels(std::span<const float, 4> c, float sample_rate, double probe_hz) {
    const double centre = c[0];
    const double q = c[1];
    const double static_gain = c[2];
    const double range = c[3];
    return {static_cast<float>(eq_band_magnitude_db(centre, q, static_gain, probe_hz, sample_rate)),
            static_cast<float>(eq_band_magnitude_db(centre, q, static_gain + range, probe_hz, sample_rate))};
}

std::array<float, 2> dynamic_eq_response_levels(std::span<const float> controls, float sample_rate, double probe_hz) {
    // first<4>() requires at least four elements, so the size has to be checked before it.
    if (controls.size() < 4) invariant_failed("dynamic eq response controls");
    return bell_curve_levels(controls.first<4>(), sample_rate, probe_hz);
}

}  // namespace tv::fx
