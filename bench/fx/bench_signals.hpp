#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tv::fx::bench {

// A sine at `hz` plus 30% white noise from a fixed seed: the same input every run.
inline std::vector<float> tone_with_noise(std::size_t n, float amplitude, float hz, std::uint32_t seed,
                                          float sample_rate = 48000.0f) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        const float t = static_cast<float>(i) / sample_rate;
        v[i] = amplitude * (0.7f * std::sin(2.0f * 3.14159265f * hz * t) + 0.3f * noise);
    }
    return v;
}

}  // namespace tv::fx::bench
