/*
 * Runs a stereo plate reverb one frame at a time over history rings whose lengths are scaled from
 * 48 kHz values. DattorroLayout::create turns the rate into lengths and a checked storage total,
 * and the constructor allocates the rings from that plan. In process_frame the mono input passes
 * the pre-delay and input diffusers and enters two of four tank lines, whose damped, modulated
 * outputs feed both the stereo output and, through the matrix, the lines again. The tank is read
 * before it is written, and the cached LFO swings must be dropped whenever the phases are set
 * anew.
 */
#include "fx/space/plate_reverb.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tv::fx {
namespace {

constexpr float kTwoPi = 6.28318548f;
constexpr std::uint64_t kMaxHistory = std::uint64_t{1} << 61;

constexpr std::array<double, 4> kTankAllpassAt48k = {142, 107, 379, 277};
constexpr double kDiffuserExtraAt48k = 5;
constexpr std::array<double, 4> kTankDelayAt48k = {672, 4453, 1800, 3720};
constexpr std::array<double, 2> kOutputAllpassAt48k = {677, 913};
constexpr double kExcursionAt48k = 4;
constexpr double kPredelayBaseAt48k = 3072;
constexpr std::array<float, 4> kLfoIncrementAt48k = {0.00053f, 0.00089f, 0.00101f, 0.00121f};
constexpr std::array<float, 4> kDiffuserScale = {0.75f, 0.75f, 0.625f, 0.625f};
constexpr std::array<float, 4> kStartPhases = {0.0f, 1.04719758f, 2.09439516f, 3.14159274f};

float clamp_rate(float rate) {
    if (!std::isfinite(rate)) return 48000.0f;
    return std::clamp(rate, 8000.0f, 384000.0f);
}

// The negated test sends NaN to 0 together with negatives; the 2^64 test precedes the cast because
// converting an out-of-range double is undefined.
std::uint64_t saturate_u64(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

// Rounds to the nearest sample but returns at least 1, so no planned ring is empty: 142 becomes
// 130 at 44100 Hz, and 4 becomes 1 at 8000 Hz.
std::uint64_t scaled(double length_at_48k, float fs) {
    const double n = std::round(length_at_48k * static_cast<double>(fs) / 48000.0);
    return std::max<std::uint64_t>(saturate_u64(n), 1);
}

// Turns subnormals into zero, so decaying filter states reach the exact zero silent() tests for
// and do not linger in slow subnormal arithmetic.
float flush(float v) { return std::fpclassify(v) == FP_SUBNORMAL ? 0.0f : v; }

// sin of an LFO phase in [0, 2 pi], in double: folded into [-pi/2, pi/2], then the
// Taylor series to x^15 (error under 1e-11).
double lfo_sine(float phase) {
    constexpr double kPi = 3.141592653589793;
    double x = static_cast<double>(phase) - kPi;  // sin(phase) = -sin(x)
    if (x > 0.5 * kPi) {
        x = kPi - x;
    } else if (x < -0.5 * kPi) {
        x = -kPi - x;
    }
    const double z = x * x;
    double p = -1.0 / 1307674368000.0;
    p = p * z + 1.0 / 6227020800.0;
    p = p * z - 1.0 / 39916800.0;
    p = p * z + 1.0 / 362880.0;
    p = p * z - 1.0 / 5040.0;
    p = p * z + 1.0 / 120.0;
    p = p * z - 1.0 / 6.0;
    p = p * z + 1.0;
    return -x * p;
}

// The allpass delay swing round((sin(phase) + 1) / 2 * excursion) in samples, as the
// single-precision formula gives it, and how far (in swing samples) it sits from the next
// rounding edge. The double sine settles the rounding unless the swing sits within reach
// of an edge; only there the library sine runs (and the distance reads 0).
struct SwingReading {
    std::uint64_t swing;
    double room;
};

constexpr double kSwingMargin = 1e-4;  // covers the float formula's rounding and the wrap jump

SwingReading lfo_swing(float phase, float excursion) {
    const double margin = kSwingMargin * std::max(1.0, static_cast<double>(excursion));
    const double swing = (lfo_sine(phase) + 1.0) * 0.5 * static_cast<double>(excursion);
    // Distance of the fractional part from one half. With an excursion of 4 the margin is 0.0004,
    // so a swing of 2.3 has edge 0.2, reads as 2 and reports a room of 0.1992.
    const double edge = std::fabs(swing - std::floor(swing) - 0.5);
    // Away from an edge, rounding half up by truncation is the same as std::round.
    if (edge > margin) return {swing > 0.0 ? static_cast<std::uint64_t>(swing + 0.5) : 0, edge - 2.0 * margin};
    return {saturate_u64(std::round((std::sin(phase) + 1.0f) * 0.5f * excursion)), 0.0};
}

// One-pole coefficient whose cutoff falls linearly from 11000 Hz at damping 0 to 1509.5 Hz at
// 0.999; the exponential form keeps it below 1.
float damping_coefficient_for(float damping, float fs) {
    const float fc = (1.0f - damping) * 9500.0f + 1500.0f;
    return 1.0f - std::exp(-2.0f * 3.14159265f * fc / fs);
}

float finite_clamp(float v, float lo, float hi, float keep) { return std::isfinite(v) ? std::clamp(v, lo, hi) : keep; }

// The graph's input rule, applied here for callers that drive the kernel directly.
float sanitize_input(float x) { return std::isfinite(x) ? std::clamp(x, -1.0e6f, 1.0e6f) : 0.0f; }

[[noreturn]] void layout_invariant_failed() {
    std::fputs("reverb histories must have addressable storage layouts\n", stderr);
    std::abort();
}

DattorroLayout checked_layout(float sample_rate) {
    auto layout = DattorroLayout::create(sample_rate);
    if (!layout) layout_invariant_failed();
    return *layout;
}

}  // namespace

Result<DattorroLayout, DattorroLayoutError> DattorroLayout::create(float sample_rate) {
    DattorroLayout l;
    const float fs = clamp_rate(sample_rate);
    l.sample_rate = fs;
    l.excursion = scaled(kExcursionAt48k, fs);
    for (std::size_t i = 0; i < 4; ++i) {
        l.input_diffusers[i] = scaled(kTankAllpassAt48k[i] + kDiffuserExtraAt48k, fs);
        l.tank_allpass_base[i] = scaled(kTankAllpassAt48k[i], fs);
        l.tank_delays[i] = scaled(kTankDelayAt48k[i], fs);
        l.lfo_increments[i] = kLfoIncrementAt48k[i] * (48000.0f / fs);
    }
    for (std::size_t i = 0; i < 2; ++i) l.output_allpasses[i] = scaled(kOutputAllpassAt48k[i], fs);
    // The added fifth of a second holds the longest pre-delay set_predelay_ms accepts: 3072 + 9600
    // = 12672 samples at 48 kHz, against a largest delay of 9600.
    l.predelay_history = scaled(kPredelayBaseAt48k, fs) + static_cast<std::uint64_t>(fs) / 5;

    std::uint64_t total = 0;
    std::size_t allocations = 0;
    bool overflow = false;
    auto add = [&](std::uint64_t length) {
        if (length >= kMaxHistory || __builtin_add_overflow(total, length, &total)) overflow = true;
        if (length != 0) ++allocations;
    };
    for (std::size_t i = 0; i < 4; ++i) {
        // The longest read goes back base + excursion samples, one less than this length, so
        // step_at_delay needs one wrap at most: 142 + 4 + 1 = 147 at 48 kHz.
        if (__builtin_add_overflow(l.tank_allpass_base[i], l.excursion + 1, &l.tank_allpass_history[i])) {
            overflow = true;
        }
    }
    add(l.predelay_history);
    for (auto n : l.input_diffusers) add(n);
    for (auto n : l.tank_allpass_history) add(n);
    for (auto n : l.tank_delays) add(n);
    for (int side = 0; side < 2; ++side) {
        add(l.output_allpasses[0]);
        add(l.output_allpasses[1]);
    }
    std::uint64_t bytes = 0;
    // Four bytes per float sample: at 48 kHz the lengths add up to 28347 samples, or 113388 bytes
    // in 17 allocations. The last test matters where size_t is narrower than 64 bits.
    if (overflow || __builtin_mul_overflow(total, std::uint64_t{4}, &bytes) ||
        bytes > std::numeric_limits<std::size_t>::max()) {
        return tv::unexpected(DattorroLayoutError::CapacityOverflow);
    }
    l.storage_bytes = static_cast<std::size_t>(bytes);
    l.storage_allocations = allocations;
    return l;
}

DattorroReverb::DattorroReverb(float sample_rate) : DattorroReverb(checked_layout(sample_rate)) {}

DattorroReverb DattorroReverb::from_layout(const DattorroLayout& layout) { return DattorroReverb(layout); }

std::uint64_t DattorroReverb::storage_size(float sample_rate) { return checked_layout(sample_rate).storage_bytes; }

DattorroReverb::DattorroReverb(const DattorroLayout& layout)
    : layout_(layout), predelay_(static_cast<std::size_t>(layout.predelay_history)), wet_(layout.sample_rate) {
    sample_rate_ = clamp_rate(layout.sample_rate);
    for (std::size_t i = 0; i < 4; ++i) {
        tank_allpasses_[i].history = DelayHistory(static_cast<std::size_t>(layout.tank_allpass_history[i]));
        tank_allpasses_[i].coefficient = 0.618f;
        tank_delays_[i] = DelayHistory(static_cast<std::size_t>(layout.tank_delays[i]));
        input_diffusers_[i].history = DelayHistory(static_cast<std::size_t>(layout.input_diffusers[i]));
        input_diffusers_[i].coefficient = kDiffuserScale[i];
        output_allpasses_[i].history = DelayHistory(static_cast<std::size_t>(layout.output_allpasses[i % 2]));
        output_allpasses_[i].coefficient = 0.5f;
    }
    // Time constant of the diffusion glide in samples: 864 at 48 kHz, which gives a coefficient of
    // about 0.00116.
    const float product = std::max(sample_rate_, 1.0f) * 0.018f;
    diffusion_coeff_ = product <= 1.1920929e-7f ? 1.0f : 1.0f - std::exp(-1.0f / product);
    dc_coeff_ = 1.0f - std::exp(-2.0f * 3.14159265f * 25.0f / sample_rate_);
    damping_coeff_ = 1.0f - std::exp(-2.0f * 3.14159265f * 7200.0f / sample_rate_);
    restore_lfo_phases();
}

// The hold counters go to zero with the phases: a leftover count would keep the old swing in use
// although its phase is gone.
void DattorroReverb::restore_lfo_phases() {
    lfo_phase_ = kStartPhases;
    swing_hold_ = {};
}

void DattorroReverb::set_decay(float decay) { decay_ = finite_clamp(decay, 0.0f, 0.999f, decay_); }

void DattorroReverb::set_damping(float damping) {
    damping_ = finite_clamp(damping, 0.0f, 0.999f, damping_);
    damping_coeff_ = damping_coefficient_for(damping_, sample_rate_);
}

void DattorroReverb::set_mix(float mix) { mix_ = finite_clamp(mix, 0.0f, 1.0f, mix_); }

void DattorroReverb::set_predelay_ms(float ms) { predelay_ms_ = finite_clamp(ms, 0.0f, 200.0f, predelay_ms_); }

void DattorroReverb::set_diffusion(float input, float tank) {
    // std::clamp hands a NaN back, so the finite tests below keep it out of the targets. The two
    // values are judged separately.
    const float in = std::clamp(input, 0.0f, 1.0f);
    const float tk = std::clamp(tank, 0.0f, 1.0f);
    if (std::isfinite(in)) input_diffusion_target_ = in;
    if (std::isfinite(tk)) tank_diffusion_target_ = tk;
    if (!started_) {
        input_diffusion_ = input_diffusion_target_;
        tank_diffusion_ = tank_diffusion_target_;
    }
}

void DattorroReverb::reset() {
    started_ = false;
    if (std::isfinite(input_diffusion_target_)) input_diffusion_ = input_diffusion_target_;
    if (std::isfinite(tank_diffusion_target_)) tank_diffusion_ = tank_diffusion_target_;
    wet_.reset();
    predelay_.clear();
    for (std::size_t i = 0; i < 4; ++i) {
        input_diffusers_[i].history.clear();
        tank_allpasses_[i].history.clear();
        tank_delays_[i].clear();
        output_allpasses_[i].history.clear();
    }
    lp_ = {};
    dc_ = {};
    restore_lfo_phases();
}

// Asks the rings for their nonzero counts instead of scanning samples. The wet stage keeps its own
// state and is not asked.
bool DattorroReverb::silent() const {
    bool quiet = predelay_.nonzero() == 0;
    for (std::size_t i = 0; i < 4; ++i) {
        quiet = quiet && input_diffusers_[i].history.nonzero() == 0 && tank_allpasses_[i].history.nonzero() == 0 &&
                tank_delays_[i].nonzero() == 0 && output_allpasses_[i].history.nonzero() == 0 && lp_[i] == 0.0f &&
                dc_[i] == 0.0f;
    }
    return quiet;
}

std::array<float, 2> DattorroReverb::process_frame(float in_left, float in_right) {
    started_ = true;
    const float in_l = sanitize_input(in_left);
    const float in_r = sanitize_input(in_right);

    // Pre-delay: the read counts back from the slot just written.
    predelay_.write((in_l + in_r) * 0.5f);
    const std::size_t pd_length = predelay_.length();
    // Fractions of a sample are cut off, and the cap keeps the read inside the ring whatever
    // layout was passed in: 20 ms at 48 kHz is 960 samples, and 0 ms reads the sample just
    // written.
    const std::size_t delay =
        static_cast<std::size_t>(std::min<std::uint64_t>(saturate_u64(predelay_ms_ * sample_rate_ / 1000.0f),
                                                         pd_length - 1));
    // position() is the slot written next. With length 12672, position 100 and delay 960, at is 99
    // + 12672 - 960 = 11811.
    const std::size_t newest = predelay_.position() == 0 ? pd_length - 1 : predelay_.position() - 1;
    const std::size_t at = newest + pd_length - delay;  // delay < pd_length: one wrap at most
    float x = predelay_.samples()[at < pd_length ? at : at - pd_length];

    input_diffusion_ += (input_diffusion_target_ - input_diffusion_) * diffusion_coeff_;
    for (std::size_t i = 0; i < 4; ++i) {
        input_diffusers_[i].coefficient = kDiffuserScale[i] * input_diffusion_;
        x = input_diffusers_[i].step_full_length(x);
    }
    const float u = x;

    tank_diffusion_ += (tank_diffusion_target_ - tank_diffusion_) * diffusion_coeff_;
    const float g = 0.618f * tank_diffusion_;
    const float excursion = static_cast<float>(layout_.excursion);

    std::array<float, 4> a{};
    for (std::size_t i = 0; i < 4; ++i) {
        // The slot about to be overwritten holds the oldest sample, so the ring length is the
        // line's delay. All four lines are read in this loop before the matrix outputs are
        // written.
        const float t = tank_delays_[i].samples()[tank_delays_[i].position()];
        // The first filter damps the highs; the second follows the slow part of the result, which
        // h leaves out so that an offset cannot build up in the loop.
        lp_[i] = flush(lp_[i] + (t - lp_[i]) * damping_coeff_);
        dc_[i] = flush(dc_[i] + (lp_[i] - dc_[i]) * dc_coeff_);
        const float h = lp_[i] - dc_[i];

        const float p = lfo_phase_[i];
        float next_phase = p + layout_.lfo_increments[i];
        if (next_phase > kTwoPi) next_phase -= kTwoPi;
        lfo_phase_[i] = next_phase;

        // The swing moves by at most half the excursion times the phase step per sample
        // (|sin'| <= 1), so after a reading it holds for as many samples as its distance
        // to the next rounding edge allows.
        std::uint64_t k = swing_[i];
        if (swing_hold_[i] > 0) {
            --swing_hold_[i];
        } else {
            const SwingReading r = lfo_swing(p, excursion);
            k = std::min(r.swing, layout_.excursion);
            swing_[i] = k;
            const double step = 0.5 * static_cast<double>(excursion) * (layout_.lfo_increments[i] + 1e-6);
            swing_hold_[i] = r.room > 0.0 ? static_cast<std::uint32_t>(std::min(r.room / step, 1e6)) : 0;
        }
        tank_allpasses_[i].coefficient = g;
        a[i] = tank_allpasses_[i].step_at_delay(h, layout_.tank_allpass_base[i] + k);
    }

    // The halved signs form an orthogonal matrix, so mixing neither adds nor removes energy and
    // decay_, at most 0.999, sets the loss. Four equal inputs of 1 give decay_ on each line.
    const float h0 = a[0] / 2.0f, h1 = a[1] / 2.0f, h2 = a[2] / 2.0f, h3 = a[3] / 2.0f;
    const float f0 = (-h0 + h1 + h2 + h3) * decay_;
    const float f1 = (h0 - h1 + h2 + h3) * decay_;
    const float f2 = (h0 + h1 - h2 + h3) * decay_;
    const float f3 = (h0 + h1 + h2 - h3) * decay_;
    tank_delays_[0].write(f0 + u);
    tank_delays_[1].write(f1);
    tank_delays_[2].write(f2 + u);
    tank_delays_[3].write(f3);

    float left = (a[0] + a[1]) * 0.7f;
    left = output_allpasses_[0].step_full_length(left);
    left = output_allpasses_[1].step_full_length(left);
    float right = (a[2] + a[3]) * 0.7f;
    right = output_allpasses_[2].step_full_length(right);
    right = output_allpasses_[3].step_full_length(right);

    const auto [wl, wr] = wet_.process(left, right);
    return {wl * mix_ + in_l * (1.0f - mix_), wr * mix_ + in_r * (1.0f - mix_)};
}

}  // namespace tv::fx
