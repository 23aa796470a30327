#pragma once

#include <cstdint>

namespace tv::fx {

// Waveshaper of the graph's drive node. Curves: 0 cubic soft clip (peaks at 2/3),
// 1 tanh, 2 hard clip, 3 asymmetric exponential; other numbers shape as 2.
float shape_sample(float x, float drive, float output_gain, std::uint8_t curve);

}  // namespace tv::fx
