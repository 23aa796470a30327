#include "fx/dsp/prepared_fft.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fx/dsp/simd_level.hpp"

namespace tv::fx {

namespace {

[[noreturn]] void stop(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    std::abort();
}

// log2(n) after both size checks.
unsigned checked_log2(std::size_t n) {
    if (n < 2 || !std::has_single_bit(n)) stop("FFT size must be a power of two >= 2");
    const auto bits = static_cast<unsigned>(std::countr_zero(n));
    if (bits > 32) stop("FFT size must fit the bit-reversal table");
    return bits;
}

std::uint32_t reverse_bits(std::uint64_t i, unsigned bits) {
    std::uint64_t r = 0;
    for (unsigned b = 0; b < bits; ++b) {
        r = (r << 1) | (i & 1u);
        i >>= 1;
    }
    return static_cast<std::uint32_t>(r);
}

}  // namespace

PreparedFftTableLengths prepared_fft_table_lengths(std::size_t n) {
    const unsigned bits = checked_log2(n);
    // Indices that are their own reversal (palindromes) stay put; the rest pair up.
    const std::size_t fixed = std::size_t{1} << ((bits + 1) / 2);
    return PreparedFftTableLengths{n - 1, n - 1, (n - fixed) / 2};
}

PreparedFft::PreparedFft(std::size_t n) : size_(n) {
    const unsigned bits = checked_log2(n);
    const auto lengths = prepared_fft_table_lengths(n);
    cos_.reserve(lengths.cos);
    sin_.reserve(lengths.sin);
    swaps_.reserve(lengths.swaps);

    // Largest stage first; every smaller stage reuses every (2^s)-th entry so the
    // table for half-size h starts at n - 2h.
    const std::size_t half_n = n / 2;
    const float two_pi = 6.2831855f;
    const float n_f = static_cast<float>(n);
    for (std::size_t i = 0; i < half_n; ++i) {
        const float angle = static_cast<float>(i) * two_pi / n_f;
        cos_.push_back(std::cos(angle));
        sin_.push_back(std::sin(angle));
    }
    for (unsigned s = 1; s < bits; ++s) {
        const std::size_t stride = std::size_t{1} << s;
        for (std::size_t i = 0; i < half_n; i += stride) {
            cos_.push_back(cos_[i]);
            sin_.push_back(sin_[i]);
        }
    }

    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint32_t r = reverse_bits(i, bits);
        if (i < r) swaps_.emplace_back(static_cast<std::uint32_t>(i), r);
    }
}

void PreparedFft::check_length(std::span<float> re, std::span<float> im) const noexcept {
    if (re.size() != size_ || im.size() != size_) stop("FFT buffers must match the prepared size");
}

namespace {

// The butterflies of every stage. Each output is computed by the same operations
// on every path, so the vector paths give the scalar path's bits.
// One butterfly pair-set of half-size H over the whole array, twiddles (tc, ts).
// H is a compile-time constant for the smallest stages, so their short inner
// loops unroll and the loop over groups vectorises.
template <bool Inverse, std::size_t H>
[[gnu::always_inline]] inline void stage(float* __restrict r, float* __restrict m, const float* tc, const float* ts,
                                         std::size_t h_runtime, std::size_t n) {
    const std::size_t h = H != 0 ? H : h_runtime;
    for (std::size_t g = 0; g < n; g += 2 * h) {
        float* const re = r + g;
        float* const me = m + g;
        float* const ro = r + g + h;
        float* const mo = m + g + h;
        for (std::size_t j = 0; j < h; ++j) {
            const float c = tc[j];
            const float s = ts[j];
            float p_re;
            float p_im;
            if constexpr (Inverse) {
                p_re = c * ro[j] - s * mo[j];
                p_im = c * mo[j] + s * ro[j];
            } else {
                p_re = c * ro[j] + s * mo[j];
                p_im = c * mo[j] - s * ro[j];
            }
            ro[j] = re[j] - p_re;
            mo[j] = me[j] - p_im;
            re[j] = re[j] + p_re;
            me[j] = me[j] + p_im;
        }
    }
}

// The butterflies of every stage. Each output is computed by the same operations
// on every path, so the vector paths give the scalar path's bits.
template <bool Inverse>
[[gnu::always_inline]] inline void butterflies(float* __restrict r, float* __restrict m, const float* cos_table,
                                               const float* sin_table, std::size_t n) {
    for (std::size_t h = 1; h < n; h *= 2) {
        const float* const tc = cos_table + (n - 2 * h);
        const float* const ts = sin_table + (n - 2 * h);
        switch (h) {
            case 1: stage<Inverse, 1>(r, m, tc, ts, h, n); break;
            case 2: stage<Inverse, 2>(r, m, tc, ts, h, n); break;
            case 4: stage<Inverse, 4>(r, m, tc, ts, h, n); break;
            default: stage<Inverse, 0>(r, m, tc, ts, h, n); break;
        }
    }
}

template <bool Inverse>
[[gnu::target("avx2,fma")]] void butterflies_avx2(float* r, float* m, const float* c, const float* s, std::size_t n) {
    butterflies<Inverse>(r, m, c, s, n);
}
template <bool Inverse>
[[gnu::target("sse4.1")]] void butterflies_sse41(float* r, float* m, const float* c, const float* s, std::size_t n) {
    butterflies<Inverse>(r, m, c, s, n);
}
template <bool Inverse>
void butterflies_scalar(float* r, float* m, const float* c, const float* s, std::size_t n) {
    butterflies<Inverse>(r, m, c, s, n);
}

}  // namespace

template <bool Inverse>
void PreparedFft::transform(std::span<float> re, std::span<float> im) const noexcept {
    check_length(re, im);
    float* const r = re.data();
    float* const m = im.data();
    for (const auto& [a, b] : swaps_) {
        std::swap(r[a], r[b]);
        std::swap(m[a], m[b]);
    }
    switch (active_simd_level()) {
        case SimdLevel::Avx2: butterflies_avx2<Inverse>(r, m, cos_.data(), sin_.data(), size_); break;
        case SimdLevel::Sse41: butterflies_sse41<Inverse>(r, m, cos_.data(), sin_.data(), size_); break;
        case SimdLevel::Scalar: butterflies_scalar<Inverse>(r, m, cos_.data(), sin_.data(), size_); break;
    }
}

void PreparedFft::forward(std::span<float> re, std::span<float> im) const noexcept { transform<false>(re, im); }

void PreparedFft::inverse_unscaled(std::span<float> re, std::span<float> im) const noexcept {
    transform<true>(re, im);
}

void PreparedFft::inverse(std::span<float> re, std::span<float> im) const noexcept {
    transform<true>(re, im);
    const float scale = 1.0f / static_cast<float>(size_);
    for (float& v : re) v *= scale;
    for (float& v : im) v *= scale;
}

bool PreparedFft::forward_budgeted(std::span<float> re, std::span<float> im, FftProgress& progress,
                                   std::size_t budget) const noexcept {
    check_length(re, im);
    const std::size_t n = size_;
    if (progress.half >= n) return true;

    float* const r = re.data();
    float* const m = im.data();
    const std::size_t swap_end = std::min(swaps_.size(), progress.swaps_done + std::min(budget, swaps_.size()));
    budget -= swap_end - progress.swaps_done;
    for (std::size_t i = progress.swaps_done; i < swap_end; ++i) {
        const auto [a, b] = swaps_[i];
        std::swap(r[a], r[b]);
        std::swap(m[a], m[b]);
    }
    progress.swaps_done = swap_end;

    progress.half = std::max<std::size_t>(progress.half, 1);
    const std::size_t per_stage = n / 2;
    while (budget > 0 && progress.half < n) {
        const std::size_t h = progress.half;
        const float* const tc = cos_.data() + (n - 2 * h);
        const float* const ts = sin_.data() + (n - 2 * h);
        const std::size_t end = std::min(per_stage, progress.butterfly + budget);
        for (std::size_t b = progress.butterfly; b < end; ++b) {
            const std::size_t j = b % h;
            const std::size_t e = 2 * b - j;
            const std::size_t o = e + h;
            const float c = tc[j];
            const float s = ts[j];
            const float p_re = c * r[o] + s * m[o];
            const float p_im = c * m[o] - s * r[o];
            r[o] = r[e] - p_re;
            m[o] = m[e] - p_im;
            r[e] = r[e] + p_re;
            m[e] = m[e] + p_im;
        }
        budget -= end - progress.butterfly;
        progress.butterfly = end;
        if (progress.butterfly == per_stage) {
            progress.half *= 2;
            progress.butterfly = 0;
        }
    }
    return progress.half == n;
}

}  // namespace tv::fx
