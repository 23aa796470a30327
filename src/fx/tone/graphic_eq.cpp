/*
 * Designs a high-pass and eight gain bands from a curve and runs them in series over mono blocks.
 * set_curve clamps the settings, compares them with the last design and rebuilds the filters only
 * when something moved; process carries the filter memories from one block to the next. Both work
 * on the same section objects, so the two calls must not overlap.
 */
#include "fx/tone/graphic_eq.hpp"

#include "fx/core/control_ranges.hpp"
#include "fx/dsp/biquad.hpp"
#include "fx/dsp/biquad_runs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

// The run form's vector helpers are inlined into its target clones.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tv::fx {
namespace {

// The offsets are added to the user's band gains; the Q applies to the six middle bands, as the
// outer two are shelves.
struct Voicing {
    std::array<float, eq_band_count> offsets_db;
    double peaking_q;
};

constexpr std::array<Voicing, 3> kVoicings{{
    {{0, 0, 0, 0, 0, 0, 0, 0}, 1.15},
    {{0.6f, 0.4f, 0, 0.4f, 0.3f, 0, -0.5f, -1.0f}, 0.85},
    {{1.2f, 0.4f, -0.8f, -1.6f, 0.2f, 1.0f, 0.6f, -0.8f}, 1.45},
}};

constexpr double kShelfQ = 0.75;
constexpr float kMoveThreshold = 0.02f;

}  // namespace

GraphicEq::GraphicEq(float sample_rate) : sample_rate_(std::max(sample_rate, 8000.0f)) {
    high_pass_.set(highpass_biquad(cap_frequency(72.0, sample_rate_), sample_rate_, 0.707));
    // NaN fails the comparison in set_curve, so the first call designs everything.
    designed_.fill(std::numeric_limits<float>::quiet_NaN());
}

void GraphicEq::set_curve(const GraphicEqCurve& setting) {
    std::array<float, eq_band_count + 2> wanted;
    for (std::size_t j = 0; j < eq_band_count; ++j) wanted[j] = std::clamp(setting.band_db[j], graphic_eq_ranges.band_db.min, graphic_eq_ranges.band_db.max);
    wanted[eq_band_count] = std::clamp(setting.high_pass_hz, graphic_eq_ranges.high_pass_hz.min,
                                         graphic_eq_ranges.high_pass_hz.max);
    wanted[eq_band_count + 1] = setting.voicing;

    // Compared with the last design, not the last call: gain steps of 0.01 add up, and a band that
    // has drifted by 0.03 triggers a redesign.
    bool same = true;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        // Written so that a NaN on either side counts as a change.
        if (!(std::abs(wanted[i] - designed_[i]) <= kMoveThreshold)) same = false;
    }
    if (same) return;

    const double r = sample_rate_;
    high_pass_.set(highpass_biquad(cap_frequency(std::fmax(wanted[eq_band_count], 10.0f), r), r, 0.707));
    const float voicing = std::round(wanted[eq_band_count + 1]);
    // 1.4 rounds to 1, while 3 or NaN picks the first entry.
    const Voicing& curve = kVoicings[voicing == 1.0f ? 1 : voicing == 2.0f ? 2 : 0];
    for (std::size_t j = 0; j < eq_band_count; ++j) {
        const double f = eq_band_hz[j];
        // A band too near half the sample rate is switched out: at 22050 Hz the limit is 9922.5,
        // so the 10000 Hz band drops out.
        if (0.45 * r < f) {
            bands_[j].set_identity();
            continue;
        }
        const double gain_db = std::clamp(wanted[j] + curve.offsets_db[j], -14.0f, 14.0f);
        const double hz = cap_frequency(std::fmax(f, 10.0), r);
        if (j == 0) {
            bands_[j].set(low_shelf_biquad(hz, gain_db, r, kShelfQ));
        } else if (j == eq_band_count - 1) {
            bands_[j].set(high_shelf_biquad(hz, gain_db, r, kShelfQ));
        } else {
            bands_[j].set(peaking_biquad(hz, gain_db, r, curve.peaking_q));
        }
    }
    designed_ = wanted;
}

void GraphicEq::process(std::span<float> buffer) {
    // One cascade of the high-pass and the bands, run over the whole block; every section
    // after the first sees a finite input, so its check would pass anyway.
    std::array<BiquadDf1<double>, eq_band_count + 1> sections;
    sections[0] = high_pass_;
    std::copy(bands_.begin(), bands_.end(), sections.begin() + 1);
    float* const io = buffer.data();
    cascade_run(
        sections, buffer.size(), [io](std::size_t i) __attribute__((always_inline)) { return io[i]; },
        [io](std::size_t i, float y) __attribute__((always_inline)) { io[i] = std::clamp(y, -2.0f, 2.0f); });
    // The run advanced copies; without storing them back, the next block would start from old
    // filter memories.
    high_pass_ = sections[0];
    std::copy(sections.begin() + 1, sections.end(), bands_.begin());
}

// designed_ is kept, so an equal curve still returns early in set_curve; clear must therefore
// leave the coefficients alone.
void GraphicEq::reset() {
    high_pass_.clear();
    for (BiquadDf1<double>& b : bands_) b.clear();
}

}  // namespace tv::fx
