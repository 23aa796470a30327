#include "fx/dsp/prepared_fft.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "common/invariant.hpp"

#include "fx/dsp/simd_level.hpp"

namespace tv::fx {

namespace {


// log2(n) after both size checks.
unsigned checked_log2(std::size_t n) {
    if (n < 2 || !std::has_single_bit(n)) invariant_failed("FFT size must be a power of two >= 2");
    const auto bits = static_cast<unsigned>(std::countr_zero(n));
    if (bits > 32) invariant_failed("FFT size must fit the bit-reversal table");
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
    if (re.size() != size_ || im.size() != size_) invariant_failed("FFT buffers must match the prepared size");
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
        case SimdLevel::Avx512:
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

// ---------------------------------------------------------------------------
// Real-input transform.
//
// The n real samples pack into m = n/2 complex values z[t] = x[2t] + j x[2t+1].
// The forward complex transform runs decimation in frequency (natural order in,
// bit-reversed order out) and the inverse decimation in time (the reverse), so
// neither needs a permutation pass. For m >= 64 the last three forward stages
// (half-sizes 4, 2, 1) run on eight groups of eight at once after an 8 x 8
// transpose, and the result stays transposed: every stage is whole vectors. The
// split pass turns Z into the real signal's bins X[k] = E[k] + W^k O[k].

namespace tv::fx {

namespace {

// The vector helpers are always inlined into their target-attributed callers.
#pragma GCC diagnostic ignored "-Wpsabi"
using V8 = float __attribute__((vector_size(32)));
using V8u = float __attribute__((vector_size(32), aligned(4)));

constexpr std::size_t kTransposeMin = 64;
constexpr float kHalfSqrt2 = 0.70710678118654752f;

[[gnu::always_inline]] inline V8 load8(const float* p) { return *reinterpret_cast<const V8u*>(p); }
[[gnu::always_inline]] inline void store8(float* p, V8 v) { *reinterpret_cast<V8u*>(p) = v; }
[[gnu::always_inline]] inline V8 splat8(float v) { return V8{v, v, v, v, v, v, v, v}; }
[[gnu::always_inline]] inline V8 gather8(const float* base, const std::uint32_t* at) {
    return V8{base[at[0]], base[at[1]], base[at[2]], base[at[3]], base[at[4]], base[at[5]], base[at[6]], base[at[7]]};
}
[[gnu::always_inline]] inline V8 reverse8(V8 v) { return __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0); }

// Rows r[0..7] become columns.
[[gnu::always_inline]] inline void transpose8(V8* r) {
    const V8 t0 = __builtin_shufflevector(r[0], r[1], 0, 8, 1, 9, 4, 12, 5, 13);
    const V8 t1 = __builtin_shufflevector(r[0], r[1], 2, 10, 3, 11, 6, 14, 7, 15);
    const V8 t2 = __builtin_shufflevector(r[2], r[3], 0, 8, 1, 9, 4, 12, 5, 13);
    const V8 t3 = __builtin_shufflevector(r[2], r[3], 2, 10, 3, 11, 6, 14, 7, 15);
    const V8 t4 = __builtin_shufflevector(r[4], r[5], 0, 8, 1, 9, 4, 12, 5, 13);
    const V8 t5 = __builtin_shufflevector(r[4], r[5], 2, 10, 3, 11, 6, 14, 7, 15);
    const V8 t6 = __builtin_shufflevector(r[6], r[7], 0, 8, 1, 9, 4, 12, 5, 13);
    const V8 t7 = __builtin_shufflevector(r[6], r[7], 2, 10, 3, 11, 6, 14, 7, 15);
    const V8 u0 = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
    const V8 u1 = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
    const V8 u2 = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
    const V8 u3 = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
    const V8 u4 = __builtin_shufflevector(t4, t6, 0, 1, 8, 9, 4, 5, 12, 13);
    const V8 u5 = __builtin_shufflevector(t4, t6, 2, 3, 10, 11, 6, 7, 14, 15);
    const V8 u6 = __builtin_shufflevector(t5, t7, 0, 1, 8, 9, 4, 5, 12, 13);
    const V8 u7 = __builtin_shufflevector(t5, t7, 2, 3, 10, 11, 6, 7, 14, 15);
    r[0] = __builtin_shufflevector(u0, u4, 0, 1, 2, 3, 8, 9, 10, 11);
    r[4] = __builtin_shufflevector(u0, u4, 4, 5, 6, 7, 12, 13, 14, 15);
    r[1] = __builtin_shufflevector(u1, u5, 0, 1, 2, 3, 8, 9, 10, 11);
    r[5] = __builtin_shufflevector(u1, u5, 4, 5, 6, 7, 12, 13, 14, 15);
    r[2] = __builtin_shufflevector(u2, u6, 0, 1, 2, 3, 8, 9, 10, 11);
    r[6] = __builtin_shufflevector(u2, u6, 4, 5, 6, 7, 12, 13, 14, 15);
    r[3] = __builtin_shufflevector(u3, u7, 0, 1, 2, 3, 8, 9, 10, 11);
    r[7] = __builtin_shufflevector(u3, u7, 4, 5, 6, 7, 12, 13, 14, 15);
}

// Loads and stores of one value or of eight.
template <typename T>
[[gnu::always_inline]] inline T ld(const float* p) {
    if constexpr (sizeof(T) == sizeof(float)) {
        return *p;
    } else {
        return load8(p);
    }
}
template <typename T>
[[gnu::always_inline]] inline void st(float* p, T v) {
    if constexpr (sizeof(T) == sizeof(float)) {
        *p = v;
    } else {
        store8(p, v);
    }
}

// One decimation-in-frequency stage of half-size h: a, b -> a + b, (a - b) w*,
// w = e^(j pi i / h). With only the first `live` values of every 2h-group nonzero
// and live <= h, b is zero and the stage is a copy with a twist.
template <typename T, std::size_t W>
[[gnu::always_inline]] inline void dif_stage(float* r, float* m, const float* tc, const float* ts, std::size_t h,
                                             std::size_t n, std::size_t live) {
    const bool pruned = live <= h;
    const std::size_t count = pruned ? live : h;
    for (std::size_t g = 0; g < n; g += 2 * h) {
        float* const ar = r + g;
        float* const ai = m + g;
        float* const br = ar + h;
        float* const bi = ai + h;
        for (std::size_t j = 0; j < count; j += W) {
            const T c = ld<T>(tc + j);
            const T s = ld<T>(ts + j);
            const T xr = ld<T>(ar + j);
            const T xi = ld<T>(ai + j);
            if (pruned) {
                st<T>(br + j, xr * c + xi * s);
                st<T>(bi + j, xi * c - xr * s);
            } else {
                const T yr = ld<T>(br + j);
                const T yi = ld<T>(bi + j);
                const T dr = xr - yr;
                const T di = xi - yi;
                st<T>(ar + j, xr + yr);
                st<T>(ai + j, xi + yi);
                st<T>(br + j, dr * c + di * s);
                st<T>(bi + j, di * c - dr * s);
            }
        }
    }
}

// One decimation-in-time stage of half-size h: a, b -> a + w b, a - w b.
template <typename T, std::size_t W>
[[gnu::always_inline]] inline void dit_stage(float* r, float* m, const float* tc, const float* ts, std::size_t h,
                                             std::size_t n) {
    for (std::size_t g = 0; g < n; g += 2 * h) {
        float* const ar = r + g;
        float* const ai = m + g;
        float* const br = ar + h;
        float* const bi = ai + h;
        for (std::size_t j = 0; j < h; j += W) {
            const T c = ld<T>(tc + j);
            const T s = ld<T>(ts + j);
            const T yr = ld<T>(br + j);
            const T yi = ld<T>(bi + j);
            const T pr = yr * c - yi * s;
            const T pi = yi * c + yr * s;
            const T xr = ld<T>(ar + j);
            const T xi = ld<T>(ai + j);
            st<T>(ar + j, xr + pr);
            st<T>(ai + j, xi + pi);
            st<T>(br + j, xr - pr);
            st<T>(bi + j, xi - pi);
        }
    }
}

// a, b -> a + b, a - b.
[[gnu::always_inline]] inline void sum_diff(V8& ar, V8& ai, V8& br, V8& bi) {
    const V8 sr = ar + br;
    const V8 si = ai + bi;
    br = ar - br;
    bi = ai - bi;
    ar = sr;
    ai = si;
}

// The forward stages of half-size 4, 2 and 1 on columns x[0..7] (one group per lane).
[[gnu::always_inline]] inline void dif8(V8* xr, V8* xi) {
    const V8 k = splat8(kHalfSqrt2);
    for (int j = 0; j < 4; ++j) sum_diff(xr[j], xi[j], xr[j + 4], xi[j + 4]);
    {   // x5 *= e^(-j pi/4), x6 *= -j, x7 *= e^(-j 3pi/4)
        const V8 r5 = xr[5], i5 = xi[5];
        xr[5] = (r5 + i5) * k;
        xi[5] = (i5 - r5) * k;
        const V8 r6 = xr[6];
        xr[6] = xi[6];
        xi[6] = -r6;
        const V8 r7 = xr[7], i7 = xi[7];
        xr[7] = (i7 - r7) * k;
        xi[7] = -(r7 + i7) * k;
    }
    for (int g = 0; g < 8; g += 4) {
        sum_diff(xr[g], xi[g], xr[g + 2], xi[g + 2]);
        sum_diff(xr[g + 1], xi[g + 1], xr[g + 3], xi[g + 3]);
        const V8 r3 = xr[g + 3];
        xr[g + 3] = xi[g + 3];
        xi[g + 3] = -r3;
    }
    for (int g = 0; g < 8; g += 2) sum_diff(xr[g], xi[g], xr[g + 1], xi[g + 1]);
}

// The inverse stages of half-size 1, 2 and 4 on columns x[0..7].
[[gnu::always_inline]] inline void dit8(V8* xr, V8* xi) {
    const V8 k = splat8(kHalfSqrt2);
    for (int g = 0; g < 8; g += 2) sum_diff(xr[g], xi[g], xr[g + 1], xi[g + 1]);
    for (int g = 0; g < 8; g += 4) {
        const V8 r3 = xr[g + 3];  // x3 *= j
        xr[g + 3] = -xi[g + 3];
        xi[g + 3] = r3;
        sum_diff(xr[g], xi[g], xr[g + 2], xi[g + 2]);
        sum_diff(xr[g + 1], xi[g + 1], xr[g + 3], xi[g + 3]);
    }
    {   // x5 *= e^(j pi/4), x6 *= j, x7 *= e^(j 3pi/4)
        const V8 r5 = xr[5], i5 = xi[5];
        xr[5] = (r5 - i5) * k;
        xi[5] = (i5 + r5) * k;
        const V8 r6 = xr[6];
        xr[6] = -xi[6];
        xi[6] = r6;
        const V8 r7 = xr[7], i7 = xi[7];
        xr[7] = -(r7 + i7) * k;
        xi[7] = (r7 - i7) * k;
    }
    for (int j = 0; j < 4; ++j) sum_diff(xr[j], xi[j], xr[j + 4], xi[j + 4]);
}

// Forward complex transform of m values (natural order in, transform order out);
// only the first `live` values may be nonzero.
[[gnu::always_inline]] inline void complex_forward(float* r, float* m, const float* tc, const float* ts,
                                                   std::size_t n, std::size_t live) {
    if (n < kTransposeMin) {
        for (std::size_t h = n / 2; h >= 1; h /= 2) {
            dif_stage<float, 1>(r, m, tc + (n - 2 * h), ts + (n - 2 * h), h, n, live);
            live = std::min(live, h);
        }
        return;
    }
    live = (live + 7) / 8 * 8;
    for (std::size_t h = n / 2; h >= 8; h /= 2) {
        dif_stage<V8, 8>(r, m, tc + (n - 2 * h), ts + (n - 2 * h), h, n, live);
        live = std::min(live, h);
    }
    for (std::size_t base = 0; base < n; base += 64) {
        V8 xr[8];
        V8 xi[8];
        for (int v = 0; v < 8; ++v) {
            xr[v] = load8(r + base + 8 * v);
            xi[v] = load8(m + base + 8 * v);
        }
        transpose8(xr);
        transpose8(xi);
        dif8(xr, xi);
        for (int v = 0; v < 8; ++v) {
            store8(r + base + 8 * v, xr[v]);
            store8(m + base + 8 * v, xi[v]);
        }
    }
}

// Inverse complex transform of m values (transform order in, natural order out).
[[gnu::always_inline]] inline void complex_inverse(float* r, float* m, const float* tc, const float* ts,
                                                   std::size_t n) {
    if (n < kTransposeMin) {
        for (std::size_t h = 1; h < n; h *= 2) dit_stage<float, 1>(r, m, tc + (n - 2 * h), ts + (n - 2 * h), h, n);
        return;
    }
    for (std::size_t base = 0; base < n; base += 64) {
        V8 xr[8];
        V8 xi[8];
        for (int v = 0; v < 8; ++v) {
            xr[v] = load8(r + base + 8 * v);
            xi[v] = load8(m + base + 8 * v);
        }
        dit8(xr, xi);
        transpose8(xr);
        transpose8(xi);
        for (int v = 0; v < 8; ++v) {
            store8(r + base + 8 * v, xr[v]);
            store8(m + base + 8 * v, xi[v]);
        }
    }
    for (std::size_t h = 8; h < n; h *= 2) dit_stage<V8, 8>(r, m, tc + (n - 2 * h), ts + (n - 2 * h), h, n);
}

struct RealTables {
    const float* cos;
    const float* sin;
    const std::uint32_t* pair;
    const float* split_cos;
    const float* split_sin;
};

// X[k] = (Z[k] + conj Z[m-k]) / 2 - j W^k (Z[k] - conj Z[m-k]) / 2 with
// W = e^(-j 2 pi k / n), for the bins at positions p and q = pair[p] at once
// (W^(m-k) = -conj W^k). Position 0 (bin 0) pairs with itself and yields bin m too.
[[gnu::always_inline]] inline void split_pair(float* r, float* m, std::size_t p, std::size_t q, float c, float s,
                                              std::size_t nyquist) {
    const float ar = r[p], ai = m[p], br = r[q], bi = m[q];
    const float sr = ar + br, dr = ar - br, si = ai + bi, di = ai - bi;
    const float u = c * si - s * dr;
    const float v = c * dr + s * si;
    r[p] = 0.5f * sr + u;
    m[p] = 0.5f * di - v;
    if (p == 0) {
        r[nyquist] = 0.5f * sr - u;
        m[nyquist] = 0.0f;
        m[0] = 0.0f;
        return;
    }
    r[q] = 0.5f * sr - u;
    m[q] = -0.5f * di - v;
}

// The split's inverse, times 2: Z[k] = (X[k] + conj X[m-k]) + j conj(W^k) (X[k] - conj X[m-k]).
[[gnu::always_inline]] inline void unsplit_pair(float* r, float* m, std::size_t p, std::size_t q, float c, float s,
                                                std::size_t nyquist) {
    if (p == 0) q = nyquist;
    const float ar = r[p], ai = p == 0 ? 0.0f : m[p], br = r[q], bi = p == 0 ? 0.0f : m[q];
    const float sr = ar + br, dr = ar - br, si = ai - bi, di = ai + bi;
    const float p1 = dr * s + di * c;
    const float p2 = dr * c - di * s;
    r[p] = sr - p1;
    m[p] = si + p2;
    if (p == 0) return;
    r[q] = sr + p1;
    m[q] = p2 - si;
}

// For m >= 64, positions 64.. pair up chunk by chunk: in the octave of positions
// [2^j, 2^(j+1)), the eight positions from base + 8t hold the partners of those
// from 3 2^j - 64 - base + 8 (7 - t), in reverse order. f(p, q) runs once per
// pair of chunks, p the first position of one, q of the other.
template <typename F>
[[gnu::always_inline]] inline void for_chunk_pairs(std::size_t n, F&& f) {
    for (std::size_t octave = kTransposeMin; octave < n; octave *= 2) {
        for (std::size_t base = octave; base < 2 * octave; base += 64) {
            const std::size_t other = 3 * octave - 64 - base;
            if (other < base) break;
            for (std::size_t t = 0; t < 8; ++t) {
                if (other == base && t >= 4) break;
                f(base + 8 * t, other + 8 * (7 - t));
            }
        }
    }
}

[[gnu::always_inline]] inline void real_forward(const RealTables& t, const float* x, std::size_t used, float* r,
                                                float* m, std::size_t n) {
    const std::size_t pairs = used / 2;
    for (std::size_t i = 0; i < pairs; ++i) {
        r[i] = x[2 * i];
        m[i] = x[2 * i + 1];
    }
    std::size_t live = pairs;
    if (used % 2 != 0) {
        r[pairs] = x[used - 1];
        m[pairs] = 0.0f;
        ++live;
    }
    std::fill(r + live, r + n, 0.0f);
    std::fill(m + live, m + n, 0.0f);
    complex_forward(r, m, t.cos, t.sin, n, live);
    const V8 half = splat8(0.5f);
    if (n < kTransposeMin) {
        for (std::size_t p = 0; p < n; ++p) {
            const std::size_t q = t.pair[p];
            if (q >= p) split_pair(r, m, p, q, t.split_cos[p] * 0.5f, t.split_sin[p] * 0.5f, n);
        }
    } else {
        // The first 64 positions pair up irregularly: each computes its own bin
        // from a gathered partner, out of place.
        float xr[kTransposeMin];
        float xi[kTransposeMin];
        const float top = r[0] - m[0];
        for (std::size_t p = 0; p < kTransposeMin; p += 8) {
            const V8 ar = load8(r + p), ai = load8(m + p);
            const V8 br = gather8(r, t.pair + p), bi = gather8(m, t.pair + p);
            const V8 c = load8(t.split_cos + p) * half, s = load8(t.split_sin + p) * half;
            const V8 sr = ar + br, dr = ar - br, si = ai + bi, di = ai - bi;
            store8(xr + p, half * sr + (c * si - s * dr));
            store8(xi + p, half * di - (c * dr + s * si));
        }
        std::copy_n(xr, kTransposeMin, r);
        std::copy_n(xi, kTransposeMin, m);
        m[0] = 0.0f;
        r[n] = top;
        m[n] = 0.0f;
    }
    for_chunk_pairs(n, [&](std::size_t p, std::size_t q) {
        const V8 ar = load8(r + p), ai = load8(m + p);
        const V8 br = reverse8(load8(r + q)), bi = reverse8(load8(m + q));
        const V8 c = load8(t.split_cos + p) * half, s = load8(t.split_sin + p) * half;
        const V8 sr = ar + br, dr = ar - br, si = ai + bi, di = ai - bi;
        const V8 u = c * si - s * dr;
        const V8 v = c * dr + s * si;
        store8(r + p, half * sr + u);
        store8(m + p, half * di - v);
        store8(r + q, reverse8(half * sr - u));
        store8(m + q, reverse8(-half * di - v));
    });
}

[[gnu::always_inline]] inline void real_inverse(const RealTables& t, float* r, float* m, float* out,
                                                std::size_t first, std::size_t count, std::size_t n) {
    if (n < kTransposeMin) {
        for (std::size_t p = 0; p < n; ++p) {
            const std::size_t q = t.pair[p];
            if (q >= p) unsplit_pair(r, m, p, q, t.split_cos[p], t.split_sin[p], n);
        }
    } else {
        float zr[kTransposeMin];
        float zi[kTransposeMin];
        for (std::size_t p = 0; p < kTransposeMin; p += 8) {
            V8 ar = load8(r + p), ai = load8(m + p);
            V8 br = gather8(r, t.pair + p), bi = gather8(m, t.pair + p);
            if (p == 0) {  // bin 0 pairs with bin m; both are real
                br[0] = r[n];
                bi[0] = 0.0f;
                ai[0] = 0.0f;
            }
            const V8 c = load8(t.split_cos + p), s = load8(t.split_sin + p);
            const V8 sr = ar + br, dr = ar - br, si = ai - bi, di = ai + bi;
            store8(zr + p, sr - (dr * s + di * c));
            store8(zi + p, si + (dr * c - di * s));
        }
        std::copy_n(zr, kTransposeMin, r);
        std::copy_n(zi, kTransposeMin, m);
    }
    for_chunk_pairs(n, [&](std::size_t p, std::size_t q) {
        const V8 ar = load8(r + p), ai = load8(m + p);
        const V8 br = reverse8(load8(r + q)), bi = reverse8(load8(m + q));
        const V8 c = load8(t.split_cos + p), s = load8(t.split_sin + p);
        const V8 sr = ar + br, dr = ar - br, si = ai - bi, di = ai + bi;
        const V8 p1 = dr * s + di * c;
        const V8 p2 = dr * c - di * s;
        store8(r + p, sr - p1);
        store8(m + p, si + p2);
        store8(r + q, reverse8(sr + p1));
        store8(m + q, reverse8(p2 - si));
    });
    complex_inverse(r, m, t.cos, t.sin, n);
    // Samples 2t and 2t + 1 are the real and imaginary parts of z[t].
    std::size_t i = 0;
    const float* const zr = r + first / 2;
    const float* const zi = m + first / 2;
    for (; i + 2 <= count; i += 2) {
        out[i] = zr[i / 2];
        out[i + 1] = zi[i / 2];
    }
    if (i < count) out[i] = zr[i / 2];
}

[[gnu::target("avx2,fma")]] void real_forward_avx2(const RealTables& t, const float* x, std::size_t used, float* r,
                                                   float* m, std::size_t n) {
    real_forward(t, x, used, r, m, n);
}
[[gnu::target("sse4.1")]] void real_forward_sse41(const RealTables& t, const float* x, std::size_t used, float* r,
                                                  float* m, std::size_t n) {
    real_forward(t, x, used, r, m, n);
}
void real_forward_scalar(const RealTables& t, const float* x, std::size_t used, float* r, float* m, std::size_t n) {
    real_forward(t, x, used, r, m, n);
}
[[gnu::target("avx2,fma")]] void real_inverse_avx2(const RealTables& t, float* r, float* m, float* out,
                                                   std::size_t first, std::size_t count, std::size_t n) {
    real_inverse(t, r, m, out, first, count, n);
}
[[gnu::target("sse4.1")]] void real_inverse_sse41(const RealTables& t, float* r, float* m, float* out,
                                                  std::size_t first, std::size_t count, std::size_t n) {
    real_inverse(t, r, m, out, first, count, n);
}
void real_inverse_scalar(const RealTables& t, float* r, float* m, float* out, std::size_t first, std::size_t count,
                         std::size_t n) {
    real_inverse(t, r, m, out, first, count, n);
}

}  // namespace

PreparedRealFft::PreparedRealFft(std::size_t n) : size_(n), half_(n / 2) {
    const unsigned bits = checked_log2(n) - 1;  // of m
    const std::size_t m = half_;
    cos_.assign(m > 1 ? m - 1 : 1, 0.0f);
    sin_.assign(cos_.size(), 0.0f);
    for (std::size_t h = m / 2; h >= 1; h /= 2) {
        for (std::size_t j = 0; j < h; ++j) {
            const double a = std::numbers::pi * static_cast<double>(j) / static_cast<double>(h);
            cos_[m - 2 * h + j] = static_cast<float>(std::cos(a));
            sin_[m - 2 * h + j] = static_cast<float>(std::sin(a));
        }
    }
    // Where each bin lands: bit-reversed, and for m >= 64 the low two 3-bit
    // fields of each position swapped by the transposed last stages.
    order_.resize(m);
    std::vector<std::uint32_t> position(m);
    for (std::size_t s = 0; s < m; ++s) {
        std::size_t q = s;
        if (m >= kTransposeMin) q = (s & ~std::size_t{63}) | ((s & 7) << 3) | ((s >> 3) & 7);
        order_[s] = bits == 0 ? 0 : reverse_bits(q, bits);
        position[order_[s]] = static_cast<std::uint32_t>(s);
    }
    pair_.resize(m);
    split_cos_.resize(m);
    split_sin_.resize(m);
    for (std::size_t s = 0; s < m; ++s) {
        const std::size_t k = order_[s];
        pair_[s] = position[(m - k) % m];
        const double a = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
        // Exact at the quarter turn, so the self-paired bin m/2 comes out the same either way.
        split_cos_[s] = 2 * k == m ? 0.0f : static_cast<float>(std::cos(a));
        split_sin_[s] = 2 * k == m ? 1.0f : static_cast<float>(std::sin(a));
    }
}

void PreparedRealFft::forward(std::span<const float> samples, std::span<float> re, std::span<float> im) const noexcept {
    if (samples.size() > size_ || re.size() != bins() || im.size() != bins()) {
        invariant_failed("FFT buffers must match the prepared size");
    }
    const RealTables t{cos_.data(), sin_.data(), pair_.data(), split_cos_.data(), split_sin_.data()};
    switch (active_simd_level()) {
        case SimdLevel::Avx512:
        case SimdLevel::Avx2: real_forward_avx2(t, samples.data(), samples.size(), re.data(), im.data(), half_); break;
        case SimdLevel::Sse41: real_forward_sse41(t, samples.data(), samples.size(), re.data(), im.data(), half_); break;
        case SimdLevel::Scalar: real_forward_scalar(t, samples.data(), samples.size(), re.data(), im.data(), half_); break;
    }
}

void PreparedRealFft::inverse(std::span<float> re, std::span<float> im, std::span<float> out,
                              std::size_t first) const noexcept {
    if (re.size() != bins() || im.size() != bins() || first % 2 != 0 || first + out.size() > size_) {
        invariant_failed("FFT buffers must match the prepared size");
    }
    const RealTables t{cos_.data(), sin_.data(), pair_.data(), split_cos_.data(), split_sin_.data()};
    switch (active_simd_level()) {
        case SimdLevel::Avx512:
        case SimdLevel::Avx2: real_inverse_avx2(t, re.data(), im.data(), out.data(), first, out.size(), half_); break;
        case SimdLevel::Sse41: real_inverse_sse41(t, re.data(), im.data(), out.data(), first, out.size(), half_); break;
        case SimdLevel::Scalar: real_inverse_scalar(t, re.data(), im.data(), out.data(), first, out.size(), half_); break;
    }
}

}  // namespace tv::fx
