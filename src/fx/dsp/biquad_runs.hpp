#pragma once

// A cascade of double-memory biquad sections over a run of samples, with the bits of
// stepping the sections one after another per sample.
//
// One section's recursion waits on four dependent operations per sample, and a cascade
// stepped per sample waits on those of every section in turn. On AVX2 the sections sit in
// the lanes of four-double vectors as a wavefront: in step t, section k works on sample
// t - 2k, so the sections of one step are independent, and section k reads what section
// k - 1 gave two steps before (the rounding to float and the lane shift then have a step
// of slack). Each lane does the same operations as BiquadDf1<double>::process_finite, in the
// same order, so it gives the per-sample bits; a section whose output is not finite
// clears and gives 0 for that sample, as there. On AVX-512 up to eight sections share one
// eight-double vector (and its 32 registers hold the memory without spills). Other paths
// step per sample.

#include "fx/dsp/biquad_df1.hpp"
#include "fx/dsp/simd_level.hpp"
#include "fx/dsp/vector_math.hpp"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tv::fx {

// The per-sample form: only the first section sees an input that may not be finite.
template <std::size_t N>
[[gnu::always_inline]] inline float cascade_sample(std::array<BiquadDf1<double>, N>& sections, float x) {
    x = sections[0].process(x);
    for (std::size_t k = 1; k < N; ++k) x = sections[k].process_finite(x);
    return x;
}


namespace biquad_runs_detail {

using V4d = double __attribute__((vector_size(32)));
using V2l = long long __attribute__((vector_size(16)));
using V4l = long long __attribute__((vector_size(32)));
using V4f = float __attribute__((vector_size(16)));
using V8d = double __attribute__((vector_size(64)));
using V8l = long long __attribute__((vector_size(64)));
using V8f = float __attribute__((vector_size(32)));

template <class D>
struct Lanes;
template <>
struct Lanes<V4d> {
    using F = V4f;
    using M = V4l;
    static constexpr std::size_t count = 4;
};
template <>
struct Lanes<V8d> {
    using F = V8f;
    using M = V8l;
    static constexpr std::size_t count = 8;
};

// Each lane's nearest float (a float lane's double is vmath::widen).
template <class D>
[[gnu::always_inline]] inline typename Lanes<D>::F narrow(D y) {
    return __builtin_convertvector(y, typename Lanes<D>::F);
}
using vmath::widen;

// The eight-lane forms, only inlined into the AVX-512 clones. No target attribute of
// their own, as they are inlined through the wavefront's lambda; vectors by reference, as
// clang checks the ABI of plain functions' vector arguments.
[[gnu::always_inline]] inline unsigned not_finite_bits(const V8f& f) {
#if defined(__clang__)
    const V8f zero_if_finite = f - f;
    const auto bad = ~(zero_if_finite == zero_if_finite);
    using V4i = int __attribute__((vector_size(16)));
    const V4i low = __builtin_shufflevector(bad, bad, 0, 1, 2, 3);
    const V4i high = __builtin_shufflevector(bad, bad, 4, 5, 6, 7);
    return static_cast<unsigned>(_mm_movemask_ps(reinterpret_cast<__m128>(low)) |
                                 (_mm_movemask_ps(reinterpret_cast<__m128>(high)) << 4));
#else
    // GCC checks a builtin's instruction set where it is expanded, after inlining.
    return __builtin_ia32_fpclassps256_mask(f, 0x99, 0xff);  // NaNs and infinities
#endif
}
[[gnu::always_inline]] inline unsigned lane_bits(const V8l& m) {  // only on the rare clearing step
    unsigned bits = 0;
    for (unsigned l = 0; l < 8; ++l) bits |= m[l] != 0 ? 1u << l : 0u;
    return bits;
}
[[gnu::always_inline]] inline V8f shift_in(const V8f& before, const V8f& v) {
    return __builtin_shufflevector(before, v, 7, 8, 9, 10, 11, 12, 13, 14);
}
[[gnu::always_inline]] inline V8f shift_in_first(float first, const V8f& v) {
    return __builtin_shufflevector(V8f{first}, v, 0, 8, 9, 10, 11, 12, 13, 14);
}

// One bit per lane whose value is not finite.
[[gnu::always_inline]] inline unsigned not_finite_bits(V4f f) {
    const V4f zero_if_finite = f - f;  // NaN for an infinite or NaN lane
    return static_cast<unsigned>(_mm_movemask_ps(reinterpret_cast<__m128>(~(zero_if_finite == zero_if_finite))));
}
[[gnu::always_inline]] inline unsigned lane_bits(V4l m) {
    return static_cast<unsigned>(_mm_movemask_pd(reinterpret_cast<__m128d>(V2l{m[0], m[1]})) |
                                 (_mm_movemask_pd(reinterpret_cast<__m128d>(V2l{m[2], m[3]})) << 2));
}
template <class D>
[[gnu::always_inline]] inline typename Lanes<D>::M lane_mask(unsigned bits) {
    typename Lanes<D>::M m{};
    for (std::size_t l = 0; l < Lanes<D>::count; ++l) m[l] = (bits >> l) & 1u ? -1 : 0;
    return m;
}

// The previous vector's last lane followed by this one's first lanes.
[[gnu::always_inline]] inline V4f shift_in(V4f before, V4f v) { return __builtin_shufflevector(before, v, 3, 4, 5, 6); }
// A value in lane 0 followed by this vector's first lanes.
[[gnu::always_inline]] inline V4f shift_in_first(float first, V4f v) {
    return __builtin_shufflevector(V4f{first}, v, 0, 4, 5, 6);
}

constexpr std::size_t kSkew = 2;  // steps between a section and the next on one sample

// a where m is set, b elsewhere. GCC 12 turns eight-lane conditionals into a branch per
// lane, so there they are bitwise.
[[gnu::always_inline]] inline V4d select(const V4l& m, const V4d& a, const V4d& b) { return m ? a : b; }
[[gnu::always_inline]] inline V8d select(const V8l& m, const V8d& a, const V8d& b) {
    return reinterpret_cast<V8d>((m & reinterpret_cast<V8l>(a)) | (~m & reinterpret_cast<V8l>(b)));
}

// The lanes of vector v whose section has a sample in step t of a run of n: section g
// takes sample t - kSkew g. Eight lanes take it from a table, as GCC 12 would compare
// them lane by lane.
template <std::size_t N>
[[gnu::always_inline]] inline V4l active_lanes(std::size_t, std::size_t, std::size_t, const V4d& delay, double td,
                                               double nd) {
    return (delay <= td) & (td < nd + delay);
}
template <std::size_t N>
[[gnu::always_inline]] inline V8l active_lanes(std::size_t v, std::size_t t, std::size_t n, const V8d&, double,
                                               double) {
    static constexpr auto prefix = [] {
        std::array<std::array<long long, 8>, 9> p{};
        for (std::size_t j = 0; j <= 8; ++j)
            for (std::size_t l = 0; l < j; ++l) p[j][l] = -1;
        return p;
    }();
    const std::size_t started = std::min(N, t / kSkew + 1);  // sections with a sample so far
    const std::size_t done = t >= n ? (t - n) / kSkew + 1 : 0;  // sections past the last one
    const auto lanes = [v](std::size_t g) { return g <= 8 * v ? std::size_t{0} : std::min<std::size_t>(g - 8 * v, 8); };
    V8l from;
    V8l upto;
    std::memcpy(&upto, prefix[lanes(started)].data(), sizeof upto);
    std::memcpy(&from, prefix[lanes(done)].data(), sizeof from);
    return upto & ~from;
}

// pre(i) gives sample i's input to the first section, post(i, y) takes the last
// section's output; each is called once per sample, in sample order.
template <class D, std::size_t N, class Pre, class Post>
[[gnu::always_inline]] inline void wave(std::array<BiquadDf1<double>, N>& sections, std::size_t n, Pre& pre, Post& post) {
    using F = typename Lanes<D>::F;
    using M = typename Lanes<D>::M;
    constexpr std::size_t L = Lanes<D>::count;
    constexpr std::size_t V = (N + L - 1) / L;
    constexpr std::size_t last_v = (N - 1) / L;
    constexpr std::size_t last_l = (N - 1) % L;
    constexpr std::size_t depth = kSkew * (N - 1);

    // Lanes past the last section hold an identity section whose output nothing reads.
    enum { kB0, kB1, kB2, kA1, kA2, kX1, kX2, kY1, kY2, kDelay, kFields };
    double lanes[kFields][V * L];
    unsigned real[V] = {};
    for (std::size_t k = 0; k < V * L; ++k) {
        const bool is_real = k < N;
        const BiquadDf1<double>& s = sections[is_real ? k : 0];
        lanes[kB0][k] = is_real ? double{s.b0} : 1.0;
        lanes[kB1][k] = is_real ? double{s.b1} : 0.0;
        lanes[kB2][k] = is_real ? double{s.b2} : 0.0;
        lanes[kA1][k] = is_real ? double{s.a1} : 0.0;
        lanes[kA2][k] = is_real ? double{s.a2} : 0.0;
        lanes[kX1][k] = is_real ? s.x1 : 0.0;
        lanes[kX2][k] = is_real ? s.x2 : 0.0;
        lanes[kY1][k] = is_real ? s.y1 : 0.0;
        lanes[kY2][k] = is_real ? s.y2 : 0.0;
        lanes[kDelay][k] = is_real ? static_cast<double>(kSkew * k) : std::numeric_limits<double>::infinity();
        if (is_real) real[k / L] |= 1u << (k % L);
    }
    D b0[V], b1[V], b2[V], a1[V], a2[V], x1[V], x2[V], y1[V], y2[V], lane_delay[V];
    std::memcpy(b0, lanes[kB0], sizeof b0);
    std::memcpy(b1, lanes[kB1], sizeof b1);
    std::memcpy(b2, lanes[kB2], sizeof b2);
    std::memcpy(a1, lanes[kA1], sizeof a1);
    std::memcpy(a2, lanes[kA2], sizeof a2);
    std::memcpy(x1, lanes[kX1], sizeof x1);
    std::memcpy(x2, lanes[kX2], sizeof x2);
    std::memcpy(y1, lanes[kY1], sizeof y1);
    std::memcpy(y2, lanes[kY2], sizeof y2);
    std::memcpy(lane_delay, lanes[kDelay], sizeof lane_delay);
    // Each section's float outputs of the last kSkew steps, newest first.
    F outs[kSkew][V];
    for (std::size_t j = 0; j < kSkew; ++j)
        for (std::size_t v = 0; v < V; ++v) outs[j][v] = F{};
    const double nd = static_cast<double>(n);

    auto step = [&](std::size_t t, auto masked_tag) __attribute__((always_inline)) {
        constexpr bool masked = decltype(masked_tag)::value;
        // In the first and last steps of a run only the sections with a sample work.
        M active[V];
        if constexpr (masked) {
            const double td = static_cast<double>(t);
            for (std::size_t v = 0; v < V; ++v) active[v] = active_lanes<N>(v, t, n, lane_delay[v], td, nd);
        }
        float first = 0.0f;
        if (!masked || t < n) {
            first = pre(t);
            if (!std::isfinite(first)) first = 0.0f;
        }
        const F(&in)[V] = outs[kSkew - 1];
        F xf[V];
        xf[0] = shift_in_first(first, in[0]);
        for (std::size_t v = 1; v < V; ++v) xf[v] = shift_in(in[v - 1], in[v]);
        D x[V], y[V];
        F out[V];
        unsigned bad = 0;
        for (std::size_t v = 0; v < V; ++v) {
            x[v] = widen(xf[v]);
            const D past = (b1[v] * x1[v] + b2[v] * x2[v]) - (a1[v] * y1[v] + a2[v] * y2[v]);
            y[v] = b0[v] * x[v] + past;
            out[v] = narrow(y[v]);
            bad |= not_finite_bits(out[v]) & real[v];
        }
        if (bad != 0) [[unlikely]] {
            // A section whose output is not finite clears and gives 0 for this sample.
            for (std::size_t v = 0; v < V; ++v) {
                unsigned bits = not_finite_bits(out[v]) & real[v];
                if constexpr (masked) bits &= lane_bits(active[v]);
                const M clear = lane_mask<D>(bits);
                out[v] = narrow(select(clear, D{}, widen(out[v])));
                x[v] = select(clear, D{}, x[v]);
                y[v] = select(clear, D{}, y[v]);
                x1[v] = select(clear, D{}, x1[v]);
                y1[v] = select(clear, D{}, y1[v]);
            }
        }
        for (std::size_t v = 0; v < V; ++v) {
            if constexpr (masked) {
                x2[v] = select(active[v], x1[v], x2[v]);
                x1[v] = select(active[v], x[v], x1[v]);
                y2[v] = select(active[v], y1[v], y2[v]);
                y1[v] = select(active[v], y[v], y1[v]);
            } else {
                x2[v] = x1[v];
                x1[v] = x[v];
                y2[v] = y1[v];
                y1[v] = y[v];
            }
            for (std::size_t j = kSkew - 1; j > 0; --j) outs[j][v] = outs[j - 1][v];
            outs[0][v] = out[v];
        }
        if (!masked || (t >= depth && t < n + depth)) post(t - depth, out[last_v][last_l]);
    };

    const std::size_t head = depth < n ? depth : n;
    std::size_t t = 0;
    for (; t < head; ++t) step(t, std::true_type{});
    for (; t < n; ++t) step(t, std::false_type{});
    for (; t < n + depth; ++t) step(t, std::true_type{});

    std::memcpy(lanes[kX1], x1, sizeof x1);
    std::memcpy(lanes[kX2], x2, sizeof x2);
    std::memcpy(lanes[kY1], y1, sizeof y1);
    std::memcpy(lanes[kY2], y2, sizeof y2);
    for (std::size_t k = 0; k < N; ++k) {
        BiquadDf1<double>& s = sections[k];
        s.x1 = lanes[kX1][k];
        s.x2 = lanes[kX2][k];
        s.y1 = lanes[kY1][k];
        s.y2 = lanes[kY2][k];
    }
}

template <std::size_t N, class Pre, class Post>
[[gnu::target("avx2,fma")]] std::pair<Pre, Post> wave_avx2(std::array<BiquadDf1<double>, N>& sections, std::size_t n,
                                                          Pre pre, Post post) {
    wave<V4d>(sections, n, pre, post);
    return {pre, post};
}
// A last section stepped on its own after the wavefront's, then the caller's post: a
// lane vector of its own would hold one section and cost as much as a full one. Measured
// a gain for nine sections (the EQ's), none for five (the amp's voicing, whose post is
// already heavy).
template <class Post>
struct ThenSection {
    BiquadDf1<double> section;
    Post post;
    [[gnu::always_inline]] void operator()(std::size_t i, float y) { post(i, section.process_finite(y)); }
};

// Up to four sections in four-double lanes, up to eight in one eight-double vector, and
// 8k + 1 (the EQ's nine) as the wavefront of 8k with the last section beside it.
template <std::size_t N, class Pre, class Post>
[[gnu::target(TV_TARGET_AVX512)]] std::pair<Pre, Post> wave_avx512(std::array<BiquadDf1<double>, N>& sections, std::size_t n, Pre pre,
                                                  Post post) {
    if constexpr (N > 8 && N % 8 == 1) {
        std::array<BiquadDf1<double>, N - 1> head;
        std::copy(sections.begin(), sections.end() - 1, head.begin());
        ThenSection<Post> then{sections[N - 1], post};
        wave<V8d>(head, n, pre, then);
        std::copy(head.begin(), head.end(), sections.begin());
        sections[N - 1] = then.section;
        return {pre, then.post};
    } else if constexpr (N > 4) {
        wave<V8d>(sections, n, pre, post);
        return {pre, post};
    } else {
        wave<V4d>(sections, n, pre, post);
        return {pre, post};
    }
}

}  // namespace biquad_runs_detail

// Runs n samples through the cascade: pre(i) gives sample i's input (a non-finite one is
// taken as 0), post(i, y) takes its output. Each is called once per sample, in sample
// order, so they may carry recursions of their own, which then run beside the cascade's.
// They are compiled into the vector paths too (so write them always-inlined) and taken by
// value, so that the state they hold stays in registers; the returned pair holds them
// as they were at the end. The same bits as cascade_sample on every path.
template <std::size_t N, class Pre, class Post>
std::pair<Pre, Post> cascade_run(std::array<BiquadDf1<double>, N>& sections, std::size_t n, Pre pre, Post post) {
    // Two-double lanes, and one or two sections on four, measured no faster than the plain
    // loop, which the CPU already overlaps that far.
    const SimdLevel level = active_simd_level();
    if (N > 2 && n > 0 && level >= SimdLevel::Avx512) return biquad_runs_detail::wave_avx512(sections, n, pre, post);
    if (N > 2 && n > 0 && level >= SimdLevel::Avx2) {
        using namespace biquad_runs_detail;
        if constexpr (N > 8 && N % 4 == 1) {
            std::array<BiquadDf1<double>, N - 1> head;
            std::copy(sections.begin(), sections.end() - 1, head.begin());
            auto [p, q] = wave_avx2(head, n, pre, ThenSection<Post>{sections[N - 1], post});
            std::copy(head.begin(), head.end(), sections.begin());
            sections[N - 1] = q.section;
            return {p, q.post};
        } else {
            return wave_avx2(sections, n, pre, post);
        }
    }
    for (std::size_t i = 0; i < n; ++i) post(i, cascade_sample(sections, pre(i)));
    return {pre, post};
}

// The cascade over an array; in and out may be the same.
template <std::size_t N>
void cascade_run(std::array<BiquadDf1<double>, N>& sections, const float* in, float* out, std::size_t n) {
    cascade_run(
        sections, n, [in](std::size_t i) __attribute__((always_inline)) { return in[i]; },
        [out](std::size_t i, float y) __attribute__((always_inline)) { out[i] = y; });
}

}  // namespace tv::fx

#pragma GCC diagnostic pop
