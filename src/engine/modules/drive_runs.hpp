#pragma once

#include "engine/modules/halfband_oversampler.hpp"
#include "engine/modules/tube_curve.hpp"
#include "engine/rack_module.hpp"
#include "fx/dsp/simd_level.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The pair vectors are always inlined into their callers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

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
// HalfbandBranch summed so that each section's recursion waits on one product and one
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

// The drive-type modules' 4x up- and down-sampler (two cascaded half-band stages each
// way, the same filters as HalfbandOversampler) over runs of up to max_run samples, one
// stage at a time with its memory in registers: a loop through every stage per sample
// would be as deep as all of them together, more than the CPU can overlap. Flush stores
// decaying tails below 1e-200 as 0 after each run.
template <bool Flush>
class HalfbandRuns {
public:
    static constexpr std::size_t max_run = 64;

    // n base-rate samples to 4n samples at 4x, in time order (T float or double).
    template <class T>
    [[gnu::always_inline]] void up(const float* in, T* out, std::size_t n) {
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

    // 4n samples at 4x, in time order, back to n base-rate samples.
    template <class T>
    [[gnu::always_inline]] void down(const T* in, double* out, std::size_t n) {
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

    BranchPairState up1_;
    BranchPairState up2_;
    BranchPairState down2_;
    BranchPairState down1_;
    double carried2_ = 0.0;
    double carried1_ = 0.0;
};

// ModuleBiquad::process with the sums grouped so that the recursion waits on one product
// and one difference per sample (the same filter, another double rounding).
[[gnu::always_inline]] inline float biquad_step(ModuleBiquad& f, float in) {
    const double x = std::isfinite(in) ? in : 0.0f;
    const double rest = (double{f.b0} * x + double{f.b1} * f.x1) + (double{f.b2} * f.x2 - double{f.a2} * f.y2);
    const double y = rest - double{f.a1} * f.y1;
    const float out = static_cast<float>(y);
    // A blow-up (or an output beyond single precision) clears the memory, so it never sticks.
    if (!std::isfinite(out)) {
        f.clear();
        return 0.0f;
    }
    f.x2 = f.x1;
    f.x1 = x;
    f.y2 = f.y1;
    f.y1 = y;
    return out;
}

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
