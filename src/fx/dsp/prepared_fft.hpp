#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace tv::fx {

// Table sizes of a PreparedFft, known without building one.
struct PreparedFftTableLengths {
    std::size_t cos = 0;
    std::size_t sin = 0;
    std::size_t swaps = 0;
};

// Stops the program unless n is a power of two >= 2 with log2(n) <= 32.
PreparedFftTableLengths prepared_fft_table_lengths(std::size_t n);

// Where a budgeted forward transform stands. A new transform starts from {}.
struct FftProgress {
    std::size_t swaps_done = 0;
    std::size_t half = 0;       // butterfly half-size of the current stage; 0 before the first
    std::size_t butterfly = 0;  // next butterfly within the stage
};

// Radix-2 complex FFT whose twiddles and bit-reversal swaps are built once, so a
// transform never allocates and never evaluates a sine or cosine.
class PreparedFft {
public:
    // n must be a power of two >= 2; sizes come from code, so anything else stops
    // the program.
    explicit PreparedFft(std::size_t n);

    std::size_t size() const { return size_; }

    // In place, kernel e^(-j 2 pi k n / N), unscaled. Both spans are size() long.
    void forward(std::span<float> re, std::span<float> im) const noexcept;
    // Kernel e^(+j 2 pi k n / N), then scaled by 1 / N.
    void inverse(std::span<float> re, std::span<float> im) const noexcept;
    // Kernel e^(+j 2 pi k n / N), unscaled.
    void inverse_unscaled(std::span<float> re, std::span<float> im) const noexcept;

    // At most `budget` units of forward work (one swap or one butterfly each);
    // true once the transform is complete. The result equals forward().
    bool forward_budgeted(std::span<float> re, std::span<float> im, FftProgress& progress,
                          std::size_t budget) const noexcept;

    std::span<const float> cos_table() const { return cos_; }
    std::span<const float> sin_table() const { return sin_; }
    std::span<const std::pair<std::uint32_t, std::uint32_t>> swaps() const { return swaps_; }

private:
    template <bool Inverse>
    void transform(std::span<float> re, std::span<float> im) const noexcept;
    void check_length(std::span<float> re, std::span<float> im) const noexcept;

    std::vector<float> cos_;
    std::vector<float> sin_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> swaps_;
    std::size_t size_;
};

// Transform of a real signal of n samples (n a power of two >= 2) through one
// n/2-point complex transform and a split pass. The n/2 + 1 bins come out in the
// transform's own order (bin_of() names the frequency at each position), which
// saves the bit-reversal pass: a product of two spectra in that order is the
// product of the spectra, and inverse() takes them back in the same order.
// Built once; a transform never allocates and never evaluates a sine or cosine.
class PreparedRealFft {
public:
    explicit PreparedRealFft(std::size_t n);

    std::size_t size() const { return size_; }
    std::size_t bins() const { return size_ / 2 + 1; }
    // Frequency index of position p (0 <= p <= n/2); position n/2 holds bin n/2.
    std::size_t bin_of(std::size_t p) const { return p == half_ ? half_ : order_[p]; }

    // Kernel e^(-j 2 pi k t / n), unscaled. `samples` may be shorter than n: the
    // rest counts as zeros and the transform skips work on them. re and im are
    // bins() long.
    void forward(std::span<const float> samples, std::span<float> re, std::span<float> im) const noexcept;
    // Kernel e^(+j 2 pi k t / n), unscaled (forward then inverse gives n times the
    // signal). Only the imaginary parts of bins 0 and n/2 are ignored. re and im
    // (bins() long) are used as work space; out receives samples first ..
    // first + out.size() - 1, first even.
    void inverse(std::span<float> re, std::span<float> im, std::span<float> out, std::size_t first = 0) const noexcept;

private:
    std::size_t size_;
    std::size_t half_;                 // m = n / 2, the complex transform's size
    std::vector<float> cos_;           // stage twiddles, half-size h at m - 2h, cos(pi j / h)
    std::vector<float> sin_;
    std::vector<std::uint32_t> order_;  // frequency index at each position
    std::vector<std::uint32_t> pair_;   // position of bin m - k for the bin k at each position
    std::vector<float> split_cos_;      // cos(2 pi k / n) at each position
    std::vector<float> split_sin_;
};

}  // namespace tv::fx
