/*
 * Splits each stereo frame into mid and side, filters and scales the two in double precision, and
 * mixes them back to left and right. Raw parameters pass through from_values, and apply_params
 * compares the result with the stored settings so that only changed groups recompute coefficients
 * or start a ramp. process_frame then advances the ramps one step per frame and reads those
 * coefficients. The constructor applies its values and then resets, so a new bus starts without
 * fading.
 */
#include "fx/space/stereo_bus.hpp"
#include "fx/core/node_support.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace tv::fx {

namespace {

// Damping values 2cos(pi/4), 2cos(pi/8) and 2cos(3pi/8): the first makes a second-order
// Butterworth section, the other two in series a fourth-order one.
constexpr double k_butterworth2 = 1.4142135623730951;
constexpr double k_butterworth4a = 1.8477590650225735;
constexpr double k_butterworth4b = 0.7653668647301795;
constexpr double state_floor = 1.1754943508222875e-38;
constexpr double float_max = 3.4028234663852886e38;

bool present(std::span<const double> v, std::size_t i) { return i < v.size() && std::isfinite(v[i]); }

double value_or(std::span<const double> v, std::size_t i, double fallback) {
    return present(v, i) ? v[i] : fallback;
}

// Tiny values become exactly 0 so that the derived gain is exactly 1.0, which process_frame tests
// with ==.
double trim(std::span<const double> v, std::size_t i, double lo, double hi) {
    double x = value_or(v, i, 0.0);
    if (std::fabs(x) < 1e-9) x = 0.0;
    return std::clamp(x, lo, hi);
}

double flush(double x) { return std::fabs(x) < state_floor ? 0.0 : x; }

// A NaN always differs.
bool differs(double a, double b) { return !(a == b); }

}  // namespace

StereoBusSettings StereoBusSettings::from_values(std::span<const double> v, float sample_rate) {
    StereoBusSettings s;
    s.width = std::clamp(value_or(v, 0, 1.0), 0.0, 2.0);
    const double cutoff = value_or(v, 1, 0.0);
    // Negative and near-zero cutoffs mean off, while a small positive one such as 0.1 is raised to
    // 0.25.
    s.bass_cutoff_hz = cutoff < 1e-6 ? 0.0 : std::clamp(cutoff, 0.25, 600.0);
    s.bass_slope = std::clamp(present(v, 2) ? std::round(v[2]) : 0.0, 0.0, 1.0);
    s.mid_trim_db = trim(v, 3, -24.0, 12.0);
    s.shelf_gain_db = trim(v, 5, -12.0, 12.0);
    s.output_trim_db = trim(v, 7, -24.0, 12.0);
    // The upper limit is 3600 Hz at 8000 Hz and 12000 Hz at 48000 Hz. The negated comparison also
    // catches a NaN rate.
    const double upper = std::min(0.45 * static_cast<double>(sample_rate), 12000.0);
    if (!(upper >= 500.0)) invariant_failed("stereo bus shelf range at the sample rate");
    s.shelf_hz = std::min(std::max(500.0, value_or(v, 4, 3500.0)), upper);
    // Mode 1 leaves both monitor flags at 0, which process_frame turns into mid on both outputs.
    const double mode = std::trunc(std::clamp(present(v, 6) ? std::round(v[6]) : 0.0, 0.0, 2.0));
    s.monitor_stereo = mode == 0.0 ? 1.0 : 0.0;
    s.monitor_side = mode == 2.0 ? 1.0 : 0.0;
    return s;
}

// Reads k, so k must be assigned before the first call.
void SvfSection::set(double g) {
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

std::array<double, 2> SvfSection::step(double x) {
    const double d = x - ic2;
    const double band = a1 * ic1 + a2 * d;
    const double low = ic2 + a2 * ic1 + a3 * d;
    ic1 = flush(2.0 * band - ic1);
    ic2 = flush(2.0 * low - ic2);
    return {band, low};
}

void LinearRamp::start(double to, std::uint32_t steps) {
    target = to;
    steps_left = steps;
    if (steps == 0) value = to;
}

// Dividing the remaining distance by the remaining steps gives equal increments: 0 to 1 in four
// steps passes 0.25, 0.5 and 0.75. The last step assigns the target, so rounding cannot keep the
// value from reaching exactly 0 or 1.
void LinearRamp::advance() {
    if (steps_left == 0) return;
    if (steps_left == 1) {
        value = target;
    } else {
        value += (target - value) * (1.0 / steps_left);
    }
    --steps_left;
}

void MonitorRamp::advance() {
    if (steps_left == 0) return;
    if (steps_left == 1) {
        current = target;
    } else {
        for (std::size_t i = 0; i < 2; ++i) current[i] += (target[i] - current[i]) * (1.0 / steps_left);
    }
    --steps_left;
}

StereoBus::StereoBus(std::span<const double> values, float sample_rate) {
    float fs = std::isfinite(sample_rate) ? sample_rate : 48000.0f;
    fs = std::clamp(fs, 8000.0f, 384000.0f);
    sample_rate_ = fs;
    // Ramps last 8 ms, which is 384 frames at 48000 Hz.
    const double steps = std::round(static_cast<double>(fs) * 0.008);
    ramp_steps_ = static_cast<std::uint32_t>(std::clamp(steps, 0.0, 4294967295.0));
    // These match the members' initial gains and ramp targets, so apply_params may skip every
    // group that equals its default.
    static constexpr double defaults[] = {1, 0, 0, 0, 3500, 0, 0, 0};
    settings_ = StereoBusSettings::from_values(defaults, fs);
    bass_hp2_.k = k_butterworth2;
    bass_hp4a_.k = k_butterworth4a;
    bass_hp4b_.k = k_butterworth4b;
    shelf_.k = k_butterworth2;
    apply_params(values);
    reset();
}

void StereoBus::apply_params(std::span<const double> values) {
    const StereoBusSettings s = StereoBusSettings::from_values(values, sample_rate_);
    const double fs = static_cast<double>(sample_rate_);

    if (differs(s.width, settings_.width)) width_fast_ = std::clamp(static_cast<float>(s.width), 0.0f, 2.0f);

    if (differs(s.bass_cutoff_hz, settings_.bass_cutoff_hz)) {
        // Switching off keeps the old coefficients, because the filters still run during the
        // fade-out. Moving between two nonzero cutoffs updates them at once and leaves the blend
        // alone.
        double wanted = 0.0;
        if (s.bass_cutoff_hz > 0.0) {
            const double g = std::tan(std::numbers::pi * s.bass_cutoff_hz / fs);
            bass_hp2_.set(g);
            bass_hp4a_.set(g);
            bass_hp4b_.set(g);
            wanted = 1.0;
        }
        if (differs(wanted, bass_blend_.target)) bass_blend_.start(wanted, ramp_steps_);
    }

    if (differs(s.shelf_hz, settings_.shelf_hz) || differs(s.shelf_gain_db, settings_.shelf_gain_db)) {
        // Square root of the linear shelf gain: 6 dB gives about 1.41, and process_frame squares
        // it to about 2.0.
        shelf_a_ = std::pow(10.0, 0.025 * s.shelf_gain_db);
        if (s.shelf_gain_db == 0.0) {
            // The section is bypassed at 0 dB, so its state is cleared rather than left stale for
            // the next nonzero gain.
            shelf_.clear();
        } else {
            shelf_.set(std::sqrt(shelf_a_) * std::tan(std::numbers::pi * s.shelf_hz / fs));
        }
    }

    if (differs(s.mid_trim_db, settings_.mid_trim_db)) mid_gain_ = std::pow(10.0, 0.05 * s.mid_trim_db);
    if (differs(s.output_trim_db, settings_.output_trim_db)) output_gain_ = std::pow(10.0, 0.05 * s.output_trim_db);

    // Compared with the ramp's target, not its value, so repeating the same setting during a fade
    // does not restart it.
    if (differs(s.bass_slope, slope_blend_.target)) slope_blend_.start(s.bass_slope, ramp_steps_);

    if (differs(s.monitor_stereo, monitor_.target[0]) || differs(s.monitor_side, monitor_.target[1])) {
        monitor_.target = {s.monitor_stereo, s.monitor_side};
        monitor_.steps_left = ramp_steps_;
        if (ramp_steps_ == 0) monitor_.current = monitor_.target;
    }
    settings_ = s;
}

void StereoBus::reset() {
    bass_hp2_.clear();
    bass_hp4a_.clear();
    bass_hp4b_.clear();
    shelf_.clear();
    bass_blend_.snap();
    slope_blend_.snap();
    monitor_.snap();
}

std::array<float, 2> StereoBus::process_frame(float left, float right) {
    if (!std::isfinite(left)) left = 0.0f;
    if (!std::isfinite(right)) right = 0.0f;

    // The value before advancing reveals the frame on which a fade-out ends, when the filters are
    // cleared once for the next fade-in.
    const double e0 = bass_blend_.value;
    bass_blend_.advance();
    slope_blend_.advance();
    monitor_.advance();
    const double e = bass_blend_.value;
    const double g = slope_blend_.value;
    const double ms = monitor_.current[0];
    const double mside = monitor_.current[1];

    if (e == 0.0) {
        if (e0 != 0.0) {
            bass_hp2_.clear();
            bass_hp4a_.clear();
            bass_hp4b_.clear();
        }
        // With unity gains and settled stereo monitoring, only width remains to apply. If the
        // float sums overflow, the frame falls through to the double path, which clamps.
        if (shelf_a_ == 1.0 && mid_gain_ == 1.0 && output_gain_ == 1.0 && ms == 1.0 && mside == 0.0) {
            const float m = (left + right) * 0.5f;
            const float s = (left - right) * 0.5f * width_fast_;
            const float l = m + s;
            const float r = m - s;
            if (std::isfinite(l) && std::isfinite(r)) return {l, r};
        }
    }

    double mid = (static_cast<double>(left) + right) * 0.5;
    double side = (static_cast<double>(left) - right) * 0.5;

    if (e != 0.0) {
        // Both slopes run whenever the blend is nonzero, so the one being faded in already has
        // current state.
        const double h2 = bass_hp2_.highpass(side);
        const double h4 = bass_hp4b_.highpass(bass_hp4a_.highpass(side));
        side = e * (g * h4 + (1.0 - g) * h2) + (1.0 - e) * side;
    }
    mid *= mid_gain_;
    if (shelf_a_ != 1.0) {
        const auto [band, low] = shelf_.step(side);
        const double hp = side - shelf_.k * band - low;
        const double a = shelf_a_;
        // Equals a*a times the high-pass, plus a times k*band, plus the unchanged low band.
        side = side + (a * a - 1.0) * hp + (a - 1.0) * shelf_.k * band;
    }
    side *= settings_.width;

    // Stereo gives mid + side and mid - side, and the side monitor sends side to both outputs.
    // Fractional weights crossfade between modes.
    const double out_left = (ms * side + mside * side + (1.0 - mside) * mid) * output_gain_;
    const double out_right = (mside * side + (1.0 - mside) * mid - ms * side) * output_gain_;
    return {static_cast<float>(std::clamp(out_left, -float_max, float_max)),
            static_cast<float>(std::clamp(out_right, -float_max, float_max))};
}

}  // namespace tv::fx
