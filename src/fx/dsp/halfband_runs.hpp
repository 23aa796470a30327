#pragma once

#include "fx/dsp/simd_level.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

// The pair vectors are always inlined into their callers. The stage-by-stage form reads
// only the part of its scratch run it wrote, which GCC cannot always see.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace tv::fx {

// All-pass coefficients of the two polyphase branches of the half-band filter of the
// drive-type modules' 4x resampler (HalfbandRuns below). A round trip passes low
// frequencies at unity gain with a delay of about 5.35 samples at the base rate.
inline constexpr std::array<double, 4> kHalfbandBranchA{0.04063346092419332, 0.3007570559918742,
                                                        0.6095243148961881, 0.8492238103920663};
inline constexpr std::array<double, 4> kHalfbandBranchB{0.15050512902267468, 0.46077450496145034,
                                                        0.7385038411188571, 0.9497427837050019};

// Branch A of a half-band stage in lane 0, branch B in lane 1. Two-double vectors are
// part of the x86-64 base set, so the plain path has them too and every path gives the
// same bits.
using BranchPair = double __attribute__((vector_size(16)));

inline constexpr std::array<BranchPair, 4> kBranchPairCoefficients{{
    {kHalfbandBranchA[0], kHalfbandBranchB[0]},
    {kHalfbandBranchA[1], kHalfbandBranchB[1]},
    {kHalfbandBranchA[2], kHalfbandBranchB[2]},
    {kHalfbandBranchA[3], kHalfbandBranchB[3]},
}};

// The four all-pass sections of both branches of one stage: the last input and each
// section's last output (a section's last input is the last output before it).
struct BranchPairState {
    BranchPair in{};
    std::array<BranchPair, 4> y1{};
};

// One sample through the sections of both lanes: y = a x + x1 - a y1, the all-pass of
// the half-band all-pass summed so that each section's recursion waits on one product and one
// difference.
[[gnu::always_inline]] inline BranchPair branch_pair_step(BranchPairState& s, BranchPair x) {
    BranchPair x1 = s.in;
    s.in = x;
    for (std::size_t i = 0; i < 4; ++i) {
        const BranchPair a = kBranchPairCoefficients[i];
        const BranchPair y = (a * x + x1) - a * s.y1[i];
        x1 = s.y1[i];
        s.y1[i] = y;
        x = y;
    }
    return x;
}

// A decaying tail is stored as 0 rather than running on in subnormals.
[[gnu::always_inline]] inline BranchPair flushed(BranchPair v) {
    return ((v < 1e-200) & (v > -1e-200)) ? BranchPair{} : v;
}
[[gnu::always_inline]] inline void flush_tail(BranchPairState& s) {
    s.in = flushed(s.in);
    for (BranchPair& y : s.y1) y = flushed(y);
}

// One stage's sections as a wavefront: in a step, section k works on the sample k steps
// behind section 0, so the four sections of a step are independent and a step waits on one
// section's recursion instead of four in a row. Each section does exactly what
// branch_pair_step does for that sample; only the order across samples differs.
struct BranchPairWavefront {
    std::array<BranchPair, 4> in;   // each section's last input
    std::array<BranchPair, 4> out;  // each section's last output

    // The step on which each section takes the run's first sample.
    static constexpr std::array<unsigned, 4> kOffsets{0, 1, 2, 3};

    explicit BranchPairWavefront(const BranchPairState& s) : in{s.in, s.y1[0], s.y1[1], s.y1[2]}, out{s.y1} {}
    // Valid once the wavefront has drained, when each section's last input is the last
    // output of the section before it.
    [[gnu::always_inline]] void store(BranchPairState& s) const {
        s.in = in[0];
        s.y1 = out;
    }

    // One step of the sections in Active (bit k for section k; the others are still
    // filling or already drained); section 0 takes x. Returns section 3's output, the
    // stage's output three steps back.
    template <unsigned Active>
    [[gnu::always_inline]] BranchPair step(BranchPair x) {
        // From the last section down, so each reads the output its neighbour gave last step.
        if constexpr ((Active & 8u) != 0) section<3>(x);
        if constexpr ((Active & 4u) != 0) section<2>(x);
        if constexpr ((Active & 2u) != 0) section<1>(x);
        if constexpr ((Active & 1u) != 0) section<0>(x);
        return out[3];
    }

private:
    template <std::size_t K>
    [[gnu::always_inline]] void section(BranchPair x) {
        BranchPair input = x;
        if constexpr (K > 0) input = out[K - 1];
        const BranchPair a = kBranchPairCoefficients[K];
        const BranchPair y = (a * input + in[K]) - a * out[K];
        in[K] = input;
        out[K] = y;
    }
};

// Four doubles: two sections of a stage, branches A and B of each.
using SectionQuad = double __attribute__((vector_size(32)));

// The wavefront with two sections to a four-double vector, for the AVX2 path: sections
// 0 and 2 in one vector, 1 and 3 in the other. Section 2's input crosses vector halves,
// which costs a shuffle, so it trails section 1 by two steps, keeping that off the
// recursion's path; sections 1 and 3 trail the ones before them by Lag steps (2 gives the
// CPU more slack at the cost of a register). The operations of each section are those of
// branch_pair_step, lane for lane.
template <unsigned Lag>
struct SectionQuadWavefront {
    static_assert(Lag == 1 || Lag == 2);
    SectionQuad y02;       // last outputs of sections 0 and 2
    SectionQuad y13;       // of sections 1 and 3
    SectionQuad y02_prev;  // those a step earlier (sections 1 and 3 read them when Lag is 2)
    SectionQuad y13_prev;  // section 2 reads the low half
    SectionQuad in02;      // last inputs of sections 0 and 2
    SectionQuad in13;      // of sections 1 and 3

    static constexpr SectionQuad a02{kHalfbandBranchA[0], kHalfbandBranchB[0], kHalfbandBranchA[2], kHalfbandBranchB[2]};
    static constexpr SectionQuad a13{kHalfbandBranchA[1], kHalfbandBranchB[1], kHalfbandBranchA[3], kHalfbandBranchB[3]};

    static constexpr std::array<unsigned, 4> kOffsets{0, Lag, Lag + 2, 2 * Lag + 2};

    explicit SectionQuadWavefront(const BranchPairState& s)
        : y02{s.y1[0][0], s.y1[0][1], s.y1[2][0], s.y1[2][1]},
          y13{s.y1[1][0], s.y1[1][1], s.y1[3][0], s.y1[3][1]},
          y02_prev{y02},
          y13_prev{y13},
          in02{s.in[0], s.in[1], s.y1[1][0], s.y1[1][1]},
          in13{s.y1[0][0], s.y1[0][1], s.y1[2][0], s.y1[2][1]} {}
    // Valid once the wavefront has drained.
    [[gnu::always_inline]] void store(BranchPairState& s) const {
        s.in = low(in02);
        s.y1 = {low(y02), low(y13), high(y02), high(y13)};
    }

    // One step of the sections in Active (bit k for section k; the others are still
    // filling or already drained and keep their memory); section 0 takes x. Returns
    // section 3's output, the stage's output kOffsets[3] steps back.
    template <unsigned Active>
    [[gnu::always_inline]] BranchPair step(BranchPair x) {
        const SectionQuad x02 = __builtin_shufflevector(x, low(y13_prev), 0, 1, 2, 3);
        const SectionQuad x13 = Lag == 1 ? y02 : y02_prev;
        const SectionQuad n02 = (a02 * x02 + in02) - a02 * y02;
        const SectionQuad n13 = (a13 * x13 + in13) - a13 * y13;
        y02_prev = y02;
        y13_prev = y13;
        keep<(Active & 1u) != 0, (Active & 4u) != 0>(y02, n02);
        keep<(Active & 1u) != 0, (Active & 4u) != 0>(in02, x02);
        keep<(Active & 2u) != 0, (Active & 8u) != 0>(y13, n13);
        keep<(Active & 2u) != 0, (Active & 8u) != 0>(in13, x13);
        return high(y13);
    }

private:
    // By reference: a four-double vector by value would change the call ABI on the plain path.
    [[gnu::always_inline]] static BranchPair low(const SectionQuad& v) { return __builtin_shufflevector(v, v, 0, 1); }
    [[gnu::always_inline]] static BranchPair high(const SectionQuad& v) { return __builtin_shufflevector(v, v, 2, 3); }
    // The stepped value in the halves whose section stepped, the old one in the others.
    template <bool Low, bool High>
    [[gnu::always_inline]] static void keep(SectionQuad& v, const SectionQuad& stepped) {
        if constexpr (Low && High) v = stepped;
        else if constexpr (Low) v = __builtin_shufflevector(v, stepped, 4, 5, 2, 3);
        else if constexpr (High) v = __builtin_shufflevector(v, stepped, 0, 1, 6, 7);
    }
};

// The sections a wavefront steps on step t of a run's first steps, and on step i after
// the run's last sample went in.
template <class W>
constexpr unsigned filling_sections(std::size_t t) {
    unsigned active = 0;
    for (unsigned k = 0; k < 4; ++k) active |= W::kOffsets[k] <= t ? 1u << k : 0u;
    return active;
}
template <class W>
constexpr unsigned draining_sections(std::size_t i) {
    unsigned active = 0;
    for (unsigned k = 0; k < 4; ++k) active |= W::kOffsets[k] > i ? 1u << k : 0u;
    return active;
}

// The drive-type modules' 4x up- and down-sampler (two cascaded half-band stages each
// way, the filters of kHalfbandBranchA and B) over runs of up to max_run samples, with the
// memory in registers. Each stage runs as a wavefront. On the AVX2 path two sections share
// a vector and the second stage of each way trails the first within one loop, so the CPU
// overlaps the two recursions; the other paths run one stage after the other. Runs shorter
// than kMinWavefront go stage by stage, each section after the other. Every form does the
// same operations on every sample, so all give the same bits. Flush stores decaying tails
// below 1e-200 as 0 after each run.
template <bool Flush>
class HalfbandRuns {
public:
    static constexpr std::size_t max_run = 64;
    // The shortest run whose wavefronts fill before they drain.
    static constexpr std::size_t kMinWavefront = 7;

    // n base-rate samples to 4n samples at 4x, in time order (T float or double).
    template <class T>
    [[gnu::always_inline]] void up(const float* in, T* out, std::size_t n) {
        if (n < kMinWavefront) return up_by_stage(in, out, n);
        const SimdLevel level = active_simd_level();
        if (level >= SimdLevel::Avx512) return up_avx512(in, out, n);
        if (level >= SimdLevel::Avx2) return up_avx2(in, out, n);
        up_by_wavefront_stages(in, out, n);
    }

    // 4n samples at 4x, in time order, back to n base-rate samples.
    template <class T>
    [[gnu::always_inline]] void down(const T* in, double* out, std::size_t n) {
        if (n < kMinWavefront) return down_by_stage(in, out, n);
        const SimdLevel level = active_simd_level();
        if (level >= SimdLevel::Avx512) return down_avx512(in, out, n);
        if (level >= SimdLevel::Avx2) return down_avx2(in, out, n);
        down_by_wavefront_stages(in, out, n);
    }

    // down(down_in, down_out, down_n) then up(up_in, up_out, up_n), with the same bits;
    // on AVX-512 the two share one loop.
    template <class T, class U>
    [[gnu::always_inline]] void down_up(const T* down_in, double* down_out, std::size_t down_n, const float* up_in,
                                        U* up_out, std::size_t up_n) {
        down_up(down_in, down_out, down_n, up_in, up_out, up_n, NoTick{});
    }

    // The same with a recursion of the caller's stepped beside: tick() is called once per
    // step of the shared loop, each time after the upsampling's step i has stored its 4x
    // outputs up to 4 i + 3. Gives tick back; it may have been called no times at all
    // (short runs, no AVX-512).
    template <class T, class U, class Tick>
    [[gnu::always_inline]] Tick down_up(const T* down_in, double* down_out, std::size_t down_n, const float* up_in,
                                        U* up_out, std::size_t up_n, Tick tick) {
        if (down_n >= kMinWavefront && up_n >= kMinWavefront &&
            active_simd_level() >= SimdLevel::Avx512) {
            return down_up_avx512(down_in, down_out, down_n, up_in, up_out, up_n, tick);
        }
        down(down_in, down_out, down_n);
        up(up_in, up_out, up_n);
        return tick;
    }

    // up(in, out, n) with tick() called once per step of its main loop, as above.
    template <class T, class Tick>
    [[gnu::always_inline]] Tick up_beside(const float* in, T* out, std::size_t n, Tick tick) {
        if (n >= kMinWavefront && active_simd_level() >= SimdLevel::Avx512) {
            return up_beside_avx512(in, out, n, tick);
        }
        up(in, out, n);
        return tick;
    }

    // The same, one stage at a time over the run: for runs too short to fill a wavefront.
    template <class T>
    [[gnu::always_inline]] void up_by_stage(const float* in, T* out, std::size_t n) {
        alignas(32) std::array<double, 2 * max_run> half;
        BranchPairState s = up1_;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = in[i];
            const BranchPair f = branch_pair_step(s, BranchPair{x, x});
            half[2 * i] = f[0];
            half[2 * i + 1] = f[1];
        }
        finish(s, up1_);
        s = up2_;
        for (std::size_t i = 0; i < 2 * n; ++i) {
            const double x = half[i];
            const BranchPair f = branch_pair_step(s, BranchPair{x, x});
            out[2 * i] = static_cast<T>(f[0]);
            out[2 * i + 1] = static_cast<T>(f[1]);
        }
        finish(s, up2_);
    }
    template <class T>
    [[gnu::always_inline]] void down_by_stage(const T* in, double* out, std::size_t n) {
        alignas(32) std::array<double, 2 * max_run> half;
        BranchPairState s = down2_;
        double carried = carried2_;
        for (std::size_t i = 0; i < 2 * n; ++i) {
            const BranchPair r = branch_pair_step(s, BranchPair{static_cast<double>(in[2 * i]), static_cast<double>(in[2 * i + 1])});
            half[i] = 0.5 * (r[0] + carried);
            carried = r[1];
        }
        finish(s, down2_);
        carried2_ = carried;
        s = down1_;
        carried = carried1_;
        for (std::size_t i = 0; i < n; ++i) {
            const BranchPair r = branch_pair_step(s, BranchPair{half[2 * i], half[2 * i + 1]});
            out[i] = 0.5 * (r[0] + carried);
            carried = r[1];
        }
        finish(s, down1_);
        carried1_ = carried;
    }

    // Clears every stage, so the next sample starts from silence.
    void reset() { *this = HalfbandRuns{}; }

private:
    static constexpr BranchPair kNone{};

    // The second stage of each way sets the pace (two steps per base sample), so it gets
    // the wavefront with more slack; the registers do not hold two of those.
    template <class T>
    [[gnu::target("avx2,fma"), gnu::noinline]] void up_avx2(const float* in, T* out, std::size_t n) {
        up_wavefront<SectionQuadWavefront<1>, SectionQuadWavefront<2>>(in, out, n);
    }
    template <class T>
    [[gnu::target("avx2,fma"), gnu::noinline]] void down_avx2(const T* in, double* out, std::size_t n) {
        down_wavefront<SectionQuadWavefront<2>, SectionQuadWavefront<1>>(in, out, n);
    }

    // The same wavefronts on AVX-512, whose 32 vector registers hold both stages' memory
    // (measured 6% faster than the AVX2 clone there). All four sections of a stage in one
    // eight-double vector measured no faster: the cross-lane shift sits on the chain.
    template <class T>
    [[gnu::target(TV_TARGET_AVX512), gnu::noinline, gnu::flatten]] void up_avx512(
        const float* in, T* out, std::size_t n) {
        up_wavefront<SectionQuadWavefront<1>, SectionQuadWavefront<2>>(in, out, n);
    }
    template <class T>
    [[gnu::target(TV_TARGET_AVX512), gnu::noinline, gnu::flatten]] void down_avx512(
        const T* in, double* out, std::size_t n) {
        down_wavefront<SectionQuadWavefront<2>, SectionQuadWavefront<1>>(in, out, n);
    }

    // One stage's wavefront over m >= 3 samples: sample i is input(i), and output(r) takes
    // the stage's outputs in order.
    template <class In, class Out>
    [[gnu::always_inline]] static void stage_wavefront(BranchPairState& stored, std::size_t m, In input, Out output) {
        using W = BranchPairWavefront;
        constexpr std::size_t depth = W::kOffsets[3];
        W s(stored);
        [&]<std::size_t... S>(std::index_sequence<S...>) {
            (s.step<filling_sections<W>(S)>(input(S)), ...);
        }(std::make_index_sequence<depth>{});
        for (std::size_t t = depth; t < m; ++t) output(s.step<15u>(input(t)));
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (output(s.step<draining_sections<W>(I)>(kNone)), ...);
        }(std::make_index_sequence<depth>{});
        finish(s, stored);
    }

    // The plain and SSE4.1 paths: the two stages' wavefronts together need more registers
    // than there are, so each stage runs through the run on its own.
    template <class T>
    [[gnu::always_inline]] void up_by_wavefront_stages(const float* in, T* out, std::size_t n) {
        alignas(32) std::array<double, 2 * max_run> half;
        double* h = half.data();
        stage_wavefront(up1_, n, [in](std::size_t i) { const double v = in[i]; return BranchPair{v, v}; },
                        [&h](BranchPair f) {
                            h[0] = f[0];
                            h[1] = f[1];
                            h += 2;
                        });
        stage_wavefront(up2_, 2 * n, [&half](std::size_t i) { return BranchPair{half[i], half[i]}; },
                        [&out](BranchPair f) {
                            out[0] = static_cast<T>(f[0]);
                            out[1] = static_cast<T>(f[1]);
                            out += 2;
                        });
    }
    template <class T>
    [[gnu::always_inline]] void down_by_wavefront_stages(const T* in, double* out, std::size_t n) {
        alignas(32) std::array<double, 2 * max_run> half;
        double* h = half.data();
        double carried = carried2_;
        stage_wavefront(down2_, 2 * n,
                        [in](std::size_t i) { return BranchPair{static_cast<double>(in[2 * i]), static_cast<double>(in[2 * i + 1])}; },
                        [&h, &carried](BranchPair r) {
                            *h++ = 0.5 * (r[0] + carried);
                            carried = r[1];
                        });
        carried2_ = carried;
        carried = carried1_;
        stage_wavefront(down1_, n, [&half](std::size_t i) { return BranchPair{half[2 * i], half[2 * i + 1]}; },
                        [&out, &carried](BranchPair r) {
                            *out++ = 0.5 * (r[0] + carried);
                            carried = r[1];
                        });
        carried1_ = carried;
    }

    // The AVX2 path's upsampling, n >= kMinWavefront, in three phases (fill, steps, drain)
    // so that another loop can share its steps. Stage 1's output for sample j is stage 2's
    // input for samples 2j (branch A) and 2j + 1 (branch B), so stage 2 takes two steps for
    // each of stage 1.
    template <class W1, class W2, class T>
    struct UpWavefront {
        static constexpr std::size_t depth1 = W1::kOffsets[3];
        static constexpr std::size_t depth2 = W2::kOffsets[3];
        static constexpr std::size_t filling_pairs = (depth2 + 1) / 2;
        static constexpr std::size_t first_step = depth1 + filling_pairs;
        static_assert(first_step <= kMinWavefront);
        static constexpr unsigned all = 15u;
        W1 s1;
        W2 s2;
        const float* in;
        T* out;
        std::size_t n;

        [[gnu::always_inline]] UpWavefront(const BranchPairState& up1, const BranchPairState& up2, const float* in_,
                                           T* out_, std::size_t n_)
            : s1(up1), s2(up2), in(in_), out(out_), n(n_) {}
        [[gnu::always_inline]] BranchPair x(std::size_t i) const {
            const double v = in[i];
            return BranchPair{v, v};
        }
        [[gnu::always_inline]] void emit(BranchPair f) {
            out[0] = static_cast<T>(f[0]);
            out[1] = static_cast<T>(f[1]);
            out += 2;
        }
        [[gnu::always_inline]] static BranchPair a(BranchPair h) { return BranchPair{h[0], h[0]}; }
        [[gnu::always_inline]] static BranchPair b(BranchPair h) { return BranchPair{h[1], h[1]}; }
        // Stage 2's step U, on stage 1's output for sample U / 2.
        template <std::size_t U>
        [[gnu::always_inline]] void step2(BranchPair v) {
            if constexpr (U < depth2) s2.template step<filling_sections<W2>(U)>(v);
            else emit(s2.template step<all>(v));
        }
        [[gnu::always_inline]] void fill() {
            [&]<std::size_t... S>(std::index_sequence<S...>) {
                (s1.template step<filling_sections<W1>(S)>(x(S)), ...);
            }(std::make_index_sequence<depth1>{});
            [&]<std::size_t... J>(std::index_sequence<J...>) {
                ((void)[&] {
                    const BranchPair h = s1.template step<all>(x(depth1 + J));
                    step2<2 * J>(a(h));
                    step2<2 * J + 1>(b(h));
                }(), ...);
            }(std::make_index_sequence<filling_pairs>{});
        }
        [[gnu::always_inline]] std::size_t steps() const { return n - first_step; }
        // Step i of steps().
        [[gnu::always_inline]] void step(std::size_t i) {
            const BranchPair h = s1.template step<all>(x(first_step + i));
            emit(s2.template step<all>(a(h)));
            emit(s2.template step<all>(b(h)));
        }
        [[gnu::always_inline]] void drain() {
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                ((void)[&] {
                    const BranchPair h = s1.template step<draining_sections<W1>(I)>(kNone);
                    emit(s2.template step<all>(a(h)));
                    emit(s2.template step<all>(b(h)));
                }(), ...);
            }(std::make_index_sequence<depth1>{});
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                (emit(s2.template step<draining_sections<W2>(I)>(kNone)), ...);
            }(std::make_index_sequence<depth2>{});
        }
        [[gnu::always_inline]] void store(BranchPairState& up1, BranchPairState& up2) const {
            finish(s1, up1);
            finish(s2, up2);
        }
    };

    // The AVX2 path's downsampling, n >= kMinWavefront, in the same phases. Stage 2's
    // outputs for samples 2j and 2j + 1 make stage 1's input pair for sample j.
    template <class W2, class W1, class T>
    struct DownWavefront {
        static constexpr std::size_t depth2 = W2::kOffsets[3];
        static constexpr std::size_t depth1 = W1::kOffsets[3];
        static_assert(depth1 + (depth2 + 1) / 2 <= kMinWavefront && 2 * depth1 + depth2 <= 2 * kMinWavefront);
        static_assert(depth2 % 2 == 0);
        static constexpr unsigned all = 15u;
        W2 s2;
        W1 s1;
        double carried2;
        double carried1;
        const T* in;
        double* out;
        std::size_t n;

        [[gnu::always_inline]] DownWavefront(const BranchPairState& down2, const BranchPairState& down1,
                                             double carried2_, double carried1_, const T* in_, double* out_,
                                             std::size_t n_)
            : s2(down2), s1(down1), carried2(carried2_), carried1(carried1_), in(in_), out(out_), n(n_) {}
        [[gnu::always_inline]] BranchPair x(std::size_t i) const {
            return BranchPair{static_cast<double>(in[2 * i]), static_cast<double>(in[2 * i + 1])};
        }
        [[gnu::always_inline]] double half(BranchPair r) {
            const double h = 0.5 * (r[0] + carried2);
            carried2 = r[1];
            return h;
        }
        [[gnu::always_inline]] void emit(BranchPair r) {
            *out++ = 0.5 * (r[0] + carried1);
            carried1 = r[1];
        }
        // Stage 2's steps v and v + 1 (past its fill) make one input pair of stage 1.
        [[gnu::always_inline]] BranchPair pair(std::size_t v) {
            const double h0 = half(s2.template step<all>(x(v)));
            return BranchPair{h0, half(s2.template step<all>(x(v + 1)))};
        }
        [[gnu::always_inline]] void fill() {
            [&]<std::size_t... S>(std::index_sequence<S...>) {
                (s2.template step<filling_sections<W2>(S)>(x(S)), ...);
            }(std::make_index_sequence<depth2>{});
            [&]<std::size_t... J>(std::index_sequence<J...>) {
                (s1.template step<filling_sections<W1>(J)>(pair(2 * J + depth2)), ...);
            }(std::make_index_sequence<depth1>{});
        }
        // Stage 1's steps j from depth1 while stage 2's pair is still all input.
        [[gnu::always_inline]] std::size_t steps() const { return n - depth2 / 2 - depth1; }
        [[gnu::always_inline]] void step(std::size_t i) {
            const std::size_t j = depth1 + i;
            emit(s1.template step<all>(pair(2 * j + depth2)));
        }
        [[gnu::always_inline]] void drain() {
            // The last pairs: stage 2's steps 2n + Rel, from step 2n on past its last input.
            const auto tail2 = [&]<int Rel>(std::integral_constant<int, Rel>) {
                if constexpr (Rel < 0) return half(s2.template step<all>(x(2 * n + Rel)));
                else return half(s2.template step<draining_sections<W2>(Rel)>(kNone));
            };
            constexpr std::size_t tail_pairs = (depth2 + 1) / 2;
            constexpr int first_tail = static_cast<int>(depth2) - 2 * static_cast<int>(tail_pairs);
            [&]<std::size_t... P>(std::index_sequence<P...>) {
                ((void)[&] {
                    const double h0 = tail2(std::integral_constant<int, first_tail + 2 * static_cast<int>(P)>{});
                    const double h1 = tail2(std::integral_constant<int, first_tail + 2 * static_cast<int>(P) + 1>{});
                    emit(s1.template step<all>(BranchPair{h0, h1}));
                }(), ...);
            }(std::make_index_sequence<tail_pairs>{});
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                (emit(s1.template step<draining_sections<W1>(I)>(kNone)), ...);
            }(std::make_index_sequence<depth1>{});
        }
        [[gnu::always_inline]] void store(BranchPairState& down2, BranchPairState& down1, double& c2,
                                          double& c1) const {
            finish(s2, down2);
            finish(s1, down1);
            c2 = carried2;
            c1 = carried1;
        }
    };

    struct NoTick {
        [[gnu::always_inline]] void operator()() const {}
    };

    // tick() is called once after each step of the main loop.
    template <class W1, class W2, class T, class Tick = NoTick>
    [[gnu::always_inline]] Tick up_wavefront(const float* in, T* out, std::size_t n, Tick tick = {}) {
        UpWavefront<W1, W2, T> u(up1_, up2_, in, out, n);
        u.fill();
        const std::size_t steps = u.steps();
        for (std::size_t i = 0; i < steps; ++i) {
            u.step(i);
            tick();
        }
        u.drain();
        u.store(up1_, up2_);
        return tick;
    }
    template <class W2, class W1, class T>
    [[gnu::always_inline]] void down_wavefront(const T* in, double* out, std::size_t n) {
        DownWavefront<W2, W1, T> d(down2_, down1_, carried2_, carried1_, in, out, n);
        d.fill();
        const std::size_t steps = d.steps();
        for (std::size_t i = 0; i < steps; ++i) d.step(i);
        d.drain();
        d.store(down2_, down1_, carried2_, carried1_);
    }

    template <class T, class Tick>
    [[gnu::target(TV_TARGET_AVX512), gnu::noinline, gnu::flatten]] Tick up_beside_avx512(const float* in, T* out,
                                                                                         std::size_t n, Tick tick) {
        return up_wavefront<SectionQuadWavefront<1>, SectionQuadWavefront<2>>(in, out, n, tick);
    }

    // One run down and another up in one loop: the two ways share no memory, so the CPU
    // overlaps their recursions. AVX-512's 32 registers hold all four stages.

    template <class T, class U, class Tick>
    [[gnu::target(TV_TARGET_AVX512), gnu::noinline, gnu::flatten]] Tick down_up_avx512(
        const T* down_in, double* down_out, std::size_t down_n, const float* up_in, U* up_out, std::size_t up_n,
        Tick tick) {
        DownWavefront<SectionQuadWavefront<2>, SectionQuadWavefront<1>, T> d(down2_, down1_, carried2_, carried1_,
                                                                             down_in, down_out, down_n);
        UpWavefront<SectionQuadWavefront<1>, SectionQuadWavefront<2>, U> u(up1_, up2_, up_in, up_out, up_n);
        d.fill();
        u.fill();
        const std::size_t down_steps = d.steps();
        const std::size_t up_steps = u.steps();
        const std::size_t both = std::min(down_steps, up_steps);
        for (std::size_t i = 0; i < both; ++i) {
            d.step(i);
            u.step(i);
            tick();
        }
        for (std::size_t i = both; i < down_steps; ++i) d.step(i);
        for (std::size_t i = both; i < up_steps; ++i) {
            u.step(i);
            tick();
        }
        d.drain();
        u.drain();
        d.store(down2_, down1_, carried2_, carried1_);
        u.store(up1_, up2_);
        return tick;
    }

    [[gnu::always_inline]] static void finish(BranchPairState& s, BranchPairState& stored) {
        if constexpr (Flush) flush_tail(s);
        stored = s;
    }
    template <class W>
    [[gnu::always_inline]] static void finish(const W& w, BranchPairState& stored) {
        BranchPairState s;
        w.store(s);
        finish(s, stored);
    }

    BranchPairState up1_;
    BranchPairState up2_;
    BranchPairState down2_;
    BranchPairState down1_;
    double carried2_ = 0.0;
    double carried1_ = 0.0;
};

}  // namespace tv::fx

#pragma GCC diagnostic pop
