#pragma once

#include <cstddef>
#include <vector>

namespace tv::fx {

// Time-domain pitch shifter for one channel: two read heads half a cycle apart
// sweep a window of recent input, crossfaded with Hann weights so neither
// head's jump back is heard. Zero shift is an exact bypass (clamped to +-1).
class VocoderStretch {
public:
    static constexpr float kMaxSemitones = 24.0f;

    // Allocates the ring (4 windows); the only allocation of the shifter.
    explicit VocoderStretch(float sample_rate);

    // Safe between any two samples; never allocates.
    void set_semitones(float semitones);

    float process(float x);
    // n frames; in and out may be the same array.
    void process(const float* in, float* out, std::size_t n);

    std::size_t window() const { return window_; }
    float sample_rate() const { return sample_rate_; }
    float semitones() const { return semitones_; }
    float ratio() const { return ratio_; }
    float step() const { return step_; }
    float phase() const { return phase_; }

private:
    std::vector<float> ring_;
    std::size_t window_ = 256;
    std::size_t write_pos_ = 0;
    float sample_rate_ = 48000.0f;
    float phase_ = 0.0f;
    float semitones_ = 0.0f;
    float ratio_ = 1.0f;
    float step_ = 0.0f;
};

}  // namespace tv::fx
