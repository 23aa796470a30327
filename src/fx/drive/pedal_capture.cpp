#include "fx/drive/pedal_capture.hpp"

#include "fx/core/control_ranges.hpp"
#include "fx/dsp/biquad.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tv::fx {
namespace {

float clamp_control(float v, float lo, float hi) { return std::fmax(lo, std::fmin(v, hi)); }

float db_gain(float db, float lo, float hi) {
    return std::isfinite(db) ? std::pow(10.0f, std::clamp(db, lo, hi) / 20.0f) : 1.0f;
}

constexpr std::size_t kRun = HalfbandRuns<true>::max_run;  // base-rate samples per pass
constexpr float kGritBias = 0.18f;

// The grit curve is tanh(grit_argument(a)): the negative side softer.
float grit_argument(float a) { return a * (a < 0.0f ? 0.85f : 1.2f); }

// tanh(b) for |b| <= 0.14 as a polynomial of m = b / 0.14 (the series to b^7, whose
// remainder is under 5e-10), in Estrin's order so the tape's recursion waits on few steps.
constexpr double kTapeFeed = static_cast<double>(0.14f);
constexpr float tape_term(double t, int power) {
    double v = t;
    for (int i = 0; i < power; ++i) v *= kTapeFeed;
    return static_cast<float>(v);
}
constexpr float kQ0 = tape_term(1.0, 1);
constexpr float kQ1 = tape_term(-1.0 / 3.0, 3);
constexpr float kQ2 = tape_term(2.0 / 15.0, 5);
constexpr float kQ3 = tape_term(-17.0 / 315.0, 7);

// tanh(0.14 m) / m.
[[gnu::always_inline]] inline float tanh_of_feed_over_m(float m) {
    const float w = m * m;
    const float w2 = w * w;
    return (kQ0 + kQ1 * w) + w2 * (kQ2 + kQ3 * w);
}

CaptureCircuit circuit_from(float value) {
    const float r = std::round(value);
    if (r == 0.0f) return CaptureCircuit::TapeWarmth;
    if (r == 1.0f) return CaptureCircuit::TubeGrit;
    return CaptureCircuit::TrebleBoost;
}

}  // namespace

PedalCapture::PedalCapture(float sample_rate)
    : sample_rate_(std::max(sample_rate, 8000.0f)),
      designed_tone_(std::numeric_limits<float>::quiet_NaN()),
      designed_circuit_(std::numeric_limits<float>::quiet_NaN()) {}

void PedalCapture::set_gain(float gain_db, float level_db, float mix) {
    gain_ = std::isfinite(gain_db) ? std::pow(10.0f, 0.75f * std::clamp(gain_db, pedal_capture_ranges.gain_db.min, pedal_capture_ranges.gain_db.max) / 20.0f) : 1.0f;
    level_gain_ = db_gain(level_db, pedal_capture_ranges.level_db.min, pedal_capture_ranges.level_db.max);
    mix_ = clamp_control(mix, 0.0f, 1.0f);
}

void PedalCapture::set_tone(float tone_control, float circuit) {
    const float tone = clamp_control(tone_control, 0.0f, 1.0f);
    const bool moved = std::isnan(designed_tone_) || std::fabs(tone - designed_tone_) > 0.001f ||
                       std::fabs(circuit - designed_circuit_) > 0.1f;
    if (!moved) return;

    designed_tone_ = tone;
    designed_circuit_ = circuit;
    circuit_ = circuit_from(circuit);
    ++filter_designs_;
    const double sr = sample_rate_;
    double hp_hz = 60.0, shelf_hz = 2600.0, shelf_db = (tone - 0.5) * 10.0;
    if (circuit_ == CaptureCircuit::TubeGrit) {
        hp_hz = 120.0, shelf_hz = 2400.0, shelf_db = (tone - 0.5) * 12.0;
    } else if (circuit_ == CaptureCircuit::TrebleBoost) {
        hp_hz = 240.0, shelf_hz = 3200.0, shelf_db = 7.0 * tone + 3.0;
    }
    input_hp_.set(highpass_biquad(cap_frequency(hp_hz, sr), sr, 0.707));
    shelf_.set(high_shelf_biquad(cap_frequency(shelf_hz, sr), shelf_db, sr, 0.707));
}

[[gnu::always_inline]] inline void PedalCapture::shape_run(float* u, std::size_t n) {
    const float g = gain_;
    // Output trim that falls as the gain rises, so the circuits stay near unity loudness.
    const float trim = 1.0f / (1.0f + 0.25f * g);
    alignas(32) std::array<float, 4 * kRun> arg;
    alignas(32) std::array<float, 4 * kRun> t;
    switch (circuit_) {
        case CaptureCircuit::TapeWarmth: {
            // Each sample leans on the one before: a touch of tape hysteresis,
            // tanh(g s + 0.14 m) = (tanh(g s) + q) / (1 + tanh(g s) q) with q = tanh(0.14 m),
            // so the recursion waits on a short polynomial and one division. |m| <= 1.
            for (std::size_t i = 0; i < n; ++i) u[i] = g * u[i];
            tanh_run(u, t.data(), n);
            float m = tape_memory_;
            for (std::size_t i = 0; i < n; ++i) {
                const float a = t[i];
                const float p = tanh_of_feed_over_m(m);
                m = (a + m * p) / (1.0f + (a * m) * p);
                u[i] = 1.4f * trim * m;
            }
            tape_memory_ = m;
            break;
        }
        case CaptureCircuit::TubeGrit: {
            // Less the curve at its bias, on the same tanh path, so silence stays silent.
            const float centre = grit_argument(kGritBias);
            alignas(16) std::array<float, 4> centres;
            alignas(16) std::array<float, 4> at_bias;
            centres.fill(centre);
            tanh_near_centre(centres.data(), at_bias.data(), at_bias.size(), centre);
            for (std::size_t i = 0; i < n; ++i) arg[i] = grit_argument(g * u[i] + kGritBias);
            tanh_near_centre(arg.data(), t.data(), n, centre);
            for (std::size_t i = 0; i < n; ++i) u[i] = 1.5f * trim * (t[i] - at_bias[0]);
            break;
        }
        case CaptureCircuit::TrebleBoost:
            for (std::size_t i = 0; i < n; ++i) {
                const float v = std::clamp(g * u[i], -1.8f, 1.8f);
                u[i] = 1.3f * trim * (v - v * v * v / 9.72f);
            }
            break;
    }
}

void PedalCapture::process(std::span<float> buffer) {
    run_on_simd_level([this, buffer]() __attribute__((always_inline)) {
        BiquadDf1<double> input_hp = input_hp_;
        BiquadDf1<double> shelf = shelf_;
        run_at_4x(
            buffer, oversampler_, level_gain_ * mix_, 1.0f - mix_, 2.0f,
            [&](float x) __attribute__((always_inline)) { return input_hp.process(x); },
            [this](float* u, std::size_t n) __attribute__((always_inline)) { shape_run(u, n); },
            [&](float y) __attribute__((always_inline)) { return shelf.process(y); });
        input_hp_ = input_hp;
        shelf_ = shelf;
    });
}

void PedalCapture::reset() {
    input_hp_.clear();
    shelf_.clear();
    oversampler_.reset();
    tape_memory_ = 0.0f;
}

}  // namespace tv::fx
