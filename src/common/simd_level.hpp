#pragma once

#include <string_view>

namespace tv {

// The vector instruction sets the code has paths for, each level including the ones
// below it.
enum class SimdLevel : int { Scalar = 0, Sse41 = 1, Avx2 = 2, Avx512 = 3 };

// The best level this CPU and its operating system support (AVX2 also needs FMA;
// AVX-512 means F, VL, DQ and BW). Detected once.
SimdLevel detected_simd_level() noexcept;
std::string_view simd_level_name(SimdLevel level) noexcept;

}  // namespace tv
