#pragma once

#include "fx/dsp/halfband_runs.hpp"
#include "fx/drive/tube_curve.hpp"
#include "fx/dsp/simd_level.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

// The drive-type modules' shared 4x block and the tanh near a clipper's centre.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tv::fx {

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
    switch (active_simd_level()) {
        case SimdLevel::Avx512:
        case SimdLevel::Avx2: return run_avx2(body);
        case SimdLevel::Sse41: return run_sse41(body);
        case SimdLevel::Scalar: break;
    }
    body();
}

}  // namespace tv::fx

#pragma GCC diagnostic pop
