/*
 * Adds two detuned voices to a stereo signal by reading delayed input through read points that
 * drift, which shifts the pitch. When a read point has drifted too far or its delay setting
 * changes, process_voice starts a splice: a crossfade to a new read point, which
 * detune_splice_search picks by waveform similarity when drift is the cause. process_frame runs
 * both voices on the histories first and then writes the filtered input into them. apply_params
 * has to run before reset, because reset takes delays and blend from the stored values.
 */
#include "fx/modulation/stereo_detune.hpp"
#include "fx/dsp/one_pole.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>

#include "fx/core/kernel_values.hpp"

namespace tv::fx {
namespace {

constexpr double kButterworthQ = 0.7071067811865476;
constexpr double kHistoryMs = 147.0;
constexpr std::size_t kWindow = 32;

float coeff_of(double ms, double fs) { return static_cast<float>(one_pole_coefficient_ms(ms, fs)); }

float flush(float v) { return std::fpclassify(v) == FP_SUBNORMAL ? 0.0f : v; }

// Zero, negative and NaN input give 0, and values from 2^64 up saturate, because casting them to
// the integer type would be undefined.
std::uint64_t rounded_count(double v) {
    const double r = std::round(v);
    if (!(r > 0.0)) return 0;
    if (r >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(r);
}

float layout_rate(const HistoryLayout& layout) {
    const float fs = static_cast<float>(layout.sample_rate);
    if (!std::isfinite(fs)) return 48000.0f;
    return std::clamp(fs, 8000.0f, 384000.0f);
}

}  // namespace

Result<HistoryLayout, LayoutError> plan_detune_storage(float sample_rate) {
    const std::array<double, 2> ms{kHistoryMs, kHistoryMs};
    return history_layout(ms, static_cast<double>(sample_rate));
}

// Looks in [low, high] for the delay whose waveform best matches the one at current, so that a
// crossfade between the two does not cancel. It scans coarsely, refines around the winner and
// finally interpolates.
double detune_splice_search(const DetuneReader& reader, double current, double low, double high,
                            double preferred, double sample_rate) {
    assert(low <= high);
    // A thirty-second of 8 ms, 12 samples at 48 kHz, so the 32 compared points span 372 samples.
    const double step = sample_rate * 0.008 * 0.03125;
    std::array<float, kWindow> ref{};
    double ref_energy = 0.0;
    for (std::size_t i = 0; i < kWindow; ++i) {
        ref[i] = reader(current + static_cast<double>(i) * step);
        ref_energy += static_cast<double>(ref[i]) * static_cast<double>(ref[i]);
    }
    // Near silence has nothing to match. Returning here also keeps the score's denominator above
    // zero.
    if (ref_energy < 1e-8) return preferred;
    const double range = high - low;
    const auto score = [&](double x) {
        double cross = 0.0, energy = 0.0;
        for (std::size_t i = 0; i < kWindow; ++i) {
            const double y = reader(x + static_cast<double>(i) * step);
            cross += static_cast<double>(ref[i]) * y;
            energy += y * y;
        }
        const double pull = range > 0.0 ? 0.002 * std::fabs(x - preferred) / range : 0.0;
        // Equals 1 for identical waveforms and -1 for inverted ones, and it drops when the levels
        // differ: a copy at half level scores 2 * 0.5 / 1.25 = 0.8. The pull takes off at most
        // 0.002 within the range, which settles near ties in favour of preferred.
        return 2.0 * cross / (energy + ref_energy) - pull;
    };
    double best = preferred;
    double best_score = score(preferred);
    const double coarse = range / 48.0;
    for (int k = 0; k <= 48; ++k) {
        const double x = low + k * coarse;
        const double s = score(x);
        if (s > best_score) {
            best = x;
            best_score = s;
        }
    }
    const double fine = coarse / 8.0;
    // The centre is frozen because best may move inside the loop. Seven steps of an eighth to each
    // side reach just short of the neighbouring coarse points, which were already scored.
    const double x0 = best;
    for (int j = -7; j <= 7; ++j) {
        const double x = std::clamp(x0 + j * fine, low, high);
        const double s = score(x);
        if (s > best_score) {
            best = x;
            best_score = s;
        }
    }
    if (low + fine <= best && best <= high - fine) {
        const double sm = score(best - fine);
        const double sp = score(best + fine);
        const double q = sm - 2.0 * best_score + sp;
        // Vertex of the parabola through the three scores, used only when the curvature shows a
        // real peak. With 0.80, 0.90 and 0.86, q = -0.14 and the shift is 0.21 of a fine step. An
        // empty range gives q = 0 and keeps best.
        if (q < -1e-9) return best + fine * std::clamp((sm - sp) * 0.5 / q, -0.5, 0.5);
    }
    return best;
}

StereoDetuneState::StereoDetuneState(const HistoryLayout& layout, std::span<const double, kValues> values)
    : histories_(make_delay_history_group<2>(std::array<std::size_t, 2>{layout.lengths[0], layout.lengths[1]})),
      low_cut_{Svf(layout_rate(layout)), Svf(layout_rate(layout))},
      high_cut_{Svf(layout_rate(layout)), Svf(layout_rate(layout))},
      sample_rate_(layout_rate(layout)) {
    const double fs = static_cast<double>(sample_rate_);
    c5_ = coeff_of(5.0, fs);
    c7_ = coeff_of(7.0, fs);
    c36_ = coeff_of(36.0, fs);
    // NaN compares unequal to everything, so the first apply_params cannot return early and sets
    // up each filter, ratio and pan.
    values_.fill(std::numeric_limits<double>::quiet_NaN());
    apply_params(values);
    reset();
}

void StereoDetuneState::apply_params(std::span<const double, kValues> values) {
    const std::array<double, kValues> v = sanitized_controls<kValues>(NodeKindId::StereoDetune, values);
    if (v == values_) return;
    const auto changed = [&](std::size_t i) { return !(v[i] == values_[i]); };
    const double fs = static_cast<double>(sample_rate_);
    if (changed(kLowCutHz) || changed(kHighCutHz)) {
        for (std::size_t ch = 0; ch < 2; ++ch) {
            const double f = std::min(v[kLowCutHz], 0.45 * fs);
            low_cut_hz_[ch] = f;
            if (f > 0.0) {
                low_cut_[ch].set(f, kButterworthQ);
            } else {
                // A cutoff of 0 makes process_frame skip this filter. Its state is emptied so that
                // switching it on again does not release old signal.
                low_cut_[ch].ic1 = low_cut_[ch].ic2 = 0.0;
            }
            high_cut_[ch].set(v[kHighCutHz], kButterworthQ);
        }
    }
    const std::array<std::size_t, 2> detune{kDetuneACents, kDetuneBCents};
    const std::array<std::size_t, 2> pan{kPanA, kPanB};
    for (std::size_t i = 0; i < 2; ++i) {
        // 1200 cents are one octave: 12 cents give a ratio of 2^0.01 = 1.00696.
        if (changed(detune[i])) voices_[i].ratio = std::exp2(v[detune[i]] / 1200.0);
        if (changed(pan[i])) {
            // Maps -1..1 to 0..1; the square roots keep the summed power constant, with 0.707 on
            // both sides at the centre.
            const double p = (v[pan[i]] + 1.0) / 2.0;
            voices_[i].pan_left = static_cast<float>(std::sqrt(1.0 - p));
            voices_[i].pan_right = static_cast<float>(std::sqrt(p));
        }
    }
    if (changed(kRecoveryMs)) recovery_coeff_ = coeff_of(v[kRecoveryMs], fs);
    // A changed delay needs no work here: process_voice notices that its target differs from
    // base_delay and crossfades to it.
    values_ = v;
}

void StereoDetuneState::reset() {
    const double fs = static_cast<double>(sample_rate_);
    const std::array<std::size_t, 2> delay{kDelayAMs, kDelayBMs};
    for (std::size_t i = 0; i < 2; ++i) {
        DetuneVoice& vc = voices_[i];
        vc.splicing = false;
        vc.offset = 0.0;
        vc.fade_count = 0;
        vc.peak = vc.slow = vc.hold = 0.0f;
        vc.base_delay = values_[delay[i]] * fs * 0.001;
        // The voices start at different points of the drift cycle so that their pitch does not
        // move in unison.
        vc.drift_phase = i == 0 ? 0.0 : 0.37;
    }
    input_blend_ = values_[kVoiceInput];
    for (DelayHistory& h : histories_) h.clear();
    for (Svf& f : low_cut_) f.ic1 = f.ic2 = 0.0;
    for (Svf& f : high_cut_) f.ic1 = f.ic2 = 0.0;
}

double StereoDetuneState::drift_limit(std::size_t i) const {
    // Must match the limit computed in process_voice. The 13 ms cap takes over for base delays
    // above about 22.4 ms.
    return std::min(0.58 * voices_[i].base_delay, 13.0 * static_cast<double>(sample_rate_) * 0.001);
}

float StereoDetuneState::process_voice(std::size_t v, double rate_factor, const DetuneReader& reader,
                                       double limit13, std::uint64_t fade, float protect) {
    const double fs = static_cast<double>(sample_rate_);
    DetuneVoice& vc = voices_[v];
    const double delay_ms = values_[v == 0 ? kDelayAMs : kDelayBMs];
    const double target = delay_ms * fs * 0.001;

    const double p = vc.drift_phase;
    vc.drift_phase = p + values_[kDriftRateHz] * rate_factor / fs;
    if (vc.drift_phase >= 1.0) vc.drift_phase -= 1.0;

    double r = vc.ratio;
    bool is_static = false;
    const double drift = values_[kDriftCents];
    if (drift == 0.0) {
        is_static = std::fabs(1.0 - r) < 1e-8;
    } else {
        r = std::exp2(std::sin(2.0 * std::numbers::pi * p) * drift / 1200.0) * vc.ratio;
    }
    // Change of delay per frame: a ratio of 1.00696 shortens it by 0.00696 samples each frame, so
    // the read point moves faster than the input and the pitch rises.
    const double step = 1.0 - r;

    // No new splice begins during a crossfade, so a delay change arriving then waits until the
    // fade has ended.
    if (!vc.splicing) {
        bool start = false;
        double next = target;
        if (target != vc.base_delay || (is_static && std::fabs(vc.offset) > 0.01)) {
            start = true;
        } else {
            const double limit = std::min(0.58 * vc.base_delay, limit13);
            // The second condition lets a voice that is already moving back towards its base
            // continue without a splice.
            if (std::fabs(vc.offset) >= limit && step * vc.offset > 0.0) {
                // The jump goes to the far side, which leaves a long way to drift before the next
                // one. With target 960, limit 556.8 and a negative offset, s = -556.8, the range
                // is 765.12 to 1516.8 and the preferred delay is 1321.92.
                const double s = std::copysign(limit, vc.offset);
                const double lo = std::min(target - s, target + 0.35 * s);
                const double hi = std::max(target - s, target + 0.35 * s);
                next = detune_splice_search(reader, vc.base_delay + vc.offset, lo, hi, target - 0.65 * s, fs);
                start = true;
            }
        }
        if (start) {
            vc.splicing = true;
            // Has to be saved before base_delay and offset are overwritten, as the outgoing read
            // point continues from here.
            vc.old_delay = vc.base_delay + vc.offset;
            vc.fade_length = fade;
            vc.fade_count = 0;
            vc.base_delay = target;
            vc.offset = next - target;
            ++vc.splices;
        }
    }

    float y = reader(vc.base_delay + vc.offset);
    if (!is_static) vc.offset += step;

    if (vc.splicing) {
        const float y_old = reader(vc.old_delay);
        // The outgoing read point keeps drifting at the same rate, so its pitch holds steady
        // during the fade.
        if (!is_static) vc.old_delay += step;
        const double t = vc.fade_length > 0
                             ? static_cast<double>(vc.fade_count) / static_cast<double>(vc.fade_length)
                             : 1.0;
        // Smooth S-curve with flat ends: 0 at t = 0, 0.5 at the middle, 1 at t = 1. A fade length
        // of 0 gives t = 1 and switches at once.
        const double w = (3.0 - 2.0 * t) * t * t;
        if (++vc.fade_count >= vc.fade_length) vc.splicing = false;
        y = static_cast<float>(y_old + (y - y_old) * w);
    }

    vc.peak = flush(std::max(std::fabs(y), vc.peak * (1.0f - c7_)));
    vc.slow = flush(vc.slow + (vc.peak - vc.slow) * c36_);
    // Responds to attacks: for a steady level peak and slow are close and the result is 0, while
    // peak 0.5 against slow 0.1 gives 0.364 / 0.512 = 0.71. The added 0.012 prevents a division by
    // zero in silence.
    const float amount = std::clamp((vc.peak - 1.36f * vc.slow) / (vc.peak + 0.012f), 0.0f, 1.0f);
    vc.hold = std::max(amount, vc.hold * (1.0f - recovery_coeff_));
    if (vc.hold < 1e-8f) vc.hold = 0.0f;

    const double level = values_[v == 0 ? kLevelA : kLevelB];
    const float gain = static_cast<float>(level * values_[kWet]);
    // Ducks the voice while hold is up. At full protection protect is 0.78, so a hold of 0.71
    // leaves about 0.45 of the gain.
    return y * gain * (1.0f - vc.hold * protect);
}

std::array<float, 2> StereoDetuneState::process_frame(float left, float right) {
    const double fs = static_cast<double>(sample_rate_);
    const double blend_target = values_[kVoiceInput];
    input_blend_ += (blend_target - input_blend_) * static_cast<double>(c5_);
    if (std::fabs(input_blend_ - blend_target) <= 1e-6) input_blend_ = blend_target;
    const float b = static_cast<float>(0.5 * input_blend_);

    const double limit13 = 13.0 * fs * 0.001;
    const std::uint64_t fade = rounded_count(6.0 * fs * 0.001);
    const float protect = static_cast<float>(values_[kProtection]) * 0.78f;

    float wet_l = 0.0f, wet_r = 0.0f;
    // The second voice drifts faster by the square root of 2, an irrational ratio, so the two
    // cycles do not settle into a common period.
    const std::array<double, 2> factor{1.0, 1.4142135623730951};
    // Both voices are read before this frame's input is stored, because each reader uses both
    // histories; writing in between would give the voices different time references.
    for (std::size_t v = 0; v < 2; ++v) {
        const DetuneReader reader{&histories_[v], &histories_[1 - v], b};
        const float y = process_voice(v, factor[v], reader, limit13, fade, protect);
        wet_l += y * voices_[v].pan_left;
        wet_r += y * voices_[v].pan_right;
    }

    const std::array<float, 2> in{left, right};
    for (std::size_t ch = 0; ch < 2; ++ch) {
        double x = static_cast<double>(in[ch]);
        if (low_cut_hz_[ch] > 0.0) x = low_cut_[ch].step(x).high;
        x = high_cut_[ch].step(x).low;
        histories_[ch].write(static_cast<float>(x));
    }

    const double dry = values_[kDry];
    // With full dry level and silent voices the input is returned unchanged, without going through
    // the arithmetic below.
    if (dry == 1.0 && wet_l == 0.0f && wet_r == 0.0f) return {left, right};
    const float d = static_cast<float>(dry);
    return {left * d + wet_l, right * d + wet_r};
}

}  // namespace tv::fx
