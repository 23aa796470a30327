#pragma once

#include "fx/dsp/wet_stage.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tv::fx {

enum class DelayMode : std::uint8_t { Digital = 0, Tape = 1, PingPong = 2, Slapback = 3 };

struct ClassicDelaySettings {
    // Each of these four keeps the value it had when not finite.
    float time_ms = 360.0f;     // 20..1800 (clamped)
    float feedback = 0.34f;     // 0..0.92 (clamped)
    float tone_hz = 4400.0f;    // 1200..10000 (clamped)
    float mix = 0.24f;          // 0..1 (clamped)
    bool sync = false;          // the time from the tempo and the division
    float division = 0.0f;      // rounded: 1/4, 1/8, 1/8 dotted, 1/8 triplet, 1/16; else 1/4
    DelayMode mode = DelayMode::Tape;
    float offset_ms = 0.0f;     // -100..100 (clamped); not finite: keeps the offset it had
    // The wet stage's filters and width, as WetStage::set takes them.
    float low_cut_hz = 0.0f;
    float high_cut_hz = 0.0f;
    float width = 1.0f;
};

// Stereo feedback delay of up to 1.8 s with tempo sync, damped repeats, an L/R offset
// and a wet stage.
class ClassicDelay {
public:
    static constexpr float kSlapbackMaxMs = 220.0f;

    explicit ClassicDelay(float sample_rate);

    void set(const ClassicDelaySettings& settings);
    // Beats per minute for the synced times; a non-finite tempo is ignored.
    void set_tempo(double bpm);
    void process(std::span<float> left, std::span<float> right);
    void reset();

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
    WetStage wet_;
};

}  // namespace tv::fx
