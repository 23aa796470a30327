#include "engine/modules/phaser_module.hpp"

#include "engine/modules/module_makers.hpp"
#include "fx/graph/descriptors.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tv::engine {
namespace {

// ln(15.4): the sweep spans 220 Hz up to about 3.4 kHz.
constexpr float kSweepOctaves = 2.737903f;

// Beats per cycle of "Free", "1/16", "1/8", "1/4", "1/2", "1 Bar", "2 Bars", "4 Bars".
constexpr std::array<float, 8> kCycleBeats{0.0f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f, 16.0f};

fx::SingleEffectGraph<16> build_studio(float sample_rate) {
    return fx::build_single_effect_graph<16>(static_cast<std::uint8_t>(fx::NodeKindId::StereoPhaser),
                                             fx::descriptor_rows(fx::NodeKindId::StereoPhaser), sample_rate);
}

float clamp_or(float value, float lo, float hi, float fallback) {
    if (!std::isfinite(value)) return fallback;
    return std::clamp(value, lo, hi);
}

float sweep_coefficient(float lfo, float depth, float sample_rate) {
    const float position = (0.5f + 0.5f * lfo) * 0.85f * depth + 0.15f;
    const float hz = std::clamp(220.0f * std::exp(position * kSweepOctaves), 40.0f, 0.42f * sample_rate);
    return std::tan(std::numbers::pi_v<float> * hz / sample_rate);
}

}  // namespace

float PhaserModule::AllpassChain::run(float x, float g, std::size_t stages) {
    const float c = (g - 1.0f) / (g + 1.0f);
    for (std::size_t k = 0; k < stages; ++k) {
        if (!std::isfinite(x)) x = 0.0f;
        float y = c * (x - y_prev[k]) + x_prev[k];
        if (!std::isfinite(y)) {
            x_prev[k] = 0.0f;
            y_prev[k] = 0.0f;
            y = 0.0f;
        } else {
            x_prev[k] = x;
            y_prev[k] = y;
        }
        x = y;
    }
    feedback_memory = x;
    return x;
}

void PhaserModule::AllpassChain::clear() {
    x_prev.fill(0.0f);
    y_prev.fill(0.0f);
    feedback_memory = 0.0f;
}

PhaserModule::PhaserModule(float sample_rate)
    : sample_rate_(std::max(sample_rate, 8000.0f)),
      studio_(build_studio(sample_rate_)),
      fade_step_(1.0f / (0.024f * sample_rate_)) {}

void PhaserModule::set_controls(ControlValues values, const ModuleKindInfo& info) {
    rate_hz_ = clamp_or(read_control(values, info, "rate"), 0.05f, 8.0f, rate_hz_);
    depth_ = clamp_or(read_control(values, info, "depth"), 0.0f, 1.0f, depth_);
    // The catalogue allows 0.9; above 0.88 the loop rings too long to stay musical.
    feedback_ = clamp_or(read_control(values, info, "feedback"), 0.0f, 0.88f, feedback_);
    mix_ = clamp_or(read_control(values, info, "mix"), 0.0f, 1.0f, mix_);
    const float stages = std::round(read_control(values, info, "stages"));
    stage_count_ = stages == 0.0f ? 4 : stages == 1.0f ? 6 : stages == 2.0f ? 8 : 12;

    const bool negative = read_control(values, info, "polarity") >= 0.5f;
    const std::array<float, 16> studio{
        rate_hz_,
        depth_,
        negative ? -feedback_ : feedback_,
        mix_,
        read_control(values, info, "stages"),
        read_control(values, info, "center"),
        read_control(values, info, "wave"),
        kCycleBeats[read_choice(values, info, "cycle", kCycleBeats.size())],
        read_control(values, info, "spread"),
        read_control(values, info, "phase"),
        read_control(values, info, "offset"),
        read_control(values, info, "damping"),
        read_control(values, info, "bass"),
        read_control(values, info, "trim"),
        read_control(values, info, "touch"),
        read_control(values, info, "recovery"),
    };
    fx::apply_graph_controls(studio_, studio);

    fade_target_ = read_control(values, info, "engine") >= 0.5f ? 1.0f : 0.0f;
    if (!processed_) {
        studio_.runtime.reset();
        fade_ = fade_target_;
    } else if (fade_target_ == 1.0f && fade_ == 0.0f) {
        // The Studio engine fades in from silence, not from where it stopped.
        studio_.runtime.reset();
    }
}

void PhaserModule::set_tempo(double bpm) {
    // Only the Studio engine syncs; the tempo is kept for it.
    if (!std::isfinite(bpm) || !(bpm > 0.0)) return;
    tempo_bpm_ = bpm;
    studio_.runtime.tempo_bpm = bpm;
}

void PhaserModule::process_stereo(std::span<float> left, std::span<float> right) {
    const std::size_t n = std::min(left.size(), right.size());
    const double step = 2.0 * std::numbers::pi * rate_hz_ / sample_rate_;
    const float wet = 0.5f * mix_;
    const float dry = 1.0f - 0.5f * mix_;
    for (std::size_t i = 0; i < n; ++i) {
        processed_ = true;
        const float xl = left[i];
        const float xr = right[i];
        const auto phase = static_cast<float>(phase_);
        const float gl = sweep_coefficient(std::sin(phase), depth_, sample_rate_);
        const float gr = sweep_coefficient(std::sin(phase + 1.1f), depth_, sample_rate_);
        phase_ = std::fmod(phase_ + step, 2.0 * std::numbers::pi);

        const float el = std::clamp(xl + feedback_ * left_.feedback_memory, -1.8f, 1.8f);
        const float er = std::clamp(xr + feedback_ * right_.feedback_memory, -1.8f, 1.8f);
        const float ml = left_.run(el, gl, stage_count_);
        const float mr = right_.run(er, gr, stage_count_);
        const float cl = std::clamp(wet * ml + dry * xl, -1.8f, 1.8f);
        const float cr = std::clamp(wet * mr + dry * xr, -1.8f, 1.8f);

        fade_ = fade_ < fade_target_ ? std::min(fade_ + fade_step_, fade_target_)
                                     : std::max(fade_ - fade_step_, fade_target_);
        if (fade_ != 0.0f) {
            const auto s = fx::process_graph_frame(studio_.runtime, xl, xr);
            left[i] = fade_ == 1.0f ? s.left : cl + (s.left - cl) * fade_;
            right[i] = fade_ == 1.0f ? s.right : cr + (s.right - cr) * fade_;
        } else {
            left[i] = cl;
            right[i] = cr;
        }
    }
}

void PhaserModule::reset() {
    phase_ = 0.0;
    left_.clear();
    right_.clear();
    studio_.runtime.reset();
    processed_ = false;
    fade_ = fade_target_;
}

std::unique_ptr<RackModule> make_phaser_module(float sample_rate) {
    return std::make_unique<PhaserModule>(sample_rate);
}

}  // namespace tv::engine
