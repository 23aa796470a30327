#include "engine/modules/boost_module.hpp"

#include "engine/modules/module_makers.hpp"
#include "fx/dsp/biquad.hpp"

#include <algorithm>
#include <cmath>

namespace tv::engine {
namespace {

constexpr double kMidPushHz = 750.0;
constexpr double kMidPushQ = 0.9;

}  // namespace

BoostModule::BoostModule(float sample_rate) : sample_rate_(std::max(sample_rate, 8000.0f)) {
    tight_.set(fx::highpass_biquad(110.0, sample_rate_, 0.707));
    mid_push_.set(fx::peaking_biquad(kMidPushHz, 2.0, sample_rate_, kMidPushQ));
    gain_.set_time(0.01f, sample_rate_);
    gain_.current = gain_.target = 1.0f;
}

void BoostModule::set_controls(ControlValues values, const ModuleKindInfo& info) {
    const float level_db = std::clamp(read_control(values, info, "level"), -12.0f, 12.0f);
    const float gain_db = std::clamp(read_control(values, info, "gain"), -12.0f, 18.0f);
    const float target = std::pow(10.0f, (level_db + gain_db) / 20.0f);
    if (std::isfinite(target)) gain_.target = target;

    const float tight = read_control(values, info, "tight");
    if (std::isfinite(tight)) {
        const float hz = std::clamp(tight, 30.0f, 320.0f);
        if (std::abs(hz - last_tight_hz_) > 0.5f) {
            tight_.set(fx::highpass_biquad(hz, sample_rate_, 0.707));
            last_tight_hz_ = hz;
        }
    }
    const float push = read_control(values, info, "mid_push");
    if (std::isfinite(push)) {
        const float db = std::clamp(push, -6.0f, 12.0f);
        if (std::abs(db - last_mid_push_db_) > 0.02f) {
            mid_push_.set(fx::peaking_biquad(kMidPushHz, db, sample_rate_, kMidPushQ));
            last_mid_push_db_ = db;
        }
    }
}

void BoostModule::process_mono(std::span<float> buffer) {
    for (float& x : buffer) {
        float y = mid_push_.process(tight_.process(x)) * gain_.next();
        const float a = std::abs(y);
        if (a > 2.0f) y = std::copysign(2.0f + 0.4f * std::tanh(a - 2.0f), y);
        x = y;
    }
}

void BoostModule::reset() {
    tight_.clear();
    mid_push_.clear();
    gain_.reset();
}

std::unique_ptr<RackModule> make_boost_module(float sample_rate) { return std::make_unique<BoostModule>(sample_rate); }

}  // namespace tv::engine
