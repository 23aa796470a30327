#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tv::engine {

// Equal-tempered note names by pitch class 0..11.
inline constexpr std::array<std::string_view, 12> kNoteNames = {
    "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// What the tuner shows: the audio side's analysis makes it, the views read it. `note`
// always names one of kNoteNames.
struct TunerReading {
    std::string note;
    float frequency = 0.0f;
    std::int32_t octave = 0;
    float cents = 0.0f;       // -50..50
    float confidence = 0.0f;  // 0..1
    std::uint8_t midi = 0;

    // None outside 45..1500 Hz or for a frequency that is not finite.
    static std::optional<TunerReading> from_frequency(float frequency, float confidence);

    friend bool operator==(const TunerReading&, const TunerReading&) = default;
};

}  // namespace tv::engine
