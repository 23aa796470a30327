#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "common/result.hpp"
#include "fx/dsp/delay_history.hpp"
#include "fx/dsp/lr4_crossover.hpp"
#include "fx/core/layout.hpp"

namespace tv::fx {

// Flight time over the largest microphone distance plus the horn radius
// (2.57 m at 343 m/s).
inline constexpr double kRotaryHistoryMs = 7.49;
inline constexpr double kSpeedOfSoundMps = 343.0;

// Four histories of 7.49 ms; the speaker builds this group twice (the audio
// bands of both channels, and both rotors' positions), so its storage is twice
// the layout's.
Result<HistoryLayout, LayoutError> rotary_speaker_history_layout(double sample_rate);

struct RotaryChannel {
    DelayHistory low_history;
    DelayHistory high_history;
    Lr4Crossover crossover;
    float cabinet_state = 0.0f;
};

// One rotating radiator: its recent positions on the unit circle and its speed glide.
struct Rotor {
    DelayHistory x_history;
    DelayHistory y_history;
    double phase = 0.0;  // cycles
    double speed = 0.0;  // Hz
    double target_speed = 0.0;
    double accel_coeff = 1.0;
    double decel_coeff = 1.0;
    double radius = 0.0;        // m
    double omni = 0.0;          // share of omnidirectional radiation
    double angle_scale = 0.0;   // radians per cycle, signed
    double angle_offset = 0.0;  // cycles
};

// Two-rotor cabinet: each channel's low band plays through the drum and its
// high band through the horn; two virtual microphones hear each rotor from its
// position at the time of emission, weighted by distance and directivity.
class RotarySpeakerState {
public:
    static constexpr std::size_t parameter_count = 18;
    using Values = std::span<const double, parameter_count>;

    enum Slot : std::size_t {
        kRotorSpeed = 0,  // 0 slow, 1 fast, 2 stopped
        kBalance = 1,
        kDoppler = 2,
        kMix = 3,
        kHornSlowHz = 4,
        kHornFastHz = 5,
        kHornAccelMs = 6,
        kHornDecelMs = 7,
        kDrumSlowHz = 8,
        kDrumFastHz = 9,
        kDrumAccelMs = 10,
        kDrumDecelMs = 11,
        kCrossoverHz = 12,
        kMicDistanceM = 13,
        kMicAngleDeg = 14,
        kDirectivity = 15,
        kHighCutHz = 16,
        kWetTrimDb = 17,
    };

    // The layout's four lengths serve both groups of four histories.
    RotarySpeakerState(const HistoryLayout& layout, Values values);

    void apply_params(Values values);
    // Clears histories, crossovers and cabinet states, returns the rotors to
    // phase 0 and snaps their speeds to the targets.
    void reset();
    std::array<float, 2> process_frame(float left, float right);
    // process_frame over n frames in place. The rotors step a run of frames ahead
    // (as far as the flight times leave their histories' slots unread), so the
    // flight-time solutions of the run can overlap; the same bits as frame by frame.
    void process_block(float* left, float* right, std::size_t n);

    const Rotor& drum() const { return drum_; }
    const Rotor& horn() const { return horn_; }
    const RotaryChannel& left() const { return left_; }
    const RotaryChannel& right() const { return right_; }
    const std::array<double, 2>& left_mic() const { return left_mic_; }
    const std::array<double, 2>& right_mic() const { return right_mic_; }

private:
    struct Propagation {
        double delay;   // samples
        double factor;  // directivity toward the microphone
    };
    // Drum by left and right microphone, then horn by left and right, for F frames
    // whose rotor positions were written lags[f] frames before the newest.
    template <std::size_t F>
    void propagate_frames(double mic_m, double spm, const std::size_t* lags, std::array<Propagation, 4>* out) const;
    // Frames the rotors may step ahead of their flight-time reads; below 2 none.
    std::size_t rotor_run() const;
    std::array<float, 2> finish_frame(const std::array<Propagation, 4>& heard, float left, float right, double d0);
    float process_channel(RotaryChannel& ch, const Propagation& drum, const Propagation& horn, float x, double d0);
    // The channel's bands, reads and cabinet filter with its reads' delays (low, high)
    // and gains (drum directivity and distance, then the horn's).
    float channel_step(RotaryChannel& ch, float x, std::array<double, 2> reads, std::array<float, 4> gains);
    double advance_rotor(Rotor& rotor, double fs);
    void step_rotor(Rotor& rotor, double fs);

    RotaryChannel left_;
    RotaryChannel right_;
    Rotor drum_;
    Rotor horn_;
    std::array<double, 2> left_mic_{1.0, 0.0};
    std::array<double, 2> right_mic_{1.0, 0.0};
    std::array<double, parameter_count> params_;
    float sample_rate_;
    float wet_gain_ = 1.0f;
    float cabinet_coeff_ = 1.0f;
};

}  // namespace tv::fx
