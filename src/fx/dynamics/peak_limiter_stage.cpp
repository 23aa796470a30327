/*
 * Limits stereo peaks without delay by moving one shared gain. Settings become a linear ceiling,
 * release coefficients and a hold count; stage_frame() then advances the gain, hold counter and
 * program memory by a frame. process_frame() and process_block() both load this state from the
 * members, run on it and store it back, so they can be mixed freely. The block version has a
 * shortcut for quiet input that must leave the same state as the frame path.
 */
#include "fx/dynamics/peak_limiter_stage.hpp"
#include "fx/dsp/one_pole.hpp"

#include <algorithm>
#include <cmath>

namespace tv::fx {

namespace {

float one_pole(double samples) { return static_cast<float>(one_pole_coefficient(samples)); }

float linear_ceiling(float ceiling) {
    if (!std::isfinite(ceiling)) return 0.95f;
    return std::clamp(ceiling, 0.01f, 1.0f);
}

// Zero, negative and NaN inputs give 0, and large ones saturate before the cast, which would be
// undefined for a value out of range.
std::uint32_t saturating_count(double value) {
    if (!(value > 0.0)) return 0;
    const double rounded = std::round(value);
    if (rounded >= 4294967295.0) return UINT32_MAX;
    return static_cast<std::uint32_t>(rounded);
}

}  // namespace

// The program memory has a time constant of 0.12 s. sample_rate_ is declared before env_coeff_, so
// the coefficient is computed from the clamped rate.
PeakLimiterStage::PeakLimiterStage(const PeakGuardSettings& settings, float sample_rate)
    : sample_rate_(std::isfinite(sample_rate) ? std::clamp(sample_rate, 1000.0f, 768000.0f) : 48000.0f),
      env_coeff_(one_pole(0.12 * static_cast<double>(sample_rate_))) {
    apply_settings(settings);
}

void PeakLimiterStage::set_release(float release_ms) {
    const float ms = std::isfinite(release_ms) ? std::clamp(release_ms, 1.0f, 5000.0f) : 60.0f;
    const double samples = static_cast<double>(ms) * static_cast<double>(sample_rate_) / 1000.0;
    release_coeff_ = one_pole(samples);
    // The slow release takes six times as long; the adaptive amount blends towards it.
    slow_release_coeff_ = one_pole(6.0 * samples);
}

void PeakLimiterStage::apply_settings(PeakGuardSettings settings) {
    settings.sanitize();
    // The default ceiling is meant as 0.95 exactly, not its rounded decibel form.
    ceiling_ = settings.ceiling_db == peak_guard_default_ceiling_db
                   ? 0.95f
                   : linear_ceiling(std::pow(10.0f, settings.ceiling_db / 20.0f));
    set_release(settings.release_ms);
    hold_samples_ = saturating_count(static_cast<double>(settings.hold_ms) * sample_rate_ / 1000.0);
    // A shortened hold takes effect at once instead of letting a longer count run out.
    hold_counter_ = std::min(hold_counter_, hold_samples_);
    adaptive_ = settings.adaptive_percent * 0.01f;
    // stage_frame() leaves this memory alone while the amount is 0, so an old value would reappear
    // when it is raised again.
    if (adaptive_ == 0.0f) program_env_ = 0.0f;
}

void PeakLimiterStage::set_ceiling_release(float ceiling, float release_ms) {
    ceiling_ = linear_ceiling(ceiling);
    set_release(release_ms);
}

void PeakLimiterStage::clear_state() {
    gain_ = 1.0f;
    program_env_ = 0.0f;
    hold_counter_ = 0;
}

namespace {

// The stage's per-frame state, held in locals over a block.
struct StageState {
    float program_env;
    std::uint32_t hold_counter;
    float gain;
};

struct StageValues {
    float ceiling;
    float release_coeff;
    float slow_release_coeff;
    std::uint32_t hold_samples;
    float adaptive;
    float env_coeff;
};

inline std::pair<float, float> stage_frame(StageState& st, const StageValues& v, float left, float right) {
    if (!std::isfinite(left)) left = 0.0f;
    if (!std::isfinite(right)) right = 0.0f;
    const float peak = std::max(std::fabs(left), std::fabs(right));
    // The gain that brings this peak to the ceiling: a peak of 1.9 under a ceiling of 0.95 gives
    // 0.5.
    const float target = peak <= v.ceiling ? 1.0f : v.ceiling / std::max(v.ceiling, peak);

    if (v.adaptive > 0.0f) {
        // The memory follows twice the missing gain, capped at 1, so a target of 0.5 or lower
        // already counts as full limiting.
        st.program_env += (std::min(2.0f * (1.0f - target), 1.0f) - st.program_env) * v.env_coeff;
    }

    // Equality counts as well, so a steady peak keeps rearming the hold.
    if (target < 1.0f && target <= st.gain) {
        st.gain = target;
        st.hold_counter = v.hold_samples;
    } else if (st.hold_counter > 0) {
        --st.hold_counter;
    } else {
        // With the adaptive amount and the memory both at 1 this is the slow coefficient; with
        // either at 0 it is the normal one. Capping at the target below keeps the release from
        // overshooting what the current peak allows.
        const float k = v.release_coeff + (v.slow_release_coeff - v.release_coeff) * v.adaptive * st.program_env;
        st.gain = std::min(target, st.gain + (1.0f - st.gain) * k);
    }
    // The release only creeps towards 1, and process_block() needs exactly 1 for its shortcut.
    if (target == 1.0f && st.gain > 0.999999f) st.gain = 1.0f;

    // The product can round to just above the ceiling, so the clamp makes the limit exact.
    return {std::clamp(left * st.gain, -v.ceiling, v.ceiling), std::clamp(right * st.gain, -v.ceiling, v.ceiling)};
}

}  // namespace

std::pair<float, float> PeakLimiterStage::process_frame(float left, float right) {
    StageState st{program_env_, hold_counter_, gain_};
    const auto out = stage_frame(
        st, {ceiling_, release_coeff_, slow_release_coeff_, hold_samples_, adaptive_, env_coeff_}, left, right);
    program_env_ = st.program_env;
    hold_counter_ = st.hold_counter;
    gain_ = st.gain;
    return out;
}

float PeakLimiterStage::process_block(float* left, float* right, std::size_t frames) {
    StageState st{program_env_, hold_counter_, gain_};
    const StageValues v{ceiling_, release_coeff_, slow_release_coeff_, hold_samples_, adaptive_, env_coeff_};
    float min_gain = 1.0f;
    bool quiet = st.gain == 1.0f;
    if (quiet) {
        // At unity gain a block that never exceeds the ceiling (and holds nothing
        // non-finite) passes unchanged; only the hold and the program memory move.
        int over = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            // The negated comparison is also true for NaN, which sends the block to stage_frame()
            // to be muted.
            over |= static_cast<int>(!(std::fabs(left[i]) <= v.ceiling)) |
                    static_cast<int>(!(std::fabs(right[i]) <= v.ceiling));
        }
        quiet = over == 0;
    }
    if (quiet) {
        // Same as one decrement per frame, stopping at 0: 100 held over 64 frames leaves 36. The
        // cast is reached only when frames is below the 32-bit counter.
        st.hold_counter = st.hold_counter > frames ? st.hold_counter - static_cast<std::uint32_t>(frames) : 0;
        if (v.adaptive > 0.0f) {
            // The target is 1 throughout such a block, so the memory decays towards 0 just as in
            // stage_frame().
            for (std::size_t i = 0; i < frames; ++i) st.program_env += (0.0f - st.program_env) * v.env_coeff;
        }
    } else {
        for (std::size_t i = 0; i < frames; ++i) {
            const auto [l, r] = stage_frame(st, v, left[i], right[i]);
            left[i] = l;
            right[i] = r;
            min_gain = std::min(min_gain, st.gain);
        }
    }
    program_env_ = st.program_env;
    hold_counter_ = st.hold_counter;
    gain_ = st.gain;
    return min_gain;
}

}  // namespace tv::fx
