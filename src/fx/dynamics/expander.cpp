/*
 * Shapes stereo dynamics in two ways: an expander that attenuates signals below a threshold, and a
 * transient shaper that compares a fast with a slow envelope. The expander filters a side signal,
 * measures its peak and RMS level, steps three gates with hysteresis and hold, and applies the
 * linked attenuation to input that may be delayed for lookahead. The shaper turns the envelope
 * difference into a gain for attacks or sustain and needs no threshold. Both derive their
 * coefficients by comparing new values with params_, so params_ must be overwritten only after
 * that.
 */
#include "fx/dynamics/expander.hpp"
#include "fx/dsp/one_pole.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tv::fx {

namespace {

// One-pole coefficient of a time in ms; 0 ms is a jump.
double time_coeff(double ms, double fs) {
    if (ms == 0.0) return 1.0;
    return one_pole_coefficient_ms(ms, fs);
}

// Halves away from zero; negative and NaN give 0, huge values saturate.
std::uint64_t round_count(double v) {
    const double r = std::round(v);
    // The negated comparison catches NaN as well as zero and negative values.
    if (!(r > 0.0)) return 0;
    // The bound is 2^64; converting a double this large to a 64-bit integer would be undefined.
    if (r >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(r);
}

bool differs(double a, double b) { return !(a == b); }

float flush(float v) { return std::fpclassify(v) == FP_SUBNORMAL ? 0.0f : v; }

}  // namespace

std::size_t expander_lookahead_frames(std::uint8_t mode) {
    static constexpr std::size_t frames[] = {0, 96, 240, 480};
    // Lookahead is a fixed number of frames whatever the sample rate, and an unknown mode means no
    // delay.
    return mode < 4 ? frames[mode] : 0;
}

namespace {

// Advances one gate by a level x in dB. It opens at the threshold and, once open, stays so down to
// threshold - hysteresis: with -40 and 6, a level of -44 keeps an open gate open but does not open
// a closed one. Below that the hold counter runs out before the gate closes.
[[gnu::always_inline]] inline double step_inline(GateHysteresis& gate, const GateCurve& c, double x) {
    std::uint64_t& hold_counter = gate.hold_counter;
    bool& open = gate.open;
    double& static_attenuation = gate.static_attenuation;
    double& attenuation = gate.attenuation;
    const double close = c.threshold - c.hysteresis;
    bool evaluate = true;
    double against = c.threshold;
    if (x >= c.threshold) {
        open = true;
        hold_counter = c.hold_samples;
        // While open, the curve is measured from the lower closing level, so a signal inside the
        // hysteresis band is not attenuated as if the gate were closed.
        against = close;
    } else if (open) {
        if (x >= close) {
            hold_counter = c.hold_samples;
            against = close;
        } else if (std::min(hold_counter, c.hold_samples) > 0) {
            // The minimum lets a shortened hold time take effect on a count already running.
            // Without evaluation, static_attenuation keeps its value for the rest of the hold.
            hold_counter = std::min(hold_counter, c.hold_samples) - 1;
            evaluate = false;
        } else {
            // Evaluation goes on in this same step, now measured from the opening threshold.
            open = false;
        }
    }
    if (evaluate) {
        const double d = against - x;
        const double k = c.knee;
        double excess = 0.0;
        if (d <= -k / 2.0) {
            excess = 0.0;
        } else if (d < k / 2.0) {
            // Quadratic knee from 0 at d = -k / 2 to k / 2 at d = k / 2, where it joins the
            // straight line. A knee of 0 is never divided by, since the first test and the last
            // branch then cover all distances.
            excess = (d + k / 2.0) * (d + k / 2.0) / (2.0 * k);
        } else {
            excess = d;
        }
        // With a ratio of 3, a level 10 dB under asks for 2 * 10 = 20 dB, limited to the maximum.
        static_attenuation = std::min(c.max_attenuation, (c.ratio - 1.0) * excess);
    }
    // Both limits are applied again because static_attenuation may be held from before a parameter
    // change.
    const double g = c.ratio == 1.0 ? 0.0 : std::min(static_attenuation, c.max_attenuation);
    // Attack here means the gate opening, when attenuation falls; release is the return towards
    // attenuation.
    attenuation += (g - attenuation) * (g < attenuation ? c.attack_coeff : c.release_coeff);
    return attenuation;
}

}  // namespace

double GateHysteresis::step(const GateCurve& c, double x) { return step_inline(*this, c, x); }

ExpanderState::ExpanderState(std::uint8_t lookahead_mode, Values v, double sample_rate)
    : line_(expander_lookahead_frames(lookahead_mode), [](std::size_t) { return std::array<float, 4>{}; }),
      sample_rate_(sample_rate),
      filter_(sample_rate),
      listen_(v[14], 4.0, sample_rate) {
    filter_.set_cutoffs(v[11], v[12], false);
    std::copy(v.begin(), v.end(), params_.begin());
    // params_ already holds these values, so only the forced pass computes anything. The delay
    // line must exist by now, because its length enters the hold time.
    derive_times(v, true);
    curve_.threshold = v[0];
    curve_.ratio = v[1];
    curve_.knee = v[2];
    curve_.max_attenuation = v[3];
    curve_.hysteresis = v[4];
}

void ExpanderState::derive_times(Values v, bool all) {
    const double fs = sample_rate_;
    if (all || differs(v[5], params_[5])) curve_.attack_coeff = time_coeff(v[5], fs);
    if (all || differs(v[7], params_[7])) curve_.release_coeff = time_coeff(v[7], fs);
    if (all || differs(v[6], params_[6])) {
        const std::uint64_t hold = round_count(0.001 * v[6] * fs);
        const std::uint64_t ahead = line_.size();
        // The gates see the side signal before the delay, so the hold is extended by the lookahead
        // to cover audio still in the line. At 48000 Hz, 10 ms and 96 frames give 480 + 96 = 576.
        // The sum saturates instead of wrapping to a short hold.
        curve_.hold_samples = hold > std::numeric_limits<std::uint64_t>::max() - ahead
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : ahead + hold;
    }
    // Factor by which the peak falls per frame; a time of 0 ms gives 0, so the peak follows the
    // rectified signal directly.
    if (all || differs(v[8], params_[8])) peak_decay_ = 1.0 - time_coeff(v[8], fs);
    if (all || differs(v[10], params_[10])) rms_coeff_ = time_coeff(v[10], fs);
}

void ExpanderState::apply_params(Values v) {
    bool any = false;
    for (std::size_t i = 0; i < parameter_count; ++i) any = any || differs(v[i], params_[i]);
    if (!any) return;
    if (differs(v[11], params_[11]) || differs(v[12], params_[12])) filter_.set_cutoffs(v[11], v[12], true);
    derive_times(v, false);
    curve_.threshold = v[0];
    curve_.ratio = v[1];
    curve_.knee = v[2];
    curve_.max_attenuation = v[3];
    curve_.hysteresis = v[4];
    // A listen value that is not finite is ignored and the previous target stays in force.
    if (std::isfinite(v[14])) listen_.target = v[14];
    std::copy(v.begin(), v.end(), params_.begin());
}

void ExpanderState::reset() {
    gates_ = {};
    peak_ = {};
    mean_square_ = {};
    for (OnePoleStage* stage : {&filter_.low_cut, &filter_.high_cut}) {
        // The ramps jump to their targets, so processing restarts with settled parameters instead
        // of finishing an old fade.
        if (std::isfinite(stage->fade.target)) stage->fade.current = stage->fade.target;
        if (std::isfinite(stage->coefficient.target)) stage->coefficient.current = stage->coefficient.target;
        stage->state_left = 0.0;
        stage->state_right = 0.0;
    }
    for (auto& entry : line_) entry = {};
    line_index_ = 0;
    if (std::isfinite(listen_.target)) listen_.current = listen_.target;
}

std::array<float, 2> ExpanderState::process_frame(float left, float right) {
    const std::array<double, 2> s = filter_.process({static_cast<double>(left), static_cast<double>(right)});
    const double blend = params_[9];
    std::array<double, 2> level_db{};
    for (std::size_t c = 0; c < 2; ++c) {
        peak_[c] = std::max(std::fabs(s[c]), peak_[c] * peak_decay_);
        // Snapping to exact zero at -240 dB ends the decay before it becomes subnormal; the mean
        // square uses the square of this limit.
        if (peak_[c] < 1e-12) peak_[c] = 0.0;
        mean_square_[c] += (s[c] * s[c] - mean_square_[c]) * rms_coeff_;
        if (mean_square_[c] < 1e-24) mean_square_[c] = 0.0;
        const double level = blend == 0.0 ? peak_[c] : peak_[c] + blend * (std::sqrt(mean_square_[c]) - peak_[c]);
        level_db[c] = 20.0 * std::log10(std::max(level, 1e-12));
    }
    step_inline(gates_[0], curve_, level_db[0]);
    step_inline(gates_[1], curve_, level_db[1]);
    // The third gate follows the louder channel and supplies the fully linked attenuation for
    // reduction_db().
    step_inline(gates_[2], curve_, std::max(level_db[0], level_db[1]));

    std::array<double, 2> in{left, right};
    std::array<double, 2> side = s;
    if (!line_.empty()) {
        std::array<float, 4>& entry = line_[line_index_];
        // The old frame has to be copied out before its slot is overwritten. The slot comes round
        // again after line_.size() frames, which is the delay; the side signal is delayed too, so
        // listening stays aligned with the audio.
        const std::array<float, 4> delayed = entry;
        entry = {left, right, static_cast<float>(s[0]), static_cast<float>(s[1])};
        line_index_ = line_index_ + 1 == line_.size() ? 0 : line_index_ + 1;
        in = {delayed[0], delayed[1]};
        side = {delayed[2], delayed[3]};
    }

    const double v = listen_.next();
    const double w = params_[15];
    // These shortcuts come after the gates, the delay line and the listen ramp have advanced, so
    // leaving them later continues from current state.
    if (v == 1.0) return {static_cast<float>(side[0]), static_cast<float>(side[1])};
    if (v == 0.0 && w == 0.0) return {static_cast<float>(in[0]), static_cast<float>(in[1])};

    const std::array<double, 2> reduction = reduction_db();
    std::array<float, 2> out{};
    for (std::size_t c = 0; c < 2; ++c) {
        // Recomputes the power only when the reduction moved. The pair is a plain cache of one
        // formula, so it stays valid across reset().
        if (!(reduction[c] == last_reduction_[c])) {
            last_reduction_[c] = reduction[c];
            last_gain_[c] = std::pow(10.0, -reduction[c] / 20.0);
        }
        const double gain = last_gain_[c];
        // w mixes in the gain change: a gain of 0.5 at w = 0.5 scales the input by 0.75.
        const double y = in[c] * (1.0 + (gain - 1.0) * w);
        out[c] = static_cast<float>(y + (side[c] - y) * v);
    }
    return out;
}

std::array<double, 2> ExpanderState::reduction_db() const {
    const double link = params_[13];
    const double linked = gates_[2].attenuation;
    // A link of 1 gives both channels the shared gate's attenuation, and 0 gives each its own.
    return {linked + (gates_[0].attenuation - linked) * (1.0 - link),
            linked + (gates_[1].attenuation - linked) * (1.0 - link)};
}

TransientShaperState::TransientShaperState(Values v, float sample_rate) : sample_rate_(sample_rate) {
    derive(v, true);
    std::copy(v.begin(), v.end(), params_.begin());
}

void TransientShaperState::derive(Values v, bool all) {
    const double fs = static_cast<double>(sample_rate_);
    if (all || differs(v[2], params_[2])) fast_coeff_ = static_cast<float>(time_coeff(v[2], fs));
    if (all || differs(v[3], params_[3])) slow_coeff_ = static_cast<float>(time_coeff(v[3], fs));
    if (all || differs(v[5], params_[5])) {
        // A cutoff of 0 yields the coefficient 0, which process_frame() reads as no low cut.
        lowcut_coeff_ = v[5] == 0.0 ? 0.0f : static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * v[5] / fs));
    }
    if (all || differs(v[6], params_[6])) output_gain_ = static_cast<float>(std::pow(10.0, 0.05 * v[6]));
}

void TransientShaperState::apply_params(Values v) {
    derive(v, false);
    std::copy(v.begin(), v.end(), params_.begin());
}

void TransientShaperState::clear_detectors() {
    lowcut_state_ = {};
    fast_env_ = {};
    slow_env_ = {};
}

std::array<float, 2> TransientShaperState::process_frame(float left, float right) {
    const std::array<float, 2> x{left, right};
    for (std::size_t c = 0; c < 2; ++c) {
        float detector = x[c];
        if (lowcut_coeff_ != 0.0f) {
            lowcut_state_[c] = flush(lowcut_state_[c] + (x[c] - lowcut_state_[c]) * lowcut_coeff_);
            // Subtracting the low-passed signal leaves the highs. This feeds the detector alone;
            // the audio path still uses x.
            detector = x[c] - lowcut_state_[c];
        }
        const float a = std::fabs(detector);
        fast_env_[c] = flush(fast_env_[c] + (a - fast_env_[c]) * fast_coeff_);
        slow_env_[c] = flush(slow_env_[c] + (a - slow_env_[c]) * slow_coeff_);
    }
    const float fast_max = std::max(fast_env_[0], fast_env_[1]);
    const float slow_max = std::max(slow_env_[0], slow_env_[1]);
    const auto link = static_cast<float>(params_[4]);
    const auto attack_db = static_cast<float>(params_[0]);
    const auto sustain_db = static_cast<float>(params_[1]);
    const auto w = static_cast<float>(params_[7]);
    std::array<float, 2> out{};
    for (std::size_t c = 0; c < 2; ++c) {
        // The envelopes above are already updated, so raising the mix later starts from current
        // detector values.
        if (w == 0.0f) {
            out[c] = x[c];
            continue;
        }
        const float f = fast_env_[c] + (fast_max - fast_env_[c]) * link;
        const float s = slow_env_[c] + (slow_max - slow_env_[c]) * link;
        // Relative difference of the envelopes, positive on a rise and negative on a decay. f =
        // 0.3 and s = 0.1 give 0.4 / 0.4001, nearly the full 1. The small constant prevents 0 / 0
        // in silence and weakens the effect on very quiet signals.
        const float r = 2.0f * (f - s) / (f + s + 1e-4f);
        // At most one of the two terms is nonzero, so attack and sustain gains do not add up.
        const float gain_db = std::min(std::max(r, 0.0f), 1.0f) * attack_db + std::min(std::max(-r, 0.0f), 1.0f) * sustain_db;
        const float processed = x[c] * std::pow(10.0f, 0.05f * gain_db) * output_gain_;
        out[c] = x[c] * (1.0f - w) + processed * w;
    }
    return out;
}

}  // namespace tv::fx
