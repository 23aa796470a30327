#pragma once

#include "engine/modules/halfband_oversampler.hpp"
#include "engine/modules/tube_curve.hpp"
#include "fx/dsp/simd_level.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

// The pair vectors are always inlined into their callers. The stage-by-stage form reads
// only the part of its scratch run it wrote, which GCC cannot always see.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace tv::engine {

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

    explicit BranchPairWavefront(const BranchPairState& s) : in{s.in, s.y1[0], s.y1[1], s.y1[2]}, out{s.y1} {}
    // Valid once the wavefront has drained, when each section's last input is the last
    // output of the section before it.
    [[gnu::always_inline]] void store(BranchPairState& s) const {
        s.in = in[0];
        s.y1 = out;
    }

    // One step of sections First..Last (the others are still filling or already drained);
    // section 0 takes x. Returns section 3's output, the stage's output three steps back.
    template <std::size_t First, std::size_t Last>
    [[gnu::always_inline]] BranchPair step(BranchPair x) {
        // From the last section down, so each reads the output its neighbour gave last step.
        [&]<std::size_t... K>(std::index_sequence<K...>) {
            (section<Last - K>(x), ...);
        }(std::make_index_sequence<Last - First + 1>{});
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

// The drive-type modules' 4x up- and down-sampler (two cascaded half-band stages each
// way, the filters of kHalfbandBranchA and B) over runs of up to max_run samples, with the
// memory in registers. Each stage runs as a wavefront, and the second stage of each way
// trails the first within one loop, so the CPU overlaps the two recursions; runs shorter
// than kMinWavefront go stage by stage. Both forms give the same bits as one sample at a
// time. Flush stores decaying tails below 1e-200 as 0 after each run.
template <bool Flush>
class HalfbandRuns {
public:
    static constexpr std::size_t max_run = 64;
    // The shortest run whose wavefronts fill before they drain.
    static constexpr std::size_t kMinWavefront = 5;

    // n base-rate samples to 4n samples at 4x, in time order (T float or double).
    template <class T>
    [[gnu::always_inline]] void up(const float* in, T* out, std::size_t n) {
        if (n < kMinWavefront) return up_by_stage(in, out, n);
        BranchPairWavefront s1(up1_);
        BranchPairWavefront s2(up2_);
        const auto x = [in](std::size_t i) {
            const double v = in[i];
            return BranchPair{v, v};
        };
        const auto emit = [&out](BranchPair f) {
            out[0] = static_cast<T>(f[0]);
            out[1] = static_cast<T>(f[1]);
            out += 2;
        };
        // Stage 1's output for a sample is two inputs of stage 2, branch A's first.
        const auto a = [](BranchPair h) { return BranchPair{h[0], h[0]}; };
        const auto b = [](BranchPair h) { return BranchPair{h[1], h[1]}; };
        constexpr BranchPair none{};
        s1.step<0, 0>(x(0));
        s1.step<0, 1>(x(1));
        s1.step<0, 2>(x(2));
        BranchPair h = s1.step<0, 3>(x(3));
        s2.step<0, 0>(a(h));
        s2.step<0, 1>(b(h));
        h = s1.step<0, 3>(x(4));
        s2.step<0, 2>(a(h));
        emit(s2.step<0, 3>(b(h)));
        for (std::size_t t = 5; t < n; ++t) {
            h = s1.step<0, 3>(x(t));
            emit(s2.step<0, 3>(a(h)));
            emit(s2.step<0, 3>(b(h)));
        }
        h = s1.step<1, 3>(none);
        emit(s2.step<0, 3>(a(h)));
        emit(s2.step<0, 3>(b(h)));
        h = s1.step<2, 3>(none);
        emit(s2.step<0, 3>(a(h)));
        emit(s2.step<0, 3>(b(h)));
        h = s1.step<3, 3>(none);
        emit(s2.step<0, 3>(a(h)));
        emit(s2.step<0, 3>(b(h)));
        emit(s2.step<1, 3>(none));
        emit(s2.step<2, 3>(none));
        emit(s2.step<3, 3>(none));
        finish(s1, up1_);
        finish(s2, up2_);
    }

    // 4n samples at 4x, in time order, back to n base-rate samples.
    template <class T>
    [[gnu::always_inline]] void down(const T* in, double* out, std::size_t n) {
        if (n < kMinWavefront) return down_by_stage(in, out, n);
        BranchPairWavefront s2(down2_);
        BranchPairWavefront s1(down1_);
        double carried2 = carried2_;
        double carried1 = carried1_;
        const auto x = [in](std::size_t i) {
            return BranchPair{static_cast<double>(in[2 * i]), static_cast<double>(in[2 * i + 1])};
        };
        // Stage 2's outputs for two samples make one input pair of stage 1.
        const auto half = [&carried2](BranchPair r) {
            const double h = 0.5 * (r[0] + carried2);
            carried2 = r[1];
            return h;
        };
        const auto emit = [&out, &carried1](BranchPair r) {
            *out++ = 0.5 * (r[0] + carried1);
            carried1 = r[1];
        };
        constexpr BranchPair none{};
        s2.step<0, 0>(x(0));
        s2.step<0, 1>(x(1));
        s2.step<0, 2>(x(2));
        {
            const double h0 = half(s2.step<0, 3>(x(3)));
            s1.step<0, 0>(BranchPair{h0, half(s2.step<0, 3>(x(4)))});
        }
        {
            const double h0 = half(s2.step<0, 3>(x(5)));
            s1.step<0, 1>(BranchPair{h0, half(s2.step<0, 3>(x(6)))});
        }
        {
            const double h0 = half(s2.step<0, 3>(x(7)));
            s1.step<0, 2>(BranchPair{h0, half(s2.step<0, 3>(x(8)))});
        }
        for (std::size_t j = 3; j + 2 < n; ++j) {
            const double h0 = half(s2.step<0, 3>(x(2 * j + 3)));
            emit(s1.step<0, 3>(BranchPair{h0, half(s2.step<0, 3>(x(2 * j + 4)))}));
        }
        {
            const double h0 = half(s2.step<0, 3>(x(2 * n - 1)));
            emit(s1.step<0, 3>(BranchPair{h0, half(s2.step<1, 3>(none))}));
        }
        {
            const double h0 = half(s2.step<2, 3>(none));
            emit(s1.step<0, 3>(BranchPair{h0, half(s2.step<3, 3>(none))}));
        }
        emit(s1.step<1, 3>(none));
        emit(s1.step<2, 3>(none));
        emit(s1.step<3, 3>(none));
        finish(s2, down2_);
        finish(s1, down1_);
        carried2_ = carried2;
        carried1_ = carried1;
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
    [[gnu::always_inline]] static void finish(BranchPairState& s, BranchPairState& stored) {
        if constexpr (Flush) flush_tail(s);
        stored = s;
    }
    [[gnu::always_inline]] static void finish(const BranchPairWavefront& w, BranchPairState& stored) {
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

// Near the centre of a biased clipper the output is a small difference of two tanh
// values, which the amps behind it raise by tens of dB; there the library's bits are
// kept, so the sound stays what it was. Elsewhere the vector tanh serves.
inline constexpr float kNearCentre = 0.01f;

using FourFloats = float __attribute__((vector_size(16)));
using FourMasks = std::int32_t __attribute__((vector_size(16)));

// out = tanh(in) over n samples (a multiple of 4); in and out are apart.
inline void tanh_near_centre(const float* in, float* out, std::size_t n, float centre) {
    tanh_run(in, out, n);
    for (std::size_t i = 0; i < n; i += 4) {
        FourFloats v;
        std::memcpy(&v, in + i, sizeof v);
        const FourFloats d = v - centre;
        const FourMasks near = (d < kNearCentre) & (d > -kNearCentre);
        std::uint64_t lanes[2];
        std::memcpy(lanes, &near, sizeof lanes);
        if ((lanes[0] | lanes[1]) == 0) continue;
        for (std::size_t k = i; k < i + 4; ++k) {
            if (std::fabs(in[k] - centre) < kNearCentre) out[k] = std::tanh(in[k]);
        }
    }
}

// One block through a drive-type module's 4x path, stage by stage over runs of samples, so
// the filters and the resampler's memory see exactly the inputs they saw sample by
// sample: `pre` filters each input, the run goes up to 4x, `shape` works on the 4x run in
// place (pointer, count), the run comes back down, and `post` filters each result, which
// is mixed with the dry input and clamped to +-limit.
template <class Pre, class Shape, class Post>
[[gnu::always_inline]] inline void run_at_4x(std::span<float> buffer, HalfbandRuns<true>& resampler, float wet,
                                             float dry, float limit, Pre pre, Shape shape, Post post) {
    constexpr std::size_t run = HalfbandRuns<true>::max_run;
    alignas(32) std::array<float, run> base;
    alignas(32) std::array<float, 4 * run> over;
    alignas(32) std::array<double, run> down;
    for (std::size_t start = 0; start < buffer.size(); start += run) {
        const std::size_t n = std::min(run, buffer.size() - start);
        float* x = buffer.data() + start;
        for (std::size_t i = 0; i < n; ++i) base[i] = pre(x[i]);
        resampler.up(base.data(), over.data(), n);
        shape(over.data(), 4 * n);
        resampler.down(over.data(), down.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
            const float v = post(static_cast<float>(down[i]));
            x[i] = std::clamp(v * wet + x[i] * dry, -limit, limit);
        }
    }
}

template <class Body>
[[gnu::target("avx2,fma")]] void run_avx2(const Body& body) {
    body();
}
template <class Body>
[[gnu::target("sse4.1")]] void run_sse41(const Body& body) {
    body();
}

// Runs body (an always-inlined lambda) compiled for the vector set in use; products and
// sums stay unfused, so every path gives the same bits apart from the tanh's own paths.
template <class Body>
void run_on_simd_level(const Body& body) {
    switch (fx::active_simd_level()) {
        case fx::SimdLevel::Avx2: return run_avx2(body);
        case fx::SimdLevel::Sse41: return run_sse41(body);
        case fx::SimdLevel::Scalar: break;
    }
    body();
}

}  // namespace tv::engine

#pragma GCC diagnostic pop
