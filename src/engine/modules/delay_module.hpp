#pragma once

#include "engine/rack_module.hpp"
#include "fx/dsp/wet_stage.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tv::engine {

enum class DelayMode : std::uint8_t { Digital = 0, Tape = 1, PingPong = 2, Slapback = 3 };

// Stereo feedback delay of up to 1.8 s with tempo sync, damped repeats, an L/R
// offset and a wet stage.
class DelayModule final : public RackModule {
public:
    static constexpr float kSlapbackMaxMs = 220.0f;

    explicit DelayModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Stereo; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_stereo(std::span<float> left, std::span<float> right) override;
    void reset() override;
    void set_tempo(double bpm) override;

    // The repeat time the next block heads for, in ms.
    float target_time_ms() const;
    DelayMode mode() const { return mode_; }
    std::size_t line_length() const { return left_line_.size(); }

private:
    float sample_rate_;
    std::vector<float> left_line_;
    std::vector<float> right_line_;
    std::size_t write_ = 0;
    double delay_samples_ = 0.0;
    double offset_samples_ = 0.0;
    double offset_target_ = 0.0;
    float damp_left_ = 0.0f;
    float damp_right_ = 0.0f;
    float tape_phase_ = 0.0f;
    double tempo_bpm_ = 120.0;
    bool processed_ = false;

    float time_ms_ = 360.0f;
    float feedback_ = 0.34f;
    float tone_hz_ = 4400.0f;
    float mix_ = 0.24f;
    bool sync_ = false;
    float division_beats_ = 1.0f;
    DelayMode mode_ = DelayMode::Tape;
    fx::WetStage wet_;
};

}  // namespace tv::engine
