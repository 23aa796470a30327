#include "fx/drive/tube_curve.hpp"

#include "fx/dsp/simd_level.hpp"
#include "fx/dsp/vector_math.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <iterator>

// The vector helpers are always inlined into their target-attributed callers.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tv::fx {
namespace {

// One body serves the scalar path (D = double) and the vector paths (D a GCC vector of
// doubles): the operators, the comparisons and ?: work on both.
using vmath::V2d;
using vmath::V2u;
using vmath::V2f;
using vmath::V4d;
using vmath::V4u;
using vmath::V4f;
using vmath::exp2_bounded;
using vmath::kLn2;
using vmath::kRound;
using vmath::log2_positive;
using vmath::madd;
using vmath::splat;
constexpr double kLog2e = 1.4426950408889634;

template <class D>
[[gnu::always_inline]] inline D load(const double* p) {
    D v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class D>
[[gnu::always_inline]] inline void store(double* p, D v) {
    std::memcpy(p, &v, sizeof v);
}

// The curve in single precision, one body for the scalar path (F = float, I = int32) and
// the vector paths (eight or four float lanes). Every step is per lane, so a float gives the
// same value wherever it sits in an array (the amp subtracts the curve at its bias).
using vmath::V8f;
using vmath::V8i;
using vmath::V4i;
using V16f = float __attribute__((vector_size(64)));
using V16i = std::int32_t __attribute__((vector_size(64)));

template <class F>
[[gnu::always_inline]] inline F fsplat(float c) {
    return F{} + c;
}
// a + c on the lanes' bits, wrapping: the sum is taken unsigned (signed lanes may not
// overflow), then read back as signed for the arithmetic shift of the exponent.
template <std::size_t Bytes>
struct UnsignedLanes;
template <>
struct UnsignedLanes<16> {
    using type = std::uint32_t __attribute__((vector_size(16)));
};
template <>
struct UnsignedLanes<32> {
    using type = std::uint32_t __attribute__((vector_size(32)));
};
template <>
struct UnsignedLanes<64> {
    using type = std::uint32_t __attribute__((vector_size(64)));
};
template <class I>
[[gnu::always_inline]] inline I wrapping_add(I a, std::uint32_t c) {
    if constexpr (sizeof(I) == sizeof(std::int32_t)) {
        return static_cast<I>(static_cast<std::uint32_t>(a) + c);
    } else {
        using U = typename UnsignedLanes<sizeof(I)>::type;
        return reinterpret_cast<I>(reinterpret_cast<U>(a) + c);
    }
}
template <class F, class I>
[[gnu::always_inline]] inline F to_float(I i) {
    if constexpr (sizeof(F) == sizeof(float)) {
        return static_cast<F>(i);
    } else {
        return __builtin_convertvector(i, F);
    }
}
// The vector roots carry their clone's target, so they are inlined only once the curve's
// body sits in that clone (the clones are flattened). Clang refuses such a call from the
// plain template, so it takes the root lane by lane (the same correctly rounded value).
[[gnu::always_inline]] inline float root(float x) { return __builtin_sqrtf(x); }
#if defined(__clang__)
template <class F>
[[gnu::always_inline]] inline F root(F x) {
    for (std::size_t k = 0; k < sizeof(F) / sizeof(float); ++k) x[k] = __builtin_sqrtf(x[k]);
    return x;
}
#else
[[gnu::target("sse4.1")]] inline V4f root(V4f x) { return __builtin_ia32_sqrtps(x); }
TV_AVX2_FUSED inline V8f root(V8f x) { return __builtin_ia32_sqrtps256(x); }
// The masked builtins with every lane set (the intrinsics leave an undefined source, which
// GCC 12 warns about).
TV_AVX512_FUSED inline V16f root(V16f x) { return __builtin_ia32_sqrtps512_mask(x, x, -1, _MM_FROUND_CUR_DIRECTION); }
#endif

// a > b ? a : b and a < b ? a : b, NaN giving b as the ternaries do: the vector forms are one
// instruction each (the compiler keeps the compare and the blend).
[[gnu::always_inline]] inline float greater_or(float a, float b) { return a > b ? a : b; }
[[gnu::always_inline]] inline float less_or(float a, float b) { return a < b ? a : b; }
#if defined(__clang__)
template <class F>
[[gnu::always_inline]] inline F greater_or(F a, F b) {
    return a > b ? a : b;
}
template <class F>
[[gnu::always_inline]] inline F less_or(F a, F b) {
    return a < b ? a : b;
}
#else
[[gnu::target("sse4.1")]] inline V4f greater_or(V4f a, V4f b) { return __builtin_ia32_maxps(a, b); }
[[gnu::target("sse4.1")]] inline V4f less_or(V4f a, V4f b) { return __builtin_ia32_minps(a, b); }
TV_AVX2_FUSED inline V8f greater_or(V8f a, V8f b) { return __builtin_ia32_maxps256(a, b); }
TV_AVX2_FUSED inline V8f less_or(V8f a, V8f b) { return __builtin_ia32_minps256(a, b); }
TV_AVX512_FUSED inline V16f greater_or(V16f a, V16f b) {
    return __builtin_ia32_maxps512_mask(a, b, a, -1, _MM_FROUND_CUR_DIRECTION);
}
TV_AVX512_FUSED inline V16f less_or(V16f a, V16f b) {
    return __builtin_ia32_minps512_mask(a, b, a, -1, _MM_FROUND_CUR_DIRECTION);
}
#endif

// log2 v = e + s R(s^2), s = (m - 1)/(m + 1), m the mantissa in [sqrt(1/2), sqrt(2)): R fitted
// for relative error under 1.2e-7 (w passes it on weighted by under 0.35). Zero and
// subnormals give about -127, infinity 128.
constexpr float kLog2R[] = {2.885390520095825f, 0.9615882635116577f, 0.5957826375961304f};
// 2^f = 1 + f E(f) on [-1/2, 1/2], relative error under 1e-7.
constexpr float kExp2E[] = {0.6931470036506653f, 0.24022242426872253f, 0.05550733581185341f, 0.009671512991189957f,
                            0.0013264723820611835f};
// (1 + w)^-0.6896551 = 1 + w G(w) on [0, 1], relative error under 3e-9.
constexpr float kRootG[] = {-0.6896546483039856f, 0.5826162695884705f,   -0.5219522714614868f, 0.47813692688941956f,
                            -0.43240097165107727f, 0.3620603382587433f,  -0.25451356172561646f, 0.1330031007528305f,
                            -0.04408211633563042f, 0.006788968574255705f};

// 1.08 * 0.82 as one factor (0.06 of a rounding step off the product of the two floats): one
// rounding fewer than scaling the swing twice.
constexpr float kNegativeSlope = static_cast<float>(static_cast<double>(1.08f) * static_cast<double>(0.82f));

template <class F, std::size_t N>
[[gnu::always_inline]] inline F horner(F x, const float (&c)[N]) {
    F p = fsplat<F>(c[N - 1]);
    for (std::size_t k = N - 1; k-- > 0;) p = madd(p, x, fsplat<F>(c[k]));
    return p;
}

// Both sides for every lane, then the pick. Positive side: with w = v^1.45 below 1 and
// w = v^-1.45 above (the form that keeps huge swings at 1), the curve is v (1 + w)^-0.6896551,
// or (1 + w)^-0.6896551; both w lie in [0, 1], so one polynomial in w serves. Below 2^-30 w
// no longer shows. Negative side: -1.08 a / sqrt(1 + a^2), a = -0.82u; beyond 1e18 (and for
// NaN) it sits on its asymptote.
template <class F, class I>
[[gnu::always_inline]] inline F swing_exponent(F u) {
    const F v = u * 1.15f;
    const I ix = wrapping_add(__builtin_bit_cast(I, v), 0u - 0x3F3504F3u);
    const F e = to_float<F>(ix >> 23);
    const F m = __builtin_bit_cast(F, (ix & 0x007FFFFF) + 0x3F3504F3);
    const F s = (m - 1.0f) / (m + 1.0f);
    const F l = madd(s, horner(s * s, kLog2R), e);
    const F t0 = __builtin_bit_cast(F, __builtin_bit_cast(I, l) | static_cast<std::int32_t>(0x80000000u)) * 1.45f;
    return greater_or(t0, fsplat<F>(-30.0f));
}

template <class F, class I>
[[gnu::always_inline]] inline F exp2_of(F t) {
    const F big = t + 0x1.8p23f;
    const F f = t - (big - 0x1.8p23f);
    const F scale = __builtin_bit_cast(F, wrapping_add(__builtin_bit_cast(I, big), 127u) << 23);
    return madd(f, horner(f, kExp2E), fsplat<F>(1.0f)) * scale;
}

template <class F>
[[gnu::always_inline]] inline F shape_from_power(F u, F w) {
    const F v = u * 1.15f;
    const F g = madd(w, horner(w, kRootG), fsplat<F>(1.0f));
    const F positive = less_or(fsplat<F>(1.0f), v) * g;  // v > 1 ? 1 : v

    const F x = greater_or(u, fsplat<F>(-1e18f));
    const F a = x * 0.82f;
    const F negative = (x * kNegativeSlope) / root(madd(a, a, fsplat<F>(1.0f)));
    return u >= 0.0f ? positive : negative;
}

template <class F, class I>
[[gnu::always_inline]] inline F shape_lanes(F u) {
    return shape_from_power(u, exp2_of<F, I>(swing_exponent<F, I>(u)));
}

constexpr std::size_t kShapeSpan = 256;  // samples per pass of the curve's phases

// Three phases over a span of whole vectors (the exponent of w, w, the rest): each is a
// shorter chain, so more vectors overlap.
template <class F, class I>
[[gnu::always_inline]] inline void shape_whole(const float* in, float* out, std::size_t n) {
    constexpr std::size_t w = sizeof(F) / sizeof(float);
    for (std::size_t start = 0; start < n; start += kShapeSpan) {
        const std::size_t count = std::min(n - start, kShapeSpan);
        const float* src = in + start;
        float* dst = out + start;
        alignas(64) float power[kShapeSpan];
        for (std::size_t i = 0; i < count; i += w) {
            F u;
            std::memcpy(&u, src + i, sizeof u);
            const F p = swing_exponent<F, I>(u);
            std::memcpy(power + i, &p, sizeof p);
        }
        for (std::size_t i = 0; i < count; i += w) {
            F p;
            std::memcpy(&p, power + i, sizeof p);
            p = exp2_of<F, I>(p);
            std::memcpy(power + i, &p, sizeof p);
        }
        for (std::size_t i = 0; i < count; i += w) {
            F u;
            F p;
            std::memcpy(&u, src + i, sizeof u);
            std::memcpy(&p, power + i, sizeof p);
            const F y = shape_from_power(u, p);
            std::memcpy(dst + i, &y, sizeof y);
        }
    }
}

// n a multiple of 4; on eight or sixteen lanes a last part vector is padded and runs through
// the same body, so its floats get the same values as anywhere else.
template <class F, class I>
[[gnu::always_inline]] inline void shape_run(const float* in, float* out, std::size_t n) {
    constexpr std::size_t w = sizeof(F) / sizeof(float);
    const std::size_t whole = n - n % w;
    shape_whole<F, I>(in, out, whole);
    if (whole < n) {
        alignas(64) float tail[w] = {};
        std::copy(in + whole, in + n, tail);
        shape_whole<F, I>(tail, tail, w);
        std::copy(tail, tail + (n - whole), out + whole);
    }
}

constexpr std::size_t kSpan = 256;  // samples per pass of tanh's phases

// tanh in two phases: e = exp(2|x|), then 1 - 2/(e + 1) with its sign; small
// arguments by the series, where 1 - 2/(e + 1) would cancel.
template <class D, class U, class F>
[[gnu::always_inline]] inline void tanh_span(const float* in, float* out, std::size_t n) {
    constexpr std::size_t w = sizeof(D) / sizeof(double);
    alignas(64) double t[kSpan];
    for (std::size_t i = 0; i < n; i += w) {
        F f;
        std::memcpy(&f, in + i, sizeof f);
        const D x = __builtin_convertvector(f, D);
        D a = x < 0.0 ? -x : x;
        a = a < 20.0 ? a : splat<D>(20.0);  // tanh is 1 in float long before
        store(t + i, exp2_bounded<D, U>(a * (2.0 * kLog2e)));
    }
    for (std::size_t i = 0; i < n; i += w) {
        F f;
        std::memcpy(&f, in + i, sizeof f);
        const D x = __builtin_convertvector(f, D);
        const D a = x < 0.0 ? -x : x;
        const D wide = 1.0 - 2.0 / (load<D>(t + i) + 1.0);
        const D z = a * a;
        const D series =
            a * (1.0 + z * (-1.0 / 3.0 + z * (2.0 / 15.0 + z * (-17.0 / 315.0 + z * (62.0 / 2835.0)))));
        const D v = a < 0.0625 ? series : wide;
        const F r = __builtin_convertvector(x < 0.0 ? -v : v, F);
        std::memcpy(out + i, &r, sizeof r);
    }
}

// The scalar form, for CPUs without either vector set.
double tanh_one(double x) {
    const double a = std::min(std::fabs(x), 20.0);
    if (a < 0.0625) {
        const double z = a * a;
        const double series =
            a * (1.0 + z * (-1.0 / 3.0 + z * (2.0 / 15.0 + z * (-17.0 / 315.0 + z * (62.0 / 2835.0)))));
        return x < 0.0 ? -series : series;
    }
    const double v = 1.0 - 2.0 / (exp2_bounded<double, std::uint64_t>(a * (2.0 * kLog2e)) + 1.0);
    return x < 0.0 ? -v : v;
}

// The AVX2 and AVX-512 clones let the compiler fuse products and sums (the tree keeps them
// apart): one rounding fewer per step, well inside the curve's one-step bound, and fewer
// instructions. Both fuse the same steps, so they give the same values.
[[gnu::flatten]] TV_AVX512_FUSED void shape_avx512(const float* in, float* out, std::size_t n) {
    shape_run<V16f, V16i>(in, out, n);
}
[[gnu::flatten]] TV_AVX2_FUSED void shape_avx2(const float* in, float* out, std::size_t n) { shape_run<V8f, V8i>(in, out, n); }
[[gnu::target("sse4.1"), gnu::flatten]] void shape_sse41(const float* in, float* out, std::size_t n) {
    shape_run<V4f, V4i>(in, out, n);
}
void shape_scalar(const float* in, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = shape_lanes<float, std::int32_t>(in[i]);
}

TV_AVX512_FUSED void tanh_avx512(const float* in, float* out, std::size_t n) {
    using V8d = double __attribute__((vector_size(64)));
    using V8u = std::uint64_t __attribute__((vector_size(64)));
    const std::size_t whole = n - n % 8;
    for (std::size_t i = 0; i < whole; i += kSpan) {
        tanh_span<V8d, V8u, V8f>(in + i, out + i, std::min(kSpan, whole - i));
    }
    if (whole < n) tanh_span<V4d, V4u, V4f>(in + whole, out + whole, n - whole);
}
TV_AVX2_FUSED void tanh_avx2(const float* in, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; i += kSpan) tanh_span<V4d, V4u, V4f>(in + i, out + i, std::min(kSpan, n - i));
}
[[gnu::target("sse4.1")]] void tanh_sse41(const float* in, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; i += kSpan) tanh_span<V2d, V2u, V2f>(in + i, out + i, std::min(kSpan, n - i));
}
void tanh_scalar(const float* in, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(tanh_one(in[i]));
}

}  // namespace

float tube_curve(float u) { return shape_lanes<float, std::int32_t>(u); }

void tube_curve(const float* in, float* out, std::size_t n) {
    switch (active_simd_level()) {
        case SimdLevel::Avx512: return shape_avx512(in, out, n);
        case SimdLevel::Avx2: return shape_avx2(in, out, n);
        case SimdLevel::Sse41: return shape_sse41(in, out, n);
        case SimdLevel::Scalar: break;
    }
    shape_scalar(in, out, n);
}

void tanh_run(const float* in, float* out, std::size_t n) {
    switch (active_simd_level()) {
        case SimdLevel::Avx512: return tanh_avx512(in, out, n);
        case SimdLevel::Avx2: return tanh_avx2(in, out, n);
        case SimdLevel::Sse41: return tanh_sse41(in, out, n);
        case SimdLevel::Scalar: break;
    }
    tanh_scalar(in, out, n);
}

}  // namespace tv::fx
