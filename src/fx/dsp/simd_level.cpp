/*
 * Holds the process-wide kernel level, which starts at the detected one and can never be forced
 * above it.
 */
#include "fx/dsp/simd_level.hpp"

#include <algorithm>
#include <array>

namespace tv::fx {

namespace {

constexpr std::array<SimdLevel, 4> kLevels{SimdLevel::Scalar, SimdLevel::Sse41, SimdLevel::Avx2, SimdLevel::Avx512};

}  // namespace

namespace detail {
std::atomic<int> active_simd_level{static_cast<int>(detected_simd_level())};
}

std::span<const SimdLevel> available_simd_levels() noexcept {
    // The count is the detected value plus one, so kLevels must follow the enumerator values from
    // 0.
    return std::span<const SimdLevel>(kLevels.data(), static_cast<std::size_t>(detected_simd_level()) + 1);
}

void force_simd_level(SimdLevel level) noexcept {
    const int capped = std::min(static_cast<int>(level), static_cast<int>(detected_simd_level()));
    detail::active_simd_level.store(capped, std::memory_order_relaxed);
}

}  // namespace tv::fx
