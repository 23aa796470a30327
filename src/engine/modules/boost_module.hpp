#pragma once

#include "engine/rack_module.hpp"

namespace tv::engine {

// Clean boost: tight high-pass, a mid push at 750 Hz, smoothed gain and a soft
// ceiling that keeps the output within +-2.4.
class BoostModule final : public RackModule {
public:
    explicit BoostModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Mono; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_mono(std::span<float> buffer) override;
    void reset() override;

    const fx::BiquadDf1<double>& tight_section() const { return tight_; }
    float target_gain() const { return gain_.target; }

private:
    fx::BiquadDf1<double> tight_;
    fx::BiquadDf1<double> mid_push_;
    float last_tight_hz_ = 110.0f;
    float last_mid_push_db_ = 2.0f;
    float sample_rate_;
    OnePoleSmoother gain_;
};

}  // namespace tv::engine
