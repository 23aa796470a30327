/*
 * Splits each channel into three bands, compresses each band as a stereo pair and sums the
 * results. Each core's gain is held above a floor, blended with unity by the parallel mix and
 * scaled by a solo weight that fades. Settings arrive as one flat array of 32 values. apply_params
 * compares it with the cached copy and touches just the crossovers, weights and bands whose values
 * differ, so repeating the same numbers is cheap.
 */
#include "fx/dynamics/multiband_compressor.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tv::fx {
namespace {

constexpr double kSoloFadeMs = 4.0;
// The link is one value shared by all three bands, so changing it reconfigures each of them.
constexpr std::size_t kStereoLink = 3;
constexpr std::size_t kSolo = 4;

float kernel_rate(float fs) { return std::isfinite(fs) ? std::clamp(fs, 8000.0f, 384000.0f) : 48000.0f; }

// Written as a negated equality so that NaN counts as changed, even against a cached NaN.
bool changed(double a, double b) { return !(a == b); }

// The negated test sends NaN to 0 along with negatives. Converting a double outside the 32-bit
// range would be undefined, hence the upper bound.
std::uint32_t saturate_u32(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

// Band weights of a solo choice: 0 plays all bands, 1..3 one band alone.
double band_weight(std::uint32_t solo, std::size_t band) { return solo == 0 || solo == band + 1 ? 1.0 : 0.0; }

// Band values follow the five shared ones: band 0 has 5 to 13, band 1 has 14 to 22 and band 2 has
// 23 to 31.
std::size_t first_value(std::size_t band) { return 5 + MultibandState::band_value_count * band; }

std::array<double, MultibandState::value_count> to_array(std::span<const double, MultibandState::value_count> s) {
    std::array<double, MultibandState::value_count> v{};
    std::copy(s.begin(), s.end(), v.begin());
    return v;
}

}  // namespace

MultibandState::Band MultibandState::make_band(std::size_t index, const std::array<double, value_count>& v,
                                               float sample_rate) {
    Band band{CompressorCore(CompressorSettings{}, sample_rate)};
    configure(band, index, v);
    band.cap_db = static_cast<float>(v[first_value(index) + 5]);
    band.makeup_db = static_cast<float>(v[first_value(index) + 6]);
    // The floor is counted down from the makeup: 3 dB makeup with a 12 dB cap gives -9 dB, about
    // 0.355.
    band.floor = std::pow(10.0f, (band.makeup_db - band.cap_db) / 20.0f);
    return band;
}

// Sets up the core alone. The floor and its cached cap and makeup are left to the callers,
// make_band and apply_params.
void MultibandState::configure(Band& band, std::size_t index, const std::array<double, value_count>& v) {
    const std::size_t f = first_value(index);
    const auto cap = static_cast<float>(v[f + 5]);
    CompressorSettings settings;
    settings.threshold_db = static_cast<float>(v[f]);
    // Without a reduction cap the band only carries its makeup.
    settings.ratio = cap == 0.0f ? 1.0f : static_cast<float>(v[f + 1]);
    settings.attack_ms = static_cast<float>(v[f + 2]);
    settings.release_ms = static_cast<float>(v[f + 3]);
    settings.knee_db = static_cast<float>(v[f + 4]);
    settings.makeup_db = static_cast<float>(v[f + 6]);
    CompressorParameters parameters;
    parameters.key_hp = 0.0f;
    parameters.key_lp = 0.0f;
    parameters.rms_time = static_cast<float>(v[f + 8]);
    parameters.rms_mix = static_cast<float>(v[f + 7]);
    parameters.range = cap;
    parameters.hold = 0.0f;
    parameters.program = 0.0f;
    parameters.stereo_link = static_cast<float>(v[kStereoLink]);
    parameters.listen = false;
    band.core.set_controls(settings);
    band.core.set_parameters(parameters);
}

// sample_rate_ is declared last and has no value yet while the other members initialise, so each
// works out the rate from the argument. The constructor body can use the member.
MultibandState::MultibandState(std::span<const double, value_count> values, float sample_rate)
    : bands_{make_band(0, to_array(values), kernel_rate(sample_rate)),
             make_band(1, to_array(values), kernel_rate(sample_rate)),
             make_band(2, to_array(values), kernel_rate(sample_rate))},
      pair_(crossover_frequencies(kernel_rate(sample_rate), values[0], values[1])),
      crossovers_{ThreeBandCrossover(pair_, kernel_rate(sample_rate)),
                  ThreeBandCrossover(pair_, kernel_rate(sample_rate))},
      parallel_mix_(values[2]),
      solo_(saturate_u32(values[kSolo])),
      cache_(to_array(values)),
      sample_rate_(kernel_rate(sample_rate)) {
    for (std::size_t b = 0; b < weights_.size(); ++b) {
        weights_[b] = ParamSmoother(band_weight(solo_, b), kSoloFadeMs, sample_rate_);
    }
}

void MultibandState::apply_params(std::span<const double, value_count> values) {
    const std::array<double, value_count> v = to_array(values);
    bool any = false;
    for (std::size_t i = 0; i < value_count; ++i) any = any || changed(v[i], cache_[i]);
    if (!any) return;
    if (changed(v[0], cache_[0]) || changed(v[1], cache_[1])) {
        const CrossoverFrequencies pair = crossover_frequencies(sample_rate_, v[0], v[1]);
        // The resulting pair is compared, not the requested Hz, so requests that map to the same
        // pair leave the filters alone.
        if (!(pair == pair_)) {
            for (ThreeBandCrossover& x : crossovers_) x.set_frequencies(pair);
            pair_ = pair;
        }
    }
    parallel_mix_ = v[2];
    const std::uint32_t solo = saturate_u32(v[kSolo]);
    // Compared after conversion, so 1.2 and 1.9 are the same choice. Just the targets move here;
    // process_frame advances the fades.
    if (solo != solo_) {
        for (std::size_t b = 0; b < weights_.size(); ++b) weights_[b].target = band_weight(solo, b);
        solo_ = solo;
    }
    const bool link_same = !changed(v[kStereoLink], cache_[kStereoLink]);
    for (std::size_t b = 0; b < bands_.size(); ++b) {
        const std::size_t f = first_value(b);
        bool same = link_same;
        for (std::size_t i = f; same && i < f + band_value_count; ++i) same = !changed(v[i], cache_[i]);
        if (same) continue;
        Band& band = bands_[b];
        configure(band, b, v);
        const auto cap = static_cast<float>(v[f + 5]);
        const auto makeup = static_cast<float>(v[f + 6]);
        // The power is worked out again only when one of its two inputs has changed.
        if (!(cap == band.cap_db) || !(makeup == band.makeup_db)) {
            band.floor = std::pow(10.0f, (makeup - cap) / 20.0f);
            band.cap_db = cap;
            band.makeup_db = makeup;
        }
    }
    // Stored last, because the comparisons above need the previous values.
    cache_ = v;
}

std::pair<float, float> MultibandState::process_frame(float left, float right) {
    const ThreeBands l = crossovers_[0].split(left);
    const ThreeBands r = crossovers_[1].split(right);
    const std::array<std::array<double, 2>, 3> inputs{{{l.low, r.low}, {l.mid, r.mid}, {l.high, r.high}}};
    const double m = parallel_mix_;
    double out_l = 0.0;
    double out_r = 0.0;
    for (std::size_t b = 0; b < bands_.size(); ++b) {
        Band& band = bands_[b];
        const auto [xl, xr] = inputs[b];
        // Bands faded out by a solo still run, so their detectors are up to date when they return.
        const CompressorFrame frame = band.core.process(static_cast<float>(xl), static_cast<float>(xr));
        const double w = weights_[b].next();
        // A NaN gain falls to the floor as well.
        const float gl = frame.gain_left >= band.floor ? frame.gain_left : band.floor;
        const float gr = frame.gain_right >= band.floor ? frame.gain_right : band.floor;
        // The mix blends the gain with unity: a gain of 0.5 at mix 0.5 plays the band at 0.75.
        // Makeup is part of the gain and is blended too.
        out_l += xl * ((static_cast<double>(gl) - 1.0) * m + 1.0) * w;
        out_r += xr * ((static_cast<double>(gr) - 1.0) * m + 1.0) * w;
    }
    return {static_cast<float>(out_l), static_cast<float>(out_r)};
}

// Settings, floors and the cache stay, so the same values passed to apply_params afterwards still
// count as unchanged.
void MultibandState::reset() {
    for (ThreeBandCrossover& x : crossovers_) x.reset();
    for (Band& band : bands_) band.core.reset();
    for (ParamSmoother& w : weights_) {
        if (std::isfinite(w.target)) w.current = w.target;
    }
}

}  // namespace tv::fx
