#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

// The vector helpers are always inlined into their target-attributed callers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tv::fx::vmath {

// GCC vectors of two and four lanes (the integer ones hold a conversion's results). One body serves the scalar path (D = double) and the
// vector paths (D one of these): the operators, the comparisons and ?: work on both.
using V2d = double __attribute__((vector_size(16)));
using V2u = std::uint64_t __attribute__((vector_size(16)));
using V2i = std::int32_t __attribute__((vector_size(8)));
using V2f = float __attribute__((vector_size(8)));
using V4d = double __attribute__((vector_size(32)));
using V4u = std::uint64_t __attribute__((vector_size(32)));
using V4i = std::int32_t __attribute__((vector_size(16)));
using V4f = float __attribute__((vector_size(16)));
// Single-precision lanes: four (SSE4.1) and eight (AVX2) floats, with their int32 forms.
using V8f = float __attribute__((vector_size(32)));
using V8i = std::int32_t __attribute__((vector_size(32)));
using V8d = double __attribute__((vector_size(64)));

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kLn2 = 0.6931471805599453;
constexpr double kRound = 0x1.8p52;  // adding it rounds to an integer held in the low bits

template <class D>
[[gnu::always_inline]] inline D splat(double c) {
    return D{} + c;
}

// a * b + c; fused only where a clone's options ask for it.
template <class D>
[[gnu::always_inline]] inline D madd(D a, D b, D c) {
    return a * b + c;
}

// log2 of a positive normal number: exponent plus 2/ln2 atanh((m - 1)/(m + 1)) with the
// mantissa m in [sqrt(1/2), sqrt(2)); the series to s^11 leaves under 3e-11.
template <class D, class U>
[[gnu::always_inline]] inline D log2_positive(D a) {
    const U bits = __builtin_bit_cast(U, a);
    D m = __builtin_bit_cast(D, (bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
    const D e0 = __builtin_bit_cast(D, (bits >> 52) | 0x4330000000000000ull) - 4503599627371519.0;
    const auto big = m > kSqrt2;
    m = big ? m * 0.5 : m;
    const D e = big ? e0 + 1.0 : e0;
    const D s = (m - 1.0) / (m + 1.0);
    const D z = s * s;
    D p = splat<D>(2.0 / (11.0 * kLn2));
    p = madd(p, z, splat<D>(2.0 / (9.0 * kLn2)));
    p = madd(p, z, splat<D>(2.0 / (7.0 * kLn2)));
    p = madd(p, z, splat<D>(2.0 / (5.0 * kLn2)));
    p = madd(p, z, splat<D>(2.0 / (3.0 * kLn2)));
    p = madd(p, z, splat<D>(2.0 / kLn2));
    return madd(s, p, e);
}

// 1/k! for k = 0..10, each the correctly rounded quotient of exact integers.
inline constexpr std::array<double, 11> kInverseFactorial = [] {
    std::array<double, 11> out{};
    double f = 1.0;
    for (std::size_t k = 0; k < out.size(); ++k) {
        if (k > 1) f *= static_cast<double>(k);
        out[k] = 1.0 / f;
    }
    return out;
}();

// 2^x for |x| < 1000: 2^n times e^(f ln2), f in [-1/2, 1/2], Taylor to the given degree
// (9: under 1e-11; 10: under 1e-13).
template <class D, class U, std::size_t Degree = 10>
[[gnu::always_inline]] inline D exp2_bounded(D x) {
    static_assert(Degree >= 2 && Degree < kInverseFactorial.size());
    const D t = x + kRound;
    const D n = t - kRound;
    const D g = (x - n) * kLn2;
    D p = splat<D>(kInverseFactorial[Degree]);
    [&]<std::size_t... K>(std::index_sequence<K...>) {
        ((p = madd(p, g, splat<D>(kInverseFactorial[Degree - 1 - K]))), ...);
    }(std::make_index_sequence<Degree>{});
    const U scale = (__builtin_bit_cast(U, t) + 1023u) << 52;
    return p * __builtin_bit_cast(D, scale);
}

// Each float lane's double in one instruction: GCC splits the generic conversion into halves
// or single lanes. Only for the AVX2 and AVX-512 clones they are inlined into.
[[gnu::always_inline]] inline V4d widen(const V4f& f) {
#if defined(__clang__)
    return __builtin_convertvector(f, V4d);
#else
    V4d d;
    asm("vcvtps2pd %1, %0" : "=x"(d) : "x"(f));
    return d;
#endif
}
[[gnu::always_inline]] inline V8d widen(const V8f& f) {
#if defined(__clang__)
    return __builtin_convertvector(f, V8d);
#else
    V8d d;
    asm("vcvtps2pd %1, %0" : "=v"(d) : "v"(f));
    return d;
#endif
}

}  // namespace tv::fx::vmath

#pragma GCC diagnostic pop
