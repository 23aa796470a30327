#include "fx/drive/tube_amp.hpp"

#include "fx/core/control_ranges.hpp"
#include "fx/dsp/biquad.hpp"
#include "fx/dsp/biquad_runs.hpp"
#include "fx/drive/tube_curve.hpp"
#include "fx/dsp/simd_level.hpp"
#include "fx/dsp/vector_math.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// The vector helpers are always inlined into their target-attributed callers.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tv::fx {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr float kDesignTolerance = 0.0001f;

// The tube curve: soft, rounded knee for positive swings, a harder sqrt knee for negative ones.
// One-pole coefficient for a corner at a rate.
float one_pole(double hz, double rate) {
    const double f = std::min(0.45 * rate, std::max(10.0, hz));
    return static_cast<float>(std::clamp(1.0 - std::exp(-kTwoPi * f / rate), 0.0001, 0.999));
}

float clamp_control(float v, float lo, float hi) { return std::fmax(lo, std::fmin(v, hi)); }

// Slow one-poles decaying in silence are stored as 0 rather than running on in subnormals.
float flush(float v) { return std::fabs(v) < 1e-30f ? 0.0f : v; }
double flush(double v) { return std::fabs(v) < 1e-30 ? 0.0 : v; }

// Keeps a two-way choice a branch: as a select it would sit on a recursion's chain.
[[gnu::always_inline]] inline void keep_branch(float& v) { asm volatile("" : "+x"(v)); }

// The steps beside the amp's cascades, in the order the samples take them.
struct DcStep {  // before the voicing cascade
    const double* in;
    double dc;
    double coefficient;
    [[gnu::always_inline]] float operator()(std::size_t i) {
        const float y = static_cast<float>(in[i]);
        dc = flush(dc + (y - dc) * coefficient);
        return static_cast<float>(y - dc);
    }
};
struct PowerStep {  // after it, into the power stage's input
    float* out;
    float envelope;
    float attack;
    float release;
    float drive;
    [[gnu::always_inline]] void operator()(std::size_t i, float y) {
        const float driven = std::fabs(y * drive);
        const float c = envelope < driven ? attack : release;
        envelope = flush(envelope + (driven - envelope) * c);
        out[i] = y * drive / (1.0f + 0.1f * envelope);
    }
};
// Stage 1's bias envelope over a run's 4x input: a recursion of its own, stepped beside
// the previous run's voicing cascade so that the two chains overlap. The attack/release
// choice is a branch: the level crosses the envelope only a few times a period, so it is
// well predicted, and the chain the CPU waits on is the step's own subtract, product and sum.
// The levels |stage1 x| are worked out ahead, many to a vector (level_pass), and each step
// overwrites its level with the envelope.
struct BiasEnvelope {
    float* levels;
    float envelope;
    float attack;
    float release;
    [[gnu::always_inline]] void operator()(std::size_t j) {
        const float level = levels[j];
        const float rise = level - envelope;
        float step;
        if (envelope < level) {
            step = rise * attack;
            keep_branch(step);
        } else {
            step = rise * release;
            keep_branch(step);
        }
        envelope += step;
        // flush(), kept off the chain; the envelope is never below 0 (its levels are not).
        if (__builtin_expect(envelope < 1e-30f, 0)) {
            envelope = 0.0f;
            keep_branch(envelope);
        }
        levels[j] = envelope;
    }
};
// A step beside a cascade with PerSample steps of another run's bias envelope per sample,
// from its 4x sample `first` on.
template <class Post, std::size_t PerSample = 2>
struct WithBias {
    Post post;
    BiasEnvelope bias;
    std::size_t first;
    std::size_t steps;  // the other run's 4x samples, a multiple of PerSample
    [[gnu::always_inline]] void operator()(std::size_t i, float y) {
        post(i, y);
        const std::size_t j = first + PerSample * i;
        if (j < steps) {
            for (std::size_t s = 0; s < PerSample; ++s) bias(j + s);
        }
    }
};
// Two steps of a run's bias envelope per tick of the resampler's loop, while they last.
// FromUp: the levels are worked out here from the run's 4x input, which the loop has
// stored that far (the same bits as the level pass).
template <bool FromUp>
struct BiasTicks {
    BiasEnvelope bias;
    const float* over;
    float stage1;
    std::size_t next;  // the first step not taken
    std::size_t end;
    [[gnu::always_inline]] void operator()() {
        if (next + 2 <= end) {
            for (std::size_t j = next; j < next + 2; ++j) {
                if constexpr (FromUp) bias.levels[j] = std::fabs(stage1 * over[j]);
                bias(j);
            }
            next += 2;
        }
    }
};
struct StoreStep {
    float* out;
    [[gnu::always_inline]] void operator()(std::size_t i, float y) const { out[i] = y; }
};
struct PeakStep {  // before the output cascade
    const float* in;
    float peak;
    [[gnu::always_inline]] float operator()(std::size_t i) {
        const float y = 0.96f * in[i];
        const float level = std::fabs(y);
        if (level > peak) peak = level;
        return y;
    }
};
struct OutputStep {
    float* out;
    float gain;
    [[gnu::always_inline]] void operator()(std::size_t i, float y) const { out[i] = std::clamp(y * gain, -1.8f, 1.8f); }
};

bool within(float stored, float value) {
    return !std::isnan(stored) && !std::isnan(value) && std::fabs(stored - value) <= kDesignTolerance;
}

using vmath::V4d;
using vmath::V4f;
using vmath::V4u;
using vmath::V8d;
using vmath::V8f;
using V8u = std::uint64_t __attribute__((vector_size(64)));
using V16f = float __attribute__((vector_size(64)));

// Stage 1's bias from its envelope and the curve's input, bias = min(0.09 e, 0.14) + 0.06
// and arg = stage1 x + bias, over [j, n) in vectors of V while whole ones fit; gives where
// it stopped. `same` is cleared where the bias is not `held`, `moved` set where the stage
// input adds something to it. Every lane does the same operations, so any width gives the
// same bits.
template <class V>
[[gnu::always_inline]] inline std::size_t bias_lanes(const float* over, float* bias, float* arg, std::size_t j,
                                                     std::size_t n, float stage1, float held, bool& same,
                                                     bool& moved) {
    using M = decltype(V{} < V{});
    constexpr std::size_t W = sizeof(V) / sizeof(float);
    M all_same = M{} - 1;
    M any_moved{};
    for (; j + W <= n; j += W) {
        V x;
        V e;
        std::memcpy(&x, over + j, sizeof x);
        std::memcpy(&e, bias + j, sizeof e);
        const V x1 = stage1 * x;
        const V scaled = 0.09f * e;
        const V b = (0.14f < scaled ? 0.14f : scaled) + 0.06f;  // std::min(scaled, 0.14f)
        all_same &= b == held;
        const V a = x1 + b;
        any_moved |= a != b;
        std::memcpy(arg + j, &a, sizeof a);
        std::memcpy(bias + j, &b, sizeof b);
    }
    for (std::size_t l = 0; l < W; ++l) {
        same = same && all_same[l] != 0;
        moved = moved || any_moved[l] != 0;
    }
    return j;
}

// The bias envelope's levels, out = |stage1 x|.
template <class V>
[[gnu::always_inline]] inline std::size_t level_lanes(const float* in, float* out, std::size_t j, std::size_t n,
                                                      float stage1) {
    using M = decltype(V{} < V{});
    constexpr std::size_t W = sizeof(V) / sizeof(float);
    for (; j + W <= n; j += W) {
        V x;
        std::memcpy(&x, in + j, sizeof x);
        const V level = reinterpret_cast<V>(reinterpret_cast<M>(stage1 * x) & 0x7fffffff);
        std::memcpy(out + j, &level, sizeof level);
    }
    return j;
}

// The stage output less its offset, out = in - subs (or - sub where subs is null).
template <class V>
[[gnu::always_inline]] inline std::size_t subtract_lanes(const float* in, const float* subs, float sub, float* out,
                                                         std::size_t j, std::size_t n) {
    constexpr std::size_t W = sizeof(V) / sizeof(float);
    for (; j + W <= n; j += W) {
        V a;
        V b = V{} + sub;
        std::memcpy(&a, in + j, sizeof a);
        if (subs != nullptr) std::memcpy(&b, subs + j, sizeof b);
        const V o = a - b;
        std::memcpy(out + j, &o, sizeof o);
    }
    return j;
}

// The two per-run passes over n 4x samples (a multiple of 4), widest vectors first.
template <class V>
[[gnu::always_inline]] inline void bias_pass(const float* over, float* bias, float* arg, std::size_t n, float stage1,
                                             float held, bool& same, bool& moved) {
    const std::size_t j = bias_lanes<V>(over, bias, arg, 0, n, stage1, held, same, moved);
    if constexpr (sizeof(V) > sizeof(V4f)) bias_lanes<V4f>(over, bias, arg, j, n, stage1, held, same, moved);
}
template <class V>
[[gnu::always_inline]] inline void level_pass(const float* in, float* out, std::size_t n, float stage1) {
    const std::size_t j = level_lanes<V>(in, out, 0, n, stage1);
    if constexpr (sizeof(V) > sizeof(V4f)) level_lanes<V4f>(in, out, j, n, stage1);
}
template <class V>
[[gnu::always_inline]] inline void subtract_pass(const float* in, const float* subs, float sub, float* out,
                                                 std::size_t n) {
    const std::size_t j = subtract_lanes<V>(in, subs, sub, out, 0, n);
    if constexpr (sizeof(V) > sizeof(V4f)) subtract_lanes<V4f>(in, subs, sub, out, j, n);
}

[[gnu::target(TV_TARGET_AVX2)]] void bias_pass_avx2(const float* over, float* bias, float* arg, std::size_t n, float stage1,
                                            float held, bool& same, bool& moved) {
    bias_pass<V8f>(over, bias, arg, n, stage1, held, same, moved);
}
[[gnu::target(TV_TARGET_AVX512)]] void bias_pass_avx512(const float* over, float* bias, float* arg, std::size_t n, float stage1,
                                    float held, bool& same, bool& moved) {
    bias_pass<V16f>(over, bias, arg, n, stage1, held, same, moved);
}
[[gnu::target(TV_TARGET_AVX2)]] void subtract_pass_avx2(const float* in, const float* subs, float sub, float* out,
                                                std::size_t n) {
    subtract_pass<V8f>(in, subs, sub, out, n);
}
[[gnu::target(TV_TARGET_AVX512)]] void subtract_pass_avx512(const float* in, const float* subs, float sub, float* out, std::size_t n) {
    subtract_pass<V16f>(in, subs, sub, out, n);
}
[[gnu::target(TV_TARGET_AVX2)]] void level_pass_avx2(const float* in, float* out, std::size_t n, float stage1) {
    level_pass<V8f>(in, out, n, stage1);
}
[[gnu::target(TV_TARGET_AVX512)]] void level_pass_avx512(const float* in, float* out, std::size_t n, float stage1) {
    level_pass<V16f>(in, out, n, stage1);
}

void run_level_pass(const float* in, float* out, std::size_t n, float stage1) {
    switch (active_simd_level()) {
        case SimdLevel::Avx512: return level_pass_avx512(in, out, n, stage1);
        case SimdLevel::Avx2: return level_pass_avx2(in, out, n, stage1);
        default: return level_pass<V4f>(in, out, n, stage1);
    }
}

// Returns whether the bias held at `held` all through; sets moved as bias_lanes does.
bool run_bias_pass(const float* over, float* bias, float* arg, std::size_t n, float stage1, float held, bool& moved) {
    bool same = true;
    moved = false;
    switch (active_simd_level()) {
        case SimdLevel::Avx512: bias_pass_avx512(over, bias, arg, n, stage1, held, same, moved); break;
        case SimdLevel::Avx2: bias_pass_avx2(over, bias, arg, n, stage1, held, same, moved); break;
        default: bias_pass<V4f>(over, bias, arg, n, stage1, held, same, moved); break;
    }
    return same;
}
void run_subtract_pass(const float* in, const float* subs, float sub, float* out, std::size_t n) {
    switch (active_simd_level()) {
        case SimdLevel::Avx512: return subtract_pass_avx512(in, subs, sub, out, n);
        case SimdLevel::Avx2: return subtract_pass_avx2(in, subs, sub, out, n);
        default: return subtract_pass<V4f>(in, subs, sub, out, n);
    }
}


// Lane k of the result is u_k + c u_(k-1) + ... + c^k u_0: a one-pole's inputs' share over
// four samples, in two shifted steps.
template <class D>
[[gnu::always_inline]] inline D one_pole_scan(D u, double c, double c2) {
    const D w = u + c * __builtin_shufflevector(u, D{}, 4, 0, 1, 2);
    return w + c2 * __builtin_shufflevector(w, D{}, 4, 4, 0, 1);
}

template <class D>
[[gnu::always_inline]] inline D flush_lanes(D v) {
    const D a = v < 0.0 ? -v : v;
    return a < 1e-30 ? D{} : v;
}

// The coupling band four samples to a vector: the same steps as the plain form below, the
// inputs' share summed in another order (a double-precision rounding change only). The
// stage input is `in - sub` in float, as the plain form takes it.
template <class D, class F>
[[gnu::always_inline]] inline void coupling_body(double& low, double& band, double hp, double lp, const float* in,
                                                 float* out, std::size_t n, float gain, float offset, float sub,
                                                 const float* subs) {
    const double c = 1.0 - hp;
    const double d = 1.0 - lp;
    const D cp{c, c * c, c * c * c, (c * c) * (c * c)};
    const D dp{d, d * d, d * d * d, (d * d) * (d * d)};
    D l = D{} + low;
    D b = D{} + band;
    for (std::size_t j = 0; j < n; j += 4) {
        F f;
        F s = F{} + sub;
        std::memcpy(&f, in + j, sizeof f);
        if (subs != nullptr) std::memcpy(&s, subs + j, sizeof s);
        const D x = __builtin_convertvector(f - s, D);
        const D lows = l * cp + one_pole_scan(x * hp, c, cp[1]);
        const D bands = b * dp + one_pole_scan((x - lows) * lp, d, dp[1]);
        const F o = gain * __builtin_convertvector(bands, F) + offset;
        std::memcpy(out + j, &o, sizeof o);
        l = flush_lanes(__builtin_shufflevector(lows, lows, 3, 3, 3, 3));
        b = flush_lanes(__builtin_shufflevector(bands, bands, 3, 3, 3, 3));
    }
    low = l[0];
    band = b[0];
}

constexpr std::size_t kCouplingMax = 256;  // samples per coupling call at most

// The same steps with the flush taken off the chain: the next memory is the last lane's
// own step, l c^4 + share, worked out apart from the four outputs, so the CPU waits on one
// product and sum per four samples. The flush is only checked, after the run; if a memory
// came out nonzero below 1e-30 (a tail decaying into silence) it returns false, and the
// caller runs the form above again from the same memory (`in` and `out` must not overlap).
// The zero lanes of the shifts are taken as 0 u: the stage inputs are never -0, so this
// adds the same +0 as the plain form.
// With eight lanes (AVX-512) a vector holds two steps of four: the upper half starts from
// the memory after the lower half's step, so every sample gets the bits of the four-lane
// form, and the output does not depend on where a run starts.
template <class D>
struct CouplingSteps {
    D cp;  // c, c^2, c^3, c^4 in each four lanes
    D dp;
    D cz1;  // the shifts' factors, 0 where a lane has no earlier one in its four
    D cz2;
    D dz1;
    D dz2;
    D c4;
    D d4;
};

template <class D>
[[gnu::always_inline]] inline D in_fours(double a, double b, double c, double d) {
    D v{};
    for (std::size_t k = 0; k < sizeof(D) / sizeof(double); k += 4) {
        v[k] = a;
        v[k + 1] = b;
        v[k + 2] = c;
        v[k + 3] = d;
    }
    return v;
}

template <class D>
[[gnu::always_inline]] inline CouplingSteps<D> coupling_steps(double c, double d) {
    const double c2 = c * c;
    const double d2 = d * d;
    return {in_fours<D>(c, c2, c2 * c, c2 * c2), in_fours<D>(d, d2, d2 * d, d2 * d2), in_fours<D>(0.0, c, c, c),
            in_fours<D>(0.0, 0.0, c2, c2),       in_fours<D>(0.0, d, d, d),          in_fours<D>(0.0, 0.0, d2, d2),
            D{} + c2 * c2,                       D{} + d2 * d2};
}

// Vectors by reference: clang checks a plain template's vector arguments against its own
// (plain) target.
template <class D>
[[gnu::always_inline]] inline D shares_in_fours(const D& u, const D& z1, const D& z2) {
    if constexpr (sizeof(D) == 32) {
        const D w = u + z1 * __builtin_shufflevector(u, u, 0, 0, 1, 2);
        return w + z2 * __builtin_shufflevector(w, w, 0, 1, 0, 1);
    } else {
        const D w = u + z1 * __builtin_shufflevector(u, u, 0, 0, 1, 2, 4, 4, 5, 6);
        return w + z2 * __builtin_shufflevector(w, w, 0, 1, 0, 1, 4, 5, 4, 5);
    }
}

// Steps memory m (the same in every lane) over a vector; gives the memory before each step
// of four, and stores the memory after each to `after` (every second double).
template <class D>
[[gnu::always_inline]] inline D memory_per_four(D& m, const D& share, const D& power4, double* after) {
    if constexpr (sizeof(D) == 32) {
        const D before = m;
        m = m * power4 + __builtin_shufflevector(share, share, 3, 3, 3, 3);
        after[0] = m[0];
        return before;
    } else {
        const D middle = m * power4 + __builtin_shufflevector(share, share, 3, 3, 3, 3, 3, 3, 3, 3);
        const D before = __builtin_shufflevector(m, middle, 0, 1, 2, 3, 12, 13, 14, 15);
        m = middle * power4 + __builtin_shufflevector(share, share, 7, 7, 7, 7, 7, 7, 7, 7);
        after[0] = middle[0];
        after[2] = m[0];
        return before;
    }
}

using vmath::widen;

// The two memories' steps over one vector of samples: the high-pass memory and x - lows,
// then from that the band-pass memory and the outputs.
template <class D, class F>
[[gnu::always_inline]] inline void coupling_lows(D& l, const CouplingSteps<D>& k, double hp, const float* in,
                                                 float sub, const float* subs, double* rest, double* memory) {
    F f;
    F s = F{} + sub;
    std::memcpy(&f, in, sizeof f);
    if (subs != nullptr) std::memcpy(&s, subs, sizeof s);
    const D x = widen(f - s);
    const D share = shares_in_fours(x * hp, k.cz1, k.cz2);
    const D r = x - (memory_per_four(l, share, k.c4, memory) * k.cp + share);
    std::memcpy(rest, &r, sizeof r);
}
template <class D, class F>
[[gnu::always_inline]] inline void coupling_bands(D& b, const CouplingSteps<D>& k, double lp, const double* rest,
                                                  float* out, float gain, float offset, double* memory) {
    D r;
    std::memcpy(&r, rest, sizeof r);
    const D share = shares_in_fours(r * lp, k.dz1, k.dz2);
    const D bands = memory_per_four(b, share, k.d4, memory) * k.dp + share;
    const F o = gain * __builtin_convertvector(bands, F) + offset;
    std::memcpy(out, &o, sizeof o);
}

// True if any memory in `memory` (n doubles, n even) is nonzero below the flush level.
template <class D, class U>
[[gnu::always_inline]] inline bool any_tiny(double* memory, std::size_t n) {
    constexpr std::size_t w = sizeof(D) / sizeof(double);
    const std::size_t padded = (n + w - 1) & ~(w - 1);
    std::fill(memory + n, memory + padded, 0.0);
    if constexpr (w == 8) {
        // As integers, 0 < |m| < 1e-30 is |m| - 1 below 1e-30's bits - 1 (0 wraps round):
        // one unsigned minimum per vector, where GCC splits the masks' compare and or.
        U least = U{} - 1;
        for (std::size_t k = 0; k < padded; k += w) {
            U m;
            std::memcpy(&m, memory + k, sizeof m);
            const U t = (m & 0x7fffffffffffffffULL) - 1;
            least = t < least ? t : least;
        }
        const std::uint64_t limit = std::bit_cast<std::uint64_t>(1e-30) - 1;
        bool tiny = false;
        for (std::size_t k = 0; k < w; ++k) tiny = tiny || least[k] < limit;
        return tiny;
    } else {
        decltype(D{} < D{}) tiny{};
        for (std::size_t k = 0; k < padded; k += w) {
            D m;
            std::memcpy(&m, memory + k, sizeof m);
            const D a = reinterpret_cast<D>(reinterpret_cast<U>(m) & 0x7fffffffffffffffULL);
            tiny |= (a < 1e-30) & (a > 0.0);
        }
        return (tiny[0] | tiny[1] | tiny[2] | tiny[3]) != 0;
    }
}

// The band-pass steps trail the high-pass ones by kCouplingLag vectors in one loop: each
// memory's chain is short, and the two run side by side (in one pass of both steps per
// vector, the CPU's window held too few vectors to overlap them).
constexpr std::size_t kCouplingLag = 8;

template <class D, class F, class U>
[[gnu::always_inline]] inline bool coupling_unflushed(double& low, double& band, double hp, double lp,
                                                      const float* in, float* out, std::size_t n, float gain,
                                                      float offset, float sub, const float* subs) {
    constexpr std::size_t w = sizeof(D) / sizeof(double);
    constexpr std::size_t ring = 2 * kCouplingLag * 8;  // x - lows of the vectors in between
    static_assert(ring >= (kCouplingLag + 1) * w && (ring & (ring - 1)) == 0);
    const CouplingSteps<D> k = coupling_steps<D>(1.0 - hp, 1.0 - lp);
    alignas(64) std::array<double, ring> rest;
    alignas(64) std::array<double, kCouplingMax / 2 + 8> memory;  // l and b after each step of four
    const std::size_t whole = n - n % w;
    const std::size_t lag = std::min(whole, kCouplingLag * w);
    D l = D{} + low;
    D b = D{} + band;
    // By reference: clang checks a lambda's vector arguments and result against its own
    // (plain) target.
    const auto lows = [&](std::size_t j) {
        coupling_lows<D, F>(l, k, hp, in + j, sub, subs != nullptr ? subs + j : nullptr, rest.data() + j % ring,
                            memory.data() + j / 2);
    };
    const auto bands = [&](std::size_t j) {
        coupling_bands<D, F>(b, k, lp, rest.data() + j % ring, out + j, gain, offset, memory.data() + j / 2 + 1);
    };
    for (std::size_t j = 0; j < lag; j += w) lows(j);
    for (std::size_t j = lag; j < whole; j += w) {
        lows(j);
        bands(j - lag);
    }
    for (std::size_t j = whole - lag; j < whole; j += w) bands(j);
    double l_end = l[0];
    double b_end = b[0];
    if constexpr (w == 8) {
        if (whole < n) {  // a last step of four
            const CouplingSteps<V4d> k4 = coupling_steps<V4d>(1.0 - hp, 1.0 - lp);
            V4d l4 = V4d{} + l_end;
            V4d b4 = V4d{} + b_end;
            double* r = rest.data() + whole % ring;
            coupling_lows<V4d, V4f>(l4, k4, hp, in + whole, sub, subs != nullptr ? subs + whole : nullptr, r,
                                    memory.data() + whole / 2);
            coupling_bands<V4d, V4f>(b4, k4, lp, r, out + whole, gain, offset, memory.data() + whole / 2 + 1);
            l_end = l4[0];
            b_end = b4[0];
        }
    }
    if (any_tiny<D, U>(memory.data(), n / 2)) return false;
    low = l_end;
    band = b_end;
    return true;
}

// Flattened, so that every helper of the body is inlined into the clone.
[[gnu::flatten]] TV_AVX2_FUSED void coupling_avx2(double& low, double& band, double hp, double lp, const float* in,
                                                   float* out, std::size_t n, float gain, float offset, float sub,
                                                   const float* subs) {
    if (coupling_unflushed<V4d, V4f, V4u>(low, band, hp, lp, in, out, n, gain, offset, sub, subs)) return;
    coupling_body<V4d, V4f>(low, band, hp, lp, in, out, n, gain, offset, sub, subs);
}

[[gnu::flatten]] TV_AVX512_FUSED void coupling_avx512(double& low, double& band, double hp, double lp,
                                                       const float* in, float* out, std::size_t n, float gain,
                                                       float offset, float sub, const float* subs) {
    if (coupling_unflushed<V8d, V8f, V8u>(low, band, hp, lp, in, out, n, gain, offset, sub, subs)) return;
    coupling_body<V4d, V4f>(low, band, hp, lp, in, out, n, gain, offset, sub, subs);
}

}  // namespace

TubeAmp::TubeAmp(float sample_rate) : sample_rate_(std::max(sample_rate, 8000.0f)) {
    designed_for_.fill(std::numeric_limits<float>::quiet_NaN());
    const double rate4 = 4.0 * sample_rate_;
    bias_attack_ = one_pole(28.0, rate4);
    bias_release_ = one_pole(10.0, rate4);
    dc_coefficient_ = one_pole(12.0, sample_rate_);
    power_attack_ = one_pole(18.0, sample_rate_);
    power_release_ = one_pole(10.0, sample_rate_);
    design_filters();
}

void TubeAmp::set_gain(float gain, float master_db) {
    gain_ = clamp_control(gain, tube_amp_ranges.gain.min, tube_amp_ranges.gain.max);
    master_gain_ = std::isfinite(master_db) ? std::pow(10.0f, master_db / 20.0f) : 1.0f;
}

void TubeAmp::set_tone(const TubeAmpTone& tone) {
    const std::size_t model = std::min(tone.model, kAmpModels.size() - 1);
    const std::array<float, 8> deciding{tone.bass,
                                        tone.mid,
                                        tone.treble,
                                        tone.presence,
                                        tone.depth,
                                        tone.tight ? 1.0f : 0.0f,
                                        tone.bright ? 1.0f : 0.0f,
                                        static_cast<float>(model)};
    bool unchanged = true;
    for (std::size_t i = 0; i < deciding.size(); ++i) unchanged = unchanged && within(designed_for_[i], deciding[i]);
    if (unchanged) return;

    designed_for_ = deciding;
    model_ = model;
    tight_ = tone.tight;
    bright_ = tone.bright;
    design_filters();
}

void TubeAmp::design_filters() {
    ++filter_designs_;
    const AmpModel& m = kAmpModels[model_];
    const double sr = sample_rate_;
    auto cap = [sr](double hz) { return cap_frequency(hz, sr); };
    auto bass = clamp_control(designed_for_[0], tube_amp_ranges.bass_db.min, tube_amp_ranges.bass_db.max);
    auto mid = clamp_control(designed_for_[1], tube_amp_ranges.mid_db.min, tube_amp_ranges.mid_db.max);
    auto treble = clamp_control(designed_for_[2], tube_amp_ranges.treble_db.min, tube_amp_ranges.treble_db.max);
    auto presence = clamp_control(0.65f * designed_for_[3], -8.0f, 9.0f);
    auto depth = clamp_control(0.45f * designed_for_[4], -6.0f, 5.5f);
    // Before the first set_controls the stored values are NaN; flat tone then.
    if (std::isnan(designed_for_[0])) bass = mid = treble = presence = depth = 0.0f;

    const double input_hp = std::clamp(m.input_hp_hz + (tight_ ? 32.0 : 0.0), 10.0, 200.0);
    input_[0].set(highpass_biquad(cap(input_hp), sr, 0.707));
    input_[1].set(peaking_biquad(cap(std::max<double>(m.pre_peak_hz, 10.0)),
                                     m.pre_peak_db + (tight_ ? 0.8 : 0.0), sr, 1.0));
    input_[2].set(high_shelf_biquad(cap(3600.0), bright_ ? 3.2 : 0.0, sr, 0.707));
    voicing_[0].set(peaking_biquad(cap(std::max<double>(m.voice1_hz, 10.0)), m.voice1_db, sr, 1.1));
    voicing_[1].set(peaking_biquad(cap(std::max<double>(m.voice2_hz, 10.0)), m.voice2_db, sr, 1.0));
    voicing_[2].set(low_shelf_biquad(cap(110.0), bass, sr, 0.72));
    voicing_[3].set(peaking_biquad(cap(660.0), mid, sr, 0.8));
    voicing_[4].set(high_shelf_biquad(cap(2800.0), treble, sr, 0.707));
    output_[0].set(peaking_biquad(cap(102.0), depth, sr, 1.15));
    output_[1].set(high_shelf_biquad(cap(3400.0), presence, sr, 0.72));

    const double rate4 = 4.0 * sr;
    const double k = bright_ ? 1.15 : 1.0;
    const std::array<std::array<double, 2>, 3> corners{{{m.couple2_hp_hz * k, m.couple2_lp_hz},
                                                        {m.couple3_hp_hz * k, m.couple3_lp_hz},
                                                        {115.0 * k, 5000.0}}};
    for (std::size_t i = 0; i < coupling_.size(); ++i) {
        coupling_[i].hp_coefficient = one_pole(corners[i][0], rate4);
        coupling_[i].lp_coefficient = one_pole(corners[i][1], rate4);
    }
}

void TubeAmp::CouplingBand::run(const float* in, float* out, std::size_t n, float gain, float offset, float sub,
                                  const float* subs) {
    static_assert(4 * kRun <= kCouplingMax);
    const double hp = hp_coefficient;
    const double lp = lp_coefficient;
    if (active_simd_level() >= SimdLevel::Avx512) {
        return coupling_avx512(low, band, hp, lp, in, out, n, gain, offset, sub, subs);
    }
    if (active_simd_level() >= SimdLevel::Avx2) {
        return coupling_avx2(low, band, hp, lp, in, out, n, gain, offset, sub, subs);
    }
    const double c = 1.0 - hp;
    const double d = 1.0 - lp;
    const std::array<double, 4> cp{c, c * c, c * c * c, (c * c) * (c * c)};
    const std::array<double, 4> dp{d, d * d, d * d * d, (d * d) * (d * d)};
    double l = low;
    double b = band;
    for (std::size_t j = 0; j < n; j += 4) {
        std::array<float, 4> x;
        for (std::size_t k = 0; k < 4; ++k) x[k] = in[j + k] - (subs != nullptr ? subs[j + k] : sub);
        std::array<double, 4> w;  // the inputs' share of the high-pass memory
        w[0] = x[0] * hp;
        for (std::size_t k = 1; k < 4; ++k) w[k] = w[k - 1] * c + x[k] * hp;
        std::array<double, 4> lows;
        for (std::size_t k = 0; k < 4; ++k) lows[k] = l * cp[k] + w[k];
        std::array<double, 4> z;
        z[0] = (x[0] - lows[0]) * lp;
        for (std::size_t k = 1; k < 4; ++k) z[k] = z[k - 1] * d + (x[k] - lows[k]) * lp;
        for (std::size_t k = 0; k < 4; ++k) out[j + k] = gain * static_cast<float>(b * dp[k] + z[k]) + offset;
        l = flush(lows[3]);
        b = flush(b * dp[3] + z[3]);
    }
    low = l;
    band = b;
}

void TubeAmp::process(std::span<float> buffer) {
    const AmpModel& m = kAmpModels[model_];
    const float g = std::clamp(gain_ / 10.0f, 0.0f, 1.0f);
    const float d = (0.35f * g + 0.65f * g * g) * m.drive_scale + m.drive_offset;
    const float t9 = m.stage_gain;
    const float stage1 = (0.42f * d + 1.15f) * t9;
    const float stage2 = (0.32f * d + 1.15f) * ((t9 - 1.0f) * 0.92f + 1.0f);
    const float stage3 = (0.28f * d + 1.25f) * ((t9 - 1.0f) * 0.88f + 1.0f);
    const float stage4 = (t9 - 1.0f) * 0.5f + 1.56f;
    const float out_gain = m.output_level * master_gain_;
    // The curve at each stage's bias, subtracted so that silence stays silence; taken on
    // the path the stages use, so the two agree to the bit.
    alignas(16) std::array<float, 4> offset{0.14f, -m.stage3_bias, 0.12f, 0.0f};
    tube_curve(offset.data(), offset.data(), offset.size());

    // Stage by stage over a run of samples: each stage's memory (envelope, coupling band)
    // only sees its own input, so this is the sample-by-sample order regrouped, and the
    // tube curve runs over whole arrays on the vector path. The memory lives in locals over
    // the block: the buffer is float like much of it, so through the object every store to
    // the buffer would reload it.
    std::array<BiquadDf1<double>, 3> input = input_;
    std::array<BiquadDf1<double>, 5> voicing = voicing_;
    std::array<BiquadDf1<double>, 2> output = output_;
    float bias_envelope = bias_envelope_;
    const float bias_attack = bias_attack_;
    const float bias_release = bias_release_;
    double dc = dc_;
    const double dc_coefficient = dc_coefficient_;
    float power_envelope = power_envelope_;
    const float power_attack = power_attack_;
    const float power_release = power_release_;
    const float power_drive = m.power_drive;
    float peak = 0.0f;
    // The runs are pipelined: run k+1's input cascade, upsampling and bias envelope come
    // before run k's output cascade. Each memory still sees its own samples in order, so
    // the bits are the same.
    struct Padded {  // so that no two of these arrays sit a multiple of 4 KB apart
        alignas(32) std::array<float, 4 * kRun> a;
        std::array<float, 24> pad;
    };
    std::array<Padded, 2> up_runs;
    std::array<Padded, 2> bias_runs;
    std::array<std::array<float, 4 * kRun>*, 2> ups{&up_runs[0].a, &up_runs[1].a};
    std::array<std::array<float, 4 * kRun>*, 2> biases{&bias_runs[0].a, &bias_runs[1].a};
    const auto prepare = [&](std::size_t start, std::size_t slot) {
        const std::size_t n = std::min(kRun, buffer.size() - start);
        alignas(32) std::array<float, kRun> base;
        cascade_run(input, buffer.data() + start, base.data(), n);
        oversampler_.up(base.data(), ups[slot]->data(), n);
        run_level_pass(ups[slot]->data(), biases[slot]->data(), 4 * n, stage1);
        return n;
    };
    // The first run's bias envelope has no earlier run's cascades to run beside; where a
    // second run follows, it runs beside that run's input cascade, four steps a sample.
    bool second_ready = false;
    if (!buffer.empty()) {
        const std::size_t n = prepare(0, 0);
        BiasEnvelope envelope{biases[0]->data(), bias_envelope, bias_attack, bias_release};
        std::size_t stepped = 0;
        if (buffer.size() > kRun) {
            const std::size_t n1 = std::min(kRun, buffer.size() - kRun);
            alignas(32) std::array<float, kRun> base;
            const float* in = buffer.data() + kRun;
            const auto input_with = [&]<std::size_t PerSample>(std::integral_constant<std::size_t, PerSample>) {
                const auto [in_step, store_step] = cascade_run(
                    input, n1, [in](std::size_t i) __attribute__((always_inline)) { return in[i]; },
                    WithBias<StoreStep, PerSample>{StoreStep{base.data()}, envelope, 0, 4 * n});
                envelope = store_step.bias;
                stepped = std::min(PerSample * n1, 4 * n);
            };
            // Where the upsampling's loop takes steps too (AVX-512), half of them here.
            if (n1 >= HalfbandRuns<true>::kMinWavefront && active_simd_level() >= SimdLevel::Avx512) {
                input_with(std::integral_constant<std::size_t, 2>{});
            } else {
                input_with(std::integral_constant<std::size_t, 4>{});
            }
            const BiasTicks<false> ticks = oversampler_.up_beside(base.data(), ups[1]->data(), n1,
                                                                  BiasTicks<false>{envelope, nullptr, stage1, stepped, 4 * n});
            envelope = ticks.bias;
            run_level_pass(ups[1]->data(), biases[1]->data(), 4 * n1, stage1);
            stepped = ticks.next;
            second_ready = true;
        }
        for (std::size_t j = stepped; j < 4 * n; ++j) envelope(j);
        bias_envelope = envelope.envelope;
    }
    for (std::size_t start = 0, k = 0; start < buffer.size(); start += kRun, k ^= 1) {
        const std::size_t n = std::min(kRun, buffer.size() - start);
        const std::size_t n4 = 4 * n;
        float* const io = buffer.data() + start;
        std::array<float, 4 * kRun>& over = *ups[k];
        std::array<float, 4 * kRun>& bias = *biases[k];
        alignas(32) std::array<float, 4 * kRun> arg;

        // The rest of each step: the bias and the curve's input.
        bool moved = false;
        const bool steady = run_bias_pass(over.data(), bias.data(), arg.data(), n4, stage1, last_bias_, moved);
        if (!steady) {
            last_bias_ = bias[n4 - 1];
            alignas(16) std::array<float, 4> held{last_bias_, last_bias_, last_bias_, last_bias_};
            tube_curve(held.data(), held.data(), held.size());
            last_bias_shape_ = held[0];
        }
        // Where stage 1 gives exactly 0 all through the run and the coupling memory is 0,
        // every stage gives exactly 0 (a coupling band then gives its offset, and the
        // stage subtracts the curve at that offset).
        bool quiet = !moved;
        for (unsigned s = 0; s + 1 < m.stages; ++s) quiet = quiet && coupling_[s].low == 0.0 && coupling_[s].band == 0.0;
        if (quiet) {
            std::fill(over.begin(), over.begin() + n4, 0.0f);
        } else {
            tube_curve(arg.data(), arg.data(), n4);
            // Each stage's output is `arg - sub`; the subtraction is taken into the next
            // stage's input (or the last pass), so it costs no pass of its own.
            float sub = last_bias_shape_;  // steady: the held bias's curve
            const float* subs = nullptr;
            if (!steady) {
                // The bias's own curve, by the same form as the stage's: where the stage
                // input adds nothing to the bias the two are the same and the stage gives
                // exactly 0, and a held bias gives the bits of the steady case.
                tube_curve(bias.data(), bias.data(), n4);
                subs = bias.data();
            }

            const std::array<float, 3> stage_gain{stage2, stage3, stage4};
            const std::array<float, 3> stage_bias{0.14f, -m.stage3_bias, 0.12f};
            for (unsigned s = 0; s + 1 < m.stages; ++s) {
                coupling_[s].run(arg.data(), over.data(), n4, stage_gain[s], stage_bias[s], sub, subs);
                tube_curve(over.data(), arg.data(), n4);
                sub = offset[s];
                subs = nullptr;
            }
            run_subtract_pass(arg.data(), subs, sub, over.data(), n4);
        }

        // The next run's input cascade goes first, so that its upsampling can share this
        // run's downsampling loop, and its bias envelope's first steps run beside that loop.
        // The dc one-pole, the power envelope and the rest of that envelope are recursions of
        // their own; run beside the voicing and output cascades, they overlap with them.
        alignas(32) std::array<double, kRun> post;
        std::size_t next = 0;
        BiasEnvelope envelope{biases[k ^ 1]->data(), bias_envelope, bias_attack, bias_release};
        std::size_t stepped = 0;
        if (start + kRun < buffer.size() && !(second_ready && start == 0)) {
            alignas(32) std::array<float, kRun> base;
            next = std::min(kRun, buffer.size() - start - kRun);
            cascade_run(input, buffer.data() + start + kRun, base.data(), next);
            float* const up = ups[k ^ 1]->data();
            BiasTicks<true> ticks = oversampler_.down_up(over.data(), post.data(), n, base.data(), up, next,
                                                         BiasTicks<true>{envelope, up, stage1, 0, 4 * next});
            if (ticks.next % 4 != 0) ticks();  // the level pass takes whole fours
            envelope = ticks.bias;
            stepped = ticks.next;
            run_level_pass(up + stepped, biases[k ^ 1]->data() + stepped, 4 * next - stepped, stage1);
        } else {
            if (start + kRun < buffer.size()) next = std::min(kRun, buffer.size() - kRun);
            oversampler_.down(over.data(), post.data(), n);
        }
        const auto [dc_step, power_step] = cascade_run(
            voicing, n, DcStep{post.data(), dc, dc_coefficient},
            WithBias<PowerStep>{PowerStep{arg.data(), power_envelope, power_attack, power_release, power_drive},
                                envelope, stepped, 4 * next});
        dc = dc_step.dc;
        power_envelope = power_step.post.envelope;
        const std::size_t padded = (n + 3) & ~std::size_t{3};
        std::fill(arg.begin() + n, arg.begin() + padded, 0.0f);
        tanh_run(arg.data(), arg.data(), padded);
        BiasEnvelope rest = power_step.bias;
        const auto [peak_step, out_step] = cascade_run(
            output, n, PeakStep{arg.data(), peak}, WithBias<OutputStep>{OutputStep{io, out_gain}, rest, stepped + 2 * n, 4 * next});
        peak = peak_step.peak;
        bias_envelope = out_step.bias.envelope;
    }
    input_ = input;
    voicing_ = voicing;
    output_ = output;
    bias_envelope_ = bias_envelope;
    dc_ = dc;
    power_envelope_ = power_envelope;
    const float target = std::clamp(0.42f * g + 0.18f + 0.45f * peak, 0.0f, 1.0f);
    drive_meter_ += (target - drive_meter_) * 0.25f;
}

void TubeAmp::reset() {
    for (BiquadDf1<double>& f : input_) f.clear();
    for (BiquadDf1<double>& f : voicing_) f.clear();
    for (BiquadDf1<double>& f : output_) f.clear();
    oversampler_.reset();
    for (CouplingBand& c : coupling_) c.low = c.band = 0.0;
    bias_envelope_ = 0.0f;
    last_bias_ = std::numeric_limits<float>::quiet_NaN();
    dc_ = 0.0;
    power_envelope_ = 0.0f;
    drive_meter_ = 0.0f;
}


}  // namespace tv::fx
