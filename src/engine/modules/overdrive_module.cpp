#include "engine/modules/overdrive_module.hpp"

#include "engine/modules/module_makers.hpp"
#include "fx/dsp/biquad.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tv::engine {
namespace {

constexpr float kDesignTolerance = 0.0001f;

// Asymmetric diode curve: the positive side compresses sooner than the negative.
float asym(float u) { return u >= 0.0f ? 0.92f * std::tanh(1.25f * u) : 1.05f * std::tanh(0.85f * u); }

float clamp_control(float v, float lo, float hi) { return std::fmax(lo, std::fmin(v, hi)); }

float db_gain(float db, float lo, float hi) {
    return std::isfinite(db) ? std::pow(10.0f, std::clamp(db, lo, hi) / 20.0f) : 1.0f;
}

bool within(float stored, float value) {
    return !std::isnan(stored) && !std::isnan(value) && std::fabs(stored - value) <= kDesignTolerance;
}

// Hides a constant from the optimiser. The compiler evaluates tanh of a known
// constant exactly, while the clipper calls the library at run time; the two can
// differ in the last bit, and the offset must cancel the biased clipper exactly
// so that silence stays silent.
float opaque(float v) {
    asm("" : "+x"(v));
    return v;
}

// Bias of each circuit's clipper (circuits 0..3).
constexpr std::array<float, 4> kBias{0.14f, 0.18f, 0.12f, 0.28f};

}  // namespace

DriveModule::DriveModule(float sample_rate) : sample_rate_(std::max(sample_rate, 8000.0f)) {
    designed_for_.fill(std::numeric_limits<float>::quiet_NaN());
    for (std::size_t i = 0; i < kBias.size(); ++i) bias_offsets_[i] = asym(opaque(kBias[i]));
}

void DriveModule::set_controls(ControlValues values, const ModuleKindInfo& info) {
    drive_gain_ = db_gain(read_control(values, info, "drive"), 0.0f, 36.0f);
    level_gain_ = db_gain(read_control(values, info, "level"), -12.0f, 12.0f);
    blend_ = clamp_control(read_control(values, info, "blend"), 0.0f, 1.0f);
    symmetric_ = !(read_control(values, info, "clip") < 0.5f);

    const float tone = clamp_control(read_control(values, info, "tone"), 0.0f, 1.0f);
    const float tight = clamp_control(read_control(values, info, "tight"), 0.0f, 1.0f);
    const std::size_t circuit = read_choice(values, info, "circuit", kDriveCircuits.size());
    const std::array<float, 3> deciding{tone, tight, static_cast<float>(circuit)};
    bool unchanged = true;
    for (std::size_t i = 0; i < deciding.size(); ++i) unchanged = unchanged && within(designed_for_[i], deciding[i]);
    if (unchanged) return;

    designed_for_ = deciding;
    circuit_ = circuit;
    ++filter_designs_;
    const DriveCircuit& c = kDriveCircuits[circuit];
    const double sr = sample_rate_;
    const double tight_hz = std::max(10.0, c.tight_min_hz + tight * (double{c.tight_max_hz} - c.tight_min_hz));
    const double tone_hz = std::max(10.0, c.tone_min_hz + tone * (double{c.tone_max_hz} - c.tone_min_hz));
    tight_.set(fx::highpass_biquad(cap_frequency(tight_hz, sr), sr, 0.707));
    hump_.set(fx::peaking_biquad(cap_frequency(c.hump_hz, sr), c.hump_db, sr, 0.78));
    tone_.set(fx::lowpass_biquad(cap_frequency(tone_hz, sr), sr, 0.707));
}

float DriveModule::clip(float s) const {
    const float a = drive_gain_ * s;
    const float bias = kBias[circuit_];
    const float offset = bias_offsets_[circuit_];
    float y = 0.0f;
    switch (circuit_) {
        case 0: {
            const float c = symmetric_ ? std::tanh(1.55f * a) : asym(1.55f * a + bias) - offset;
            y = 1.35f * (0.55f * s + 0.65f * c);
            break;
        }
        case 1: {
            const float c = symmetric_ ? std::tanh(1.75f * a) : asym(1.75f * a + bias) - offset;
            y = 1.45f * (0.5f * s + 0.72f * c);
            break;
        }
        case 2: {
            const float c = asym(1.25f * a + bias) - offset;
            y = 1.15f * (0.64f * c + 0.46f * s);
            break;
        }
        default: {
            const float c = asym(2.1f * a + bias) - offset;
            y = 0.85f * std::tanh(2.8f * c);
            break;
        }
    }
    return std::clamp(y, -2.2f, 2.2f);
}

void DriveModule::process_mono(std::span<float> buffer) {
    const float wet = level_gain_ * blend_;
    const float dry = 1.0f - blend_;
    for (float& sample : buffer) {
        const float x = sample;
        float y = hump_.process(tight_.process(x));
        std::array<float, 4> over = oversampler_.upsample(y);
        for (float& s : over) s = clip(s);
        y = tone_.process(oversampler_.downsample(over));
        sample = std::clamp(y * wet + x * dry, -2.4f, 2.4f);
    }
}

void DriveModule::reset() {
    tight_.clear();
    hump_.clear();
    tone_.clear();
    oversampler_.reset();
}

std::unique_ptr<RackModule> make_drive_module(float sample_rate) { return std::make_unique<DriveModule>(sample_rate); }

}  // namespace tv::engine
