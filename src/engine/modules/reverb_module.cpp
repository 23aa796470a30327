#include "engine/modules/reverb_module.hpp"

#include "engine/modules/module_makers.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tv::engine {
namespace {

struct DecayConstants {
    float base;
    float size_scale;
};

// Room, Plate, Hall, then Shimmer and anything beyond.
constexpr std::array<DecayConstants, 4> kDecay{{{0.35f, 0.42f}, {0.48f, 0.44f}, {0.58f, 0.38f}, {0.68f, 0.29f}}};

float clamp_or(float value, float lo, float hi, float fallback) {
    if (!std::isfinite(value)) return fallback;
    return std::clamp(value, lo, hi);
}

}  // namespace

ReverbModule::ReverbModule(float sample_rate)
    : sample_rate_(std::max(sample_rate, 8000.0f)),
      tank_(std::make_unique<fx::DattorroReverb>(sample_rate_)),
      shifter_(sample_rate_),
      silent_shifter_(sample_rate_),
      wet_coefficient_(1.0f - std::exp(-1.0f / (0.015f * sample_rate_))) {
    // The module mixes dry and wet itself; the tank delivers wet only.
    tank_->set_mix(1.0f);
    tank_->wet_stage().set(0.0, 0.0, 1.0);
    shifter_.set_semitones(12.0f);
    silent_shifter_ = shifter_;
}

float ReverbModule::side_gain(float width_control) {
    const float width = clamp_or(width_control, 0.0f, 1.0f, 1.0f);
    return std::clamp(1.3f * width + 0.2f, 0.0f, 2.0f);
}

void ReverbModule::set_controls(ControlValues values, const ModuleKindInfo& info) {
    freeze_ = read_control(values, info, "freeze") >= 0.5f;
    const float space = std::round(read_control(values, info, "space"));
    shimmer_ = space == 3.0f;
    // Anything but Room, Plate or Hall (negative and NaN too) takes the last row's decay.
    const std::size_t row = space == 0.0f ? 0 : space == 1.0f ? 1 : space == 2.0f ? 2 : 3;

    const float size = clamp_or(read_control(values, info, "size"), 0.0f, 1.0f, 0.44f);
    const float damping = clamp_or(read_control(values, info, "damping"), 0.0f, 1.0f, 0.48f);
    if (freeze_) {
        // The tank only sustains: no loss, no damping.
        tank_->set_decay(1.0f);
        tank_->set_damping(0.0f);
    } else {
        tank_->set_decay(std::clamp(size * kDecay[row].size_scale + kDecay[row].base, 0.2f, 0.985f));
        tank_->set_damping(damping);
    }
    tank_->set_predelay_ms(std::min(clamp_or(read_control(values, info, "predelay"), 0.0f, 120.0f, 18.0f), 200.0f));
    tank_->set_diffusion(read_control(values, info, "diffusion"), read_control(values, info, "density"));
    auto& wet_stage = tank_->wet_stage();
    wet_stage.filter.set_cutoffs(read_control(values, info, "lowcut"), read_control(values, info, "highcut"),
                                 wet_stage.running);

    width_ = side_gain(read_control(values, info, "width"));
    const float mix = read_control(values, info, "mix");
    if (std::isfinite(mix)) wet_target_ = std::clamp(mix, 0.0f, 1.0f);
}

void ReverbModule::process_stereo(std::span<float> left, std::span<float> right) {
    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < n; ++i) {
        const float xl = left[i];
        const float xr = right[i];
        const float m = (xl + xr) * 0.5f;
        const float s = shimmer_ && !freeze_ ? 0.28f * shifter_.process(last_mid_) : 0.0f;
        const float in = freeze_ ? 0.0f : std::clamp(m + s, -1.5f, 1.5f);
        const auto [tl, tr] = tank_->process_frame(in, in);
        const float mid = (tl + tr) * 0.5f;
        const float side = (tl - tr) * 0.5f * width_;
        last_mid_ = mid;
        wet_ += (wet_target_ - wet_) * wet_coefficient_;
        const float dry = std::clamp(2.0f * (1.0f - wet_), 0.0f, 1.0f);
        left[i] = std::clamp((mid + side) * wet_ + xl * dry, -1.8f, 1.8f);
        right[i] = std::clamp((mid - side) * wet_ + xr * dry, -1.8f, 1.8f);
    }
}

void ReverbModule::reset() {
    tank_->reset();
    // Copying the untouched twin clears the ring; equal sizes reuse the storage.
    shifter_ = silent_shifter_;
    last_mid_ = 0.0f;
    wet_ = wet_target_;
}

std::unique_ptr<RackModule> make_reverb_module(float sample_rate) {
    return std::make_unique<ReverbModule>(sample_rate);
}

}  // namespace tv::engine
