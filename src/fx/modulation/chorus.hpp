#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/result.hpp"
#include "fx/dsp/delay_history.hpp"
#include "fx/dsp/param_smoother.hpp"
#include "fx/dsp/wet_stage.hpp"
#include "fx/core/storage.hpp"

namespace tv::fx {

struct ChorusSettings {
    double rate_hz = 0.65;
    double cycle_beats = 0.0;  // 0: the free rate is used
    double base_delay_ms = 9.0;
    double excursion_ms = 3.2;
    double tap_spread_ms = 7.0;
    double voice_phase_spread = 0.9;
    double right_phase_deg = 110.0;
    double blend = 0.0;  // 0 sine .. 1 triangle
    double drift = 0.18;
    double low_cut_hz = 120.0;
    double high_cut_hz = 9600.0;
    double width = 1.0;
    double wet_gain_db = 0.0;
    double mix = 0.36;
    std::uint8_t voices = 3;

    static constexpr std::uint8_t kMaxVoices = 4;

    // Non-finite fields take their default; everything is clamped to its range.
    void sanitize();
    bool operator==(const ChorusSettings&) const = default;
};

// The two histories of a chorus: each holds the 78 ms that the longest delay
// needs (48 ms base + 18 ms spread + 12 ms excursion) plus the cubic read's margin.
struct ChorusLayout {
    std::size_t left_length = 0;
    std::size_t right_length = 0;
    double sample_rate = 48000.0;

    StorageSize storage() const { return {4 * (left_length + right_length), 2}; }
};

// The sample rate is clamped to 8000..384000 Hz (48000 when not finite).
Result<ChorusLayout, LayoutError> plan_chorus_storage(float sample_rate);

// Up to four voices reading two modulated histories, with a wet stage, wet
// gain and dry/wet mix.
class StereoChorusState {
public:
    StereoChorusState(const ChorusLayout& layout, const ChorusSettings& settings);

    // Derives targets only when a sanitised field differs from the stored one.
    void apply_params(const ChorusSettings& settings);
    void set_tempo(double bpm);
    void reset();

    // With enable false the chorus is silent (dry only) but keeps its histories.
    std::array<float, 2> process_frame(bool enable, float in_left, float in_right);
    // `count` frames of process_frame(false, ...), the dry output left to the caller.
    void run_silent(const float* in_left, const float* in_right, std::size_t count);

    const ChorusSettings& settings() const { return settings_; }
    double sample_rate() const { return sample_rate_; }
    double last_tempo_bpm() const { return last_tempo_bpm_; }
    // LFO rate now and where it is heading, in Hz.
    double lfo_rate_hz() const { return rate_.current * sample_rate_; }
    double lfo_rate_target_hz() const { return rate_.target * sample_rate_; }
    double lfo_phase() const { return phase_; }
    std::uint64_t crossfade_frames() const { return fade_count_; }
    bool started() const { return started_; }
    const DelayHistory& left_history() const { return left_; }
    const DelayHistory& right_history() const { return right_; }

private:
    void derive_targets();
    bool silent_is_still() const;
    double rate_increment() const;
    float read(const DelayHistory& h, double tap, double mod, float weight) const;

    DelayHistory left_;
    DelayHistory right_;
    double sample_rate_;
    double last_tempo_bpm_ = 120.0;
    ChorusSettings settings_;

    double base_target_ = 0.0;
    double spread_target_ = 0.0;
    double old_base_ = 0.0;
    double old_spread_ = 0.0;
    double new_base_ = 0.0;
    double new_spread_ = 0.0;
    std::uint64_t fade_step_ = 0;
    std::uint64_t fade_count_ = 0;

    double phase_ = 0.0;
    double drift_phase_ = 0.0;

    ParamSmoother rate_;
    ParamSmoother excursion_;
    ParamSmoother voice_phase_spread_;
    ParamSmoother right_phase_;
    ParamSmoother blend_;
    ParamSmoother drift_;
    ParamSmoother mix_;
    ParamSmoother gain_;
    std::array<ParamSmoother, 4> voice_weights_;

    WetStage wet_;
    bool started_ = false;
};

// The rack engine's chorus: fixed starting settings and a 12 ms activation
// fade between the chorus and an alternative signal.
class EngineChorus {
public:
    explicit EngineChorus(float sample_rate);

    void set_tempo(double bpm) { chorus_.set_tempo(bpm); }
    void set_active(bool active);
    StereoChorusState& chorus() { return chorus_; }
    const StereoChorusState& chorus() const { return chorus_; }
    void reset();

    // Non-finite chorus input is taken as silence so it cannot latch the wet
    // filters; the alternative passes untouched.
    std::array<float, 2> process_frame(float in_left, float in_right, float alt_left, float alt_right);
    // process_frame over `count` frames, the alternative replaced by the output in place.
    void process_block(const float* in_left, const float* in_right, float* alt_left, float* alt_right,
                       std::size_t count);

    double activation() const { return activation_.current; }

private:
    static ChorusSettings starting_settings();

    ParamSmoother activation_;
    StereoChorusState chorus_;
    bool started_ = false;
};

}  // namespace tv::fx
