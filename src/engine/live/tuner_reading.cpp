/*
 * Turns a detected frequency into the nearest equal-tempered note, its octave and the distance
 * from it in cents, counted from 440 Hz as note 69.
 */
#include "engine/live/tuner_reading.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tv::engine {

std::optional<TunerReading> TunerReading::from_frequency(float frequency, float confidence) {
    if (!std::isfinite(frequency) || frequency < 45.0f || frequency > 1500.0f) return std::nullopt;
    const float d = std::log2(frequency / 440.0f);
    // 450 Hz gives a position of about 69.39: note 69, which is A in octave 4, at about +39 cents.
    const float position = 12.0f * d + 69.0f;
    // 45..1500 Hz keeps the position between notes 33 and 91.
    const auto n = static_cast<std::int32_t>(std::round(position));
    if (n < 0 || n > 127) return std::nullopt;

    TunerReading reading;
    reading.note = kNoteNames[static_cast<std::size_t>(n % 12)];
    reading.octave = n / 12 - 1;
    reading.midi = static_cast<std::uint8_t>(n);
    reading.cents = std::clamp((position - static_cast<float>(n)) * 100.0f, -50.0f, 50.0f);
    reading.confidence = std::clamp(confidence, 0.0f, 1.0f);
    reading.frequency = frequency;
    return reading;
}

}  // namespace tv::engine
