#include "fx/dsp/sine_series.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

using V2d = double __attribute__((vector_size(16)));

// Over the reduced range both series stay within the size of their first dropped term
// of the library's values, and a vector lane gives the same bits as the scalar call.
TEST(SineSeries, MatchesTheLibraryAndGivesTheSameBitsInEveryLane) {
    constexpr double half_pi = std::numbers::pi / 2.0;
    for (int i = -1000; i <= 1000; ++i) {
        const double r = half_pi * i / 1000.0;
        double s, c;
        tv::fx::sine_series(r, s);
        tv::fx::cosine_series(r, c);
        EXPECT_NEAR(s, std::sin(r), 1e-13) << r;
        EXPECT_NEAR(c, std::cos(r), 1e-14) << r;

        const V2d lanes = {r, -r};
        V2d sv, cv;
        tv::fx::sine_series(lanes, sv);
        tv::fx::cosine_series(lanes, cv);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(sv[0]), std::bit_cast<std::uint64_t>(s)) << r;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(cv[0]), std::bit_cast<std::uint64_t>(c)) << r;
        EXPECT_EQ(sv[1], -s) << r;  // odd
        EXPECT_EQ(cv[1], c) << r;   // even
    }
}

}  // namespace
