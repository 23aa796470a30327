/*
 * Models four drive circuits as filters around a tanh clipper that runs at four times the rate.
 * set_gain stores plain gains and the blend, while set_tone picks the circuit and designs its
 * three filters. process sends the input through the tight and hump filters, up to 4x, through
 * clip_run, back down and through the tone filter, then blends it with the dry input. The
 * constructor designs no filters, so set_tone belongs before the first process.
 */
#include "fx/drive/overdrive.hpp"

#include "fx/core/control_ranges.hpp"
#include "fx/dsp/biquad.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tv::fx {
namespace {

constexpr float kDesignTolerance = 0.0001f;
constexpr std::size_t kRun = HalfbandRuns<true>::max_run;  // base-rate samples per pass

// Asymmetric diode curve, scale * tanh(argument): the positive side compresses sooner
// than the negative.
float asym_argument(float u) { return u >= 0.0f ? 1.25f * u : 0.85f * u; }
// The scale has a step at 0, but the tanh it multiplies is 0 there, so the curve itself has no
// jump.
float asym_scale(float u) { return u >= 0.0f ? 0.92f : 1.05f; }

// fmin and fmax drop a NaN operand, so a NaN control comes out as hi, not as NaN.
float clamp_control(float v, float lo, float hi) { return std::fmax(lo, std::fmin(v, hi)); }

// A non-finite level becomes unity gain instead of keeping the earlier one; 6 dB gives about 2.0.
float db_gain(float db, float lo, float hi) {
    return std::isfinite(db) ? std::pow(10.0f, std::clamp(db, lo, hi) / 20.0f) : 1.0f;
}

// NaN on either side counts as a difference, so a NaN control would force a redesign if it got
// this far.
bool within(float stored, float value) {
    return !std::isnan(stored) && !std::isnan(value) && std::fabs(stored - value) <= kDesignTolerance;
}

// Bias of each circuit's clipper (circuits 0..3).
constexpr std::array<float, 4> kBias{0.14f, 0.18f, 0.12f, 0.28f};
// Each circuit's drive into the curve.
constexpr std::array<float, 4> kSlope{1.55f, 1.75f, 1.25f, 2.1f};

}  // namespace

Overdrive::Overdrive(float sample_rate) : sample_rate_(std::max(sample_rate, 8000.0f)) {
    // NaN matches no control value, which makes the first set_tone design the filters whatever it
    // is given.
    designed_for_.fill(std::numeric_limits<float>::quiet_NaN());
}

void Overdrive::set_gain(float drive_db, float level_db, float blend) {
    drive_gain_ = db_gain(drive_db, overdrive_ranges.drive_db.min, overdrive_ranges.drive_db.max);
    level_gain_ = db_gain(level_db, overdrive_ranges.level_db.min, overdrive_ranges.level_db.max);
    blend_ = clamp_control(blend, 0.0f, 1.0f);
}

void Overdrive::set_tone(float tone_control, float tight_control, std::size_t circuit_choice) {
    // Too large a choice falls to the last circuit. clip_run indexes kBias and kSlope with the
    // result unchecked, so kDriveCircuits must not outgrow those four-entry arrays.
    const std::size_t circuit = std::min(circuit_choice, kDriveCircuits.size() - 1);
    const float tone = clamp_control(tone_control, 0.0f, 1.0f);
    const float tight = clamp_control(tight_control, 0.0f, 1.0f);
    // Circuit numbers differ by at least 1, far above the tolerance, so a change of circuit always
    // leads to a redesign.
    const std::array<float, 3> deciding{tone, tight, static_cast<float>(circuit)};
    bool unchanged = true;
    for (std::size_t i = 0; i < deciding.size(); ++i) unchanged = unchanged && within(designed_for_[i], deciding[i]);
    if (unchanged) return;

    // Stored only on a redesign, so slow control moves add up against the last design until they
    // pass the tolerance.
    designed_for_ = deciding;
    circuit_ = circuit;
    ++filter_designs_;
    const DriveCircuit& c = kDriveCircuits[circuit];
    const double sr = sample_rate_;
    // Tight 0 gives the circuit's minimum and 1 its maximum, with a floor of 10 Hz; tone works the
    // same way below.
    const double tight_hz = std::max(10.0, c.tight_min_hz + tight * (double{c.tight_max_hz} - c.tight_min_hz));
    const double tone_hz = std::max(10.0, c.tone_min_hz + tone * (double{c.tone_max_hz} - c.tone_min_hz));
    tight_.set(highpass_biquad(cap_frequency(tight_hz, sr), sr, 0.707));
    hump_.set(peaking_biquad(cap_frequency(c.hump_hz, sr), c.hump_db, sr, 0.78));
    tone_.set(lowpass_biquad(cap_frequency(tone_hz, sr), sr, 0.707));
}

// Clips the oversampled run in place. n must be a multiple of 4, as the tanh helper requires, and
// at most 4 * kRun, the size of the scratch arrays.
[[gnu::always_inline]] inline void Overdrive::clip_run(float* u, std::size_t n) const {
    const float g = drive_gain_;
    const float k = kSlope[circuit_];
    const float bias = kBias[circuit_];
    // The symmetric setting takes effect for circuits 0 and 1; the other two stay biased.
    const bool symmetric = symmetric_ && circuit_ < 2;
    const float centre = symmetric ? 0.0f : asym_argument(bias);
    // The biased curve less its value at the bias, taken on the same tanh path as the
    // samples, so that silence stays exactly silent.
    alignas(16) std::array<float, 4> centres;
    alignas(16) std::array<float, 4> at_bias;
    centres.fill(centre);
    tanh_near_centre(centres.data(), at_bias.data(), at_bias.size(), centre);
    // For circuit 0 the centre is 1.25 * 0.14 = 0.175 and the offset 0.92 * tanh(0.175), about
    // 0.159. A zero input yields that same product, so the subtraction gives exactly 0.
    const float offset = asym_scale(bias) * at_bias[0];

    alignas(32) std::array<float, 4 * kRun> arg;
    alignas(32) std::array<float, 4 * kRun> c;
    for (std::size_t i = 0; i < n; ++i) {
        const float a = g * u[i];
        arg[i] = symmetric ? k * a : asym_argument(k * a + bias);
    }
    // The biased curves keep the library's bits near their centre; the unbiased ones
    // have no small difference there to raise.
    if (symmetric) {
        tanh_run(arg.data(), c.data(), n);
    } else {
        tanh_near_centre(arg.data(), c.data(), n, centre);
    }
    if (!symmetric) {
        // The scale must be chosen from the same driven and biased value that formed the argument,
        // or the two halves of the curve would be mismatched around its sign change.
        for (std::size_t i = 0; i < n; ++i) c[i] = asym_scale(k * (g * u[i]) + bias) * c[i] - offset;
    }
    // Circuits 0 to 2 mix the undriven input with the clipped signal, so u must still hold the
    // input up to this point.
    switch (circuit_) {
        case 0:
            for (std::size_t i = 0; i < n; ++i) u[i] = std::clamp(1.35f * (0.55f * u[i] + 0.65f * c[i]), -2.2f, 2.2f);
            break;
        case 1:
            for (std::size_t i = 0; i < n; ++i) u[i] = std::clamp(1.45f * (0.5f * u[i] + 0.72f * c[i]), -2.2f, 2.2f);
            break;
        case 2:
            for (std::size_t i = 0; i < n; ++i) u[i] = std::clamp(1.15f * (0.64f * c[i] + 0.46f * u[i]), -2.2f, 2.2f);
            break;
        default:
            // The last circuit clips a second time and passes no unclipped input; tanh holds the
            // result to about +-0.85, inside the clamp. arg is free for reuse by now.
            for (std::size_t i = 0; i < n; ++i) arg[i] = 2.8f * c[i];
            tanh_run(arg.data(), c.data(), n);
            for (std::size_t i = 0; i < n; ++i) u[i] = std::clamp(0.85f * c[i], -2.2f, 2.2f);
            break;
    }
}

void Overdrive::process(std::span<float> buffer) {
    run_on_simd_level([this, buffer]() __attribute__((always_inline)) {
        BiquadDf1<double> tight = tight_;
        BiquadDf1<double> hump = hump_;
        BiquadDf1<double> tone = tone_;
        // Level scales the wet path alone: blend 0.25 with a level gain of 2 gives wet 0.5 and dry
        // 0.75. The filters are local copies stored back afterwards, while oversampler_ updates in
        // place.
        run_at_4x(
            buffer, oversampler_, level_gain_ * blend_, 1.0f - blend_, 2.4f,
            [&](float x) __attribute__((always_inline)) { return hump.process_finite(tight.process(x)); },
            [this](float* u, std::size_t n) __attribute__((always_inline)) { clip_run(u, n); },
            [&](float y) __attribute__((always_inline)) { return tone.process(y); });
        tight_ = tight;
        hump_ = hump;
        tone_ = tone;
    });
}

// designed_for_ is left alone, so calling set_tone with the same controls after a reset does not
// redesign the filters.
void Overdrive::reset() {
    tight_.clear();
    hump_.clear();
    tone_.clear();
    oversampler_.reset();
}

}  // namespace tv::fx
