#include "audio/fft.hpp"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <algorithm>

#include "fx/dsp/prepared_fft.hpp"

namespace tv::audio {
namespace {

constexpr float kTwoPi = 6.2831855f;

[[noreturn]] void precondition_failed(const char* message, std::size_t value, bool with_value) {
    if (with_value) {
        std::fprintf(stderr, "%s%zu\n", message, value);
    } else {
        std::fprintf(stderr, "%s\n", message);
    }
    std::abort();
}

// The prepared transform of the last size this thread used. Its twiddles are the
// sines and cosines a recursive transform would evaluate at every level (the
// angles agree bit for bit), so the results are the same and the trigonometry is
// done once per size instead of at every butterfly of every call.
const fx::PreparedFft& prepared_for(std::size_t n) {
    thread_local std::unique_ptr<fx::PreparedFft> cached;
    if (!cached || cached->size() != n) cached = std::make_unique<fx::PreparedFft>(n);
    return *cached;
}

// The Hann window over the last sample count this thread used.
const std::vector<float>& hann_window(std::size_t m) {
    thread_local std::vector<float> window;
    if (window.size() != m) {
        window.resize(m);
        const float span = m == 1 ? 1.0f : static_cast<float>(m - 1);
        for (std::size_t i = 0; i < m; ++i) window[i] = 0.5f - 0.5f * std::cos(static_cast<float>(i) * kTwoPi / span);
    }
    return window;
}

// Half-size transform, split twiddles and buffers of the real-input magnitudes,
// kept for the last size this thread used.
struct RealSpectrumPlan {
    std::unique_ptr<fx::PreparedFft> half_fft;
    std::vector<float> cos;  // cos(2 pi k / n) for k = 0 .. n / 2
    std::vector<float> sin;
    std::vector<float> re;
    std::vector<float> im;
};

RealSpectrumPlan& real_plan_for(std::size_t n) {
    thread_local RealSpectrumPlan plan;
    const std::size_t h = n / 2;
    if (!plan.half_fft || plan.half_fft->size() != h) {
        plan.half_fft = std::make_unique<fx::PreparedFft>(h);
        plan.cos.resize(h + 1);
        plan.sin.resize(h + 1);
        for (std::size_t k = 0; k <= h; ++k) {
            const double a = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
            plan.cos[k] = static_cast<float>(std::cos(a));
            plan.sin[k] = static_cast<float>(std::sin(a));
        }
        plan.re.resize(h);
        plan.im.resize(h);
    }
    return plan;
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
    const fx::PreparedFft& fft = prepared_for(n);
    if (inverse) {
        fft.inverse_unscaled(re, im);
    } else {
        fft.forward(re, im);
    }
}

std::vector<float> hann_magnitudes(std::span<const float> samples, std::size_t size) {
    const std::size_t n = std::bit_ceil(size < 2 ? std::size_t{2} : size);
    const std::size_t m = samples.size() < n ? samples.size() : n;
    std::vector<float> magnitudes(n / 2 + 1, 0.0f);
    if (m == 0) return magnitudes;

    float sum = 0.0f;
    for (std::size_t i = 0; i < m; ++i) sum += samples[i];
    const float mean = sum / static_cast<float>(m);

    const std::vector<float>& window = hann_window(m);
    if (n >= 8) {
        // A real signal's n-point spectrum from one n/2-point complex transform of
        // its even samples (real part) and odd samples (imaginary part), then the
        // split: X[k] = E[k] + e^(-j 2 pi k / n) O[k].
        const std::size_t h = n / 2;
        RealSpectrumPlan& plan = real_plan_for(n);
        std::fill(plan.re.begin(), plan.re.end(), 0.0f);
        std::fill(plan.im.begin(), plan.im.end(), 0.0f);
        for (std::size_t i = 0; i < m; ++i) {
            const float v = (samples[i] - mean) * window[i];
            if (i % 2 == 0) {
                plan.re[i / 2] = v;
            } else {
                plan.im[i / 2] = v;
            }
        }
        plan.half_fft->forward(plan.re, plan.im);
        const float* zr = plan.re.data();
        const float* zi = plan.im.data();
        magnitudes[0] = std::fabs(zr[0] + zi[0]);
        magnitudes[h] = std::fabs(zr[0] - zi[0]);
        for (std::size_t k = 1; k < h; ++k) {
            const std::size_t j = h - k;
            const float er = 0.5f * (zr[k] + zr[j]);
            const float ei = 0.5f * (zi[k] - zi[j]);
            const float orr = 0.5f * (zi[k] + zi[j]);
            const float oi = -0.5f * (zr[k] - zr[j]);
            const float wr = plan.cos[k];
            const float wi = -plan.sin[k];
            const float xr = er + (wr * orr - wi * oi);
            const float xi = ei + (wr * oi + wi * orr);
            magnitudes[k] = std::sqrt(xr * xr + xi * xi);
        }
        return magnitudes;
    }
    std::vector<float> re(n, 0.0f);
    std::vector<float> im(n, 0.0f);
    for (std::size_t i = 0; i < m; ++i) re[i] = (samples[i] - mean) * window[i];
    radix2_fft(re, im, false);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        magnitudes[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]);
    }
    return magnitudes;
}

}  // namespace tv::audio
