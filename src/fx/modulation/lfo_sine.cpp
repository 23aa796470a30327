#include "fx/modulation/lfo_sine.hpp"

#include "fx/dsp/simd_level.hpp"
#include "fx/dsp/vector_math.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

// The vector helpers are always inlined into their target-attributed callers.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tv::fx {
namespace {

using vmath::V2d;
using vmath::V2f;
using vmath::V2i;
using vmath::V4d;
using vmath::V4f;
using vmath::V4i;

// The C library's constants: 2/pi scaled by 2^24, pi/2, and the minimax coefficients of
// sin and cos on [-pi/4, pi/4]. pi/2 is split so that n * kHalfPiHigh is exact for the
// quadrant counts of the fast range; the sum of the parts is the library's pi/2.
constexpr double kInverseHalfPi = 0x1.45f306dc9c883p+23;
constexpr double kHalfPi = 0x1.921fb54442d18p0;
constexpr double kHalfPiHigh = 0x1.921fb54p0;
constexpr double kHalfPiLow = kHalfPi - kHalfPiHigh;
constexpr double kS1 = -0x1.555545995a603p-3;
constexpr double kS2 = 0x1.1107605230bc4p-7;
constexpr double kS3 = -0x1.994eb3774cf24p-13;
constexpr double kC0 = 1.0;
constexpr double kC1 = -0x1.ffffffd0c621cp-2;
constexpr double kC2 = 0x1.55553e1068f19p-5;
constexpr double kC3 = -0x1.6c087e89a359dp-10;
constexpr double kC4 = 0x1.99343027bf8c3p-16;
// The library evaluates with fused products; here they are rounded twice, which moves the
// double result by a few units of its last place. A result within this relative distance
// of a float rounding edge is therefore left to the library.
constexpr double kEdge = 0x1p-40;
constexpr float kFastLimit = 120.0f;  // the library's own bound for its fast reduction
constexpr float kTiny = 0x1p-12f;     // below it the library returns the argument

[[gnu::always_inline]] inline std::int32_t to_int(double v) { return static_cast<std::int32_t>(v); }
[[gnu::always_inline]] inline double to_double(std::int32_t v) { return v; }
[[gnu::always_inline]] inline float to_float(double v) { return static_cast<float>(v); }
[[gnu::always_inline]] inline double to_double(float v) { return v; }
[[gnu::always_inline]] inline V2i to_int(V2d v) { return __builtin_convertvector(v, V2i); }
[[gnu::always_inline]] inline V2d to_double(V2i v) { return __builtin_convertvector(v, V2d); }
[[gnu::always_inline]] inline V2f to_float(V2d v) { return __builtin_convertvector(v, V2f); }
[[gnu::always_inline]] inline V2d to_double(V2f v) { return __builtin_convertvector(v, V2d); }
[[gnu::always_inline]] inline V4i to_int(V4d v) { return __builtin_convertvector(v, V4i); }
[[gnu::always_inline]] inline V4d to_double(V4i v) { return __builtin_convertvector(v, V4d); }
[[gnu::always_inline]] inline V4f to_float(V4d v) { return __builtin_convertvector(v, V4f); }
[[gnu::always_inline]] inline V4d to_double(V4f v) { return __builtin_convertvector(v, V4d); }

template <class F>
struct Sine {
    F value;                        // the float, where `library` is false
    decltype(F{} < F{}) library;    // only the library can say
};

// One body for the scalar (D = double, F = float) and vector paths.
template <class D, class F>
[[gnu::always_inline]] inline Sine<F> sine_of(F x_in) {
    const F ax = x_in < 0.0f ? -x_in : x_in;
    const auto fast = ax < kFastLimit;
    const auto tiny = ax < kTiny;
    const D x = to_double(fast ? x_in : F{});  // keeps the integer conversion in range (NaN too)
    const auto q = (to_int(x * kInverseHalfPi) + 0x800000) >> 24;
    const D n = to_double(q);
    const D r = (x - n * kHalfPiHigh) - n * kHalfPiLow;
    const auto odd = to_double(q & 1) != 0.0;
    const D sign = 1.0 - to_double(q & 2);
    const D x2 = r * r;
    const D xs = r * sign;
    const D x3 = x2 * xs;
    const D x7 = x3 * x2;
    const D even_value = (xs + x3 * kS1) + x7 * (kS2 + x2 * kS3);
    const D x4 = x2 * x2;
    const D x6 = x2 * x4;
    const D odd_value = sign * (((kC0 + x2 * kC1) + x4 * kC2) + x6 * (kC3 + x2 * kC4));
    const D y = odd ? odd_value : even_value;
    // Both ends of the band round alike only when no rounding edge lies inside it.
    const D e = (y < 0.0 ? -y : y) * kEdge;
    const F lo = to_float(y - e);
    const F hi = to_float(y + e);
    return {tiny ? x_in : lo, !tiny && (!fast || lo != hi)};
}

float sine_one(float x) {
    const Sine<float> s = sine_of<double, float>(x);
    return s.library ? std::sin(x) : s.value;
}

template <class D, class F>
[[gnu::always_inline]] inline void sine_lanes(const float* in, float* out, std::size_t n) {
    constexpr std::size_t w = sizeof(D) / sizeof(double);
    const std::size_t whole = n - n % w;
    decltype(F{} < F{}) library{};
    for (std::size_t i = 0; i < whole; i += w) {
        F f;
        std::memcpy(&f, in + i, sizeof f);
        const Sine<F> s = sine_of<D, F>(f);
        std::memcpy(out + i, &s.value, sizeof s.value);
        library |= s.library;
    }
    bool any_library = false;
    for (std::size_t k = 0; k < w; ++k) any_library |= library[k] != 0;
    if (any_library) {
        for (std::size_t i = 0; i < whole; ++i) out[i] = sine_one(in[i]);
    }
    for (std::size_t i = whole; i < n; ++i) out[i] = sine_one(in[i]);
}

[[gnu::target("avx2,fma")]] void sine_avx2(const float* in, float* out, std::size_t n) {
    sine_lanes<V4d, V4f>(in, out, n);
}
[[gnu::target("sse4.1")]] void sine_sse41(const float* in, float* out, std::size_t n) {
    sine_lanes<V2d, V2f>(in, out, n);
}

}  // namespace

void sine_run(const float* in, float* out, std::size_t n) {
    switch (active_simd_level()) {
        case SimdLevel::Avx512:
        case SimdLevel::Avx2: return sine_avx2(in, out, n);
        case SimdLevel::Sse41: return sine_sse41(in, out, n);
        case SimdLevel::Scalar: break;
    }
    for (std::size_t i = 0; i < n; ++i) out[i] = sine_one(in[i]);
}

}  // namespace tv::fx
