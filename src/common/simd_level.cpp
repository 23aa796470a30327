/*
 * Probes the CPU from the widest instruction set down, keeps the first level whose requirements
 * all hold, and gives levels printable names.
 */
#include "common/simd_level.hpp"

namespace tv {

namespace {

SimdLevel detect() noexcept {
    __builtin_cpu_init();
    // The checks include the operating system's saving of the wider registers.
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    // A CPU with AVX-512F but without VL, DQ or BW falls through to Avx2.
    if (avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw")) {
        return SimdLevel::Avx512;
    }
    if (avx2) return SimdLevel::Avx2;
    if (__builtin_cpu_supports("sse4.1")) return SimdLevel::Sse41;
    return SimdLevel::Scalar;
}

}  // namespace

SimdLevel detected_simd_level() noexcept {
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static const SimdLevel level = detect();
    return level;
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

}  // namespace tv
