#pragma once

#include "fx/dsp/simd_level.hpp"

#include <cstddef>

// The AVX2 clones of the amp's kernels. GCC may fuse their products and sums (the tree
// keeps them apart elsewhere); clang has no per-function switch for it and keeps them apart.
// The AVX-512 clones are the same bodies on wider vectors, with the same fusing.
#if defined(__clang__)
#define TV_AVX2_FUSED __attribute__((target(TV_TARGET_AVX2)))
#define TV_AVX512_FUSED __attribute__((target(TV_TARGET_AVX512)))
#else
#define TV_AVX2_FUSED __attribute__((target(TV_TARGET_AVX2), optimize("fp-contract=fast")))
#define TV_AVX512_FUSED __attribute__((target(TV_TARGET_AVX512), optimize("fp-contract=fast")))
#endif

namespace tv::fx {

// The tube curve of the amp's preamp stages: for u >= 0, 1.15u / (1 + (1.15u)^1.45)^(1/1.45);
// for u < 0, -1.08 (-0.82u) / sqrt(1 + (0.82u)^2). Evaluated in single precision through
// polynomial log2/exp2, within 3.5 float steps of the exact curve on every path (the scalar
// form here is the scalar path's). Each float's curve is the same wherever it sits in a run.
float tube_curve(float u);
// Shapes n samples, n a multiple of 4; in and out may be the same array.
void tube_curve(const float* in, float* out, std::size_t n);

// tanh in double precision by the same exp2, rounded to float; n a multiple of 4.
void tanh_run(const float* in, float* out, std::size_t n);

}  // namespace tv::fx
