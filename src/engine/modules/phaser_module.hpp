#pragma once

#include "engine/rack_module.hpp"
#include "fx/graph/single_effect.hpp"

#include <array>
#include <cstddef>
#include <span>

namespace tv::engine {

// Analog phaser. Classic engine: 4 to 12 first-order all-pass stages per channel
// swept by one sine LFO (the right channel 1.1 rad ahead), with feedback. Studio
// engine: the stereo phaser graph node. Switching engines crossfades over 24 ms.
class PhaserModule final : public RackModule {
public:
    static constexpr std::size_t kMaxStages = 12;

    explicit PhaserModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Stereo; }
    void set_controls(ControlValues values, const ModuleKindInfo& info) override;
    void process_stereo(std::span<float> left, std::span<float> right) override;
    void reset() override;
    void set_tempo(double bpm) override;

    std::size_t stage_count() const { return stage_count_; }
    float rate_hz() const { return rate_hz_; }
    float feedback() const { return feedback_; }
    double lfo_phase() const { return phase_; }
    double tempo_bpm() const { return tempo_bpm_; }
    float engine_fade() const { return fade_; }
    // The values last pushed into the Studio node, in its parameter order.
    const std::array<float, 16>& studio_controls() const { return studio_.controls; }

private:
    struct AllpassChain {
        std::array<float, kMaxStages> x_prev{};
        std::array<float, kMaxStages> y_prev{};
        float feedback_memory = 0.0f;
        float run(float x, float g, std::size_t stages);
        void clear();
    };

    // The Classic engine alone (no engine fade under way), S stages.
    template <std::size_t S>
    void run_classic(float* left, float* right, const float* gl, const float* gr, std::size_t n, float wet,
                     float dry);

    float sample_rate_;
    AllpassChain left_;
    AllpassChain right_;
    std::size_t stage_count_ = 6;
    float rate_hz_ = 0.45f;
    float depth_ = 0.72f;
    float feedback_ = 0.48f;
    float mix_ = 0.5f;
    double phase_ = 0.0;  // double: slow rates would drift in f32
    double tempo_bpm_ = 120.0;
    fx::SingleEffectGraph<16> studio_;
    float fade_ = 0.0f;
    float fade_target_ = 0.0f;
    float fade_step_;
    bool processed_ = false;
};

}  // namespace tv::engine
