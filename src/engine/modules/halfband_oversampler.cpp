#include "engine/modules/halfband_oversampler.hpp"

#include "fx/dsp/simd_level.hpp"

#include <algorithm>
#include <array>
#include <cstring>

// The vector helpers are always inlined into their target-attributed callers.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tv::engine {
namespace {

constexpr std::size_t kChunk = 128;  // base-rate samples per pass (2 KB of 2x scratch)

// One stage's two branches side by side as the two lanes of a vector: lane 0 is branch A,
// lane 1 branch B. Each lane does the steps of HalfbandBranch::process, so the bits are
// the same as the one-sample forms.
using V2d = double __attribute__((vector_size(16)));
using V2f = float __attribute__((vector_size(8)));

struct PairedStage {
    std::array<V2d, 4> x1;
    std::array<V2d, 4> y1;
    std::array<V2d, 4> a;
    double carried_b;

    [[gnu::always_inline]] explicit PairedStage(const HalfbandStage& s) : carried_b(s.carried_b) {
        for (std::size_t i = 0; i < 4; ++i) {
            x1[i] = V2d{s.a.x1[i], s.b.x1[i]};
            y1[i] = V2d{s.a.y1[i], s.b.y1[i]};
            a[i] = V2d{kHalfbandBranchA[i], kHalfbandBranchB[i]};
        }
    }
    [[gnu::always_inline]] void store(HalfbandStage& s) const {
        for (std::size_t i = 0; i < 4; ++i) {
            s.a.x1[i] = x1[i][0];
            s.b.x1[i] = x1[i][1];
            s.a.y1[i] = y1[i][0];
            s.b.y1[i] = y1[i][1];
        }
        s.carried_b = carried_b;
    }
    [[gnu::always_inline]] V2d process(V2d x) {
        for (std::size_t i = 0; i < 4; ++i) {
            V2d y = a[i] * (x - y1[i]) + x1[i];
            // A branch rather than a select, so the rare flush stays off the chain the
            // next sample waits on.
            const auto tiny = y < 1e-200 && y > -1e-200;
            if (__builtin_expect((tiny[0] | tiny[1]) != 0, 0)) y = tiny ? V2d{} : y;
            x1[i] = x;
            y1[i] = y;
            x = y;
        }
        return x;
    }
};

[[gnu::always_inline]] inline void up_paired(HalfbandStage& up1, HalfbandStage& up2, const float* in, float* out,
                                             std::size_t n) {
    for (std::size_t start = 0; start < n; start += kChunk) {
        const std::size_t m = std::min(kChunk, n - start);
        alignas(16) double twice[2 * kChunk];
        PairedStage first(up1);
        for (std::size_t i = 0; i < m; ++i) {
            const V2d y = first.process(V2d{} + static_cast<double>(in[start + i]));
            std::memcpy(twice + 2 * i, &y, sizeof y);
        }
        first.store(up1);
        PairedStage second(up2);
        float* const o = out + 4 * start;
        for (std::size_t j = 0; j < 2 * m; ++j) {
            const V2f y = __builtin_convertvector(second.process(V2d{} + twice[j]), V2f);
            std::memcpy(o + 2 * j, &y, sizeof y);
        }
        second.store(up2);
    }
}

[[gnu::always_inline]] inline void down_paired(HalfbandStage& down2, HalfbandStage& down1, const float* in,
                                               float* out, std::size_t n) {
    for (std::size_t start = 0; start < n; start += kChunk) {
        const std::size_t m = std::min(kChunk, n - start);
        alignas(16) double twice[2 * kChunk];
        const float* const u = in + 4 * start;
        PairedStage second(down2);
        for (std::size_t j = 0; j < 2 * m; ++j) {
            V2f pair;
            std::memcpy(&pair, u + 2 * j, sizeof pair);
            const V2d y = second.process(__builtin_convertvector(pair, V2d));
            twice[j] = 0.5 * (y[0] + second.carried_b);
            second.carried_b = y[1];
        }
        second.store(down2);
        PairedStage first(down1);
        for (std::size_t i = 0; i < m; ++i) {
            V2d pair;
            std::memcpy(&pair, twice + 2 * i, sizeof pair);
            const V2d y = first.process(pair);
            out[start + i] = static_cast<float>(0.5 * (y[0] + first.carried_b));
            first.carried_b = y[1];
        }
        first.store(down1);
    }
}

[[gnu::target("avx2,fma")]] void up_avx2(HalfbandStage& a, HalfbandStage& b, const float* in, float* out,
                                         std::size_t n) {
    up_paired(a, b, in, out, n);
}
[[gnu::target("sse4.1")]] void up_sse41(HalfbandStage& a, HalfbandStage& b, const float* in, float* out,
                                        std::size_t n) {
    up_paired(a, b, in, out, n);
}
[[gnu::target("avx2,fma")]] void down_avx2(HalfbandStage& a, HalfbandStage& b, const float* in, float* out,
                                           std::size_t n) {
    down_paired(a, b, in, out, n);
}
[[gnu::target("sse4.1")]] void down_sse41(HalfbandStage& a, HalfbandStage& b, const float* in, float* out,
                                          std::size_t n) {
    down_paired(a, b, in, out, n);
}

}  // namespace

void HalfbandOversampler::upsample_run(const float* in, float* out, std::size_t n) {
    switch (fx::active_simd_level()) {
        case fx::SimdLevel::Avx2: return up_avx2(up1_, up2_, in, out, n);
        case fx::SimdLevel::Sse41: return up_sse41(up1_, up2_, in, out, n);
        case fx::SimdLevel::Scalar: break;
    }
    for (std::size_t start = 0; start < n; start += kChunk) {
        const std::size_t m = std::min(kChunk, n - start);
        double twice[2 * kChunk];
        // Locals, so the memory stays in registers instead of going through the object.
        HalfbandStage first = up1_;
        for (std::size_t i = 0; i < m; ++i) {
            const double x = in[start + i];
            twice[2 * i] = first.a.process(x, kHalfbandBranchA);
            twice[2 * i + 1] = first.b.process(x, kHalfbandBranchB);
        }
        up1_ = first;
        HalfbandStage second = up2_;
        float* const o = out + 4 * start;
        for (std::size_t j = 0; j < 2 * m; ++j) {
            o[2 * j] = static_cast<float>(second.a.process(twice[j], kHalfbandBranchA));
            o[2 * j + 1] = static_cast<float>(second.b.process(twice[j], kHalfbandBranchB));
        }
        up2_ = second;
    }
}

void HalfbandOversampler::downsample_run(const float* in, float* out, std::size_t n) {
    switch (fx::active_simd_level()) {
        case fx::SimdLevel::Avx2: return down_avx2(down2_, down1_, in, out, n);
        case fx::SimdLevel::Sse41: return down_sse41(down2_, down1_, in, out, n);
        case fx::SimdLevel::Scalar: break;
    }
    for (std::size_t start = 0; start < n; start += kChunk) {
        const std::size_t m = std::min(kChunk, n - start);
        double twice[2 * kChunk];
        const float* const u = in + 4 * start;
        HalfbandStage second = down2_;
        for (std::size_t j = 0; j < 2 * m; ++j) twice[j] = second.down(u[2 * j], u[2 * j + 1]);
        down2_ = second;
        HalfbandStage first = down1_;
        for (std::size_t i = 0; i < m; ++i)
            out[start + i] = static_cast<float>(first.down(twice[2 * i], twice[2 * i + 1]));
        down1_ = first;
    }
}

void HalfbandOversampler::reset() {
    up1_.clear();
    up2_.clear();
    down2_.clear();
    down1_.clear();
}

}  // namespace tv::engine
