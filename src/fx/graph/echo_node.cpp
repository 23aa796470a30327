/*
 * Implements a stereo feedback delay with one circular line per channel. EchoNode compares
 * incoming parameters with the last applied ones and passes changed groups to EchoState, whose
 * setters mostly move targets. For each frame, process glides towards those targets, reads both
 * lines, filters the feedback, writes the lines and blends the wet signal with the input. The
 * processed and offset_started flags decide whether a new delay or offset jumps or glides: before
 * the first frame, and again after a reset, it jumps.
 */
#include "fx/graph/echo_node.hpp"

#include "fx/core/node_support.hpp"
#include "fx/dsp/one_pole.hpp"
#include "fx/dsp/param_smoother.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace tv::fx {

namespace {

// 1 - exp(-1 / (max(fs, 1) * seconds)); a jump when the time is degenerate.
double glide_coefficient(double fs, double seconds) {
    if (!std::isfinite(fs)) return 1.0;
    const double n = std::max(fs, 1.0) * seconds;
    // The negated comparison also catches NaN. At 48000 Hz, 0.015 seconds gives n = 720 samples.
    if (!(n > 2.220446049250313e-16) || !std::isfinite(n)) return 1.0;
    return one_pole_coefficient_by_exp(n);
}

// Interpolates between the samples i and i + 1 frames behind w. Adding the length before
// subtracting keeps the unsigned index from wrapping below zero. With length 10, w = 2 and d =
// 3.25, it reads slots 9 and 8 and weights them 0.75 and 0.25.
double read_line(const FixedArray<float>& line, std::uint64_t w, double d) {
    const std::uint64_t len = line.size();
    const std::uint64_t i = d > 0.0 ? static_cast<std::uint64_t>(d) : 0;
    const double frac = d - static_cast<double>(i);
    const double a = line[(w + len - i % len) % len];
    const double b = line[(w + 2 * len - (i + 1) % len) % len];
    return a * (1.0 - frac) + b * frac;
}

// A dying tail is stored as 0 rather than circulating in subnormals.
void write_line(FixedArray<float>& line, std::uint64_t& nonzero, std::uint64_t w, double value) {
    auto sample = static_cast<float>(value);
    if (std::fpclassify(sample) == FP_SUBNORMAL) sample = 0.0f;
    // The overwritten sample leaves the count and the new one enters it, so the count matches the
    // line only while every store passes through here or, as in reset, clears both.
    if (line[w] != 0.0f) --nonzero;
    if (sample != 0.0f) ++nonzero;
    line[w] = sample;
}

double flush(double x) { return std::fpclassify(x) == FP_SUBNORMAL ? 0.0 : x; }

}  // namespace

EchoState::EchoState(std::size_t line_length, float sample_rate_hz, std::span<const double, 6> values)
    : sample_rate(static_cast<double>(sample_rate_hz)),
      line_left(line_length, [](std::size_t) { return 0.0f; }),
      line_right(line_length, [](std::size_t) { return 0.0f; }),
      wet(sample_rate_hz) {
    const double fs = std::isfinite(sample_rate_hz) ? static_cast<double>(sample_rate_hz) : 48000.0;
    const double c15 = glide_coefficient(sample_rate, 0.015);
    feedback_coeff = c15;
    mix_coeff = c15;
    samples_per_ms = std::max(fs, 8000.0) / 1000.0;
    offset_coeff = one_pole_coefficient_by_exp(24.0 * samples_per_ms);
    // This sets the targets; the lines after it snap the current values to them, so the first
    // frame does not glide in from the member defaults.
    configure(values, values[5] >= 0.5);
    if (std::isfinite(feedback_target)) feedback_current = feedback_target;
    if (std::isfinite(mix_target)) mix_current = mix_target;
    delay_current = delay_target;
}

void EchoState::configure(std::span<const double, 6> p, bool ping_pong_on) {
    const double len = static_cast<double>(length());

    double ms = std::isfinite(p[0]) ? p[0] : 350.0;
    ms = std::max(ms, 0.0);
    // A delay of 0 would read the slot not yet written in this frame, which holds the oldest
    // sample, hence the minimum of 1. The upper limit leaves room for the second interpolation
    // sample. At 48000 Hz, 350 ms becomes 16800 frames.
    delay_target = std::min(len - 2.0, std::max(1.0, ms * sample_rate / 1000.0));

    const double t = std::isfinite(p[4]) ? std::clamp(p[4], 0.0, 5000.0) : 80.0;
    // A coefficient of 1 makes process jump straight to the target instead of gliding.
    delay_coeff = t > 0.0 ? one_pole_coefficient_by_exp(t / 1000.0 * sample_rate) : 1.0;

    double f = std::isfinite(p[3]) ? p[3] : 4500.0;
    // The upper bound is applied last, so it wins over 200 Hz at very low sample rates. At 48000
    // Hz, 4500 Hz gives a coefficient of about 0.445.
    f = std::min(0.45 * sample_rate, std::max(200.0, f));
    tone_coeff = 1.0 - std::exp(-2.0 * std::numbers::pi * f / sample_rate);

    // Capping feedback at 0.98 keeps the loop gain below 1, so repeats die away.
    feedback_target = std::isfinite(p[1]) ? std::clamp(p[1], 0.0, 0.98) : 0.35;
    mix_target = std::isfinite(p[2]) ? std::clamp(p[2], 0.0, 1.0) : 0.25;
    ping_pong = ping_pong_on;
    if (!processed) delay_current = delay_target;
}

void EchoState::set_offset(double ms) {
    // A non-finite offset leaves the previous target in place.
    if (!std::isfinite(ms)) return;
    offset_target = std::clamp(ms, -100.0, 100.0) * samples_per_ms;
    if (!offset_started) offset_current = offset_target;
}

void EchoState::process(std::span<float> left, std::span<float> right) {
    processed = true;
    const std::size_t n = std::min(left.size(), right.size());
    const double limit = static_cast<double>(length()) - 2.0;
    const std::uint64_t len = length();
    for (std::size_t k = 0; k < n; ++k) {
        if (delay_coeff < 1.0) {
            // Moving the delay by at most half a frame per sample bounds the pitch bend: the read
            // position advances between 0.5 and 1.5 frames each time.
            delay_current += std::clamp(delay_coeff * (delay_target - delay_current), -0.5, 0.5);
        } else {
            delay_current = delay_target;
        }
        offset_started = true;
        offset_current += std::clamp((offset_target - offset_current) * offset_coeff, -0.25, 0.25);

        // Only one side gets extra delay: an offset of -480 adds 480 frames on the left and none
        // on the right.
        double d_left = std::min(limit, delay_current + std::max(-offset_current, 0.0));
        double d_right = std::min(limit, delay_current + std::max(offset_current, 0.0));
        if (std::isnan(d_left)) d_left = limit;
        if (std::isnan(d_right)) d_right = limit;

        const std::uint64_t w = write_index;
        const double read_left = read_line(line_left, w, d_left);
        const double read_right = read_line(line_right, w, d_right);

        // The low-pass feeds only the feedback path. The wet output uses the unfiltered reads, so
        // the first repeat keeps its treble and later ones grow darker.
        tone_left = flush(tone_left + tone_coeff * (read_left - tone_left));
        tone_right = flush(tone_right + tone_coeff * (read_right - tone_right));

        smooth_step(feedback_current, feedback_target, feedback_coeff);
        const double fb = feedback_current;

        const double in_left = left[k];
        const double in_right = right[k];
        // With ping-pong, a sound entering on the left repeats on the left, then the right, then
        // the left again.
        const double back_left = ping_pong ? tone_right : tone_left;
        const double back_right = ping_pong ? tone_left : tone_right;
        write_line(line_left, nonzero_left, w, in_left + back_left * fb);
        write_line(line_right, nonzero_right, w, in_right + back_right * fb);
        write_index = (w + 1) % len;

        smooth_step(mix_current, mix_target, mix_coeff);
        const double m = mix_current;

        // The wet stage in 64-bit: filters, then the smoothed width.
        wet.running = true;
        const auto [fl, fr] = wet.filter.process({read_left, read_right});
        const double width = wet.width.next();
        double wet_left = fl;
        double wet_right = fr;
        // Width 0 folds to mono and width 1 passes unchanged. Otherwise the side part is scaled
        // around the middle: 1 and 0 at width 2 become 1.5 and -0.5.
        if (width == 0.0) {
            wet_left = wet_right = (fl + fr) * 0.5;
        } else if (width != 1.0) {
            const double d = (width - 1.0) * ((fl - fr) * 0.5);
            wet_left = fl + d;
            wet_right = fr - d;
        }

        left[k] = static_cast<float>(wet_left * m + in_left * (1.0 - m));
        right[k] = static_cast<float>(wet_right * m + in_right * (1.0 - m));
    }
}

void EchoState::reset() {
    offset_current = offset_target;
    // Clearing this flag, and processed below, lets settings made before the next frame take
    // effect without a glide.
    offset_started = false;
    wet.reset();
    for (float& s : line_left) s = 0.0f;
    for (float& s : line_right) s = 0.0f;
    nonzero_left = 0;
    nonzero_right = 0;
    write_index = 0;
    tone_left = 0.0;
    tone_right = 0.0;
    delay_current = delay_target;
    processed = false;
    if (std::isfinite(feedback_target)) feedback_current = feedback_target;
    if (std::isfinite(mix_target)) mix_current = mix_target;
}

EchoNode::EchoNode(std::size_t line_length, float sample_rate, std::span<const double> values)
    : state(line_length, sample_rate,
            (require_values(values, parameter_count, "echo descriptor shape"), values.first<6>())) {
    state.set_offset(values[6]);
    state.wet.set(values[7], values[8], values[9]);
    std::copy(values.begin(), values.begin() + parameter_count, applied.begin());
}

void EchoNode::apply(std::span<const double, parameter_count> p) {
    // Bit comparison per group avoids recomputing exponentials each frame when nothing changed,
    // even for a NaN value.
    const auto changed = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (!same_bits(p[i], applied[i])) return true;
        }
        return false;
    };
    if (changed(0, 6)) state.configure(p.first<6>(), p[5] >= 0.5);
    if (changed(6, 7)) state.set_offset(p[6]);
    if (changed(7, 10)) state.wet.set(p[7], p[8], p[9]);
    std::copy(p.begin(), p.end(), applied.begin());
}

void EchoNode::reset(std::span<const double, parameter_count> targets) {
    // The targets must be in place first, because state.reset snaps the glides to whatever targets
    // it finds.
    state.configure(targets.first<6>(), targets[5] >= 0.5);
    if (std::isfinite(state.feedback_target)) state.feedback_current = state.feedback_target;
    if (std::isfinite(state.mix_target)) state.mix_current = state.mix_target;
    state.delay_current = state.delay_target;
    state.reset();
}

}  // namespace tv::fx
