#include "fx/cabinet/convolver.hpp"

#include <algorithm>
#include <bit>

namespace tv::fx {

namespace {

constexpr std::size_t kMinBlock = 16;
constexpr std::size_t kMaxBlock = 4096;

std::size_t block_size_for(std::size_t requested) {
    return std::bit_ceil(std::clamp(requested, kMinBlock, kMaxBlock));
}

}  // namespace

Convolver::Convolver(std::span<const float> impulse_response, std::size_t requested_block)
    : block_size_(block_size_for(requested_block)),
      spectrum_len_(2 * (block_size_ + 1)),
      ir_len_(impulse_response.size()),
      partition_count_(0),
      fft_(2 * block_size_),
      head_(block_size_, 0.0f),
      history_(2 * block_size_, 0.0f),
      acc_re_(block_size_ + 1, 0.0f),
      acc_im_(block_size_ + 1, 0.0f),
      fft_re_(2 * block_size_, 0.0f),
      fft_im_(2 * block_size_, 0.0f),
      prev_block_(block_size_, 0.0f),
      block_(block_size_, 0.0f),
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
    std::fill(history_.begin(), history_.end(), 0.0f);
    std::fill(input_spectra_.begin(), input_spectra_.end(), 0.0f);
    std::fill(prev_block_.begin(), prev_block_.end(), 0.0f);
    std::fill(block_.begin(), block_.end(), 0.0f);
    std::fill(tail_out_.begin(), tail_out_.end(), 0.0f);
    history_pos_ = 0;
    spectra_pos_ = 0;
    block_pos_ = 0;
}

void Convolver::process(std::span<float> samples) noexcept {
    const std::size_t p = block_size_;
    const float* const head = head_.data();
    float* const history = history_.data();
    for (float& sample : samples) {
        const float x = sample;
        block_[block_pos_] = x;
        history_pos_ = history_pos_ == 0 ? p - 1 : history_pos_ - 1;
        history[history_pos_] = x;
        history[history_pos_ + p] = x;

        // window[i] is the input i samples ago.
        const float* const window = history + history_pos_;
        float y = tail_out_[block_pos_];
        for (std::size_t i = 0; i < p; ++i) y += window[i] * head[i];
        sample = y;

        if (++block_pos_ == p) {
            block_step();
            block_pos_ = 0;
        }
    }
}

void Convolver::block_step() noexcept {
    const std::size_t p = block_size_;
    float* const re = fft_re_.data();
    float* const im = fft_im_.data();

    std::copy_n(prev_block_.begin(), p, re);
    std::copy_n(block_.begin(), p, re + p);
    std::fill(fft_im_.begin(), fft_im_.end(), 0.0f);
    std::copy(block_.begin(), block_.end(), prev_block_.begin());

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
    // Partition w meets the input block w blocks older than the newest.
    for (std::size_t w = 0; w < partition_count_; ++w) {
        const std::size_t slot = (spectra_pos_ + ring - w) % ring;
        const float* const x_re = spectrum(input_spectra_, slot);
        const float* const x_im = x_re + p + 1;
        const float* const h_re = spectrum(partitions_, w);
        const float* const h_im = h_re + p + 1;
        for (std::size_t k = 0; k <= p; ++k) {
            acc_re[k] += x_re[k] * h_re[k] - x_im[k] * h_im[k];
            acc_im[k] += h_re[k] * x_im[k] + x_re[k] * h_im[k];
        }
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
