/*
 * Delays a stereo pair through up to four LFO-swept voices, filters the sum and blends it with the
 * dry signal. StereoChorusState turns settings into targets in derive_targets; process_frame moves
 * smoothed values towards them, reads the histories, writes the new input and runs the wet stage.
 * Until the first frame sets started_, targets are taken at once; afterwards they glide, and a new
 * base delay or spread is crossfaded. EngineChorus wraps that state, replaces non-finite input and
 * fades between the chorus and an alternative signal. While switched off, its block path calls
 * run_silent so histories and LFO phases stay current.
 */
#include "fx/modulation/chorus.hpp"

#include "fx/core/control_ranges.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace tv::fx {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Offsets in turns, scaled by the phase spread: at the default 0.9 the second voice runs 0.45 of a
// cycle from the first.
constexpr std::array<double, 4> kVoicePhase = {0.0, 0.5, 0.25, 0.75};
// The share of the tap spread added to the base delay. With 9 ms base and 7 ms spread the voices
// sit at 9, 16, 11.33 and 13.67 ms.
constexpr std::array<double, 4> kVoiceTap = {0.0, 1.0, 1.0 / 3.0, 2.0 / 3.0};

double sane(double v, double lo, double hi, double fallback) {
    // An infinite value takes the fallback, not the end of the range, and the fallback is clamped
    // as well.
    return std::clamp(std::isfinite(v) ? v : fallback, lo, hi);
}
double sane(double v, ValueRange range, double fallback) {
    return sane(v, static_cast<double>(range.min), static_cast<double>(range.max), fallback);
}

float clamp_rate(float rate) {
    if (!std::isfinite(rate)) return 48000.0f;
    return std::clamp(rate, 8000.0f, 384000.0f);
}

// With the rate clamped the plan cannot fail; a failure is a broken invariant.
ChorusLayout engine_layout(float sample_rate) {
    auto layout = plan_chorus_storage(sample_rate);
    if (!layout) {
        std::fprintf(stderr, "bounded chorus storage\n");
        std::abort();
    }
    return *layout;
}

float sanitize_input(float x) { return std::isfinite(x) ? std::clamp(x, -1.0e6f, 1.0e6f) : 0.0f; }

bool still(const ParamSmoother& s) { return s.settled(); }

// A settled stage fed silence from silence stays silent.
bool still(const OnePoleStage& stage) {
    // -0.0 compares equal to 0.0, so the sign is tested separately; a negative zero sends
    // run_silent down its frame-by-frame path.
    return still(stage.fade) && still(stage.coefficient) && stage.state_left == 0.0 && stage.state_right == 0.0 &&
           !std::signbit(stage.state_left) && !std::signbit(stage.state_right);
}

}  // namespace

void ChorusSettings::sanitize() {
    rate_hz = sane(rate_hz, 0.02, 12.0, 0.65);
    cycle_beats = sane(cycle_beats, 0.0, 16.0, 0.0);
    base_delay_ms = sane(base_delay_ms, 2.0, 48.0, 9.0);
    excursion_ms = sane(excursion_ms, 0.0, 12.0, 3.2);
    tap_spread_ms = sane(tap_spread_ms, 0.0, 18.0, 7.0);
    voice_phase_spread = sane(voice_phase_spread, 0.0, 1.0, 0.9);
    right_phase_deg = sane(right_phase_deg, 0.0, 180.0, 110.0);
    blend = sane(blend, 0.0, 1.0, 0.0);
    drift = sane(drift, 0.0, 1.0, 0.18);
    low_cut_hz = sane(low_cut_hz, wet_stage_ranges.low_cut_hz, 120.0);
    high_cut_hz = sane(high_cut_hz, wet_stage_ranges.high_cut_hz, 9600.0);
    width = sane(width, wet_stage_ranges.width, 1.0);
    wet_gain_db = sane(wet_gain_db, -18.0, 12.0, 0.0);
    mix = sane(mix, 0.0, 1.0, 0.36);
    voices = std::clamp<std::uint8_t>(voices, 1, kMaxVoices);
}

Result<ChorusLayout, LayoutError> plan_chorus_storage(float sample_rate) {
    // At 48 kHz this gives 3744 + 3 = 3747 samples for each channel.
    const double fs = clamp_rate(sample_rate);
    // At most 29952 + 3 samples at 384 kHz, so neither the count nor its bytes can overflow.
    const auto length = static_cast<std::size_t>(std::ceil(78.0 * fs / 1000.0)) + 3;
    return ChorusLayout{length, length, fs};
}

StereoChorusState::StereoChorusState(const ChorusLayout& layout, const ChorusSettings& settings)
    : left_(layout.left_length),
      right_(layout.right_length),
      sample_rate_(layout.sample_rate),
      wet_(static_cast<float>(layout.sample_rate)) {
    // The zero start value does not last: started_ is still false, so derive_targets below sets
    // every current value to its target.
    const ParamSmoother smoother(0.0, 18.0, sample_rate_);
    for (auto* s : {&rate_, &excursion_, &voice_phase_spread_, &right_phase_, &blend_, &drift_, &mix_, &gain_}) {
        *s = smoother;
    }
    voice_weights_.fill(smoother);
    // 24 ms in frames, 1152 at 48 kHz: the length of the crossfade after a change of base delay or
    // spread.
    fade_count_ = static_cast<std::uint64_t>(std::max(0.0, std::round(0.024 * sample_rate_)));
    settings_ = settings;
    settings_.sanitize();
    derive_targets();
}

// Gives the LFO step in turns per sample. With cycle_beats 4 at 120 bpm the rate is 120 / (4 * 60)
// = 0.5 Hz; the clamp holds slow tempos with long cycles at 0.02 Hz.
double StereoChorusState::rate_increment() const {
    double rate = settings_.rate_hz;
    if (settings_.cycle_beats > 0.0) rate = std::clamp(last_tempo_bpm_ / (settings_.cycle_beats * 60.0), 0.02, 12.0);
    return rate / sample_rate_;
}

void StereoChorusState::derive_targets() {
    const double ms = sample_rate_ / 1000.0;
    base_target_ = settings_.base_delay_ms * ms;
    spread_target_ = settings_.tap_spread_ms * ms;

    struct Target {
        ParamSmoother& smoother;
        double value;
    };
    // Times are in samples and phases in turns here, so 110 degrees becomes 0.306. Each voice has
    // its own weight: with three voices the targets are 1, 1, 1, 0, and a change of count fades a
    // voice in or out.
    const Target targets[] = {
        {rate_, rate_increment()},
        {excursion_, settings_.excursion_ms * ms},
        {voice_phase_spread_, settings_.voice_phase_spread},
        {right_phase_, settings_.right_phase_deg / 360.0},
        {blend_, settings_.blend},
        {drift_, settings_.drift * 0.055},
        {voice_weights_[0], settings_.voices > 0 ? 1.0 : 0.0},
        {voice_weights_[1], settings_.voices > 1 ? 1.0 : 0.0},
        {voice_weights_[2], settings_.voices > 2 ? 1.0 : 0.0},
        {voice_weights_[3], settings_.voices > 3 ? 1.0 : 0.0},
        {mix_, settings_.mix},
        {gain_, std::pow(10.0, 0.05 * settings_.wet_gain_db)},
    };
    for (const auto& t : targets) {
        if (!std::isfinite(t.value)) continue;
        t.smoother.target = t.value;
        if (!started_) t.smoother.current = t.value;
    }
    // Before the first frame there is nothing to fade from, so both tap positions take the target
    // and the step counter is set to the end, which means no crossfade is running.
    if (!started_) {
        old_base_ = new_base_ = base_target_;
        old_spread_ = new_spread_ = spread_target_;
        fade_step_ = fade_count_;
    }
    wet_.set(settings_.low_cut_hz, settings_.high_cut_hz, settings_.width);
}

void StereoChorusState::apply_params(const ChorusSettings& settings) {
    ChorusSettings s = settings;
    s.sanitize();
    // Both sides are sanitised and hold no NaN, which would compare unequal to itself and defeat
    // this early return.
    if (s == settings_) return;
    settings_ = s;
    derive_targets();
}

void StereoChorusState::set_tempo(double bpm) {
    if (!std::isfinite(bpm) || !(bpm > 0.0) || bpm == last_tempo_bpm_) return;
    // The tempo is stored even while the free rate is in use, so a later switch to cycle_beats
    // picks it up.
    last_tempo_bpm_ = bpm;
    const double inc = rate_increment();
    if (!std::isfinite(inc)) return;
    rate_.target = inc;
    if (!started_) rate_.current = inc;
}

void StereoChorusState::reset() {
    left_.clear();
    right_.clear();
    phase_ = 0.0;
    drift_phase_ = 0.0;
    wet_.reset();
    // Has to come before derive_targets, which only jumps to the targets while started_ is false.
    // Settings and tempo survive the reset.
    started_ = false;
    derive_targets();
}

// Reads one voice from a history. During a crossfade it reads at both the old and the new position
// and blends the two, since sliding a single read position would bend the pitch.
float StereoChorusState::read(const DelayHistory& h, double tap, double mod, float weight) const {
    // Keep every read inside the ring even if a plan hands in a short history.
    const double longest = static_cast<double>(h.length()) - 3.0;
    auto at = [&](double base, double spread) {
        // The inner max keeps the upper bound from falling below 1.0, as std::clamp requires lo <=
        // hi.
        return h.read_cubic(std::clamp(base + spread * tap + mod, 1.0, std::max(longest, 1.0)));
    };
    const float fresh = at(new_base_, new_spread_);
    if (weight == 1.0f) return fresh;
    const float old = at(old_base_, old_spread_);
    return old + (fresh - old) * weight;
}

std::array<float, 2> StereoChorusState::process_frame(bool enable, float in_left, float in_right) {
    started_ = true;

    // The frame uses the phase from before the step. One subtraction is enough to wrap it, as the
    // rate is at most 12 Hz at a sample rate of 8000 Hz or more.
    const double p = phase_;
    phase_ += rate_.next();
    if (phase_ >= 1.0) phase_ -= 1.0;
    const double q = drift_phase_;
    drift_phase_ += 0.17 / sample_rate_;
    if (drift_phase_ >= 1.0) drift_phase_ -= 1.0;

    const double excursion = excursion_.next();
    const double phase_spread = voice_phase_spread_.next();
    const double right_phase = right_phase_.next();
    const double blend = blend_.next();
    const double drift = drift_.next();
    const auto weights = next_floor_each(voice_weights_);

    const double mix_value = mix_.next_floor();
    // The mix smoother has already advanced, so disabling the chorus does not stall a glide.
    const float m = enable ? static_cast<float>(mix_value) : 0.0f;
    const float g = static_cast<float>(gain_.next());

    float fade_weight;
    // Targets are looked at only when no fade is running, so a change in mid-fade waits for its
    // end. The new fade then starts at weight 0 on the position that was just fully in, which
    // leaves no jump.
    if (fade_step_ >= fade_count_) {
        if (base_target_ == new_base_ && spread_target_ == new_spread_) {
            fade_weight = 1.0f;
        } else {
            old_base_ = new_base_;
            old_spread_ = new_spread_;
            new_base_ = base_target_;
            new_spread_ = spread_target_;
            fade_weight = 0.0f;
            fade_step_ = 1;
        }
    } else {
        const float r = static_cast<float>(fade_step_) / static_cast<float>(fade_count_);
        // Smoothstep, flat at both ends: a quarter of the way through, the weight is 2.5 * 0.0625
        // = 0.156.
        fade_weight = (3.0f - 2.0f * r) * r * r;
        ++fade_step_;
    }

    float sum_left = 0.0f;
    float sum_right = 0.0f;
    if (m != 0.0f) {
        const double s = std::sin(kTwoPi * q);
        const double c = std::cos(kTwoPi * q);
        // Four points a quarter cycle apart on the slow drift LFO, so the voices wander
        // differently and their drifts sum to zero.
        const std::array<double, 4> drift_values = {s, c, -s, -c};
        const double total = weights[0] + weights[1] + weights[2] + weights[3];
        auto modulation = [&](double t) {
            double u = 0.5 * std::sin(kTwoPi * t) + 0.5;
            if (blend != 0.0) {
                // A triangle in step with the sine: t = 0 gives 0.5, t = 0.25 gives 1 and t = 0.75
                // gives 0, so blending the two does not shift the phase.
                const double tri = 2.0 * std::fabs(t + 0.25 - std::round(t + 0.25));
                u = u + (tri - u) * blend;
            }
            return u * excursion;
        };
        for (std::size_t k = 0; k < 4; ++k) {
            if (weights[k] == 0.0) continue;
            const double t = p + kVoicePhase[k] * phase_spread + drift_values[k] * drift;
            // Dividing by the total keeps the level steady while voices fade in or out; a voice of
            // zero weight was skipped above, so an empty total is not used.
            const float share = static_cast<float>(weights[k] / total);
            sum_left += read(left_, kVoiceTap[k], modulation(t), fade_weight) * share;
            sum_right += read(right_, kVoiceTap[k], modulation(t + right_phase), fade_weight) * share;
        }
    }

    // Written after the reads, so the voices see only earlier input, and written even when the mix
    // is zero, so the delays are already filled when the chorus returns.
    left_.write(in_left);
    right_.write(in_right);
    const auto [wl, wr] = wet_.process(sum_left, sum_right);

    if (m == 0.0f) return {in_left, in_right};
    if (m == 1.0f) return {wl * g, wr * g};
    return {in_left + (wl * g - in_left) * m, in_right + (wr * g - in_right) * m};
}

// True when a frame of silence would leave smoothers, crossfade and wet filters as they are.
// run_silent depends on this for its shortcut, so any state added to process_frame must be tested
// here too.
bool StereoChorusState::silent_is_still() const {
    for (const auto* smoother : {&rate_, &excursion_, &voice_phase_spread_, &right_phase_, &blend_, &drift_, &mix_,
                                 &gain_, &voice_weights_[0], &voice_weights_[1], &voice_weights_[2],
                                 &voice_weights_[3]}) {
        if (!still(*smoother)) return false;
    }
    // No crossfade under way or about to start.
    if (fade_step_ < fade_count_ || base_target_ != new_base_ || spread_target_ != new_spread_) return false;
    return still(wet_.filter.low_cut) && still(wet_.filter.high_cut) && still(wet_.width);
}

void StereoChorusState::run_silent(const float* in_left, const float* in_right, std::size_t count) {
    if (count == 0) return;
    if (!silent_is_still()) {
        for (std::size_t i = 0; i < count; ++i) process_frame(false, in_left[i], in_right[i]);
        return;
    }
    // Everything but the two LFO phases and the histories holds still, so only they move.
    started_ = true;
    // Set by hand because this path does not call wet_.process.
    wet_.running = true;
    const double inc = rate_.current;
    const double drift_inc = 0.17 / sample_rate_;
    double phase = phase_;
    double drift_phase = drift_phase_;
    // Steps and wraps the phases one frame at a time, as process_frame does; a single
    // multiplication would round differently.
    for (std::size_t i = 0; i < count; ++i) {
        phase += inc;
        if (phase >= 1.0) phase -= 1.0;
        drift_phase += drift_inc;
        if (drift_phase >= 1.0) drift_phase -= 1.0;
    }
    phase_ = phase;
    drift_phase_ = drift_phase;
    for (std::size_t i = 0; i < count; ++i) left_.write(in_left[i]);
    for (std::size_t i = 0; i < count; ++i) right_.write(in_right[i]);
}

ChorusSettings EngineChorus::starting_settings() { return ChorusSettings{}; }

EngineChorus::EngineChorus(float sample_rate)
    : activation_(0.0, 12.0, clamp_rate(sample_rate)), chorus_(engine_layout(sample_rate), starting_settings()) {}

void EngineChorus::set_active(bool active) {
    activation_.target = active ? 1.0 : 0.0;
    // Before the first frame the switch takes effect at once instead of fading.
    if (!started_) activation_.current = activation_.target;
}

void EngineChorus::reset() {
    started_ = false;
    chorus_.reset();
    if (std::isfinite(activation_.target)) activation_.current = activation_.target;
}

std::array<float, 2> EngineChorus::process_frame(float in_left, float in_right, float alt_left, float alt_right) {
    started_ = true;
    const float a = static_cast<float>(activation_.next_floor());
    // The chorus runs even at zero activation, with enable false, so its histories and phases are
    // current when it fades in.
    const auto [cl, cr] = chorus_.process_frame(a != 0.0f, sanitize_input(in_left), sanitize_input(in_right));
    if (a == 0.0f) return {alt_left, alt_right};
    if (a == 1.0f) return {cl, cr};
    return {alt_left + (cl - alt_left) * a, alt_right + (cr - alt_right) * a};
}

void EngineChorus::process_block(const float* in_left, const float* in_right, float* alt_left, float* alt_right,
                                 std::size_t count) {
    if (count == 0) return;
    // The current value must be zero as well as settled: a fade-out still under way needs the full
    // path below.
    if (activation_.current == 0.0 && activation_.settled()) {
        // Switched off and settled: the alternative passes and the chorus only keeps time.
        started_ = true;
        // The input is const, so the sanitised copy goes through stack buffers in pieces: 600
        // frames run as 256, 256 and 88.
        constexpr std::size_t kRun = 256;
        std::array<float, kRun> left;
        std::array<float, kRun> right;
        for (std::size_t start = 0; start < count; start += kRun) {
            const std::size_t run = std::min(kRun, count - start);
            for (std::size_t i = 0; i < run; ++i) {
                left[i] = sanitize_input(in_left[start + i]);
                right[i] = sanitize_input(in_right[start + i]);
            }
            chorus_.run_silent(left.data(), right.data(), run);
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const auto out = process_frame(in_left[i], in_right[i], alt_left[i], alt_right[i]);
        alt_left[i] = out[0];
        alt_right[i] = out[1];
    }
}

}  // namespace tv::fx
