/*
 * Checks the conversions between linear level and decibels against double-precision math, then
 * checks the array versions against the scalar ones. The last test takes the scalar results as its
 * reference and runs the array functions at each available SIMD level, so it proves agreement and
 * leans on the earlier tests for accuracy.
 */
#include "fx/dynamics/decibel_math.hpp"

#include "fx/dsp/simd_level.hpp"
#include "forced_simd_level.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using tv::fx::db_to_gain;
using tv::fx::level_to_db;

// Whether a float is the double value rounded, or one of its two neighbours.
bool within_one_step(float got, double exact) {
    const auto f = static_cast<float>(exact);
    return got == f || got == std::nextafter(f, INFINITY) || got == std::nextafter(f, -INFINITY);
}

TEST(DecibelMath, ConversionsStayWithinOneFloatStep) {
    // The sweep runs from subnormal floats near 1e-44 to 10^38.5, about 3.2e38, just under the
    // largest float.
    for (double e = -44.0; e < 38.5; e += 0.0137) {
        const auto level = static_cast<float>(std::pow(10.0, e));
        // The reference uses the level after rounding to float, since e itself would be off by
        // that rounding, most of all among the subnormals.
        const double l = std::log10(static_cast<double>(level));
        const auto got = static_cast<float>(tv::fx::decibel::log10_positive<double, std::uint64_t>(level));
        ASSERT_TRUE(within_one_step(got, l)) << level;
        // Below 1e-6 level_to_db returns its -120 dB floor, so the raw logarithm would no longer
        // match.
        if (level >= 1e-6f) {
            ASSERT_EQ(level_to_db(level, 0.0f), 20.0f * got) << level;
        }
    }
    for (float db = -880.0f; db < 120.0f; db += 0.173f) {
        const double exact = std::pow(10.0, static_cast<double>(db / 20.0f));
        ASSERT_TRUE(within_one_step(db_to_gain(db), exact)) << db;
    }
}

TEST(DecibelMath, EdgesOfTheConversions) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct LevelCase {
        float level;
        float quiet;
        float db;
    };
    // A level under its quiet limit reads as the floor: 0.01 is -40 dB, but with a limit of 0.05
    // it gives -120.
    const LevelCase levels[] = {
        {0.0f, 0.0f, 20.0f * std::log10(1e-6f)}, {1e-9f, 0.0f, 20.0f * std::log10(1e-6f)},
        {1.0f, 0.0f, 0.0f},   {0.01f, 0.05f, -120.0f},
        {inf, 0.0f, -120.0f}, {nan, 0.0f, -120.0f},
    };
    for (const LevelCase& c : levels) EXPECT_NEAR(level_to_db(c.level, c.quiet), c.db, 1e-4f) << c.level;
    EXPECT_EQ(db_to_gain(0.0f), 1.0f);
    EXPECT_EQ(db_to_gain(-0.0f), 1.0f);
    EXPECT_EQ(db_to_gain(-1e30f), 0.0f);
    EXPECT_EQ(db_to_gain(1e30f), inf);
    EXPECT_TRUE(std::isnan(db_to_gain(nan)));
}

TEST(DecibelMath, EveryPathGivesTheScalarBits) {
    const tv::test::ForcedSimdLevel restore_simd_level;
    std::vector<float> levels, dbs;
    // 1003 is no multiple of 4, 8 or 16, so vector loops of those widths also have a remainder to
    // handle.
    for (int i = 0; i < 1003; ++i) {
        levels.push_back(static_cast<float>(std::pow(10.0, -8.0 + 0.0097 * i)));
        dbs.push_back(-140.0f + 0.151f * static_cast<float>(i));
    }
    levels[17] = std::numeric_limits<float>::quiet_NaN();
    levels[18] = std::numeric_limits<float>::infinity();
    dbs[5] = -1e6f;
    std::vector<float> want_db(levels.size()), want_gain(dbs.size());
    for (std::size_t i = 0; i < levels.size(); ++i) want_db[i] = level_to_db(levels[i], 1e-5f);
    for (std::size_t i = 0; i < dbs.size(); ++i) want_gain[i] = db_to_gain(dbs[i]) * 1.5f;
    for (const tv::fx::SimdLevel level : tv::fx::available_simd_levels()) {
        tv::fx::force_simd_level(level);
        SCOPED_TRACE(std::string(tv::fx::simd_level_name(level)));
        std::vector<float> db(levels.size()), gain(dbs.size());
        tv::fx::levels_to_db(levels.data(), db.data(), db.size(), 1e-5f);
        tv::fx::dbs_to_gain(dbs.data(), gain.data(), gain.size(), 1.5f);
        EXPECT_EQ(std::memcmp(db.data(), want_db.data(), db.size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(gain.data(), want_gain.data(), gain.size() * sizeof(float)), 0);
    }
}

}  // namespace
