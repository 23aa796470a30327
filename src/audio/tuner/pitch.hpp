#pragma once

#include "engine/live/tuner_reading.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tv::audio {

using engine::kNoteNames;
using engine::TunerReading;

struct FftPitchConfig {
    double min_hz = 0.0;          // raised to at least 1
    double max_hz = 0.0;          // lowered to at most half the sample rate
    double min_level = 0.0;       // lowest block RMS that is analysed
    double min_confidence = 0.0;  // lowest confidence that is reported
    std::size_t max_fft_size = 0; // raised to at least 2048
};

// The tuner's detector settings.
inline constexpr FftPitchConfig kTunerPitchConfig{50.0, 1400.0, 0.006, 0.2, 16384};

struct PitchEstimate {
    std::string note;  // name and octave, e.g. "A4" or "C#-1"
    double frequency_hz = 0.0;
    double cents = 0.0;
    double confidence = 0.0;  // peak prominence, 0..1
    double level = 0.0;       // RMS of the whole block, at most 1
};

struct NoteDescription {
    std::string note;
    double cents = 0.0;
};

// How the detector would analyse a block of `sample_count` samples: the newest
// `window` samples, transformed at `fft_size` points, peak searched in bins
// `lo_bin`..`last_bin`. None when the block is too short or the band is empty.
struct FftPitchPlan {
    std::size_t needed = 0;  // fewest samples analysed
    std::size_t window = 0;
    std::size_t fft_size = 0;
    double bin_hz = 0.0;
    double lo_hz = 0.0;
    double hi_hz = 0.0;
    std::size_t lo_bin = 0;
    std::size_t last_bin = 0;
};

std::optional<FftPitchPlan> plan_fft_pitch(std::size_t sample_count, std::uint32_t sample_rate,
                                           const FftPitchConfig& config);

// Fundamental of the tone inside the configured band: the strongest spectral
// peak, or the sub-multiple of it that the tone's partials show to be the
// fundamental, with its frequency refined between bins. The confidence is the
// prominence of the strongest peak.
std::optional<PitchEstimate> estimate_fft_pitch(std::span<const float> samples,
                                                std::uint32_t sample_rate,
                                                const FftPitchConfig& config);

// The fundamental search behind estimate_fft_pitch, for a spectrum `magnitudes`
// (hann_magnitudes of `window` at plan.fft_size) whose strongest band peak is
// `peak_bin`: the fundamental's frequency in Hz.
double fundamental_hz(std::span<const float> magnitudes, std::span<const float> window,
                      std::uint32_t sample_rate, const FftPitchPlan& plan, std::size_t peak_bin);

// Nearest equal-tempered note (A4 = 440 Hz) and the deviation from it in cents.
NoteDescription describe_frequency(double frequency_hz);

}  // namespace tv::audio
