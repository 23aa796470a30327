#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "common/result.hpp"
#include "fx/dsp/delay_history.hpp"
#include "fx/dsp/sidechain_filter.hpp"
#include "fx/dsp/wet_stage.hpp"
#include "fx/core/layout.hpp"
#include "fx/time/stereo_delay.hpp"

namespace tv::fx {

// Histories of the pattern delay: 6000 ms per channel at the given rate.
Result<HistoryLayout, LayoutError> plan_pattern_delay_storage(float sample_rate);

// Feedback limiter of the pattern delay: unchanged within +-1, beyond that it
// bends towards +-2.
float pattern_feedback_soft_clip(float x);

// Eight-tap delay (taps A..H, each a multiple of one base time, with level and pan)
// over one stereo pair of histories. One tap feeds back through a switchable loop
// filter, crossfeed and a soft clip; the tap sum is ducked, trimmed and passed
// through a wet filter and width stage.
class PatternDelayState {
public:
    static constexpr std::size_t value_count = 38;
    static constexpr std::size_t tap_count = 8;
    static constexpr double history_ms = 6000.0;

    PatternDelayState(const HistoryLayout& layout, std::span<const double, value_count> values);

    // Stores the frame's values; the frame step derives what changed.
    void set_params(std::span<const double, value_count> values);
    std::pair<float, float> process_frame(float left, float right, double tempo_bpm);
    // process_frame over n frames in place. While the tap times hold, a run of frames
    // whose reads all lie behind the run reads every tap for the whole run first;
    // the same bits as frame by frame.
    void process_block(float* left, float* right, std::size_t n, double tempo_bpm);
    void reset();

    std::uint32_t fade_length() const { return fade_len_; }
    const DelayTimeCrossfade& tap_fade(std::size_t tap) const { return tap_fades_[tap]; }
    const DelayTimeCrossfade& feedback_fade() const { return feedback_fade_; }
    float trim() const { return trim_; }
    float duck_amount() const { return duck_amount_; }
    float duck_release() const { return duck_release_; }

    // The base time in ms that the frame step uses for these values and tempo.
    static double base_time_ms(double base_ms, double division, double tempo_bpm);

private:
    struct TapRead {
        double from;
        double to;
        float weight;  // exactly 1 when settled
    };

    void check_watched();
    // The last frame's tap reads still hold for these times and tempo.
    bool holds(double tempo_bpm) const;
    // Frames from now whose tap and feedback reads all lie before the first of them
    // (at most `most`); 0 when a read of them would wrap the ring.
    std::size_t held_run(std::size_t most) const;
    void run_held(float* left, float* right, std::size_t n);
    // Feedback, writes, ducking, wet stage and mix of one frame.
    std::pair<float, float> finish_frame(float left, float right, float sum_l, float sum_r, double fb_l, double fb_r);
    std::array<float, 2> tap_cubic(const TapRead& t) const;
    std::array<double, 2> tap_linear(const TapRead& t) const;

    std::array<DelayTimeCrossfade, tap_count> tap_fades_;
    // The last frame's tap reads while every fade is settled: tempo, base time,
    // division, feedback tap and the eight time factors they were derived from.
    std::array<TapRead, tap_count> held_taps_{};
    std::array<double, 4 + tap_count> held_times_{};
    double held_feedback_ = 0.0;
    bool held_ = false;
    std::array<double, 8> watched_;
    DelayHistory left_;
    DelayHistory right_;
    DelayTimeCrossfade feedback_fade_;
    std::array<double, value_count> params_{};
    double sample_rate_;
    std::uint32_t fade_len_;
    SidechainFilter loop_filter_;
    std::uint32_t check_countdown_ = 0;
    WetStage wet_;
    float duck_env_ = 0.0f;
    float duck_attack_;
    float duck_release_ = 0.0f;
    float duck_amount_ = 0.0f;
    float trim_ = 1.0f;
    bool started_ = false;
};

}  // namespace tv::fx
