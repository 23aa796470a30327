#pragma once

#include <cstdint>
#include <string>

namespace tv::app {

// The tuner's latest reading as the window sees it (the audio layer's own record stays
// on its side of the port).
struct TunerReading {
    std::string note;  // "E", "F#", ...
    std::int32_t octave = 0;
    float cents = 0.0f;  // -50..50
    float frequency = 0.0f;
    float confidence = 0.0f;  // 0..1

    bool operator==(const TunerReading&) const = default;
};

}  // namespace tv::app
