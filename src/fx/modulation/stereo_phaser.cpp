/*
 * Sweeps two chains of twelve allpass stages, one per channel, and mixes a tap of each chain with
 * its dry input. For each frame the LFO and the level envelope advance first, then new
 * coefficients are computed if the update interval has run out, then the tap crossfade moves, and
 * last both channels run with the shared settings. Feedback reaches a chain one frame late.
 * Parameters have to be applied before a reset, because the reset selects the tap from the stage
 * option.
 */
#include "fx/modulation/stereo_phaser.hpp"
#include "fx/dsp/one_pole.hpp"
#include "fx/core/node_support.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>

#include "fx/core/parameter_descriptor.hpp"

namespace tv::fx {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTwoPi = 2.0 * std::numbers::pi;

float clamp_rate(float fs) {
    if (!std::isfinite(fs)) return 48000.0f;
    return std::clamp(fs, 8000.0f, 384000.0f);
}

// One-pole coefficient of a time constant in ms, rounded to single precision.
float time_coeff(double ms, double fs) { return static_cast<float>(one_pole_coefficient_ms(ms, fs)); }

// Decaying filter states would otherwise linger in the subnormal range, where arithmetic can be
// very slow.
double flush(double v) { return std::fpclassify(v) == FP_SUBNORMAL ? 0.0 : v; }
float flush(float v) { return std::fpclassify(v) == FP_SUBNORMAL ? 0.0f : v; }

// Float to unsigned with saturation: negative and NaN give 0.
std::uint64_t saturate_u64(double v) {
    // Written as a negation so that NaN, which fails every ordered comparison, also lands here.
    if (!(v > 0.0)) return 0;
    // This bound is 2^64; converting a double that large to the integer type would be undefined
    // behaviour.
    if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

// True whenever either side is NaN, so a cache seeded with NaN counts as changed on its first
// comparison.
bool differs(double a, double b) { return !(a == b); }

// Sine blended toward an in-phase triangle.
double lfo_shape(double q, double blend) {
    const double s = std::sin(kTwoPi * q);
    // The quarter-cycle shift lines the triangle up with the sine: q = 0 gives u = 0.25 and t = 0,
    // q = 0.25 gives u = 0.5 and t = 1. A left channel phase can be negative, and fmod keeps the
    // sign, hence the wrap below.
    double u = std::fmod(q + 0.25, 1.0);
    if (u < 0.0) u += 1.0;
    const double t = 1.0 - 4.0 * std::fabs(u - 0.5);
    return s + blend * (t - s);
}

}  // namespace

StereoPhaserState::StereoPhaserState(Values values, float sample_rate)
    : spread_cached_(kNaN), params_(), sample_rate_(clamp_rate(sample_rate)) {
    stage_ratios_.fill(1.0);
    // NaN in the stored parameters makes the first apply_params derive every cached coefficient,
    // so this has to come before that call.
    params_.fill(kNaN);
    const double fs = static_cast<double>(sample_rate_);
    attack_coeff_ = time_coeff(4.0, fs);
    tap_fade_coeff_ = time_coeff(3.5, fs);
    // Gives 12 frames at 48000 Hz and 2 at 8000 Hz. The lower bound of 1 keeps the ramp division
    // and the countdown valid.
    update_interval_ = std::max<std::uint64_t>(1, saturate_u64(std::round(fs / 4000.0)));
    apply_params(values);
    reset();
}

void StereoPhaserState::apply_params(Values v) {
    const std::uint64_t option = saturate_u64(v[kStages]);
    if (option > 3) invariant_failed("stereo phaser stage option");
    stage_option_ = option;
    regeneration_ = v[kRegeneration];
    mix_ = static_cast<float>(v[kMix]);
    const double fs = static_cast<double>(sample_rate_);
    if (differs(v[kDampingHz], params_[kDampingHz])) {
        // Here y equals 1 - cos(2 pi f / fs), written with the half angle to keep precision at low
        // frequencies. The root then gives the one-pole coefficient whose -3 dB point lies exactly
        // at f; at f = fs / 4, y is 1 and the coefficient about 0.732.
        const double sn = std::sin(std::numbers::pi * v[kDampingHz] / fs);
        const double y = 2.0 * sn * sn;
        damping_coeff_ = static_cast<double>(static_cast<float>(std::sqrt((2.0 + y) * y) - y));
    }
    if (differs(v[kBassHz], params_[kBassHz])) {
        bass_coeff_ = static_cast<float>(1.0 - std::exp(-kTwoPi * v[kBassHz] / fs));
        // A zero coefficient turns the bass path off in step_channel, which then stops updating
        // these states. Clearing them lets a later re-enable start from zero instead of from old
        // audio.
        if (v[kBassHz] == 0.0) {
            for (PhaserChannel* ch : {&left_, &right_}) {
                ch->bass_low1 = 0.0f;
                ch->bass_low2 = 0.0f;
            }
        }
    }
    if (differs(v[kWetTrimDb], params_[kWetTrimDb])) wet_gain_ = std::pow(10.0, 0.05 * v[kWetTrimDb]);
    if (differs(v[kEnvelopeReleaseMs], params_[kEnvelopeReleaseMs])) {
        release_coeff_ = time_coeff(v[kEnvelopeReleaseMs], fs);
    }
    // Copied last, since the comparisons above need the previous values.
    std::copy(v.begin(), v.end(), params_.begin());
}

void StereoPhaserState::reset() {
    if (stage_option_ > 3) invariant_failed("stereo phaser stage option");
    coefficients_ready_ = false;
    update_countdown_ = 0;
    tap_weights_.fill(0.0);
    tap_weights_[stage_option_] = 1.0;
    left_ = PhaserChannel{};
    right_ = PhaserChannel{};
    lfo_phase_ = 0.0;
    envelope_ = 0.0;
}

void StereoPhaserState::compute_coefficients(double p) {
    const double fs = static_cast<double>(sample_rate_);
    const double spread = params_[kSpreadOctaves];
    if (differs(spread, spread_cached_)) {
        for (std::size_t i = 0; i < 12; ++i) stage_ratios_[i] = std::exp2(spread_factors[i] * spread);
        spread_cached_ = spread;
    }
    const double span = 2.5 * params_[kDepth];
    const double blend = params_[kEnvelopeBlend];
    // Maps the 0..1 envelope to -1..1 and scales it by the blend, while the LFO keeps the
    // remaining share. A blend of -0.5 gives half LFO and half inverted envelope.
    const double e = blend * (2.0 * envelope_ - 1.0);
    const double g = 1.0 - std::fabs(blend);
    const double shape = params_[kSineTriangle];
    // Each channel takes half the offset in opposite directions: 180 degrees becomes 0.25 cycle
    // each way, and 12 semitones become half an octave each way.
    const double phase_offset = params_[kStereoPhaseDeg] / 720.0;
    const double pitch_offset = params_[kStereoOffsetSemitones] / 24.0;
    const double center = params_[kCenterHz];
    const double top = 0.45 * fs;
    if (!(top >= 25.0)) invariant_failed("stereo phaser sample rate");

    const double octaves_left = span * (e + g * lfo_shape(p - phase_offset, shape)) - pitch_offset;
    const double octaves_right = span * (e + g * lfo_shape(p + phase_offset, shape)) + pitch_offset;
    const double base[2] = {center * std::exp2(octaves_left), center * std::exp2(octaves_right)};
    PhaserChannel* channels[2] = {&left_, &right_};
    const double steps = static_cast<double>(update_interval_);
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < 12; ++i) {
            // Staying below half the sample rate keeps the tangent finite and positive, so the
            // coefficient remains strictly between -1 and 1.
            const double f = std::min(top, std::max(25.0, stage_ratios_[i] * base[c]));
            const double t = std::tan(std::numbers::pi * f / fs);
            const double a = (t - 1.0) / (t + 1.0);
            PhaserStage& st = channels[c]->stages[i];
            if (!coefficients_ready_) {
                st.coeff = a;
                st.coeff_step = 0.0;
            } else {
                // The step is added once per frame, including the frame that computes it, so the
                // ramp reaches its target just as the next update falls due.
                st.coeff_step = (a - st.coeff) / steps;
            }
        }
    }
    coefficients_ready_ = true;
}

void StereoPhaserState::step_channel(PhaserChannel& ch, float x, float& out) const {
    double u = static_cast<double>(x) + ch.feedback * regeneration_;
    double taps[4] = {};
    for (std::size_t i = 0; i < 12; ++i) {
        PhaserStage& st = ch.stages[i];
        st.coeff += st.coeff_step;
        // With c squared plus coeff squared equal to 1, the stage is a rotation of input and
        // state. It preserves their combined energy even while the coefficient is moving.
        const double c = std::sqrt((1.0 + st.coeff) * (1.0 - st.coeff));
        const double next = u * c - st.coeff * st.state;
        const double y = st.state * c + u * st.coeff;
        st.state = flush(next);
        u = y;
        if (i == 3) taps[0] = u;
        if (i == 5) taps[1] = u;
        if (i == 7) taps[2] = u;
        if (i == 11) taps[3] = u;
    }
    const double mixed =
        tap_weights_[0] * taps[0] + tap_weights_[1] * taps[1] + tap_weights_[2] * taps[2] + tap_weights_[3] * taps[3];
    ch.feedback = flush(ch.feedback + (mixed - ch.feedback) * damping_coeff_);
    const float wet = static_cast<float>(mixed * wet_gain_);
    // The stages and the feedback have already advanced, so raising the mix later picks up a
    // running chain.
    if (mix_ == 0.0f) {
        out = x;
        return;
    }
    if (bass_coeff_ != 0.0f) {
        // Two cascaded one-pole high-passes act on the wet-minus-dry difference, so the effect
        // fades out towards the lows and the dry bass passes through.
        const float d = wet - x;
        ch.bass_low1 = flush(ch.bass_low1 + (d - ch.bass_low1) * bass_coeff_);
        const float h = d - ch.bass_low1;
        ch.bass_low2 = flush(ch.bass_low2 + (h - ch.bass_low2) * bass_coeff_);
        out = x + mix_ * (h - ch.bass_low2);
    } else {
        out = x * (1.0f - mix_) + wet * mix_;
    }
}

std::array<float, 2> StereoPhaserState::process_frame(float left, float right, double tempo_bpm) {
    const double fs = static_cast<double>(sample_rate_);
    const double beats = params_[kCycleBeats];
    const double rate = beats > 0.0 ? std::min(40.0, tempo_bpm / (std::max(beats, 0.125) * 60.0)) : params_[kRateHz];

    const double p = lfo_phase_;
    double next = p + rate / fs;
    if (next >= 1.0) next -= 1.0;
    lfo_phase_ = next;

    double x = std::fmax(std::fabs(static_cast<double>(left)), std::fabs(static_cast<double>(right)));
    // Compresses the peak into 0..1; a level of 0.125 gives 0.5, the point where the envelope's
    // sweep term is zero.
    x = x / (0.125 + x);
    envelope_ += (x - envelope_) * static_cast<double>(x > envelope_ ? attack_coeff_ : release_coeff_);

    if (update_countdown_ == 0) {
        compute_coefficients(p);
        update_countdown_ = update_interval_ - 1;
    } else {
        --update_countdown_;
    }

    // The exact comparison works because a finished fade is snapped to 1.0 below; the one-pole
    // approach alone might never get there. The weights keep summing to 1 during the fade, up to
    // rounding.
    if (tap_weights_[stage_option_] != 1.0) {
        const double fade = static_cast<double>(tap_fade_coeff_);
        for (std::size_t i = 0; i < 4; ++i) {
            const double target = i == stage_option_ ? 1.0 : 0.0;
            tap_weights_[i] += (target - tap_weights_[i]) * fade;
        }
        if (tap_weights_[stage_option_] > 0.99999) {
            tap_weights_.fill(0.0);
            tap_weights_[stage_option_] = 1.0;
        }
    }

    std::array<float, 2> out{};
    step_channel(left_, left, out[0]);
    step_channel(right_, right, out[1]);
    return out;
}

Result<PhaserSweepRange, GraphError> phaser_sweep_range(float sample_rate, double center_hz, double depth,
                                                        double offset_semitones) {
    const auto rows = descriptor_rows(NodeKindId::StereoPhaser);
    auto c = check_parameter_value(rows[StereoPhaserState::kCenterHz], center_hz, sample_rate);
    if (!c) return tv::unexpected(c.error());
    auto d = check_parameter_value(rows[StereoPhaserState::kDepth], depth, sample_rate);
    if (!d) return tv::unexpected(d.error());
    auto s = check_parameter_value(rows[StereoPhaserState::kStereoOffsetSemitones], offset_semitones, sample_rate);
    if (!s) return tv::unexpected(s.error());
    const double top = 0.45 * static_cast<double>(sample_rate);
    PhaserSweepRange out{};
    // Half the offset goes to each channel, as in compute_coefficients. With no offset, a 800 Hz
    // centre and depth 0.4 span one octave each way: 400, 800 and 1600 Hz.
    const double offsets[2] = {-*s / 2.0, *s / 2.0};
    for (std::size_t ch = 0; ch < 2; ++ch) {
        for (std::size_t k = 0; k < 3; ++k) {
            const double m = static_cast<double>(k) - 1.0;
            out[ch][k] = std::min(top, std::max(25.0, *c * std::exp2(offsets[ch] / 12.0 + m * 2.5 * *d)));
        }
    }
    return out;
}

}  // namespace tv::fx
