#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "common/result.hpp"
#include "fx/dsp/delay_history.hpp"
#include "fx/core/layout.hpp"

namespace tv::fx {

// Longest delay the flanger reads: 12 ms base plus 8 ms swing.
inline constexpr double kFlangerHistoryMs = 20.0;

// Two histories (left, right) of 20 ms each at the sample rate.
Result<HistoryLayout, LayoutError> flanger_history_layout(double sample_rate);

// Short modulated delay per channel with a low-passed feedback path, a right
// LFO phase offset and an optional inverted wet signal.
class FlangerState {
public:
    static constexpr std::size_t parameter_count = 8;
    using Values = std::span<const double, parameter_count>;

    enum Slot : std::size_t {
        kRateHz = 0,
        kBaseDelayMs = 1,
        kDepthMs = 2,
        kFeedback = 3,
        kLowpassHz = 4,
        kRightPhaseDeg = 5,
        kInvertWet = 6,
        kMix = 7,
    };

    // The layout's first two lengths are the left and right histories.
    FlangerState(const HistoryLayout& layout, Values values);

    void apply_params(Values values);
    // Clears histories, feedback states and the phase; parameters and
    // coefficients stay.
    void reset();
    std::array<float, 2> process_frame(float left, float right);

    const DelayHistory& left_history() const { return left_; }
    const DelayHistory& right_history() const { return right_; }
    const std::array<float, 2>& feedback_state() const { return feedback_state_; }
    float lowpass_coeff() const { return lowpass_coeff_; }
    double lfo_phase() const { return lfo_phase_; }
    // Delay in samples the channel reads at this phase, before the history clamp.
    double delay_samples(double lfo) const;

private:
    float process_channel(DelayHistory& h, float& feedback, float x, double delay);

    DelayHistory left_;
    DelayHistory right_;
    double sample_rate_;
    std::array<float, 2> feedback_state_{};
    double lfo_phase_ = 0.0;
    double right_sin_ = 0.0;
    double right_cos_ = 1.0;
    std::array<double, parameter_count> params_;
    float lowpass_coeff_ = 1.0f;
};

}  // namespace tv::fx
