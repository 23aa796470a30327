/*
 * Holds the state behind a pitch-tracking octave effect. OctaveState owns an OctaveDetector,
 * passes it each frame and acts on the tagged result. Settings may change between frames through
 * apply_params, which leaves phase, envelope and held note untouched. The ring, lag sums and
 * settings cache are fixed-size arrays inside the objects, so their size does not depend on the
 * sample rate.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fx/dsp/svf.hpp"

namespace tv::fx {

// Result of one detector step.
struct OctaveDetection {
    // kNoAnalysis is no verdict, so the held note stays; kNoPitch is a verdict and releases it.
    enum Tag : std::uint8_t { kNoPitch = 0, kPitch = 1, kNoAnalysis = 2 };
    Tag tag = kNoPitch;
    double frequency_hz = 0.0;
    double clarity = 0.0;
};

// Pitch detector on a band-limited, decimated (about 3 kHz) stereo signal: running
// normalised autocorrelation over a sliding window, analysed every few milliseconds.
class OctaveDetector {
public:
    // Must exceed `window_ + max_lag_`, the furthest look back. Rates are held to 8000 Hz and up,
    // so the analysis rate stays below 4500 Hz and the sum at 162 + 206 = 368 or less.
    static constexpr std::size_t kRing = 512;
    static constexpr std::size_t kMaxLags = 276;

    explicit OctaveDetector(float sample_rate);

    OctaveDetection process(double left, double right, double tracking_high_hz);
    void reset();

    std::uint64_t decimation() const { return decimation_; }
    double analysis_rate() const { return analysis_rate_; }
    std::size_t window() const { return window_; }
    std::size_t hop() const { return hop_; }
    std::size_t max_lag() const { return max_lag_; }
    std::size_t fill() const { return fill_; }

private:
    // Running sums for one lag: products of samples that far apart, then the energies of the newer
    // and the older ones. `energy_new` is kept per lag because longer lags start subtracting
    // later.
    struct Lag {
        double cross = 0.0;
        double energy_new = 0.0;
        double energy_old = 0.0;
    };
    struct Candidate {
        double frequency_hz;
        double clarity;
    };
    struct Channel {
        Svf high_pass;
        std::array<Svf, 4> low_pass;
    };

    OctaveDetection analyse(double tracking_high_hz) const;
    // Adding kRing first keeps the unsigned subtraction from going below zero, for n up to kRing.
    const std::array<double, 2>& back(std::size_t n) const { return ring_[(position_ + kRing - n) % kRing]; }

    // Declaration order matters: the constructor derives each of the next four members from
    // `decimation_` or `analysis_rate_`, and the countdown from `decimation_`.
    std::uint64_t decimation_;
    double analysis_rate_;
    std::size_t window_;
    std::size_t hop_;
    std::size_t max_lag_;
    std::array<Channel, 2> channels_;
    std::array<std::array<double, 2>, kRing> ring_{};
    std::size_t position_ = 0;
    std::size_t fill_ = 0;
    std::array<Lag, kMaxLags + 1> lags_{};  // index = lag
    std::uint64_t decimation_countdown_;
    std::size_t hop_countdown_ = 1;
};

// Octave effect: tracks a monophonic note and adds three synthesised voices (one and
// two octaves down, one up) that follow the input level. No latency.
class OctaveState {
public:
    static constexpr std::size_t kValues = 15;
    // Positions in the values span; the entries must number exactly kValues.
    enum Index : std::size_t {
        kDry = 0,
        kOctaveDown,
        kTwoOctavesDown,
        kOctaveUp,
        kSubColor,
        kUpperColor,
        kSubsonicHz,
        kVoiceCutoffHz,
        kTrackingLowHz,
        kTrackingHighHz,
        kLockConfidence,
        kNoteFloorDbfs,
        kAttackMs,
        kReleaseMs,
        kGlideMs,
    };

    OctaveState(std::span<const double, kValues> values, float sample_rate);

    void apply_params(std::span<const double, kValues> values);
    // Non-finite input counts as 0. Both sides get the same voice sum on top of their own dry
    // signal.
    std::array<float, 2> process_frame(float left, float right);
    void reset();

    float held_frequency() const { return held_hz_; }
    double glided_frequency() const { return glided_hz_; }
    double envelope() const { return envelope_; }
    const OctaveDetection& pending() const { return pending_; }
    const OctaveDetection& last_detection() const { return last_detection_; }
    const OctaveDetector& detector() const { return detector_; }
    double glide_coeff() const { return glide_coeff_; }
    float subsonic_coeff() const { return subsonic_coeff_; }
    const std::array<float, 2>& subsonic_state() const { return subsonic_state_; }

private:
    // The latest analysis that passed the gate, or empty after one that failed.
    OctaveDetection pending_;
    OctaveDetection last_detection_;
    OctaveDetector detector_;
    float held_hz_ = 0.0f;
    float held_clarity_ = 0.0f;
    // Sanitized values last applied. process_frame reads the levels, colours and gate limits from
    // here directly, while the other settings act through the coefficients below.
    std::array<double, kValues> cache_{};
    double phase_ = 0.0;
    std::array<float, 2> subsonic_state_{};
    double attack_coeff_ = 1.0;
    double release_coeff_ = 1.0;
    double glide_coeff_ = 1.0;
    double level_coeff_ = 1.0;
    double note_floor_ = 0.0;
    double mean_square_ = 0.0;
    // Kept when the note is dropped, so the release tail holds its pitch.
    double glided_hz_ = 0.0;
    double envelope_ = 0.0;
    float sample_rate_;
    float voice_state_ = 0.0f;
    float voice_coeff_ = 1.0f;
    float subsonic_coeff_ = 0.0f;
};

}  // namespace tv::fx
