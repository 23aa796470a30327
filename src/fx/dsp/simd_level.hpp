#pragma once

#include <atomic>
#include <span>
#include <string_view>

#include "common/simd_level.hpp"

// The instruction sets of the AVX2 and AVX-512 levels, for the clones' target attributes.
#define TV_TARGET_AVX2 "avx2,fma"
#define TV_TARGET_AVX512 "avx512f,avx512vl,avx512dq,avx512bw,avx2,fma"

namespace tv::fx {

// The levels of the process-wide detection. Each kernel keeps a plain scalar path for
// CPUs without any; kernels without an AVX-512 clone take their AVX2 path there.
using tv::SimdLevel;
using tv::detected_simd_level;
using tv::simd_level_name;

// Scalar up to the detected level, in that order.
std::span<const SimdLevel> available_simd_levels() noexcept;

// Makes every kernel use `level` (capped at the detected one) from its next block
// on; tests force each path in turn.
void force_simd_level(SimdLevel level) noexcept;

namespace detail {
extern std::atomic<int> active_simd_level;
}

// The level kernels use now: a relaxed load, safe on the audio thread.
inline SimdLevel active_simd_level() noexcept {
    return static_cast<SimdLevel>(detail::active_simd_level.load(std::memory_order_relaxed));
}

}  // namespace tv::fx
