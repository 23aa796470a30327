#include "raster/simd_level.hpp"

namespace tv::raster {

bool simd_level_supported(SimdLevel level) {
    switch (level) {
        case SimdLevel::Scalar: return true;
        case SimdLevel::Sse41: return __builtin_cpu_supports("sse4.1");
        case SimdLevel::Avx2: return __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("avx2");
    }
    return false;
}

SimdLevel detect_simd_level() {
    if (!simd_level_supported(SimdLevel::Sse41)) return SimdLevel::Scalar;
    return simd_level_supported(SimdLevel::Avx2) ? SimdLevel::Avx2 : SimdLevel::Sse41;
}

const char* simd_level_name(SimdLevel level) {
    switch (level) {
        case SimdLevel::Scalar: return "scalar";
        case SimdLevel::Sse41: return "sse41";
        case SimdLevel::Avx2: return "avx2";
    }
    return "unknown";
}

}  // namespace tv::raster
