#pragma once

#include <cstdint>

namespace tv::raster {

// Which vector form of every pixel loop runs. All forms give identical pixels.
enum class SimdLevel : std::uint8_t { Scalar = 0, Sse41 = 1, Avx2 = 2 };

// The best level this processor (and its operating system) runs.
SimdLevel detect_simd_level();

// Whether `level` can run here; tests and benchmarks skip the levels that cannot.
bool simd_level_supported(SimdLevel level);

const char* simd_level_name(SimdLevel level);

}  // namespace tv::raster
