#include "fx/modulation/lfo_sine.hpp"
#include "fx/dsp/angle_sin_cos.hpp"

#include "fx/dsp/simd_level.hpp"
#include "forced_simd_level.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace tv::fx {
namespace {

std::uint32_t bits(float v) {
    std::uint32_t u = 0;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// Every float of a few LFO-range stretches (both signs), the edges of the fast range,
// the smallest arguments, and what only the library handles.
std::vector<float> arguments() {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    std::vector<float> x{0.0f,    -0.0f,   1e-45f,  -1e-45f, 1e-38f,  0x1p-12f, -0x1p-12f, 0x1.fffffep-13f,
                         0.75f,   0.7499f, 0.7854f, 119.99f, 120.0f,  -120.0f,  1e4f,      -3e38f,
                         kInf,    -kInf,   std::numeric_limits<float>::quiet_NaN()};
    for (const float start : {0.0f, 1.5707963f, 3.1415926f, 6.2831855f, 12.566371f, 100.0f}) {
        float v = start;
        for (int i = 0; i < 20000; ++i) {
            x.push_back(v);
            x.push_back(-v);
            v = std::nextafter(v, kInf);
        }
    }
    for (double a = 0.0; a < 13.0; a += 0.000731) x.push_back(static_cast<float>(a));
    x.push_back(0.3f);  // leaves a tail shorter than a vector
    return x;
}

TEST(LfoSine, EveryPathGivesTheLibrarySineBitForBit) {
    const tv::test::ForcedSimdLevel restore_simd_level;
    const std::vector<float> x = arguments();
    for (const SimdLevel level : available_simd_levels()) {
        force_simd_level(level);
        SCOPED_TRACE(std::string(simd_level_name(level)));
        for (const std::size_t length : {x.size(), std::size_t{1}, std::size_t{3}, std::size_t{0}}) {
            std::vector<float> out(length, 7.0f);
            sine_run(x.data(), out.data(), length);
            std::size_t mismatches = 0;
            for (std::size_t i = 0; i < length; ++i) {
                const float want = std::sin(x[i]);
                if (std::isnan(want) ? !std::isnan(out[i]) : bits(out[i]) != bits(want)) {
                    if (++mismatches <= 5) ADD_FAILURE() << "sin(" << x[i] << ") gave " << out[i] << ", want " << want;
                }
            }
            EXPECT_EQ(mismatches, 0u);
        }
    }
}

// Within a few units of the last place of the library's values over the rotor and LFO
// angles, both signs, including the quadrant edges and zeros.
TEST(LfoSine, AngleSinCosFollowsTheLibrary) {
    std::vector<double> x{0.0, -0.0, 1e-300, 0.7853981633974483, 1.5707963267948966, 3.141592653589793,
                          4.71238898038469, 6.283185307179586, -6.283185307179586, 7.853981633974483};
    for (double a = -8.0; a <= 8.0; a += 0.000137) x.push_back(a);
    for (const double a : x) {
        const auto [s, c] = angle_sin_cos(a);
        // Absolute bound near the zeros, where the library's own argument rounding shows.
        EXPECT_NEAR(s, std::sin(a), 4e-16 * std::max(1.0, std::fabs(a))) << a;
        EXPECT_NEAR(c, std::cos(a), 4e-16 * std::max(1.0, std::fabs(a))) << a;
    }
}

}  // namespace
}  // namespace tv::fx
