#include "fx/dsp/simd_level.hpp"

#include <algorithm>
#include <array>

namespace tv::fx {

namespace {

SimdLevel detect() noexcept {
    __builtin_cpu_init();
    // The checks include the operating system's saving of the wider registers.
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw")) {
        return SimdLevel::Avx512;
    }
    if (avx2) return SimdLevel::Avx2;
    if (__builtin_cpu_supports("sse4.1")) return SimdLevel::Sse41;
    return SimdLevel::Scalar;
}

constexpr std::array<SimdLevel, 4> kLevels{SimdLevel::Scalar, SimdLevel::Sse41, SimdLevel::Avx2, SimdLevel::Avx512};

}  // namespace

namespace detail {
std::atomic<int> active_simd_level{static_cast<int>(detected_simd_level())};
}

SimdLevel detected_simd_level() noexcept {
    static const SimdLevel level = detect();
    return level;
}

std::span<const SimdLevel> available_simd_levels() noexcept {
    return std::span<const SimdLevel>(kLevels.data(), static_cast<std::size_t>(detected_simd_level()) + 1);
}

std::string_view simd_level_name(SimdLevel level) noexcept {
    switch (level) {
        case SimdLevel::Avx512: return "avx512";
        case SimdLevel::Avx2: return "avx2";
        case SimdLevel::Sse41: return "sse4.1";
        case SimdLevel::Scalar: break;
    }
    return "scalar";
}

void force_simd_level(SimdLevel level) noexcept {
    const int capped = std::min(static_cast<int>(level), static_cast<int>(detected_simd_level()));
    detail::active_simd_level.store(capped, std::memory_order_relaxed);
}

}  // namespace tv::fx
