#pragma once

#include <cstddef>

namespace tv::fx {

// Single-precision sines for the modulation LFOs, in runs. Every value is the float
// the C library's sinf returns for the same argument (which the LFOs were voiced with):
// the library's own reduction and polynomial run in double on the vector paths, and any
// argument whose result lies next to a rounding edge, or beyond the fast range, is
// handed to the library itself. `in` and `out` must not overlap.
void sine_run(const float* in, float* out, std::size_t n);

}  // namespace tv::fx
