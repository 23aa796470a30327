/*
 * Runs the auto-wah one stereo frame at a time: a filtered sidechain feeds one follower per
 * channel, the envelopes become cut-offs, and the swept filter's result returns as a difference
 * added to the dry input. The constructor and apply_params turn the sanitized values in params_
 * into coefficients, while process_frame reads the remaining values straight from params_.
 * Direction and listen pass through smoothers, so apply_params moves just their targets. reset
 * clears the signal memory and keeps the settings.
 */
#include "fx/modulation/envelope_filter.hpp"
#include "fx/dsp/one_pole.hpp"

#include <algorithm>
#include <cmath>

#include "fx/core/kernel_values.hpp"

namespace tv::fx {
namespace {

constexpr double kButterworthQ = 0.7071067811865476;

std::array<double, EnvelopeFilterState::kValues> sanitize(std::span<const double, EnvelopeFilterState::kValues> v) {
    return sanitized_controls<EnvelopeFilterState::kValues>(NodeKindId::EnvelopeFilter, v);
}

// One-pole coefficient of a time in ms, kept at 32-bit precision.
double time_coeff(double ms, double fs) {
    return static_cast<double>(static_cast<float>(one_pole_coefficient_ms(ms, fs)));
}

}  // namespace

// The peak jumps to a louder sample at once and otherwise decays, while the mean square follows s
// * s through a one-pole. blend 0 follows the peak, 1 the RMS. The attack coefficient applies
// while the envelope is below that level, the release coefficient otherwise.
double EnvelopeFollower::step(double s, double peak_decay, double rms_coeff, double blend, double attack_coeff,
                              double release_coeff) {
    peak = std::max(std::fabs(s), peak * peak_decay);
    mean_square += (s * s - mean_square) * rms_coeff;
    const double level = peak + blend * (std::sqrt(std::max(mean_square, 0.0)) - peak);
    envelope += (level - envelope) * (envelope < level ? attack_coeff : release_coeff);
    // Decaying states are cut to zero in silence before they reach the very small subnormal range.
    // The mean square holds squares, so its limit is 1e-15 squared.
    if (envelope < 1e-15) envelope = 0.0;
    if (peak < 1e-15) peak = 0.0;
    if (mean_square < 1e-30) mean_square = 0.0;
    return envelope;
}

EnvelopeFilterState::EnvelopeFilterState(std::span<const double, kValues> values, float sample_rate)
    : params_(sanitize(values)),
      low_end_{Svf(sample_rate), Svf(sample_rate)},
      sweep_{Svf(sample_rate), Svf(sample_rate)},
      filter_(static_cast<double>(sample_rate)),
      sample_rate_(sample_rate) {
    const double fs = static_cast<double>(sample_rate);
    filter_.set_cutoffs(params_[kSidechainLowCutHz], params_[kSidechainHighCutHz], false);
    for (Svf& f : low_end_) f.set(params_[kLowEndHz], kButterworthQ);
    derive_cutoff_range();
    // Peak time constant of 8 ms: at 48000 Hz this is exp(-1/384), about 0.9974 per sample.
    peak_decay_ = std::exp(-1000.0 / (8.0 * fs));
    attack_coeff_ = time_coeff(params_[kAttackMs], fs);
    release_coeff_ = time_coeff(params_[kReleaseMs], fs);
    rms_coeff_ = time_coeff(params_[kRmsMs], fs);
    wet_gain_ = std::pow(10.0, 0.05 * params_[kWetTrimDb]);
    sensitivity_ = std::pow(10.0, 0.05 * params_[kSensitivityDbfs]);
    direction_ = ParamSmoother(params_[kDirection], 5.0, fs);
    listen_ = ParamSmoother(params_[kListen], 4.0, fs);
}

// The top is 0.45 of the sample rate, 21600 Hz at 48000. A 100 Hz base with a span of 3 octaves
// gives a maximum of 800 Hz. The base is limited first because the maximum is computed from it.
void EnvelopeFilterState::derive_cutoff_range() {
    const double top = 0.45 * static_cast<double>(sample_rate_);
    base_cutoff_ = std::min(top, std::max(20.0, params_[kBaseCutoffHz]));
    const double span = base_cutoff_ * std::exp2(params_[kSpanOct]);
    max_cutoff_ = std::isnan(span) ? top : std::min(top, span);
}

void EnvelopeFilterState::apply_params(std::span<const double, kValues> values) {
    const std::array<double, kValues> v = sanitize(values);
    if (v == params_) return;
    // derive_cutoff_range() reads params_, so the new values must be stored before it runs; the
    // copy keeps the former ones for the comparisons below.
    const std::array<double, kValues> old = params_;
    params_ = v;
    const double fs = static_cast<double>(sample_rate_);
    const auto changed = [&](std::size_t i) { return !(v[i] == old[i]); };
    if (changed(kAttackMs)) attack_coeff_ = time_coeff(v[kAttackMs], fs);
    if (changed(kReleaseMs)) release_coeff_ = time_coeff(v[kReleaseMs], fs);
    if (changed(kRmsMs)) rms_coeff_ = time_coeff(v[kRmsMs], fs);
    if (changed(kSidechainLowCutHz) || changed(kSidechainHighCutHz)) {
        filter_.set_cutoffs(v[kSidechainLowCutHz], v[kSidechainHighCutHz], true);
    }
    if (changed(kLowEndHz)) {
        for (Svf& f : low_end_) f.set(v[kLowEndHz], kButterworthQ);
    }
    if (changed(kBaseCutoffHz) || changed(kSpanOct)) derive_cutoff_range();
    if (changed(kSensitivityDbfs)) sensitivity_ = std::pow(10.0, 0.05 * v[kSensitivityDbfs]);
    if (changed(kWetTrimDb)) wet_gain_ = std::pow(10.0, 0.05 * v[kWetTrimDb]);
    direction_.target = v[kDirection];
    listen_.target = v[kListen];
}

void EnvelopeFilterState::reset() {
    for (Svf& f : low_end_) f.ic1 = f.ic2 = 0.0;
    for (Svf& f : sweep_) f.ic1 = f.ic2 = 0.0;
    followers_ = {};
    filter_.set_cutoffs(params_[kSidechainLowCutHz], params_[kSidechainHighCutHz], false);
    // The smoothers jump to their targets, so the first frame after a reset does not glide from an
    // earlier setting.
    direction_.current = direction_.target;
    listen_.current = listen_.target;
    last_cutoffs_ = {0.0f, 0.0f};
}

// An envelope equal to the sensitivity gives u = 0.5, and the shape bends u towards a smoothstep.
// Direction 1 turns u into 1 - u. The last step interpolates by ratio, so u moves evenly in
// octaves: base 100, maximum 800 and u = 0.5 give about 283 Hz.
double EnvelopeFilterState::envelope_to_cutoff(double e, double linked, double d) const {
    const double el = e + (linked - e) * params_[kLink];
    double u = el / (sensitivity_ + el);
    u = u + (3.0 * u * u - 2.0 * u * u * u - u) * params_[kShape];
    return base_cutoff_ * std::pow(max_cutoff_ / base_cutoff_, u + d * (1.0 - 2.0 * u));
}

std::array<float, 2> EnvelopeFilterState::process_frame(float left, float right) {
    const std::array<double, 2> in{static_cast<double>(left), static_cast<double>(right)};
    const std::array<double, 2> side = filter_.process(in);
    const double blend = params_[kPeakRmsBlend];
    for (std::size_t ch = 0; ch < 2; ++ch) {
        followers_[ch].step(side[ch], peak_decay_, rms_coeff_, blend, attack_coeff_, release_coeff_);
    }
    // Both followers must have stepped before this, since each channel's cut-off may lean on the
    // louder envelope.
    const double linked = std::max(followers_[0].envelope, followers_[1].envelope);

    const double d = direction_.next();
    std::array<double, 2> cutoff{};
    for (std::size_t ch = 0; ch < 2; ++ch) {
        cutoff[ch] = envelope_to_cutoff(followers_[ch].envelope, linked, d);
        last_cutoffs_[ch] = static_cast<float>(cutoff[ch]);
    }

    // Fades the bass protection in over the first 20 Hz: a low end of 10 Hz gives 0.5, and from 20
    // Hz up the difference is fully high-passed.
    const double protection = std::min(params_[kLowEndHz] / 20.0, 1.0);
    const double listen = listen_.next();
    const double morph = params_[kMorph];
    const double wet = params_[kDryWet];
    std::array<float, 2> out{};
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const double x = in[ch];
        Svf& f = sweep_[ch];
        f.set(cutoff[ch], params_[kResonanceQ]);
        const SvfOutputs o = f.step(x);
        const double band = f.k * o.band;
        const double hp = x - band - o.low;
        // Morph -1 selects the low-pass, 0 the band-pass and 1 the high-pass; values between blend
        // from the band towards one side.
        const double y = band + ((morph < 0.0 ? o.low : hp) - band) * std::fabs(morph);
        const double q = y * wet_gain_ - x;
        const double h = low_end_[ch].step(q).high;
        const double r = q + (h - q) * protection;
        // The filters above have already stepped, so their state stays current while the effect is
        // fully dry and the input passes unchanged.
        if (wet != 0.0 || listen != 0.0) {
            double o_ch = x + wet * r;
            o_ch = o_ch + (side[ch] - o_ch) * listen;
            out[ch] = static_cast<float>(o_ch);
        } else {
            out[ch] = static_cast<float>(x);
        }
    }
    return out;
}

}  // namespace tv::fx
