#include "engine/modules/tube_curve.hpp"

#include "fx/dsp/simd_level.hpp"
#include "fx/dsp/vector_math.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

// The vector helpers are always inlined into their target-attributed callers.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tv::engine {
namespace {

// One body serves the scalar path (D = double) and the vector paths (D a GCC vector of
// doubles): the operators, the comparisons and ?: work on both.
using fx::vmath::V2d;
using fx::vmath::V2u;
using fx::vmath::V2f;
using fx::vmath::V4d;
using fx::vmath::V4u;
using fx::vmath::V4f;
using fx::vmath::exp2_bounded;
using fx::vmath::kLn2;
using fx::vmath::kRound;
using fx::vmath::log2_positive;
using fx::vmath::madd;
using fx::vmath::splat;
constexpr double kLog2e = 1.4426950408889634;
// The curve's constants as the single-precision values of the formula.
constexpr double kPositiveScale = static_cast<double>(1.15f);
constexpr double kNegativeScale = static_cast<double>(0.82f);
constexpr double kNegativeGain = static_cast<double>(1.08f);
constexpr double kKnee = static_cast<double>(1.45f);
constexpr double kInverseKnee = static_cast<double>(0.6896551f);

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

// The curve's input split: positive side or not, the scaled swing and its clamped forms.
// Beyond 1e30 the curve sits on its asymptotes; below 1e-30 it is its slope.
template <class D>
struct Swing {
    D hi;
    D lo;
    decltype(D{} < D{}) positive;
    decltype(D{} < D{}) above;
};

template <class D>
[[gnu::always_inline]] inline Swing<D> swing_of(D u) {
    const auto positive = u >= 0.0;
    const D a = positive ? u * kPositiveScale : u * -kNegativeScale;
    const D hi = a < 1e30 ? a : splat<D>(1e30);
    const D lo = hi > 1e-30 ? hi : splat<D>(1e-30);
    return {hi, lo, positive, a > 1.0};
}

constexpr std::size_t kSpan = 256;  // samples per pass of tanh's phases

constexpr std::size_t kShapeSpan = 256;  // samples per pass of the curve's phases (6 KB of scratch)

// The curve over an array, one phase (log, exp, log, exp) at a time over the whole span:
// every phase is a short chain per vector, so the CPU overlaps many vectors instead of
// waiting on one long chain of polynomials. Above 1 the positive side runs as
// 1 / (v^-1.45 + 1)^0.6896551, the form that keeps huge swings at 1 (0.6896551 is not
// exactly 1/1.45, so the two forms part for large v). The first phase stores what the
// later ones need of the input's split (the square of the negative swing, or -1 on the
// positive side, and the final scale), so the split is worked out once per sample.
template <class D, class U, class F>
[[gnu::always_inline]] inline void shape_span(const float* in, float* out, std::size_t n) {
    constexpr std::size_t w = sizeof(D) / sizeof(double);
    alignas(64) double t[kShapeSpan];
    alignas(64) double square[kShapeSpan];
    alignas(64) double scale[kShapeSpan];
    for (std::size_t i = 0; i < n; i += w) {
        F f;
        std::memcpy(&f, in + i, sizeof f);
        const Swing<D> s = swing_of(__builtin_convertvector(f, D));
        const D l = log2_positive<D, U>(s.lo);
        store(t + i, s.positive ? (s.above ? -l : l) * kKnee : D{});
        store(square + i, s.positive ? splat<D>(-1.0) : s.lo * s.lo);
        store(scale + i, s.positive ? (s.above ? splat<D>(1.0) : s.hi) : s.hi * -kNegativeGain);
    }
    for (std::size_t i = 0; i < n; i += w) store(t + i, exp2_bounded<D, U>(load<D>(t + i)));
    for (std::size_t i = 0; i < n; i += w) {
        const D q = load<D>(square + i);
        const D p = q < 0.0 ? load<D>(t + i) : q;
        store(t + i, log2_positive<D, U>(p + 1.0));
    }
    for (std::size_t i = 0; i < n; i += w) {
        const D k = load<D>(square + i) < 0.0 ? splat<D>(-kInverseKnee) : splat<D>(-0.5);
        store(t + i, exp2_bounded<D, U>(k * load<D>(t + i)));
    }
    for (std::size_t i = 0; i < n; i += w) {
        const F r = __builtin_convertvector(load<D>(scale + i) * load<D>(t + i), F);
        std::memcpy(out + i, &r, sizeof r);
    }
}

// The curve on the bias range [0.06, 0.2] as one polynomial in t = (u - 0.13) / 0.07, fitted at
// Chebyshev nodes: under 4e-13 from the exact curve there, so its float is the one the
// full form gives but for rare ties. Coefficients from t^0 up.
constexpr double kBiasCentre = 0.13;
constexpr double kBiasInverseHalfWidth = 1.0 / 0.07;
constexpr double kBiasCurve[] = {
    0.14327906842559726,
    0.072539190702139,
    -0.002859752313360744,
    -0.0001113359539791927,
    3.3694483353066406e-05,
    -4.7895676310456964e-06,
    8.313094791327721e-07,
    -2.120680592675267e-07,
    6.528735124855466e-08,
    -1.869174177000351e-08,
    6.421071197007605e-09,
    -4.834767140563167e-09,
    1.9122836812324567e-09};

template <class D>
[[gnu::always_inline]] inline D bias_shape(D u) {
    const D t = (u - kBiasCentre) * kBiasInverseHalfWidth;
    constexpr std::size_t last = std::size(kBiasCurve) - 1;
    D p = splat<D>(kBiasCurve[last]);
    for (std::size_t k = last; k-- > 0;) p = madd(p, t, splat<D>(kBiasCurve[k]));
    return p;
}

template <class D, class F>
[[gnu::always_inline]] inline void bias_span(const float* in, float* out, std::size_t n) {
    constexpr std::size_t w = sizeof(D) / sizeof(double);
    for (std::size_t i = 0; i < n; i += w) {
        F f;
        std::memcpy(&f, in + i, sizeof f);
        const F r = __builtin_convertvector(bias_shape(__builtin_convertvector(f, D)), F);
        std::memcpy(out + i, &r, sizeof r);
    }
}

// tanh in two phases as above: e = exp(2|x|), then 1 - 2/(e + 1) with its sign; small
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

// The scalar forms, for CPUs without either vector set.
double shape_one(double u) {
    const Swing<double> s = swing_of(u);
    const double l = log2_positive<double, std::uint64_t>(s.lo);
    const double p = s.positive ? exp2_bounded<double, std::uint64_t>((s.above ? -l : l) * kKnee) : s.lo * s.lo;
    const double k = s.positive ? -kInverseKnee : -0.5;
    const double r = exp2_bounded<double, std::uint64_t>(k * log2_positive<double, std::uint64_t>(p + 1.0));
    return (s.positive ? (s.above ? 1.0 : s.hi) : s.hi * -kNegativeGain) * r;
}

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

// The AVX2 clones let the compiler fuse products and sums (the tree keeps them apart): one
// rounding fewer per step, well inside the curve's one-step bound, and fewer instructions.
TV_AVX2_FUSED void shape_avx2(const float* in, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; i += kShapeSpan) {
        shape_span<V4d, V4u, V4f>(in + i, out + i, std::min(kShapeSpan, n - i));
    }
}
[[gnu::target("sse4.1")]] void shape_sse41(const float* in, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; i += kShapeSpan) {
        shape_span<V2d, V2u, V2f>(in + i, out + i, std::min(kShapeSpan, n - i));
    }
}
void shape_scalar(const float* in, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(shape_one(in[i]));
}

TV_AVX2_FUSED void bias_avx2(const float* in, float* out, std::size_t n) {
    bias_span<V4d, V4f>(in, out, n);
}
[[gnu::target("sse4.1")]] void bias_sse41(const float* in, float* out, std::size_t n) {
    bias_span<V2d, V2f>(in, out, n);
}
void bias_scalar(const float* in, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(bias_shape(static_cast<double>(in[i])));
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

float tube_curve(float u) { return static_cast<float>(shape_one(u)); }

void tube_curve(const float* in, float* out, std::size_t n) {
    switch (fx::active_simd_level()) {
        case fx::SimdLevel::Avx2: return shape_avx2(in, out, n);
        case fx::SimdLevel::Sse41: return shape_sse41(in, out, n);
        case fx::SimdLevel::Scalar: break;
    }
    shape_scalar(in, out, n);
}

void tube_curve_bias_range(const float* in, float* out, std::size_t n) {
    switch (fx::active_simd_level()) {
        case fx::SimdLevel::Avx2: return bias_avx2(in, out, n);
        case fx::SimdLevel::Sse41: return bias_sse41(in, out, n);
        case fx::SimdLevel::Scalar: break;
    }
    bias_scalar(in, out, n);
}

void tanh_run(const float* in, float* out, std::size_t n) {
    switch (fx::active_simd_level()) {
        case fx::SimdLevel::Avx2: return tanh_avx2(in, out, n);
        case fx::SimdLevel::Sse41: return tanh_sse41(in, out, n);
        case fx::SimdLevel::Scalar: break;
    }
    tanh_scalar(in, out, n);
}

}  // namespace tv::engine
