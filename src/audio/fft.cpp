#include "audio/fft.hpp"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tv::audio {
namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

[[noreturn]] void precondition_failed(const char* message, std::size_t value, bool with_value) {
    if (with_value) {
        std::fprintf(stderr, "%s%zu\n", message, value);
    } else {
        std::fprintf(stderr, "%s\n", message);
    }
    std::abort();
}

// Decimation in time. `scratch` holds at least 4n floats: n for this level's even
// and odd halves, the rest for the levels below.
void transform(float* re, float* im, std::size_t n, float sign, float* scratch) {
    const std::size_t h = n / 2;
    float* even_re = scratch;
    float* even_im = scratch + h;
    float* odd_re = scratch + 2 * h;
    float* odd_im = scratch + 3 * h;
    for (std::size_t k = 0; k < h; ++k) {
        even_re[k] = re[2 * k];
        even_im[k] = im[2 * k];
        odd_re[k] = re[2 * k + 1];
        odd_im[k] = im[2 * k + 1];
    }
    if (h > 1) {
        transform(even_re, even_im, h, sign, scratch + 2 * n);
        transform(odd_re, odd_im, h, sign, scratch + 2 * n);
    }
    const float step = sign * 2.0f * kPi;
    const float length = static_cast<float>(n);
    for (std::size_t k = 0; k < h; ++k) {
        const float angle = static_cast<float>(k) * step / length;
        const float s = std::sin(angle);
        const float c = std::cos(angle);
        const float t_re = odd_re[k] * c - odd_im[k] * s;
        const float t_im = odd_re[k] * s + odd_im[k] * c;
        re[k] = even_re[k] + t_re;
        im[k] = even_im[k] + t_im;
        re[k + h] = even_re[k] - t_re;
        im[k + h] = even_im[k] - t_im;
    }
}

}  // namespace

void radix2_fft(std::span<float> re, std::span<float> im, bool inverse) {
    if (re.size() != im.size()) {
        precondition_failed("FFT real and imaginary slices must have equal length", 0, false);
    }
    const std::size_t n = re.size();
    if (n <= 1) return;
    if (!std::has_single_bit(n)) {
        precondition_failed("FFT length must be a power of two (or 0/1), got ", n, true);
    }
    // One scratch block for the whole recursion instead of four lists per level;
    // the arithmetic is the same.
    std::vector<float> scratch(4 * n);
    transform(re.data(), im.data(), n, inverse ? 1.0f : -1.0f, scratch.data());
}

std::vector<float> hann_magnitudes(std::span<const float> samples, std::size_t size) {
    const std::size_t n = std::bit_ceil(size < 2 ? std::size_t{2} : size);
    const std::size_t m = samples.size() < n ? samples.size() : n;
    std::vector<float> magnitudes(n / 2 + 1, 0.0f);
    if (m == 0) return magnitudes;

    float sum = 0.0f;
    for (std::size_t i = 0; i < m; ++i) sum += samples[i];
    const float mean = sum / static_cast<float>(m);
    const float span = m == 1 ? 1.0f : static_cast<float>(m - 1);

    std::vector<float> re(n, 0.0f);
    std::vector<float> im(n, 0.0f);
    for (std::size_t i = 0; i < m; ++i) {
        const float w = 0.5f - 0.5f * std::cos(static_cast<float>(i) * kTwoPi / span);
        re[i] = (samples[i] - mean) * w;
    }
    radix2_fft(re, im, false);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        magnitudes[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]);
    }
    return magnitudes;
}

}  // namespace tv::audio
