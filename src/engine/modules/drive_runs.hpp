#pragma once

#include "engine/modules/halfband_oversampler.hpp"
#include "engine/modules/tube_curve.hpp"

#include <array>
#include <cmath>
#include <cstddef>

// The pair vectors are always inlined into their callers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tv::engine {

// Branch A of a half-band stage in lane 0, branch B in lane 1. Two-double vectors are
// part of the x86-64 base set, so every path runs the same instructions and bits.
using BranchPair = double __attribute__((vector_size(16)));

inline constexpr std::array<BranchPair, 4> kBranchPairCoefficients{{
    {kHalfbandBranchA[0], kHalfbandBranchB[0]},
    {kHalfbandBranchA[1], kHalfbandBranchB[1]},
    {kHalfbandBranchA[2], kHalfbandBranchB[2]},
    {kHalfbandBranchA[3], kHalfbandBranchB[3]},
}};

// The four all-pass sections of both branches of one stage.
struct BranchPairState {
    std::array<BranchPair, 4> x1{};
    std::array<BranchPair, 4> y1{};
};

// One sample through the sections of both lanes: y = a x + x1 - a y1, the all-pass of
// HalfbandBranch summed so that each section's recursion waits on one product and one
// difference.
[[gnu::always_inline]] inline BranchPair branch_pair_step(BranchPairState& s, BranchPair x) {
    for (std::size_t i = 0; i < 4; ++i) {
        const BranchPair a = kBranchPairCoefficients[i];
        const BranchPair y = (a * x + s.x1[i]) - a * s.y1[i];
        s.x1[i] = x;
        s.y1[i] = y;
        x = y;
    }
    return x;
}

// A decaying tail is stored as 0 rather than running on in subnormals.
[[gnu::always_inline]] inline void flush_tail(BranchPairState& s) {
    for (std::size_t i = 0; i < 4; ++i) {
        s.x1[i] = ((s.x1[i] < 1e-200) & (s.x1[i] > -1e-200)) ? BranchPair{} : s.x1[i];
        s.y1[i] = ((s.y1[i] < 1e-200) & (s.y1[i] > -1e-200)) ? BranchPair{} : s.y1[i];
    }
}

// The drive-type modules' 4x up- and down-sampler (two cascaded half-band stages each
// way, the same filters as HalfbandOversampler) over runs of samples, with the memory
// held in registers for the run. Flush stores decaying tails below 1e-200 as 0 after each
// run.
// The caller's work before up-sampling and after down-sampling runs in the same loops,
// so their recursions overlap.
template <bool Flush>
class HalfbandRuns {
public:
    // For i < n: x = pre(i) (base rate), then sink(i, {u0, u1}, {u2, u3}) with the four
    // 4x samples of x in time order.
    template <class Pre, class Sink>
    [[gnu::always_inline]] void up(std::size_t n, Pre&& pre, Sink&& sink) {
        BranchPairState s1 = up1_;
        BranchPairState s2 = up2_;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = pre(i);
            const BranchPair f = branch_pair_step(s1, BranchPair{x, x});
            const BranchPair even = branch_pair_step(s2, BranchPair{f[0], f[0]});
            const BranchPair odd = branch_pair_step(s2, BranchPair{f[1], f[1]});
            sink(i, even, odd);
        }
        if constexpr (Flush) flush_tail(s1), flush_tail(s2);
        up1_ = s1;
        up2_ = s2;
    }

    // For i < n: source(i, p, q) gives the four 4x samples {u0, u1}, {u2, u3}, then
    // post(i, y) takes the base-rate sample.
    template <class Source, class Post>
    [[gnu::always_inline]] void down(std::size_t n, Source&& source, Post&& post) {
        BranchPairState s2 = down2_;
        BranchPairState s1 = down1_;
        double c2 = carried2_;
        double c1 = carried1_;
        for (std::size_t i = 0; i < n; ++i) {
            BranchPair p;
            BranchPair q;
            source(i, p, q);
            const BranchPair r0 = branch_pair_step(s2, p);
            const double even = 0.5 * (r0[0] + c2);
            const BranchPair r1 = branch_pair_step(s2, q);
            const double odd = 0.5 * (r1[0] + r0[1]);
            c2 = r1[1];
            const BranchPair r = branch_pair_step(s1, BranchPair{even, odd});
            post(i, 0.5 * (r[0] + c1));
            c1 = r[1];
        }
        if constexpr (Flush) flush_tail(s1), flush_tail(s2);
        down2_ = s2;
        down1_ = s1;
        carried2_ = c2;
        carried1_ = c1;
    }

    // Clears every stage, so the next sample starts from silence.
    void reset() { *this = HalfbandRuns{}; }

private:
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

// out = tanh(in) over n samples (a multiple of 4); in and out are apart.
inline void tanh_near_centre(const float* in, float* out, std::size_t n, float centre) {
    tanh_run(in, out, n);
    for (std::size_t i = 0; i < n; ++i) {
        if (std::fabs(in[i] - centre) < kNearCentre) out[i] = std::tanh(in[i]);
    }
}

}  // namespace tv::engine

#pragma GCC diagnostic pop
