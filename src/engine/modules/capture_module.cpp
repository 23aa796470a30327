#include "engine/modules/capture_module.hpp"

#include "engine/modules/module_makers.hpp"
#include "fx/dsp/biquad.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tv::engine {
namespace {

float clamp_control(float v, float lo, float hi) { return std::fmax(lo, std::fmin(v, hi)); }

float db_gain(float db, float lo, float hi) {
    return std::isfinite(db) ? std::pow(10.0f, std::clamp(db, lo, hi) / 20.0f) : 1.0f;
}

float grit(float a) { return std::tanh(a * (a < 0.0f ? 0.85f : 1.2f)); }

CaptureCircuit circuit_from(float value) {
    const float r = std::round(value);
    if (r == 0.0f) return CaptureCircuit::TapeWarmth;
    if (r == 1.0f) return CaptureCircuit::TubeGrit;
    return CaptureCircuit::TrebleBoost;
}

}  // namespace

CaptureModule::CaptureModule(float sample_rate)
    : sample_rate_(std::max(sample_rate, 8000.0f)),
      grit_offset_(grit(0.18f)),
      designed_tone_(std::numeric_limits<float>::quiet_NaN()),
      designed_circuit_(std::numeric_limits<float>::quiet_NaN()) {}

void CaptureModule::set_controls(ControlValues values, const ModuleKindInfo& info) {
    const float gain_db = read_control(values, info, "gain");
    gain_ = std::isfinite(gain_db) ? std::pow(10.0f, 0.75f * std::clamp(gain_db, 0.0f, 36.0f) / 20.0f) : 1.0f;
    level_gain_ = db_gain(read_control(values, info, "level"), -12.0f, 12.0f);
    mix_ = clamp_control(read_control(values, info, "mix"), 0.0f, 1.0f);

    const float tone = clamp_control(read_control(values, info, "tone"), 0.0f, 1.0f);
    const float circuit = read_control(values, info, "circuit");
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
    input_hp_.set(fx::highpass_biquad(cap_frequency(hp_hz, sr), sr, 0.707));
    shelf_.set(fx::high_shelf_biquad(cap_frequency(shelf_hz, sr), shelf_db, sr, 0.707));
}

void CaptureModule::process_mono(std::span<float> buffer) {
    const float g = gain_;
    // Output trim that falls as the gain rises, so the circuits stay near unity loudness.
    const float trim = 1.0f / (1.0f + 0.25f * g);
    const float wet = level_gain_ * mix_;
    const float dry = 1.0f - mix_;
    for (float& sample : buffer) {
        const float x = sample;
        std::array<float, 4> u = oversampler_.upsample(input_hp_.process(x));
        switch (circuit_) {
            case CaptureCircuit::TapeWarmth: {
                // Each sample leans on the one before: a touch of tape hysteresis.
                float m = tape_memory_;
                for (float& s : u) {
                    m = std::tanh(g * s + 0.14f * m);
                    s = 1.4f * trim * m;
                }
                tape_memory_ = m;
                break;
            }
            case CaptureCircuit::TubeGrit:
                for (float& s : u) s = 1.5f * trim * (grit(g * s + 0.18f) - grit_offset_);
                break;
            case CaptureCircuit::TrebleBoost:
                for (float& s : u) {
                    const float v = std::clamp(g * s, -1.8f, 1.8f);
                    s = 1.3f * trim * (v - v * v * v / 9.72f);
                }
                break;
        }
        const float y = shelf_.process(oversampler_.downsample(u));
        sample = std::clamp(y * wet + x * dry, -2.0f, 2.0f);
    }
}

void CaptureModule::reset() {
    input_hp_.clear();
    shelf_.clear();
    oversampler_.reset();
    tape_memory_ = 0.0f;
}

std::unique_ptr<RackModule> make_capture_module(float sample_rate) {
    return std::make_unique<CaptureModule>(sample_rate);
}

}  // namespace tv::engine
