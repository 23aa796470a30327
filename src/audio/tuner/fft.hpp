#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tv::audio {

// In-place complex radix-2 transform in single precision, unscaled: forward then
// inverse gives the input times the length. Both spans must have the same length,
// and that length must be 0, 1 or a power of two; anything else is a programming
// error and ends the program with a message.
void radix2_fft(std::span<float> re, std::span<float> im, bool inverse);

// Magnitude spectrum (N/2 + 1 values) of the mean-removed, Hann-windowed samples,
// zero-padded to N = the smallest power of two at or above max(size, 2). Only the
// first N samples are used and the window spans exactly the samples used.
std::vector<float> hann_magnitudes(std::span<const float> samples, std::size_t size);

}  // namespace tv::audio
