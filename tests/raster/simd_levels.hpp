#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "raster/simd_level.hpp"

namespace tv::raster::test {

inline constexpr std::array<SimdLevel, 3> kAllLevels{SimdLevel::Scalar, SimdLevel::Sse41, SimdLevel::Avx2};

// The vector levels this processor runs, beside the baseline they are compared with.
inline std::vector<SimdLevel> vector_levels() {
    std::vector<SimdLevel> levels;
    for (SimdLevel level : {SimdLevel::Sse41, SimdLevel::Avx2}) {
        if (simd_level_supported(level)) levels.push_back(level);
    }
    return levels;
}

#define TV_SKIP_UNSUPPORTED(level)                                                               \
    if (!::tv::raster::simd_level_supported(level)) GTEST_SKIP() << "processor lacks "           \
                                                                 << ::tv::raster::simd_level_name(level)

inline std::uint32_t word(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

// Words whose alphas hit the special cases (0, 1, 128, 254, 255) and whose
// colours saturate: premultiplication is not enforced, as source-over allows.
inline std::vector<std::uint32_t> edge_words(std::size_t n, std::mt19937& rng) {
    static constexpr std::array<std::uint32_t, 5> kAlphas{0, 1, 128, 254, 255};
    std::vector<std::uint32_t> out(n);
    for (auto& w : out) {
        const std::uint32_t a = kAlphas[rng() % kAlphas.size()];
        w = (rng() & 0x00FFFFFFu) | (a << 24);
        if (rng() % 4 == 0) w |= 0x00FFFFFFu;
    }
    return out;
}

}  // namespace tv::raster::test
