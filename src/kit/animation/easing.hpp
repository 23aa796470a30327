#pragma once

#include <cstdint>

namespace tv::kit {

// The curve of a transition's progress; any value above 2 behaves as SmoothStep.
enum class Easing : std::uint8_t { Linear = 0, EaseOutCubic = 1, SmoothStep = 2 };

// The curve at t, in single precision; t outside 0..1 is clamped, a non-finite t is 0.
float apply_easing(Easing easing, float t);

}  // namespace tv::kit
