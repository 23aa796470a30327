#include "fx/dsp/delay_history.hpp"

#include <gtest/gtest.h>
#include <tv_test/alloc_counter.hpp>

#include <cmath>
#include <limits>
#include <vector>

namespace tv::fx {
namespace {

TEST(DelayHistory, CountsNonzeroSamples) {
    DelayHistory h(3);
    for (float x : {1.0f, 0.0f, 0.0f}) h.write(x);
    EXPECT_EQ(h.nonzero(), 1u);
    for (int i = 0; i < 3; ++i) h.write(0.0f);
    EXPECT_EQ(h.nonzero(), 0u);

    // NaN and infinities count as nonzero and are stored unchanged.
    h.write(std::numeric_limits<float>::quiet_NaN());
    h.write(-std::numeric_limits<float>::infinity());
    h.write(-0.0f);
    EXPECT_EQ(h.nonzero(), 2u);
    EXPECT_TRUE(std::isnan(h.samples()[0]));
    EXPECT_TRUE(std::signbit(h.samples()[2]));
    h.write(0.5f);  // overwrites the NaN
    EXPECT_EQ(h.nonzero(), 2u);
    h.write(0.0f);
    h.write(0.0f);
    EXPECT_EQ(h.nonzero(), 1u);
}

TEST(DelayHistory, SubnormalWritesAreStoredAsZero) {
    DelayHistory h(4);
    const float tiny = std::numeric_limits<float>::denorm_min() * 7.0f;
    h.write(tiny);
    h.write(-tiny);
    h.write(std::numeric_limits<float>::min());  // smallest normal is kept
    EXPECT_EQ(h.nonzero(), 1u);
    EXPECT_EQ(h.samples()[0], 0.0f);
    EXPECT_FALSE(std::signbit(h.samples()[1]));
    EXPECT_EQ(h.samples()[2], std::numeric_limits<float>::min());
}

TEST(DelayHistory, PositionWrapsAndClearResets) {
    DelayHistory h(5);
    for (int i = 0; i < 7; ++i) h.write(static_cast<float>(i + 1));
    EXPECT_EQ(h.position(), 2u);
    EXPECT_EQ(h.samples()[1], 7.0f);
    EXPECT_EQ(h.nonzero(), 5u);
    h.clear();
    EXPECT_EQ(h.position(), 0u);
    EXPECT_EQ(h.nonzero(), 0u);
    for (float s : h.samples()) EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(h.length(), 5u);
}

// A ramp v(n) = 0.25 n written into a small ring so that reads cross the wrap point.
DelayHistory ramp_history(std::size_t length, int count) {
    DelayHistory h(length);
    for (int n = 0; n < count; ++n) h.write(0.25f * static_cast<float>(n));
    return h;
}

TEST(DelayHistory, NewestSampleReads) {
    const DelayHistory h = ramp_history(8, 21);
    const float newest = 0.25f * 20.0f;
    EXPECT_EQ(h.read_linear(0.0), newest);
    EXPECT_EQ(h.read_cubic(1.0), newest);
    const float cubic = h.read_cubic(1.5);
    EXPECT_GT(cubic, newest - 0.25f);
    EXPECT_LT(cubic, newest);
}

TEST(DelayHistory, CubicReadBelowTwoSamplesStaysBetweenTheNewestTwo) {
    // The slot after the newest holds the oldest sample; it must not leak into the read.
    DelayHistory h(4);
    for (float x : {100.0f, 1.0f, 2.0f, 3.0f}) h.write(x);
    float previous = h.read_cubic(1.0);
    EXPECT_EQ(previous, 3.0f);
    for (double delay : {1.25, 1.5, 1.75}) {
        const float v = h.read_cubic(delay);
        EXPECT_GT(v, 2.0f) << delay;
        EXPECT_LT(v, previous) << delay;
        previous = v;
    }
    EXPECT_EQ(h.read_cubic(2.0), 2.0f);
}

TEST(DelayHistory, FractionalReadsFollowAStraightLine) {
    // Both interpolators reproduce a linear signal, at every phase of the ring.
    for (int count = 10; count < 18; ++count) {
        const DelayHistory h = ramp_history(8, count);
        const double newest_time = count - 1;
        for (double delay : {1.0, 2.0, 2.5, 3.0, 4.75, 5.999}) {
            // Cubic: delay 1 is the newest sample.
            EXPECT_NEAR(h.read_cubic(delay), 0.25 * (newest_time + 1.0 - delay), 1e-5) << count << " " << delay;
        }
        for (double delay : {0.0, 0.5, 2.25, 5.0, 6.75}) {
            // Linear: delay 0 is the newest sample.
            EXPECT_NEAR(h.read_linear(delay), 0.25 * (newest_time - delay), 1e-5) << count << " " << delay;
        }
    }
}

TEST(DelayHistory, CubicReadMatchesCatmullRom) {
    // Independent Catmull-Rom on the four neighbours of an arbitrary signal.
    DelayHistory h(16);
    const float v[] = {0.3f, -0.7f, 0.9f, 0.1f, -0.2f, 0.65f, -0.95f, 0.4f, 0.05f, -0.5f};
    for (float x : v) h.write(x);
    const int newest = 9;
    for (double delay : {2.0, 2.2, 4.8, 6.1, 8.5}) {
        const int d = static_cast<int>(delay);
        const double t = delay - d;
        const double p0 = v[newest - d + 2], p1 = v[newest - d + 1], p2 = v[newest - d], p3 = v[newest - d - 1];
        const double expected =
            0.5 * ((2 * p1) + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t + (-p0 + 3 * p1 - 3 * p2 + p3) * t * t * t);
        EXPECT_NEAR(h.read_cubic(delay), expected, 1e-6) << delay;
    }
}

TEST(DelayHistory, ReadsOutsideTheOwnersRangeStayInsideTheRing) {
    // Owners clamp their delays; a slip must still never touch memory outside the ring.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double delays[] = {nan, -5.0, 0.0, 0.5, 2.0, 3.0, 4.5, 1e30, std::numeric_limits<double>::infinity()};
    for (std::size_t length : {1u, 2u, 3u, 4u}) {
        DelayHistory h(length);
        for (std::size_t written = 0; written < 2 * length + 1; ++written) {
            for (double delay : delays) {
                (void)h.read_cubic(delay);
                (void)h.read_linear(delay);
            }
            h.write(static_cast<float>(written + 1));
        }
    }
    const DelayHistory empty;
    EXPECT_EQ(empty.read_cubic(1.0), 0.0f);
    EXPECT_EQ(empty.read_linear(0.0), 0.0);
}

// The paired reads share one index for two histories written in step; at every write
// position (so across the ring's seam) and for delays from the newest sample to beyond
// the ring they give the single reads' bits, and histories out of step fall back.
TEST(DelayHistory, PairedReadsMatchSingleReadsEverywhere) {
    constexpr std::size_t n = 11;
    DelayHistory a(n), b(n);
    const std::vector<double> delays{0.0, 0.25, 1.0, 1.5, 2.0, 2.75, 5.5, 8.0, 8.9, 9.0, 9.5, 10.0, 10.5, 11.0, 12.5, 1e9};
    for (std::size_t step = 0; step < 3 * n; ++step) {
        a.write(std::sin(0.7f * static_cast<float>(step)));
        b.write(std::cos(1.3f * static_cast<float>(step)) - 0.5f);
        for (double d : delays) {
            SCOPED_TRACE(testing::Message() << "step " << step << " delay " << d);
            const auto c = DelayHistory::read_cubic_pair(a, b, d);
            EXPECT_EQ(c[0], a.read_cubic(d));
            EXPECT_EQ(c[1], b.read_cubic(d));
            const auto l = DelayHistory::read_linear_pair(a, b, d);
            EXPECT_EQ(l[0], a.read_linear(d));
            EXPECT_EQ(l[1], b.read_linear(d));
        }
    }
    DelayHistory late(n);
    late.write(0.5f);
    const auto c = DelayHistory::read_cubic_pair(a, late, 3.5);
    EXPECT_EQ(c[0], a.read_cubic(3.5));
    EXPECT_EQ(c[1], late.read_cubic(3.5));
}

TEST(DelayHistory, GroupsFromPlannedLengths) {
    const std::array<std::size_t, 2> two{5, 9};
    const auto pair = make_delay_history_group(two);
    EXPECT_EQ(pair[0].length(), 5u);
    EXPECT_EQ(pair[1].length(), 9u);

    const std::size_t eight_lengths[] = {3, 4, 5, 6, 7, 8, 9, 10};
    const auto eight = make_delay_history_group<8>(std::span<const std::size_t, 8>(eight_lengths));
    for (std::size_t i = 0; i < eight.size(); ++i) {
        EXPECT_EQ(eight[i].length(), eight_lengths[i]);
        EXPECT_EQ(eight[i].nonzero(), 0u);
        EXPECT_EQ(eight[i].position(), 0u);
    }
}

TEST(DelayHistory, WritesAndReadsAllocateNothing) {
    DelayHistory h(64);
    tv::test::AllocationCounter counter;
    double sum = 0.0;
    for (int i = 0; i < 1000; ++i) {
        h.write(static_cast<float>(i % 7) * 0.1f);
        sum += h.read_cubic(3.5) + h.read_linear(10.25);
    }
    h.clear();
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_GT(sum, 0.0);
}

}  // namespace
}  // namespace tv::fx
