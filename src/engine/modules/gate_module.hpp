#pragma once

#include "engine/rack_module.hpp"

#include <cstdint>

namespace tv::engine {

// Noise gate with a high-passed sidechain, open/close hysteresis and a hold time.
class GateModule final : public RackModule {
public:
    explicit GateModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Mono; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_mono(std::span<float> buffer) override;
    void reset() override;
    float gate_amount() const override { return gate_amount_; }

    float open_threshold() const { return open_threshold_; }
    float close_threshold() const { return close_threshold_; }
    std::uint32_t hold_samples() const { return hold_samples_; }
    float floor_gain() const { return floor_gain_; }
    float gain() const { return gain_; }
    bool is_open() const { return open_; }

private:
    fx::BiquadDf1<double> sidechain_;
    float sidechain_hz_ = 140.0f;
    float sample_rate_;
    float rise_coeff_;
    float fall_coeff_;
    float open_threshold_ = 1.0f;
    float close_threshold_ = 1.0f;
    std::uint32_t hold_samples_ = 1;
    std::uint32_t hold_counter_ = 0;
    float attack_coeff_ = 0.0f;
    float release_coeff_ = 0.0f;
    float floor_gain_ = 0.0f;
    float envelope_ = 0.0f;
    float gain_ = 0.0f;
    float gate_amount_ = 1.0f;
    std::uint8_t mode_ = 0;
    bool open_ = false;
};

}  // namespace tv::engine
