/*
 * Runs two stereo drives one frame at a time, one over the whole signal and one split into three
 * bands. In both, apply_params compares new values with a cache of the last ones and turns them
 * into gains, coefficients and fade targets, which process_frame then reads. The dry signal goes
 * through a ring as long as the oversampler's delay, so that dry and wet can be mixed in step. One
 * ring position serves both channels, so it moves only after both have been processed.
 */
#include "fx/drive/saturation.hpp"
#include "fx/dsp/one_pole.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tv::fx {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The finite test comes first because clamp would let NaN through; infinity also gives 48000, not
// the upper limit.
float kernel_rate(float fs) { return std::isfinite(fs) ? std::clamp(fs, 8000.0f, 384000.0f) : 48000.0f; }

// Keeps filter memories that decay in silence out of subnormals, which are slow on many CPUs. NaN
// and infinity pass through unchanged.
float flush(float v) { return std::fpclassify(v) == FP_SUBNORMAL ? 0.0f : v; }

// NaN counts as changed, even against NaN.
bool changed(double a, double b) { return !(a == b); }

// Compares at 32-bit precision, so a move too small to alter the float does not count.
bool changed_f(double a, double b) { return !(static_cast<float>(a) == static_cast<float>(b)); }

// 10^(db / 20) with a 32-bit power.
float db_to_gain_f(double db) { return std::pow(10.0f, static_cast<float>(db / 20.0)); }

// The range tests come before the cast, since converting an out-of-range double is undefined. NaN
// and negatives give 0, and fractions are cut off: 2.9 gives 2.
std::uint32_t saturate_u32(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

// One-pole low-pass coefficient 1 - exp(-2 pi f / fs); 0 at 0 Hz.
float one_pole_coefficient(double f, double fs) {
    return static_cast<float>(one_pole_coefficient_hz(f, fs));
}

// Matched one-pole coefficient for a low-pass at f.
float matched_high_cut(double f, double fs) {
    // Here y equals 1 - cos(2 pi f / fs), and the result puts the half-power point at f. At f = fs
    // / 4, y is 1 and the coefficient is sqrt(3) - 1, about 0.732.
    const double s = std::sin(std::numbers::pi * f / fs);
    const double y = 2.0 * s * s;
    return static_cast<float>(std::sqrt((y + 2.0) * y) - y);
}

float time_coefficient(double ms, double fs) { return static_cast<float>(one_pole_coefficient_ms(ms, fs)); }

// Blend between the cubic and algebraic curves: 0 algebraic, 1 cubic.
float saturation_curve(float f, float k) {
    // k is not limited here. With f = 1 and k = 0.5 the curves give 0.7071 and 0.6667, so the
    // result is 0.6869.
    const float a = drive_curve_algebraic(f);
    return (drive_curve_cubic(f) - a) * k + a;
}

float band_curve(float v, float w0, float w1, float w2) {
    // A settled choice evaluates one curve; the weighted sum would give the same.
    if (w1 == 0.0f && w2 == 0.0f && w0 == 1.0f) return drive_curve_algebraic(v);
    if (w0 == 0.0f && w2 == 0.0f && w1 == 1.0f) return drive_curve_cubic(v);
    if (w0 == 0.0f && w1 == 0.0f && w2 == 1.0f) return drive_curve_asymmetric(v);
    // Reached while a choice is fading, and also for a curve number above 2: all three targets are
    // then 0, so the driven signal fades out.
    return w0 * drive_curve_algebraic(v) + w1 * drive_curve_cubic(v) + w2 * drive_curve_asymmetric(v);
}

// Ends a fade at once; a non-finite target is ignored and the current value stays.
void snap(ParamSmoother& s) {
    if (std::isfinite(s.target)) s.current = s.target;
}

}  // namespace

float drive_curve_algebraic(float v) { return v / std::sqrt(v * v + 1.0f); }

float drive_curve_cubic(float v) {
    // Without the clamp the polynomial would turn back down past 1. Its slope 1 - w^2 is 0 there,
    // so the curve meets the flat part without a corner.
    const float w = std::clamp(v, -1.0f, 1.0f);
    return (1.0f - w * w / 3.0f) * w;
}

// The two sides level off differently, near 0.782 for large positive input and -1.770 for large
// negative input.
float drive_curve_asymmetric(float v) {
    // alg(0.42) and the slope correction (1 + 0.42^2)^(3/2) give asym(0) = 0, slope 1.
    return (drive_curve_algebraic(v + 0.42f) - 0.38723248f) * 1.2759466f;
}

// ---- saturation ---------------------------------------------------------

SaturationState::SaturationState(std::span<const double, value_count> values, float sample_rate)
    : sample_rate_(kernel_rate(sample_rate)) {
    // With NaN in the cache every value counts as changed, so the first apply_params derives
    // everything.
    cache_.fill(kNaN);
    apply_params(values);
}

void SaturationState::apply_params(std::span<const double, value_count> v) {
    const auto& c = cache_;
    const double fs = sample_rate_;
    const bool drive = changed(v[0], c[0]);
    if (drive) drive_gain_ = static_cast<float>(std::pow(10.0, v[0] / 20.0));
    // The curve's value at the bias point, subtracted in process_channel so that silent input
    // gives 0. Drive plays no part, as it scales the input before the bias is added.
    if (changed(v[1], c[1]) || changed(v[2], c[2])) {
        offset_ = saturation_curve(static_cast<float>(v[1]), static_cast<float>(v[2]));
    }
    if (changed(v[3], c[3])) low_cut_coef_ = one_pole_coefficient(v[3], fs);
    if (changed(v[4], c[4])) high_cut_coef_ = matched_high_cut(v[4], fs);
    // With drive 12 dB, compensation 0.5 and output 3 dB the gain is 3 - 6 = -3 dB, about 0.708;
    // with drive -12 dB it stays at 3 dB.
    if (drive || changed(v[5], c[5]) || changed(v[6], c[6])) {
        // Only positive drive is compensated.
        output_gain_ = static_cast<float>(std::pow(10.0, (v[6] - std::max(v[0], 0.0) * v[5]) / 20.0));
    }
    // Must come last, as the tests above need the old values. process_channel also reads bias,
    // curve and mix straight from this cache.
    std::copy(v.begin(), v.end(), cache_.begin());
}

float SaturationState::process_channel(Channel& ch, float x) {
    // Reading the slot before overwriting it gives the input from kDriveLatencySamples frames ago.
    const float dry = ch.dry[dry_pos_];
    ch.dry[dry_pos_] = x;
    const float bias = static_cast<float>(cache_[1]);
    const float k = static_cast<float>(cache_[2]);
    const float gain = drive_gain_;
    const float offset = offset_;
    float w = ch.oversampler.process(x, [=](float u) { return saturation_curve(u * gain + bias, k) - offset; });
    // The high-pass is the signal less its own low-pass. At 0 Hz it is skipped and its memory
    // cleared, so turning it on later does not start from a stale value.
    if (low_cut_coef_ != 0.0f) {
        ch.low_cut = flush(ch.low_cut + low_cut_coef_ * (w - ch.low_cut));
        w = w - ch.low_cut;
    } else {
        ch.low_cut = 0.0f;
    }
    ch.high_cut = flush(ch.high_cut + high_cut_coef_ * (w - ch.high_cut));
    w = ch.high_cut;
    const float m = static_cast<float>(cache_[7]);
    // The exits for 0 and 1 return dry or wet without rounding from the blend. They come after the
    // filters, whose memories therefore keep following the signal even when fully dry.
    if (m == 0.0f) return dry;
    const float wet = w * output_gain_;
    if (m == 1.0f) return wet;
    return dry + m * (wet - dry);
}

std::pair<float, float> SaturationState::process_frame(float left, float right) {
    const float l = process_channel(channels_[0], left);
    const float r = process_channel(channels_[1], right);
    dry_pos_ = (dry_pos_ + 1) % kDriveLatencySamples;
    return {l, r};
}

void SaturationState::reset() {
    for (Channel& ch : channels_) {
        ch.oversampler.reset();
        ch.dry.fill(0.0f);
        ch.low_cut = 0.0f;
        ch.high_cut = 0.0f;
    }
    dry_pos_ = 0;
}

// ---- harmonic drive -----------------------------------------------------

namespace {
constexpr double kChoiceFadeMs = 4.0;
constexpr std::size_t kCompensation = 4;
constexpr std::size_t kMonitor = 5;
// Index of each band's first value; five follow in the order drive dB, curve, mix, level dB,
// protection. The last band ends at 20, which fits value_count of 21.
constexpr std::size_t kBandFirst[3] = {6, 11, 16};
}  // namespace

// Members are initialised in declaration order, with pair_ before crossovers_ and sample_rate_
// after both, so the rate is worked out again here instead of being read from sample_rate_.
HarmonicDriveState::HarmonicDriveState(std::span<const double, value_count> values, float sample_rate)
    : pair_(crossover_frequencies(kernel_rate(sample_rate), values[0], values[1])),
      crossovers_{ThreeBandCrossover(pair_, kernel_rate(sample_rate)),
                  ThreeBandCrossover(pair_, kernel_rate(sample_rate))},
      sample_rate_(kernel_rate(sample_rate)) {
    std::copy(values.begin(), values.end(), cache_.begin());
    for (std::size_t b = 0; b < bands_.size(); ++b) build_band(bands_[b], kBandFirst[b], cache_);
    const std::uint32_t monitor = saturate_u32(values[kMonitor]);
    for (std::size_t j = 0; j < monitor_.size(); ++j) {
        // Smoothers are built already at their targets, so no fade runs at the start. A monitor
        // number above 4 matches none and gives silence.
        monitor_[j] = ParamSmoother(monitor == j ? 1.0 : 0.0, kChoiceFadeMs, sample_rate_);
    }
    output_gain_ = db_to_gain_f(values[3]);
    parallel_mix_ = static_cast<float>(values[2]);
}

void HarmonicDriveState::build_band(Band& band, std::size_t first, const std::array<double, value_count>& v) {
    const double fs = sample_rate_;
    band.curve = saturate_u32(v[first + 1]);
    for (std::size_t j = 0; j < band.curve_weight.size(); ++j) {
        band.curve_weight[j] = ParamSmoother(band.curve == j ? 1.0 : 0.0, kChoiceFadeMs, fs);
    }
    band.drive_db = static_cast<float>(v[first]);
    band.drive_gain = db_to_gain_f(v[first]);
    // Unlike in SaturationState, negative drive is compensated too: with compensation 0.5, drive
    // 12 dB gives -6 dB and drive -12 dB gives +6 dB.
    band.compensation = db_to_gain_f(-v[kCompensation] * v[first]);
    band.mix = static_cast<float>(v[first + 2]);
    band.level = db_to_gain_f(v[first + 3]);
    band.protection = static_cast<float>(v[first + 4]);
    // The fast and slow followers differ most just after an onset, which is what process_frame
    // measures.
    band.fast_coef = time_coefficient(0.6, fs);
    band.slow_coef = time_coefficient(24.0, fs);
    band.low_cut_coef = one_pole_coefficient(5.0, fs);
}

void HarmonicDriveState::update_band(Band& band, std::size_t first, const std::array<double, value_count>& v) {
    const std::uint32_t curve = saturate_u32(v[first + 1]);
    if (curve != band.curve) {
        // Only the targets move, so the new curve fades in from the present weights, even in the
        // middle of an earlier fade.
        for (std::size_t j = 0; j < band.curve_weight.size(); ++j) band.curve_weight[j].target = curve == j ? 1.0 : 0.0;
        band.curve = curve;
    }
    const auto drive_db = static_cast<float>(v[first]);
    if (!(drive_db == band.drive_db)) {
        band.drive_gain = db_to_gain_f(v[first]);
        band.drive_db = drive_db;
    }
    // Also depends on the shared compensation value, so it cannot sit under the drive test above.
    band.compensation = db_to_gain_f(-v[kCompensation] * v[first]);
    band.mix = static_cast<float>(v[first + 2]);
    band.level = db_to_gain_f(v[first + 3]);
    band.protection = static_cast<float>(v[first + 4]);
}

void HarmonicDriveState::apply_params(std::span<const double, value_count> values) {
    std::array<double, value_count> v{};
    std::copy(values.begin(), values.end(), v.begin());
    bool any = false;
    for (std::size_t i = 0; i < value_count; ++i) any = any || changed(v[i], cache_[i]);
    if (!any) return;
    if (changed(v[0], cache_[0]) || changed(v[1], cache_[1])) {
        const CrossoverFrequencies pair = crossover_frequencies(sample_rate_, v[0], v[1]);
        // The splitters are left alone when changed controls still lead to the same pair.
        if (!(pair == pair_)) {
            for (ThreeBandCrossover& x : crossovers_) x.set_frequencies(pair);
            pair_ = pair;
        }
    }
    parallel_mix_ = static_cast<float>(v[2]);
    if (changed(v[3], cache_[3])) output_gain_ = db_to_gain_f(v[3]);
    if (changed(v[kMonitor], cache_[kMonitor])) {
        const std::uint32_t monitor = saturate_u32(v[kMonitor]);
        for (std::size_t j = 0; j < monitor_.size(); ++j) monitor_[j].target = monitor == j ? 1.0 : 0.0;
    }
    // Compensation is shared, so a change to it refreshes all three bands.
    const bool compensation_same = !changed(v[kCompensation], cache_[kCompensation]);
    for (std::size_t b = 0; b < bands_.size(); ++b) {
        const std::size_t first = kBandFirst[b];
        bool same = compensation_same;
        for (std::size_t i = first; same && i < first + 5; ++i) same = !changed_f(v[i], cache_[i]);
        if (!same) update_band(bands_[b], first, v);
    }
    cache_ = v;
}

std::pair<float, float> HarmonicDriveState::process_frame(float left, float right) {
    const ThreeBands l = crossovers_[0].split(left);
    const ThreeBands r = crossovers_[1].split(right);
    const std::array<std::array<float, 2>, 3> inputs{{
        {static_cast<float>(l.low), static_cast<float>(r.low)},
        {static_cast<float>(l.mid), static_cast<float>(r.mid)},
        {static_cast<float>(l.high), static_cast<float>(r.high)},
    }};
    const std::array<float, 5> m = next_snap_each(monitor_);
    const float mix = parallel_mix_;
    std::array<float, 2> acc{0.0f, 0.0f};
    for (std::size_t b = 0; b < bands_.size(); ++b) {
        Band& band = bands_[b];
        const auto [xl, xr] = inputs[b];
        const float al = std::fabs(xl);
        const float ar = std::fabs(xr);
        // Both channels share the louder level, so protection acts on them equally. If one is NaN
        // the other is used.
        const float u = std::isnan(al) ? ar : (ar > al ? ar : al);
        band.fast = flush(band.fast + band.fast_coef * (u - band.fast));
        band.slow = flush(band.slow + band.slow_coef * (u - band.slow));
        // Runs from 0 for a steady level to below 1; the 0.01 avoids division by zero and plays
        // down very quiet onsets. With fast 0.2 and slow 0.05 it is 0.15 / 0.21, about 0.71.
        const float t = std::max(band.fast - band.slow, 0.0f) / (band.fast + 0.01f);
        // The transient measure is applied 42 samples later, in step with the wet path.
        const float old = band.transients[pos_];
        band.transients[pos_] = t;
        const float effective = (1.0f - old * band.protection) * band.mix;
        const std::array<float, 2> delayed = band.delayed[pos_];
        band.delayed[pos_] = {xl, xr};
        // Stepped once per frame, outside the channel loop, so both channels get the same weights
        // and the fade keeps its length.
        const std::array<float, 3> w = next_snap_each(band.curve_weight);
        const float gain = band.drive_gain;
        const float weight = m[2 + b] + m[0];
        for (std::size_t c = 0; c < 2; ++c) {
            const float x = c == 0 ? xl : xr;
            float y = band.oversampler[c].process(x, [&](float s) { return band_curve(s * gain, w[0], w[1], w[2]); });
            if (band.low_cut_coef != 0.0f) {
                band.low_cut[c] = flush(band.low_cut[c] + band.low_cut_coef * (y - band.low_cut[c]));
                y = y - band.low_cut[c];
            } else {
                band.low_cut[c] = 0.0f;
            }
            const float d = delayed[c];
            // What the band adds to its delayed dry signal. With d = 0.5, compensated y = 0.7,
            // effective = 0.5 and level = 1, the blend is 0.6 and o is 0.1.
            const float o = ((y * band.compensation - d) * effective + d) * band.level - d;
            // Continuing with mix = 1, monitor 0 or the band's own monitor gives 0.6, while
            // monitor 1 gives only the added 0.1.
            acc[c] += (mix * o + d) * weight + m[1] * mix * o;
        }
    }
    // All bands and both channels use this position, so it moves once, after the band loop.
    pos_ = (pos_ + 1) % kDriveLatencySamples;
    return {acc[0] * output_gain_, acc[1] * output_gain_};
}

void HarmonicDriveState::reset() {
    for (ThreeBandCrossover& x : crossovers_) x.reset();
    for (Band& band : bands_) {
        band.fast = 0.0f;
        band.slow = 0.0f;
        band.low_cut = {0.0f, 0.0f};
        for (Oversampler& o : band.oversampler) o.reset();
        for (auto& p : band.delayed) p = {0.0f, 0.0f};
        band.transients.fill(0.0f);
        // Curve fades jump to their ends, so playback after a reset does not begin in the middle
        // of one.
        for (ParamSmoother& s : band.curve_weight) snap(s);
    }
    for (ParamSmoother& s : monitor_) snap(s);
    pos_ = 0;
}

}  // namespace tv::fx
