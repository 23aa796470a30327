/*
 * Converts arrays between linear levels and decibels, with the instruction set picked at run time.
 * Each public function switches on active_simd_level() and hands its arrays to a wrapper compiled
 * for that set, which instantiates one shared body with vectors of a matching width; at the scalar
 * level a plain loop calls the scalar form instead. The bodies do no decibel arithmetic of their
 * own beyond the scale factor, so range limits and special values are decided by the header's lane
 * and scalar forms.
 */
#include "fx/dynamics/decibel_math.hpp"

#include "fx/dsp/simd_level.hpp"

#pragma GCC diagnostic ignored "-Wpsabi"

namespace tv::fx {
namespace {

using vmath::V2d;
using vmath::V2f;
using vmath::V2u;
using vmath::V4d;
using vmath::V4f;
using vmath::V4u;

// Whole vectors of W floats, then the tail one by one with the scalar forms (the same
// operations, so every element gets the same bits on every path).
template <class D, class U, class F>
[[gnu::always_inline]] inline void levels_body(const float* level, float* db, std::size_t n, float quiet) {
    constexpr std::size_t w = sizeof(F) / sizeof(float);
    std::size_t i = 0;
    for (; i + w <= n; i += w) {
        F x;
        // Loading and storing through memcpy asks no alignment of the arrays.
        std::memcpy(&x, level + i, sizeof x);
        const F out = decibel::levels_lanes<D, U, F>(x, quiet);
        std::memcpy(db + i, &out, sizeof out);
    }
    for (; i < n; ++i) db[i] = level_to_db(level[i], quiet);
}

template <class D, class U, class F>
[[gnu::always_inline]] inline void gains_body(const float* db, float* gain, std::size_t n, float scale) {
    constexpr std::size_t w = sizeof(F) / sizeof(float);
    std::size_t i = 0;
    for (; i + w <= n; i += w) {
        F x;
        std::memcpy(&x, db + i, sizeof x);
        F out;
        // One lane outside the range sends its whole block to the scalar form: a db of 7000 gives
        // 7000 / 20 = 350, past the limit of 300.
        if (decibel::gains_lanes<D, U, F>(x, scale, out)) {
            std::memcpy(gain + i, &out, sizeof out);
        } else {
            for (std::size_t j = 0; j < w; ++j) gain[i + j] = db_to_gain(db[i + j]) * scale;
        }
    }
    for (; i < n; ++i) gain[i] = db_to_gain(db[i]) * scale;
}

// The target attribute permits AVX2 and FMA instructions here, so this may run only after the
// level check in the dispatchers below.
[[gnu::target("avx2,fma")]] void levels_avx2(const float* level, float* db, std::size_t n, float quiet) {
    levels_body<V4d, V4u, V4f>(level, db, n, quiet);
}
[[gnu::target("sse4.1")]] void levels_sse41(const float* level, float* db, std::size_t n, float quiet) {
    levels_body<V2d, V2u, V2f>(level, db, n, quiet);
}
[[gnu::target("avx2,fma")]] void gains_avx2(const float* db, float* gain, std::size_t n, float scale) {
    gains_body<V4d, V4u, V4f>(db, gain, n, scale);
}
[[gnu::target("sse4.1")]] void gains_sse41(const float* db, float* gain, std::size_t n, float scale) {
    gains_body<V2d, V2u, V2f>(db, gain, n, scale);
}

}  // namespace

void levels_to_db(const float* level, float* db, std::size_t n, float quiet) {
    switch (active_simd_level()) {
        case SimdLevel::Avx512:
        case SimdLevel::Avx2: levels_avx2(level, db, n, quiet); return;
        case SimdLevel::Sse41: levels_sse41(level, db, n, quiet); return;
        case SimdLevel::Scalar: break;
    }
    for (std::size_t i = 0; i < n; ++i) db[i] = level_to_db(level[i], quiet);
}

void dbs_to_gain(const float* db, float* gain, std::size_t n, float scale) {
    switch (active_simd_level()) {
        case SimdLevel::Avx512:
        case SimdLevel::Avx2: gains_avx2(db, gain, n, scale); return;
        case SimdLevel::Sse41: gains_sse41(db, gain, n, scale); return;
        case SimdLevel::Scalar: break;
    }
    for (std::size_t i = 0; i < n; ++i) gain[i] = db_to_gain(db[i]) * scale;
}

}  // namespace tv::fx
