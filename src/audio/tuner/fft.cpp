#include "audio/tuner/fft.hpp"

#include <bit>
#include <cmath>
#include <memory>
#include <string>
#include <algorithm>

#include "common/invariant.hpp"

#include "fx/dsp/prepared_fft.hpp"

namespace tv::audio {
namespace {

constexpr float kTwoPi = 6.2831855f;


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

// The real-input transform and its buffers for the last size this thread used.
struct RealSpectrumPlan {
    std::unique_ptr<fx::PreparedRealFft> fft;
    std::vector<float> windowed;
    std::vector<float> re;
    std::vector<float> im;
};

RealSpectrumPlan& real_plan_for(std::size_t n) {
    thread_local RealSpectrumPlan plan;
    if (!plan.fft || plan.fft->size() != n) {
        plan.fft = std::make_unique<fx::PreparedRealFft>(n);
        plan.re.resize(plan.fft->bins());
        plan.im.resize(plan.fft->bins());
    }
    return plan;
}

}  // namespace

void radix2_fft(std::span<float> re, std::span<float> im, bool inverse) {
    if (re.size() != im.size()) {
        tv::invariant_failed("FFT real and imaginary slices must have equal length");
    }
    const std::size_t n = re.size();
    if (n <= 1) return;
    if (!std::has_single_bit(n)) {
        tv::invariant_failed("FFT length must be a power of two (or 0/1), got " + std::to_string(n));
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
        // The real transform skips the work on the zero padding; its bins come in
        // its own order.
        RealSpectrumPlan& plan = real_plan_for(n);
        plan.windowed.resize(m);
        for (std::size_t i = 0; i < m; ++i) plan.windowed[i] = (samples[i] - mean) * window[i];
        plan.fft->forward(plan.windowed, plan.re, plan.im);
        const float* zr = plan.re.data();
        const float* zi = plan.im.data();
        for (std::size_t p = 0; p < plan.re.size(); ++p) {
            magnitudes[plan.fft->bin_of(p)] = std::sqrt(zr[p] * zr[p] + zi[p] * zi[p]);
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
