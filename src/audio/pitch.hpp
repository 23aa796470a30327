#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tv::audio {

// Equal-tempered note names by pitch class 0..11.
inline constexpr std::array<std::string_view, 12> kNoteNames = {
    "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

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

// What the tuner shows. `note` always names one of kNoteNames.
struct TunerReading {
    std::string_view note;
    float frequency = 0.0f;
    std::int32_t octave = 0;
    float cents = 0.0f;       // -50..50
    float confidence = 0.0f;  // 0..1
    std::uint8_t midi = 0;

    // None outside 45..1500 Hz or for a frequency that is not finite.
    static std::optional<TunerReading> from_frequency(float frequency, float confidence);

    friend bool operator==(const TunerReading&, const TunerReading&) = default;
};

}  // namespace tv::audio
