#include "fx/cabinet/convolver.hpp"

#include <algorithm>
#include <bit>

#include "fx/dsp/simd_level.hpp"

namespace tv::fx {

namespace {

constexpr std::size_t kMinBlock = 16;
constexpr std::size_t kMaxBlock = 4096;

std::size_t block_size_for(std::size_t requested) {
    return std::bit_ceil(std::clamp(requested, kMinBlock, kMaxBlock));
}

// The head FIR over a run of outputs: out[j] starts from the tail's sample and
// adds x[j - i] h[i] for i = 0, 1, ... in turn, exactly as a sample-by-sample FIR
// does, so every path gives the same bits; the compiler vectorises across j.
[[gnu::always_inline]] inline void fir_run(float* __restrict out, const float* __restrict x,
                                           const float* __restrict h, std::size_t taps, std::size_t n) {
    for (std::size_t i = 0; i < taps; ++i) {
        const float hi = h[i];
        const float* const xi = x - i;
        for (std::size_t j = 0; j < n; ++j) out[j] += xi[j] * hi;
    }
}

// acc += x * h over bins 0..n-1, spectra as real parts then imaginary parts.
[[gnu::always_inline]] inline void mac_run(float* __restrict acc_re, float* __restrict acc_im,
                                           const float* __restrict x_re, const float* __restrict x_im,
                                           const float* __restrict h_re, const float* __restrict h_im,
                                           std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        acc_re[k] += x_re[k] * h_re[k] - x_im[k] * h_im[k];
        acc_im[k] += h_re[k] * x_im[k] + x_re[k] * h_im[k];
    }
}

[[gnu::target("avx2,fma")]] void fir_avx2(float* out, const float* x, const float* h, std::size_t taps,
                                          std::size_t n) {
    fir_run(out, x, h, taps, n);
}
[[gnu::target("sse4.1")]] void fir_sse41(float* out, const float* x, const float* h, std::size_t taps,
                                         std::size_t n) {
    fir_run(out, x, h, taps, n);
}
void fir_scalar(float* out, const float* x, const float* h, std::size_t taps, std::size_t n) {
    fir_run(out, x, h, taps, n);
}

[[gnu::target("avx2,fma")]] void mac_avx2(float* acc_re, float* acc_im, const float* x_re, const float* x_im,
                                          const float* h_re, const float* h_im, std::size_t n) {
    mac_run(acc_re, acc_im, x_re, x_im, h_re, h_im, n);
}
[[gnu::target("sse4.1")]] void mac_sse41(float* acc_re, float* acc_im, const float* x_re, const float* x_im,
                                         const float* h_re, const float* h_im, std::size_t n) {
    mac_run(acc_re, acc_im, x_re, x_im, h_re, h_im, n);
}
void mac_scalar(float* acc_re, float* acc_im, const float* x_re, const float* x_im, const float* h_re,
                const float* h_im, std::size_t n) {
    mac_run(acc_re, acc_im, x_re, x_im, h_re, h_im, n);
}

using FirFn = void (*)(float*, const float*, const float*, std::size_t, std::size_t);
using MacFn = void (*)(float*, float*, const float*, const float*, const float*, const float*, std::size_t);

FirFn fir_for(SimdLevel level) {
    switch (level) {
        case SimdLevel::Avx2: return fir_avx2;
        case SimdLevel::Sse41: return fir_sse41;
        case SimdLevel::Scalar: break;
    }
    return fir_scalar;
}

MacFn mac_for(SimdLevel level) {
    switch (level) {
        case SimdLevel::Avx2: return mac_avx2;
        case SimdLevel::Sse41: return mac_sse41;
        case SimdLevel::Scalar: break;
    }
    return mac_scalar;
}

}  // namespace

Convolver::Convolver(std::span<const float> impulse_response, std::size_t requested_block)
    : block_size_(block_size_for(requested_block)),
      spectrum_len_(2 * (block_size_ + 1)),
      ir_len_(impulse_response.size()),
      partition_count_(0),
      fft_(2 * block_size_),
      head_(block_size_, 0.0f),
      line_(2 * block_size_, 0.0f),
      acc_re_(block_size_ + 1, 0.0f),
      acc_im_(block_size_ + 1, 0.0f),
      fft_re_(2 * block_size_, 0.0f),
      fft_im_(2 * block_size_, 0.0f),
      tail_out_(block_size_, 0.0f) {
    const std::size_t p = block_size_;
    const std::size_t head_len = std::min(p, ir_len_);
    std::copy_n(impulse_response.begin(), head_len, head_.begin());

    const std::size_t tail_len = ir_len_ - head_len;
    partition_count_ = (tail_len + p - 1) / p;
    partitions_.assign(partition_count_ * spectrum_len_, 0.0f);
    for (std::size_t w = 0; w < partition_count_; ++w) {
        const std::size_t start = head_len + w * p;
        const std::size_t len = std::min(p, ir_len_ - start);
        std::fill(fft_re_.begin(), fft_re_.end(), 0.0f);
        std::fill(fft_im_.begin(), fft_im_.end(), 0.0f);
        std::copy_n(impulse_response.begin() + static_cast<std::ptrdiff_t>(start), len, fft_re_.begin());
        fft_.forward(fft_re_, fft_im_);
        float* h = spectrum(partitions_, w);
        std::copy_n(fft_re_.begin(), p + 1, h);
        std::copy_n(fft_im_.begin(), p + 1, h + p + 1);
    }
    input_spectra_.assign(std::max<std::size_t>(partition_count_, 1) * spectrum_len_, 0.0f);
    reset();
}

void Convolver::reset() noexcept {
    std::fill(line_.begin(), line_.end(), 0.0f);
    std::fill(input_spectra_.begin(), input_spectra_.end(), 0.0f);
    std::fill(tail_out_.begin(), tail_out_.end(), 0.0f);
    spectra_pos_ = 0;
    block_pos_ = 0;
}

void Convolver::process(std::span<float> samples) noexcept {
    const std::size_t p = block_size_;
    const FirFn fir = fir_for(active_simd_level());
    float* const line = line_.data();
    std::size_t done = 0;
    while (done < samples.size()) {
        // A run up to the end of the current block.
        const std::size_t n = std::min(samples.size() - done, p - block_pos_);
        float* const run = samples.data() + done;
        float* const x = line + p + block_pos_;
        std::copy_n(run, n, x);
        std::copy_n(tail_out_.data() + block_pos_, n, run);
        fir(run, x, head_.data(), p, n);
        done += n;
        block_pos_ += n;
        if (block_pos_ == p) {
            block_step();
            block_pos_ = 0;
        }
    }
}

void Convolver::block_step() noexcept {
    const std::size_t p = block_size_;
    float* const re = fft_re_.data();
    float* const im = fft_im_.data();

    std::copy_n(line_.begin(), 2 * p, re);
    std::fill(fft_im_.begin(), fft_im_.end(), 0.0f);
    std::copy_n(line_.begin() + static_cast<std::ptrdiff_t>(p), p, line_.begin());

    fft_.forward(fft_re_, fft_im_);
    float* const newest = spectrum(input_spectra_, spectra_pos_);
    std::copy_n(re, p + 1, newest);
    std::copy_n(im, p + 1, newest + p + 1);

    if (partition_count_ == 0) {
        std::fill(tail_out_.begin(), tail_out_.end(), 0.0f);
        return;
    }

    const std::size_t ring = partition_count_;
    float* const acc_re = acc_re_.data();
    float* const acc_im = acc_im_.data();
    std::fill(acc_re_.begin(), acc_re_.end(), 0.0f);
    std::fill(acc_im_.begin(), acc_im_.end(), 0.0f);
    const MacFn mac = mac_for(active_simd_level());
    // Partition w meets the input block w blocks older than the newest.
    for (std::size_t w = 0; w < partition_count_; ++w) {
        const std::size_t slot = (spectra_pos_ + ring - w) % ring;
        const float* const x_re = spectrum(input_spectra_, slot);
        const float* const x_im = x_re + p + 1;
        const float* const h_re = spectrum(partitions_, w);
        const float* const h_im = h_re + p + 1;
        mac(acc_re, acc_im, x_re, x_im, h_re, h_im, p + 1);
    }
    spectra_pos_ = (spectra_pos_ + 1) % ring;

    // The tail is real, so the upper half of the spectrum mirrors the lower.
    std::copy_n(acc_re, p + 1, re);
    std::copy_n(acc_im, p + 1, im);
    for (std::size_t j = 1; j < p; ++j) {
        re[2 * p - j] = acc_re[j];
        im[2 * p - j] = -acc_im[j];
    }
    fft_.inverse(fft_re_, fft_im_);
    // Overlap-save: the first half wraps around and is discarded.
    std::copy_n(re + p, p, tail_out_.begin());
}

}  // namespace tv::fx
