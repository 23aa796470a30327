#pragma once

#include "fx/dsp/simd_level.hpp"

namespace tv::test {

// Forces kernel SIMD levels for one test and puts back the level that was active
// when it was made, however the test ends (a failed ASSERT returns early).
class ForcedSimdLevel {
public:
    ForcedSimdLevel() = default;
    explicit ForcedSimdLevel(fx::SimdLevel level) { fx::force_simd_level(level); }
    ~ForcedSimdLevel() { fx::force_simd_level(saved_); }
    ForcedSimdLevel(const ForcedSimdLevel&) = delete;
    ForcedSimdLevel& operator=(const ForcedSimdLevel&) = delete;

    void force(fx::SimdLevel level) const { fx::force_simd_level(level); }

private:
    fx::SimdLevel saved_ = fx::active_simd_level();
};

}  // namespace tv::test
