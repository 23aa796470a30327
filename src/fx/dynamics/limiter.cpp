/*
 * Turns stereo input into output 384 frames late, scaled by one gain per 128-frame block and
 * channel. process_frame trims each sample and splits it into a part for its own block's gain and
 * a contoured part for the next block's. reconstruct estimates peaks between samples from these
 * parts, and the peaks lower the targets of up to three block slots. finalise then turns a target
 * into the block's gain. Window, slots and delay line all follow one block clock, so reset clears
 * them together.
 */
#include "fx/dynamics/limiter.hpp"
#include "fx/dsp/one_pole.hpp"

#include "fx/dsp/fractional_delay_table.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace tv::fx {

namespace {

// Eight phases side by side. Each lane sums its products in window order with
// separate multiply and add (no contraction, no FMA in either variant), so the
// result is the plain scalar loop's, bit for bit, whatever the vector width.
using Lanes = float __attribute__((vector_size(32)));
// The same lanes at any float address (table rows and outputs are not 32-byte aligned).
using LanesAt = float __attribute__((vector_size(32), aligned(4), may_alias));

// Per phase: previous part (rest, contoured) and current part (rest, contoured),
// for left then right: a_l, b_l, a_r, b_r, c_l, d_l, c_r, d_r.
struct PartSums {
    std::array<std::array<float, 8>, 8> lanes;
};

// entries: 129 positions of (rest left, contoured left, rest right, contoured right);
// positions below `split` belong to the previous block.
[[gnu::always_inline]] inline void window_sums_body(const float* entries, const float* table, std::size_t split,
                                                   float* out) {
    // Both loops share j, entries and table, so the second goes on where the current block starts.
    // With split 128, only the newest frame reaches the c and d sums.
    Lanes a_left{}, b_left{}, a_right{}, b_right{};
    std::size_t j = 0;
    for (; j < split; ++j, entries += 4, table += 8) {
        const Lanes t = *reinterpret_cast<const LanesAt*>(table);
        a_left += entries[0] * t;
        b_left += entries[1] * t;
        a_right += entries[2] * t;
        b_right += entries[3] * t;
    }
    Lanes c_left{}, d_left{}, c_right{}, d_right{};
    for (; j < LimiterState::window_frames; ++j, entries += 4, table += 8) {
        const Lanes t = *reinterpret_cast<const LanesAt*>(table);
        c_left += entries[0] * t;
        d_left += entries[1] * t;
        c_right += entries[2] * t;
        d_right += entries[3] * t;
    }
    LanesAt* lanes_out = reinterpret_cast<LanesAt*>(out);
    lanes_out[0] = a_left;
    lanes_out[1] = b_left;
    lanes_out[2] = a_right;
    lanes_out[3] = b_right;
    lanes_out[4] = c_left;
    lanes_out[5] = d_left;
    lanes_out[6] = c_right;
    lanes_out[7] = d_right;
}

void window_sums_baseline(const float* entries, const float* table, std::size_t split, float* out) {
    window_sums_body(entries, table, split, out);
}

// Chosen at construction rather than through an ifunc, whose resolver would run
// before sanitizer runtimes are up.
[[gnu::target("avx2")]] void window_sums_avx2(const float* entries, const float* table, std::size_t split,
                                               float* out) {
    window_sums_body(entries, table, split, out);
}

// std::clamp would let NaN through, so the finite test comes first; an infinity also takes the
// fallback.
float clamp_or(float value, float lo, float hi, float fallback) {
    if (!std::isfinite(value)) return fallback;
    return std::clamp(value, lo, hi);
}

// Values below the smallest normal float become exact zero, so a decaying envelope can meet the
// equality test in note_silence.
float flush(float x) { return std::fabs(x) < FLT_MIN ? 0.0f : x; }

float ceiling_gain(float ceiling_db) { return std::pow(10.0f, ceiling_db / 20.0f) * 0.98078525f; }

void lower(float& target, float gain) {
    if (std::isnan(target) || gain < target) target = gain;
}

}  // namespace

LimiterSettings LimiterSettings::clamped() const {
    return {
        clamp_or(trim_db, -24.0f, 24.0f, 0.0f),
        clamp_or(ceiling_db, -24.0f, 0.0f, -1.0f),
        clamp_or(release_ms, 5.0f, 1000.0f, 75.0f),
        clamp_or(hold_ms, 0.0f, 200.0f, 0.0f),
        clamp_or(program, 0.0f, 1.0f, 0.35f),
        clamp_or(transient_link, 0.0f, 1.0f, 1.0f),
        clamp_or(release_link, 0.0f, 1.0f, 1.0f),
        clamp_or(contour, 0.0f, 1.0f, 0.65f),
    };
}

LimiterState::LimiterState(const LimiterSettings& settings, float sample_rate)
    : table_(fractional_delay_table().values.data()),
      window_sums_(__builtin_cpu_supports("avx2") ? window_sums_avx2 : window_sums_baseline),
      settings_(settings.clamped()),
      sample_rate_(std::isfinite(sample_rate) ? std::max(sample_rate, 1.0f) : 48000.0f),
      block_ms_(128000.0f / sample_rate_),
      block_env_coeff_(1.0f - std::exp(-block_ms_ / 120.0f)),
      trim_gain_(std::pow(10.0f, settings_.trim_db / 20.0f)),
      trim_target_(trim_gain_),
      trim_coeff_(static_cast<float>(one_pole_coefficient(0.006 * static_cast<double>(sample_rate_)))),
      ceiling_(ceiling_gain(settings_.ceiling_db)) {
    // A zeroed slot would mean gain 0. process_frame renews just the slot after the current block,
    // so block 0 depends on this fill.
    slots_.fill({1.0f, 1.0f, 1.0f, 1.0f});
    // The largest phase sum is the most by which a window can amplify its largest sample.
    // set_ceiling divides by it and so has to run after this loop.
    double most = 0.0;
    for (std::size_t k = 0; k < phases; ++k) {
        double sum = 0.0;
        for (std::size_t j = 0; j < window_frames; ++j) sum += std::fabs(static_cast<double>(table_[j * phases + k]));
        most = std::max(most, sum);
    }
    table_gain_ = static_cast<float>(most);
    set_ceiling(ceiling_);
}

void LimiterState::set_ceiling(float ceiling) {
    ceiling_ = ceiling;
    // A window of samples within the limit reconstructs to at most limit x table gain
    // per phase; the 1% margin covers the float sums' rounding (under 1e-5) many times.
    quiet_limit_ = ceiling / (table_gain_ * 1.01f);
    // The run was counted against the old limit, and a lower ceiling could make those same samples
    // too loud to skip.
    quiet_run_ = 0;
}

// A new trim glides in through step_trim, while a new ceiling applies at once. Hold, release and
// link settings are read at the next finalise.
void LimiterState::apply_params(const LimiterSettings& settings) {
    const LimiterSettings s = settings.clamped();
    if (s.trim_db != settings_.trim_db) trim_target_ = std::pow(10.0f, s.trim_db / 20.0f);
    if (s.ceiling_db != settings_.ceiling_db) set_ceiling(ceiling_gain(s.ceiling_db));
    settings_ = s;
}

void LimiterState::reset() {
    window_.fill({});
    window_signal_.fill(0);
    window_index_ = 0;
    window_active_ = 0;
    quiet_run_ = 0;
    delay_.fill({});
    clock_ = 0;
    hold_left_ = hold_right_ = 0;
    env_left_ = env_right_ = 0.0f;
    slots_.fill({1.0f, 1.0f, 1.0f, 1.0f});
    final_left_ = final_right_ = 1.0f;
    trim_gain_ = trim_target_;
    silent_run_ = 0;
    resting_ = true;
}

void LimiterState::step_trim() {
    const float trim_delta = trim_target_ - trim_gain_;
    if (std::fabs(trim_delta) < 1e-7f) {
        trim_gain_ = trim_target_;
    } else {
        trim_gain_ += trim_delta * trim_coeff_;
    }
}

void LimiterState::note_silence() {
    if (silent_run_ < rest_frames) ++silent_run_;
    // The tests are exact because a reset with a gain, hold or envelope still active would change
    // how the next sound is treated. An envelope near 1 takes about ten seconds to reach 0.
    if (silent_run_ < rest_frames || final_left_ != 1.0f || final_right_ != 1.0f || hold_left_ != 0 ||
        hold_right_ != 0 || env_left_ != 0.0f || env_right_ != 0.0f || trim_gain_ != trim_target_) {
        return;
    }
    // Only the block clock and ring positions differ from a reset now.
    reset();
}

LimiterState::Reconstruction LimiterState::reconstruct(const WindowEntry& entry, bool has_signal, bool small,
                                                       std::size_t split) {
    // Has to precede the early return, since a frame that needs no sums still enters the window.
    quiet_run_ = small ? std::min<std::uint32_t>(quiet_run_ + 1, window_frames) : 0;
    window_active_ += static_cast<std::uint32_t>(has_signal);
    window_active_ -= window_signal_[window_index_];
    window_signal_[window_index_] = has_signal ? 1 : 0;
    window_[window_index_] = entry;
    // The second copy gives the sums one unbroken run of 129 entries, wherever the ring wraps. If
    // the index steps to 5, entries 5 to 133 run from oldest to newest.
    window_[window_index_ + window_frames] = entry;
    window_index_ = window_index_ + 1 == window_frames ? 0 : window_index_ + 1;
    // A quiet window would give gains of 1, which lower no block target.
    if (window_active_ == 0 || quiet_run_ == window_frames) return {0.0f, 0.0f, false, false, false};

    static_assert(sizeof(WindowEntry) == 4 * sizeof(float));
    PartSums sums;
    static_assert(sizeof sums.lanes == 64 * sizeof(float));
    window_sums_(&window_[window_index_].rest_left, table_, split, sums.lanes[0].data());  // oldest first
    const auto& [a_left, b_left, a_right, b_right, c_left, d_left, c_right, d_right] = sums.lanes;

    Reconstruction r{0.0f, 0.0f, false, false, false};
    for (std::size_t k = 0; k < phases; ++k) {
        // The previous block's contoured part and the current block's rest part share the current
        // block's gain, so they add with their signs.
        const float mid_left = b_left[k] + c_left[k];
        const float mid_right = b_right[k] + c_right[k];
        // The three groups may get different gains, so their magnitudes add up as the worst case.
        // With no gain above g, the output peak stays within g times this sum.
        r.peak_left = std::max(r.peak_left, std::fabs(a_left[k]) + std::fabs(mid_left) + std::fabs(d_left[k]));
        r.peak_right =
            std::max(r.peak_right, std::fabs(a_right[k]) + std::fabs(mid_right) + std::fabs(d_right[k]));
        // A group that is zero in all phases leaves its block's target alone. In block 0 this
        // keeps the wrapped index b - 1 unused.
        r.previous |= a_left[k] != 0.0f || a_right[k] != 0.0f;
        r.current |= mid_left != 0.0f || mid_right != 0.0f;
        r.next |= d_left[k] != 0.0f || d_right[k] != 0.0f;
    }
    return r;
}

void LimiterState::finalise(BlockSlot& s) {
    const float tl = s.target_left;
    const float tr = s.target_right;
    // Linking pulls a channel toward the lower target, never above its own. With targets 0.5 and
    // 0.8 and transient_link 0.5, the right one becomes 0.65.
    const float w = (std::isnan(tl) || tr < tl) ? tr : tl;
    const float h = tl + (w - tl) * settings_.transient_link;
    const float i = tr + (w - tr) * settings_.transient_link;

    const auto step = [this](float target, float& env, std::uint32_t& hold, float final_gain) {
        env = flush(env + ((1.0f - target) - env) * block_env_coeff_);
        // A lower target is taken in full, as the contour already spreads the drop over the block
        // before. Hold rounds up to whole blocks: 10 ms at 48000 Hz is 3.75, so 4.
        if (final_gain > target) {
            const float blocks = std::ceil(settings_.hold_ms / block_ms_);
            hold = blocks >= 4294967295.0f ? UINT32_MAX : static_cast<std::uint32_t>(blocks);
            return target;
        }
        if (hold > 0) {
            --hold;
            return final_gain;
        }
        // Landing exactly on the target lets the gain return to 1.0 itself, which note_silence
        // requires.
        if (target - final_gain < 1e-6f) return target;
        // Recent reduction lengthens the release: 75 ms with program 0.35 and env 0.5 becomes
        // 127.5 ms.
        const float release = settings_.release_ms * (1.0f + 4.0f * settings_.program * env);
        return final_gain + (target - final_gain) * (1.0f - std::exp(-block_ms_ / release));
    };
    float new_left = step(h, env_left_, hold_left_, final_left_);
    float new_right = step(i, env_right_, hold_right_, final_right_);

    // If both channels were reduced, the faster rise is cut toward the slower. At release_link 1,
    // rises of 0.06 and 0.02 both become 0.02; a falling channel counts as 0.
    if (final_left_ < 1.0f && final_right_ < 1.0f) {
        const float up_left = std::max(new_left - final_left_, 0.0f);
        const float up_right = std::max(new_right - final_right_, 0.0f);
        const float m = std::min(up_left, up_right);
        new_left -= (up_left - m) * settings_.release_link;
        new_right -= (up_right - m) * settings_.release_link;
    }
    s.final_left = final_left_ = new_left;
    s.final_right = final_right_ = new_right;
}

std::pair<float, float> LimiterState::process_frame(float left, float right) {
    step_trim();
    const auto condition = [this](float s) {
        return std::isfinite(s) ? std::clamp(s * trim_gain_, -1e6f, 1e6f) : 0.0f;
    };
    const float xl = condition(left);
    const float xr = condition(right);
    const bool silent = xl == 0.0f && xr == 0.0f;
    // The window and the delay line hold only zeros: the frame changes nothing but the clock.
    if (silent && resting_) return {0.0f, 0.0f};
    resting_ = false;

    const std::uint64_t n = clock_;
    const auto c = static_cast<std::uint32_t>(n % block_frames);
    const std::uint64_t b = n / block_frames;
    // Renewed before any window can lower it. The slot last served block b - 7, and the output
    // reads back no further than b - 3.
    if (c == 0) slot(b + 1) = {1.0f, 1.0f, 1.0f, 1.0f};

    // h climbs from 0 toward 1 across the block, between a straight line and a curve flat at both
    // ends. At c = 32 the line gives 0.25, the curve 0.1035, and contour 0.65 about 0.155.
    const float u = static_cast<float>(c) / 128.0f;
    const float u3 = u * u * u;
    const float u4 = u3 * u;
    const float u5 = u4 * u;
    const float h = u + (6.0f * u5 - 15.0f * u4 + 10.0f * u3 - u) * settings_.contour;
    const DelayEntry e{xl, xr, xl * h, xr * h};

    const Reconstruction r = reconstruct({e.left - e.contoured_left, e.contoured_left, e.right - e.contoured_right,
                                          e.contoured_right},
                                         !silent,
                                         std::fabs(xl) <= quiet_limit_ && std::fabs(xr) <= quiet_limit_,
                                         block_frames - c);
    const float gl = r.peak_left > ceiling_ ? ceiling_ / r.peak_left : 1.0f;
    const float gr = r.peak_right > ceiling_ ? ceiling_ / r.peak_right : 1.0f;
    const auto lower_slot = [&](BlockSlot& s) {
        lower(s.target_left, gl);
        lower(s.target_right, gr);
    };
    if (r.previous) lower_slot(slot(b - 1));
    if (r.current) lower_slot(slot(b));
    if (r.next) lower_slot(slot(b + 1));

    // This is the last frame whose window reaches block b - 1, so that target is complete once the
    // lowering above is done.
    if (c == block_frames - 1 && n > block_frames - 1) finalise(slot(b - 1));

    DelayEntry& cell = delay_[n % latency_frames];
    const DelayEntry old = cell;
    cell = e;

    std::pair<float, float> out{0.0f, 0.0f};
    // Frame 0 leaves at n = 384 with the gains of blocks 0 and 1; block 1 was finalised at n =
    // 383, just in time.
    if (n >= latency_frames) {
        const BlockSlot& s = slot(b - 3);
        const BlockSlot& v = slot(b - 2);
        // Equal gains need one product and avoid the rounding of the split. Halfway from gain 1 to
        // 0.5, the sample is played at 0.75.
        out.first = s.final_left == v.final_left
                        ? old.left * s.final_left
                        : (old.left - old.contoured_left) * s.final_left + old.contoured_left * v.final_left;
        out.second = s.final_right == v.final_right
                         ? old.right * s.final_right
                         : (old.right - old.contoured_right) * s.final_right + old.contoured_right * v.final_right;
    }
    ++clock_;
    if (silent) {
        note_silence();
    } else {
        silent_run_ = 0;
    }
    return out;
}

}  // namespace tv::fx
