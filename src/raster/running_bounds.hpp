#pragma once

namespace tv::raster {

// A running minimum or maximum that passes over a NaN operand as std::fmin and std::fmax
// do, inline: those are library calls, and the hot loops take millions of them a frame.
// The running value is never NaN, so one comparison decides.
inline float running_min(float running, float v) { return v < running ? v : running; }
inline float running_max(float running, float v) { return v > running ? v : running; }

}  // namespace tv::raster
