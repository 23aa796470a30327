#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace tv::fx {

struct ClassicPhaserSettings {
    // Each of these four keeps the value it had when not finite.
    float rate_hz = 0.45f;   // 0.05..8 (clamped)
    float depth = 0.72f;     // 0..1 (clamped)
    float feedback = 0.48f;  // 0..0.88 (clamped): above it the loop rings too long
    float mix = 0.5f;        // 0..1 (clamped)
    float stages = 1.0f;     // rounded: 0 four, 1 six, 2 eight, anything else twelve
};

// Classic phaser: 4 to 12 first-order all-pass stages per channel swept by one sine
// LFO (the right channel 1.1 rad ahead), with feedback.
class ClassicPhaser {
public:
    static constexpr std::size_t kMaxStages = 12;

    explicit ClassicPhaser(float sample_rate);

    void set(const ClassicPhaserSettings& settings);
    void process(std::span<float> left, std::span<float> right);
    // One frame, for callers that blend it with another engine frame by frame.
    std::array<float, 2> process_frame(float left, float right);
    void reset();

    std::size_t stage_count() const { return stage_count_; }
    float rate_hz() const { return rate_hz_; }
    float depth() const { return depth_; }
    float feedback() const { return feedback_; }
    float mix() const { return mix_; }
    double lfo_phase() const { return phase_; }

private:
    struct AllpassChain {
        std::array<float, kMaxStages> x_prev{};
        std::array<float, kMaxStages> y_prev{};
        float feedback_memory = 0.0f;
        float run(float x, float g, std::size_t stages);
        void clear();
    };

    // S stages over a run of frames whose sweep coefficients are worked out.
    template <std::size_t S>
    void run_stages(float* left, float* right, const float* gl, const float* gr, std::size_t n, float wet,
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
};

}  // namespace tv::fx
