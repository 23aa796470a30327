#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "common/result.hpp"
#include "fx/dsp/delay_history.hpp"
#include "fx/core/layout.hpp"

namespace tv::fx {

// Read position of one delay line. A time change does not glide: the line fades
// from a read at the old delay to one at the new delay over `length` samples with a
// smoothstep; a change that arrives during a fade waits until it has ended.
struct DelayTimeCrossfade {
    double from = 0.0;         // delay being faded out, samples
    double to = 0.0;           // delay being faded in, or the settled delay
    std::uint32_t counter = 0; // fade samples done; equal to the length when settled

    struct Step {
        double from;
        double to;
        float weight;  // of `to`: smoothstep while fading, exactly 1 when settled
        bool fading;
    };

    // Jumps to `target` with no fade.
    void settle(double target, std::uint32_t length) {
        from = target;
        to = target;
        counter = length;
    }

    // One sample towards `target`.
    Step step(double target, std::uint32_t length) {
        if (counter >= length) {
            if (target == to) return {to, to, 1.0f, false};
            from = to;
            to = target;
            counter = 0;
        }
        const float x = static_cast<float>(counter) / static_cast<float>(length);
        const float w = (3.0f - 2.0f * x) * x * x;
        ++counter;
        return {from, to, w, true};
    }
};

// Fade length of a delay-time change: 24 ms, rounded to whole samples.
std::uint32_t delay_crossfade_length(double sample_rate);

// Linear read between the sample `delay` back and the one before it; delay 1 is the
// newest sample, as for DelayHistory::read_cubic.
inline float read_linear_back(const DelayHistory& h, double delay) {
    return static_cast<float>(h.read_linear(delay - 1.0));
}

// Histories of the stereo delay: 2006 ms per channel at the given rate.
Result<HistoryLayout, LayoutError> plan_long_delay_storage(float sample_rate);

// Two delay lines with tempo-synced times, a shared modulation LFO, filtered
// feedback with crossfeed, input ducking of the wet signal and a wet width.
class StereoDelayState {
public:
    static constexpr std::size_t value_count = 15;
    static constexpr double history_ms = 2006.0;

    // Values in descriptor order: left and right delay ms, feedback, crossfeed,
    // feedback low and high cut Hz, modulation rate Hz, depth ms, right phase
    // degrees, ducking depth dB and recovery ms, wet width, dry/wet, left and right
    // time in beats (0 = ms).
    StereoDelayState(const HistoryLayout& layout, std::span<const double, value_count> values);

    void apply_params(std::span<const double, value_count> values);
    std::pair<float, float> process_frame(float left, float right, double tempo_bpm);
    // Clears the lines and states; parameters and coefficients stay.
    void reset();

    std::uint32_t fade_length() const { return fade_len_; }
    const DelayTimeCrossfade& left_fade() const { return left_fade_; }
    const DelayTimeCrossfade& right_fade() const { return right_fade_; }
    const DelayHistory& left_history() const { return left_; }
    const DelayHistory& right_history() const { return right_; }
    float low_cut_state_left() const { return low_cut_state_[0]; }
    float duck_amount() const { return duck_amount_; }
    double sample_rate() const { return sample_rate_; }

private:
    struct Reads {
        float wet;
        float feedback;
    };
    Reads read_line(const DelayHistory& h, DelayTimeCrossfade& fade, double target, double modulation);
    float filter_feedback(float fb, std::size_t channel);

    DelayHistory left_;
    DelayHistory right_;
    double sample_rate_;
    std::uint32_t fade_len_;
    DelayTimeCrossfade left_fade_;
    DelayTimeCrossfade right_fade_;
    std::array<float, 2> low_cut_state_{};
    std::array<float, 2> high_cut_state_{};
    double lfo_phase_ = 0.0;
    double right_phase_sin_ = 0.0;
    double right_phase_cos_ = 1.0;
    std::array<double, value_count> params_{};
    float duck_env_ = 0.0f;
    float duck_attack_ = 0.0f;
    float duck_release_ = 0.0f;
    float duck_amount_ = 0.0f;
    float low_cut_coef_ = 0.0f;
    float high_cut_coef_ = 0.0f;
    bool started_ = false;
};

}  // namespace tv::fx
