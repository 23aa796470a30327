#pragma once

#include "engine/rack_module.hpp"

namespace tv::engine {

// Zero-latency stereo peak limiter with a drive ("punch") stage in front.
class LimiterModule final : public RackModule {
public:
    explicit LimiterModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Stereo; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_stereo(std::span<float> left, std::span<float> right) override;
    void reset() override { gain_ = 1.0f; }
    float gain_reduction_db() const override { return reduction_db_; }

    float ceiling() const { return ceiling_; }
    float release_coefficient() const { return release_coeff_; }
    float gain() const { return gain_; }

private:
    float sample_rate_;
    float ceiling_ = 1.0f;
    float punch_ = 0.0f;
    float release_coeff_ = 0.0f;
    float gain_ = 1.0f;
    float reduction_db_ = 0.0f;
};

}  // namespace tv::engine
