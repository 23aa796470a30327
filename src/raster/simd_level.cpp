/*
 * Narrows the process-wide detected level to the three that the pixel loops have, by ordered
 * comparison, and picks the widest supported one.
 */
#include "raster/simd_level.hpp"

#include "common/simd_level.hpp"

namespace tv::raster {

// The process-wide detection; the pixel loops go no wider than AVX2.
bool simd_level_supported(SimdLevel level) {
    const tv::SimdLevel detected = tv::detected_simd_level();
    switch (level) {
        case SimdLevel::Scalar: return true;
        // At least, not equal: a wider detected level also runs the narrower loops.
        case SimdLevel::Sse41: return detected >= tv::SimdLevel::Sse41;
        case SimdLevel::Avx2: return detected >= tv::SimdLevel::Avx2;
    }
    // Reached only by a value outside the enum, such as a cast 3.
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
