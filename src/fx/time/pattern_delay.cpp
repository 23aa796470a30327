/*
 * Mixes delayed copies of a stereo input, each with its own level and pan, and feeds one chosen
 * tap back through a filter, a crossfeed and a soft clip into two history lines. process_block
 * drives it: while the delay times stand still it hands stretches to run_held, otherwise it goes
 * frame by frame through process_frame. Both paths end in finish_frame, which writes the lines, so
 * a frame's taps must be read before it. Settings lie in one flat array; a watched part is turned
 * into coefficients at a lower rate by check_watched, the rest is read directly.
 */
#include "fx/time/pattern_delay.hpp"
#include "fx/dsp/one_pole.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fx/dsp/delay_time.hpp"
#include "fx/time/history_reads.hpp"

namespace tv::fx {
namespace {

// Compares unequal to everything, itself included, so storing it in watched_ forces a
// recomputation.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The watched slots are the eight from here on, 6 to 13; they must stay contiguous, as
// check_watched maps them by offset.
constexpr std::size_t kFirstWatched = 6;

// From kFirstTap on, each tap takes three slots: its time as a multiple of the base time, its
// level and its pan. Tap 2 therefore sits at 20, 21 and 22.
enum Slot : std::size_t {
    kMix = 0,
    kBaseMs = 1,
    kDivision = 2,
    kFeedback = 3,
    kFeedbackTap = 4,
    kCrossfeed = 5,
    kLoopLowCut = 6,
    kLoopHighCut = 7,
    kWetLowCut = 8,
    kWetHighCut = 9,
    kDuckDepth = 10,
    kDuckRecovery = 11,
    kWidth = 12,
    kTrim = 13,
    kFirstTap = 14,
};

// Written as a negated equality so that a NaN on either side counts as a change.
bool changed(double a, double b) { return !(a == b); }

// Zeroes subnormals so that a decaying envelope reaches zero instead of lingering in values that
// can be slow to compute with.
float flush(float v) { return std::fpclassify(v) == FP_SUBNORMAL ? 0.0f : v; }

// Truncates, with NaN and negatives giving 0 and large values the maximum, because converting an
// out-of-range double to an integer is undefined.
std::uint32_t saturate_u32(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

// Clears the filter's memory and ends its glides at once; a non-finite target leaves the current
// value alone.
void settle(OnePoleStage& s) {
    s.state_left = 0.0;
    s.state_right = 0.0;
    if (std::isfinite(s.coefficient.target)) s.coefficient.current = s.coefficient.target;
    if (std::isfinite(s.fade.target)) s.fade.current = s.fade.target;
}

// The larger magnitude of the two sides, capped at 1. If one side is NaN, the other is used.
float duck_level(float l, float r) {
    const float al = std::fabs(l);
    const float ar = std::fabs(r);
    const float m = std::isnan(al) ? ar : (ar > al ? ar : al);
    return m > 1.0f ? 1.0f : m;
}

// Falls back to 48000 for a non-finite rate or one below 8000; check_watched relies on that lower
// bound.
double rate_of(const HistoryLayout& layout) {
    return std::isfinite(layout.sample_rate) && layout.sample_rate >= 8000.0 ? layout.sample_rate : 48000.0;
}

}  // namespace

Result<HistoryLayout, LayoutError> plan_pattern_delay_storage(float sample_rate) {
    const std::array<double, 2> ms{PatternDelayState::history_ms, PatternDelayState::history_ms};
    return history_layout(ms, static_cast<double>(sample_rate));
}

// Leaves magnitudes up to 1 untouched and bends larger ones as 2 - 1/a, so 2 gives 1.5 and the
// output levels off towards 2. Value and slope both match at 1, which avoids a kink there.
float pattern_feedback_soft_clip(float x) {
    const float a = std::fabs(x);
    if (a <= 1.0f) return x;
    const float y = 2.0f - 1.0f / ((a - 1.0f) + 1.0f);
    return x < 0.0f ? -y : y;
}

PatternDelayState::PatternDelayState(const HistoryLayout& layout, std::span<const double, value_count> values)
    : sample_rate_(rate_of(layout)),
      fade_len_(delay_crossfade_length(rate_of(layout))),
      loop_filter_(rate_of(layout)),
      wet_(static_cast<float>(rate_of(layout))),
      duck_attack_(static_cast<float>(one_pole_coefficient_ms(4.0, rate_of(layout)))) {
    auto group = make_delay_history_group<2>(std::array<std::size_t, 2>{layout.lengths[0], layout.lengths[1]});
    left_ = std::move(group[0]);
    right_ = std::move(group[1]);
    for (DelayTimeCrossfade& f : tap_fades_) f.settle(0.0, fade_len_);
    feedback_fade_.settle(0.0, fade_len_);
    std::copy(values.begin(), values.end(), params_.begin());
    // With NaN everywhere, the first check finds every watched slot changed and derives all
    // coefficients from the initial values.
    watched_.fill(kNaN);
}

// Only copies. Watched slots take effect at the next check; the others are used from the next
// frame, with time changes crossfaded once running.
void PatternDelayState::set_params(std::span<const double, value_count> values) {
    std::copy(values.begin(), values.end(), params_.begin());
}

// Division 0 keeps the free time in ms; otherwise the tempo sets it, and indices above 7 count as
// 7. At 120 bpm a beat is 60000 / 120 = 500 ms, so a half-beat division gives 250 ms.
double PatternDelayState::base_time_ms(double base_ms, double division, double tempo_bpm) {
    const std::uint32_t i = saturate_u32(std::round(division));
    double base = base_ms;
    if (i != 0) {
        const double bpm = tempo_bpm > 0.0 && std::isfinite(tempo_bpm) ? tempo_bpm : 120.0;
        base = timing_division_beats(std::min<std::uint32_t>(i, 7)) * 60000.0 / bpm;
    }
    // NaN has to be caught first, since the clamp below would let it through.
    if (std::isnan(base)) return 360.0;
    return std::clamp(base, 20.0, 1500.0);
}

void PatternDelayState::check_watched() {
    // The reload value is one less than the period because the checking call counts too: at 48000
    // Hz it is 24 - 1 = 23, so a check falls on every 24th call. At the lowest rate, 8000, it is
    // 3, so the subtraction cannot wrap.
    if (check_countdown_ != 0) {
        --check_countdown_;
        return;
    }
    // Watched work (powers, exponentials, filter design) runs about every 0.5 ms.
    check_countdown_ = static_cast<std::uint32_t>(sample_rate_ / 2000.0) - 1;
    std::array<bool, 8> diff{};
    bool any = false;
    for (std::size_t i = 0; i < diff.size(); ++i) {
        diff[i] = changed(params_[kFirstWatched + i], watched_[i]);
        any = any || diff[i];
    }
    if (!any) return;
    const auto& p = params_;
    const auto was = [&](std::size_t slot) { return diff[slot - kFirstWatched]; };
    // started_ is still false during the first frame, because process_frame calls this check
    // before setting it.
    if (was(kLoopLowCut) || was(kLoopHighCut)) loop_filter_.set_cutoffs(p[kLoopLowCut], p[kLoopHighCut], started_);
    if (was(kWetLowCut) || was(kWetHighCut) || was(kWidth)) wet_.set(p[kWetLowCut], p[kWetHighCut], p[kWidth]);
    // Stored as the excess over 1, so the divisor in finish_frame is exactly 1 when the envelope
    // is 0. A depth of 6 dB gives about 0.995, and a full envelope then divides the wet signal by
    // about 1.995.
    if (was(kDuckDepth)) duck_amount_ = static_cast<float>(std::pow(10.0, p[kDuckDepth] / 20.0) - 1.0);
    if (was(kDuckRecovery)) duck_release_ = static_cast<float>(one_pole_coefficient_ms(p[kDuckRecovery], sample_rate_));
    if (was(kTrim)) trim_ = static_cast<float>(std::pow(10.0, p[kTrim] / 20.0));
    std::copy(p.begin() + kFirstWatched, p.begin() + kFirstWatched + 8, watched_.begin());
}

// A weight of exactly 1 marks a settled tap and saves the second read; otherwise the old and new
// positions are blended.
std::array<float, 2> PatternDelayState::tap_cubic(const TapRead& t) const {
    if (t.weight == 1.0f) return DelayHistory::read_cubic_pair(left_, right_, t.to);
    const auto c = DelayHistory::read_cubic_pair(left_, right_, t.from);
    const auto d = DelayHistory::read_cubic_pair(left_, right_, t.to);
    return {c[0] + (d[0] - c[0]) * t.weight, c[1] + (d[1] - c[1]) * t.weight};
}

// Linear reads of both lines as read_linear_back.
std::array<double, 2> PatternDelayState::tap_linear(const TapRead& t) const {
    // The casts round each value to float. run_held repeats that rounding and this subtraction, so
    // a change here must be made there too.
    const auto back = [&](double delay) {
        const auto v = DelayHistory::read_linear_pair(left_, right_, delay - 1.0);
        return std::array<double, 2>{static_cast<double>(static_cast<float>(v[0])),
                                     static_cast<double>(static_cast<float>(v[1]))};
    };
    if (t.weight == 1.0f) return back(t.to);
    const auto a = back(t.from);
    const auto b = back(t.to);
    const auto w = static_cast<double>(t.weight);
    return {a[0] + w * (b[0] - a[0]), a[1] + w * (b[1] - a[1])};
}

std::pair<float, float> PatternDelayState::process_frame(float left, float right, double tempo_bpm) {
    check_watched();
    const auto& p = params_;

    // Every entry is set below (value-initialising the array costs a block store per frame).
    std::array<TapRead, tap_count> taps;
    float feedback_weight = 1.0f;
    double feedback_from;
    double feedback_to;
    // Settled fades with unchanged times step to exactly what they gave last frame.
    bool same = held_ && started_ && tempo_bpm == held_times_[0] && p[kBaseMs] == held_times_[1] &&
                p[kDivision] == held_times_[2] && p[kFeedbackTap] == held_times_[3];
    // Levels and pans are left out because they move no read position and are read afresh every
    // frame. A NaN time never compares equal, so it always takes the long way.
    for (std::size_t k = 0; same && k < tap_count; ++k) same = p[kFirstTap + 3 * k] == held_times_[4 + k];
    if (same) {
        taps = held_taps_;
        feedback_from = feedback_to = held_feedback_;
    } else {
        const double base = base_time_ms(p[kBaseMs], p[kDivision], tempo_bpm);
        // With a 360 ms base at 48000 Hz this is 17280 samples, and a tap at 0.5 reads 8640 back.
        const double base_samples = sample_rate_ * 0.001 * base;
        bool settled = true;
        for (std::size_t k = 0; k < tap_count; ++k) {
            const double target = p[kFirstTap + 3 * k] * base_samples;
            DelayTimeCrossfade& fade = tap_fades_[k];
            // The first frame has nothing to fade from, so each tap starts on its target.
            if (!started_) {
                fade.settle(target, fade_len_);
                taps[k] = {target, target, 1.0f};
            } else {
                const DelayTimeCrossfade::Step s = fade.step(target, fade_len_);
                taps[k] = {s.from, s.to, s.fading ? s.weight : 1.0f};
                settled = settled && !s.fading;
            }
        }

        const std::uint32_t tap = saturate_u32(p[kFeedbackTap]);
        // These are tap numbers, not delays: the crossfade is reused to blend from the old
        // feedback tap to the new one.
        feedback_from = tap;
        feedback_to = tap;
        if (!started_) {
            feedback_fade_.settle(tap, fade_len_);
            started_ = true;
        } else {
            const DelayTimeCrossfade::Step s = feedback_fade_.step(tap, fade_len_);
            feedback_from = s.from;
            feedback_to = s.to;
            feedback_weight = s.fading ? s.weight : 1.0f;
            settled = settled && !s.fading;
        }
        held_ = settled;
        // At this point every tap has weight 1, so later frames and the block path can rely on the
        // `to` position alone.
        if (settled) {
            held_times_[0] = tempo_bpm;
            held_times_[1] = p[kBaseMs];
            held_times_[2] = p[kDivision];
            held_times_[3] = p[kFeedbackTap];
            for (std::size_t k = 0; k < tap_count; ++k) held_times_[4 + k] = p[kFirstTap + 3 * k];
            held_taps_ = taps;
            held_feedback_ = feedback_to;
        }
    }

    float sum_l = 0.0f;
    float sum_r = 0.0f;
    for (std::size_t k = 0; k < tap_count; ++k) {
        const auto level = static_cast<float>(p[kFirstTap + 3 * k + 1]);
        if (level == 0.0f) continue;
        const auto [vl, vr] = tap_cubic(taps[k]);
        const auto pan = static_cast<float>(p[kFirstTap + 3 * k + 2]);
        const float a = std::fabs(pan);
        // Pan 0 keeps the stereo image; towards either end both sides fold into one. At 0.5 the
        // left keeps half of itself, while the right gets half of itself plus about 0.354 of the
        // sum of both.
        const float centre = (vl + vr) * 0.70710677f * a;
        float part_l = vl * (1.0f - a);
        float part_r = vr * (1.0f - a);
        if (pan < 0.0f) {
            part_l += centre;
        } else {
            part_r += centre;
        }
        sum_l += part_l * level;
        sum_r += part_r * level;
    }

    // Tap numbers are held within 0..7 by the control's domain.
    const TapRead& fb_to = taps[std::min<std::size_t>(static_cast<std::size_t>(feedback_to), tap_count - 1)];
    auto [fb_l, fb_r] = tap_linear(fb_to);
    // While the feedback tap is being switched both taps are read, and each may itself be in the
    // middle of a time fade.
    if (feedback_weight != 1.0f) {
        const TapRead& fb_from = taps[std::min<std::size_t>(static_cast<std::size_t>(feedback_from), tap_count - 1)];
        const auto [xl, xr] = tap_linear(fb_from);
        const auto wf = static_cast<double>(feedback_weight);
        fb_l = xl + wf * (fb_l - xl);
        fb_r = xr + wf * (fb_r - xr);
    }
    return finish_frame(left, right, sum_l, sum_r, fb_l, fb_r);
}

// Does all the work that changes the lines, the loop and wet filters and the envelope, so it must
// run once per frame, in order, after that frame's reads.
std::pair<float, float> PatternDelayState::finish_frame(float left, float right, float sum_l, float sum_r, double fb_l,
                                                        double fb_r) {
    const auto& p = params_;
    const auto filtered = loop_filter_.process({fb_l, fb_r});
    const auto fl = static_cast<float>(filtered[0]);
    const auto fr = static_cast<float>(filtered[1]);

    const auto c = static_cast<float>(p[kCrossfeed]);
    const auto g = static_cast<float>(p[kFeedback]);
    // A crossfeed of 0 keeps the sides apart and 1 swaps them. The clip comes before the feedback
    // gain, so the returned part of a write is bounded by about twice that gain, while the input
    // is added unclipped.
    const float xl = pattern_feedback_soft_clip((1.0f - c) * fl + c * fr);
    const float xr = pattern_feedback_soft_clip((1.0f - c) * fr + c * fl);
    left_.write(xl * g + left);
    right_.write(xr * g + right);

    const float level = duck_level(left, right);
    // The envelope follows the dry input, not the repeats, using the attack coefficient when
    // rising and the release when falling.
    duck_env_ = flush(duck_env_ + (level - duck_env_) * (level > duck_env_ ? duck_attack_ : duck_release_));

    const auto [wl, wr] = wet_.process(sum_l, sum_r);
    const auto a = static_cast<float>(p[kMix]);
    // The input comes back unchanged, but only after the lines, envelope and wet stage have
    // advanced, so raising the mix later brings in repeats already under way.
    if (a == 0.0f) return {left, right};
    const float k = trim_ / (duck_amount_ * duck_env_ + 1.0f);
    return {left * (1.0f - a) + wl * k * a, right * (1.0f - a) + wr * k * a};
}

// The same test as at the top of process_frame; the two must agree, or run_held would use stale
// positions.
bool PatternDelayState::holds(double tempo_bpm) const {
    const auto& p = params_;
    bool same = held_ && started_ && tempo_bpm == held_times_[0] && p[kBaseMs] == held_times_[1] &&
                p[kDivision] == held_times_[2] && p[kFeedbackTap] == held_times_[3];
    for (std::size_t k = 0; same && k < tap_count; ++k) same = p[kFirstTap + 3 * k] == held_times_[4 + k];
    return same;
}

// How many frames, up to `most`, can have their taps read before any is written. The result is 0
// when the lines are out of step, since run_held uses one position for both.
std::size_t PatternDelayState::held_run(std::size_t most) const {
    const std::size_t n = left_.length();
    if (n == 0 || right_.length() != n || right_.position() != left_.position()) return 0;
    const std::size_t pos = left_.position();
    // A read d whole samples back at frame j touches nothing the run writes before it
    // while d > j + 1, and stays unwrapped while its span's start plus the run fits.
    const auto fits = [&](std::size_t d, std::size_t back, std::size_t width) {
        // Below 3 the run would be at most one frame, which process_block sends to process_frame
        // anyway.
        if (d < 3 || back > n) return std::size_t{0};
        const std::size_t first = back <= pos ? pos - back : pos + n - back;
        if (first + width >= n) return std::size_t{0};
        // With n = 1000, width = 3 and first = 990, 7 frames fit: the last one, j = 6, reads up to
        // slot 999. With d = 50 the run also stops at 49, before a read would need a frame the run
        // itself writes.
        return std::min(d - 1, n - width - first);
    };
    std::size_t run = most;
    for (std::size_t k = 0; k < tap_count; ++k) {
        // Silent taps are not read, so they must not shorten the run.
        if (static_cast<float>(params_[kFirstTap + 3 * k + 1]) == 0.0f) continue;
        const std::size_t d = std::min(DelayHistory::saturate_index(held_taps_[k].to), n);
        run = std::min(run, fits(d, d + 2, 3));
    }
    const TapRead& fb = held_taps_[std::min<std::size_t>(static_cast<std::size_t>(held_feedback_), tap_count - 1)];
    // Subtracting and adding 1 is not redundant: it can round, and the index must be the one
    // run_held computes.
    const std::size_t d = std::min(DelayHistory::saturate_index((fb.to - 1.0) + 1.0), n);
    return std::min(run, fits(d, d + 1, 1));
}

namespace {

// Sizes run_held's stack arrays; process_block caps each run at it, so no run may be longer.
constexpr std::size_t kHeldRun = 64;

}  // namespace

// Needs holds to be true and n to be no more than held_run returned. It reads all taps for the run
// first and writes the lines only in the last loop.
void PatternDelayState::run_held(float* left, float* right, std::size_t n) {
    const auto& p = params_;
    const std::size_t len = left_.length();
    const std::size_t pos = left_.position();
    const float* xs = left_.samples().data();
    const float* ys = right_.samples().data();
    const auto start = [&](std::size_t back) { return back <= pos ? pos - back : pos + len - back; };
    std::array<float, kHeldRun> sum_l{};
    std::array<float, kHeldRun> sum_r{};
    for (std::size_t k = 0; k < tap_count; ++k) {
        const auto level = static_cast<float>(p[kFirstTap + 3 * k + 1]);
        if (level == 0.0f) continue;
        const double delay = held_taps_[k].to;
        std::size_t d = DelayHistory::saturate_index(delay);
        // The fraction is taken before d is limited to the line length. A delay of 100.25 gives d
        // = 100 and t = 0.25; x starts at the oldest neighbour, so x[j + 2] lies 100 frames back
        // and x[j + 1] lies 101.
        const float t = static_cast<float>(delay - static_cast<double>(d));
        d = std::min(d, len);
        const float* x = xs + start(d + 2);
        const float* y = ys + start(d + 2);
        const auto pan = static_cast<float>(p[kFirstTap + 3 * k + 2]);
        const float a = std::fabs(pan);
        const float keep = 1.0f - a;
        const bool to_left = pan < 0.0f;
        for (std::size_t j = 0; j < n; ++j) {
            const float vl = DelayHistory::catmull_rom(x[j + 3], x[j + 2], x[j + 1], x[j], t);
            const float vr = DelayHistory::catmull_rom(y[j + 3], y[j + 2], y[j + 1], y[j], t);
            const float centre = (vl + vr) * 0.70710677f * a;
            float part_l = vl * keep;
            float part_r = vr * keep;
            if (to_left) {
                part_l += centre;
            } else {
                part_r += centre;
            }
            sum_l[j] += part_l * level;
            sum_r[j] += part_r * level;
        }
    }
    // The feedback tap as tap_linear, settled.
    const TapRead& fb = held_taps_[std::min<std::size_t>(static_cast<std::size_t>(held_feedback_), tap_count - 1)];
    const double e = (fb.to - 1.0) + 1.0;
    std::size_t d = DelayHistory::saturate_index(e);
    const float t = static_cast<float>(e - static_cast<double>(d));
    d = std::min(d, len);
    const float* fx = xs + start(d + 1);
    const float* fy = ys + start(d + 1);
    std::array<double, kHeldRun> fb_l;
    std::array<double, kHeldRun> fb_r;
    for (std::size_t j = 0; j < n; ++j) {
        // fx[j + 1] is the sample d frames back and fx[j] the one before it, so t leans towards
        // the older one.
        fb_l[j] = static_cast<double>(static_cast<float>(static_cast<double>(fx[j + 1] + (fx[j] - fx[j + 1]) * t)));
        fb_r[j] = static_cast<double>(static_cast<float>(static_cast<double>(fy[j + 1] + (fy[j] - fy[j + 1]) * t)));
    }
    for (std::size_t j = 0; j < n; ++j) {
        // Called per frame, as in process_frame, so coefficient changes land on the same frames
        // whichever path runs.
        check_watched();
        const auto y = finish_frame(left[j], right[j], sum_l[j], sum_r[j], fb_l[j], fb_r[j]);
        left[j] = y.first;
        right[j] = y.second;
    }
}

void PatternDelayState::process_block(float* left, float* right, std::size_t n, double tempo_bpm) {
    std::size_t k = 0;
    while (k < n) {
        // The run shrinks as a read span nears the end of the ring, so single frames carry the
        // position past the wrap before long runs resume.
        const std::size_t run = holds(tempo_bpm) ? held_run(std::min(kHeldRun, n - k)) : 0;
        if (run < 2) {
            const auto y = process_frame(left[k], right[k], tempo_bpm);
            left[k] = y.first;
            right[k] = y.second;
            ++k;
            continue;
        }
        run_held(left + k, right + k, run);
        k += run;
    }
}

// Keeps the parameters. The tap fades need no clearing, because with started_ false the next frame
// settles them on their targets, and the zero countdown with NaN values makes that frame derive
// every coefficient again.
void PatternDelayState::reset() {
    left_.clear();
    right_.clear();
    settle(loop_filter_.low_cut);
    settle(loop_filter_.high_cut);
    wet_.reset();
    started_ = false;
    held_ = false;
    duck_env_ = 0.0f;
    check_countdown_ = 0;
    watched_.fill(kNaN);
}

}  // namespace tv::fx
