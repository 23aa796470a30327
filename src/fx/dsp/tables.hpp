#pragma once

#include <cstddef>
#include <vector>

namespace tv::fx {

// Modified Bessel function of the first kind, order 0, by its power series: terms for
// k = 1..23, stopping once a term falls below 1e-12 of the running sum.
double bessel_i0(double x);

// Kaiser beta of the windowed-sinc kernel.
inline constexpr double kSincKernelBeta = 7.0;

// Kaiser-windowed (beta 7) sinc low-pass at 0.435 of Nyquist, one tap per index,
// centred on `centre`. window_norm is bessel_i0(kSincKernelBeta) for a unit window peak.
std::vector<float> fill_sinc_kernel(std::size_t tap_count, float centre, double window_norm);

// Periodic Hann window: value 0 is 0, value length/2 is 1.
std::vector<float> fill_hann_window(std::size_t length);

}  // namespace tv::fx
