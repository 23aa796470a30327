#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tv::fx {

// One shaped LFO driving a tremolo (mode 0, right channel a phase offset on) or
// an auto-pan around a balance position (mode 1), optionally tempo-synced.
class StereoMotionState {
public:
    static constexpr std::size_t parameter_count = 7;
    using Values = std::span<const double, parameter_count>;

    enum class Mode : std::uint8_t { Tremolo = 0, AutoPan = 1 };

    enum Slot : std::size_t {
        kRateHz = 0,
        kDepth = 1,
        kShape = 2,
        kSymmetry = 3,
        kPhaseOrBalance = 4,  // tremolo: right phase in degrees; auto-pan: balance -1..1
        kMix = 5,
        kCycleBeats = 6,
    };

    // Rates outside 8000..384000 Hz are clamped; a non-finite rate runs at 48000.
    // A mode value other than 1 is the tremolo.
    StereoMotionState(Values values, float sample_rate, std::uint8_t mode);

    void apply_params(Values values);
    void reset() { lfo_phase_ = 0.0; }
    std::array<float, 2> process_frame(float left, float right, double tempo_bpm);

    Mode mode() const { return mode_; }
    double lfo_phase() const { return lfo_phase_; }
    const std::array<double, parameter_count>& values() const { return values_; }

private:
    double lfo_phase_ = 0.0;
    std::array<double, parameter_count> values_{};
    float sample_rate_;
    Mode mode_;
};

}  // namespace tv::fx
