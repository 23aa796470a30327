/*
 * Checks the limiter's gain behaviour from its output samples and its reduction reading: the
 * ceiling holds, the drive comes before limiting, the gain drops at once and recovers at a rate
 * set by style and release, and the block size does not change the result. Each test sets the
 * controls and clears the state before feeding audio, which is processed in place. Several tests
 * use signals well below the ceiling, so that output divided by input shows the gain directly.
 */
#include "engine/modules/limiter_module.hpp"

#include "module_test_support.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace {

using tv::engine::LimiterModule;
using tv::engine::ModuleKind;
using tv::engine::test::Controls;

constexpr float kRate = 48000.0f;

// 20 dB is a factor of ten, so -6 dB gives about 0.501 and -12 dB about 0.251.
float db_to_linear(float db) { return std::pow(10.0f, db / 20.0f); }

TEST(LimiterModule, NoSampleExceedsTheCeiling) {
    for (float ceiling_db : {-12.0f, -6.0f, -0.1f}) {
        SCOPED_TRACE(ceiling_db);
        LimiterModule limiter(kRate);
        tv::engine::test::prepare(limiter, Controls(ModuleKind::Limiter).set("ceiling", ceiling_db).set("punch", 1.0f));
        auto left = tv::engine::test::sine(220.0f, 1.5f, kRate, 4800);
        auto right = tv::engine::test::sine(331.0f, 0.9f, kRate, 4800);
        left[1000] = 40.0f;
        right[2000] = -7.0f;
        limiter.process_stereo(left, right);
        const float c = db_to_linear(ceiling_db);
        EXPECT_LE(tv::engine::test::peak_abs(left), c);
        EXPECT_LE(tv::engine::test::peak_abs(right), c);
        // The upper bounds alone would also pass for a limiter that turns everything down too far,
        // so the left peak must come within 1% of the ceiling.
        EXPECT_GT(tv::engine::test::peak_abs(left), c * 0.99f);
    }
}

TEST(LimiterModule, PunchDrivesTheInputBeforeLimiting) {
    LimiterModule limiter(kRate);
    tv::engine::test::prepare(limiter, Controls(ModuleKind::Limiter).set("punch", 1.0f).set("ceiling", -0.1f));
    std::vector<float> left(64, 0.1f), right(64, -0.2f);
    limiter.process_stereo(left, right);
    // Full punch multiplies by 1.14, giving 0.114 and -0.228. Both stay below the ceiling of about
    // 0.989, so the gain remains 1 and the reading is 0.
    for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_FLOAT_EQ(left[i], 0.1f * 1.14f);
        ASSERT_FLOAT_EQ(right[i], -0.2f * 1.14f);
    }
    EXPECT_EQ(limiter.gain_reduction_db(), 0.0f);
}

// The gain drops in the frame of the peak and then recovers with the release time.
TEST(LimiterModule, APeakPullsTheGainDownAtOnceAndTheReleaseBringsItBack) {
    struct Case {
        float style;
        float release_ms;
        float effective_ms;
    };
    // Styles 1 and 2 shorten the release to 65% and 45%. At 20 ms that would be 13 and 9 ms, but
    // the expected 15 and 12 ms show a lower limit per style. Styles 0 and 5 leave the time as
    // set.
    const Case cases[] = {{0, 100, 100}, {1, 100, 65}, {2, 100, 45}, {2, 20, 12}, {1, 20, 15}, {5, 300, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " release " << c.release_ms);
        LimiterModule limiter(kRate);
        tv::engine::test::prepare(limiter, Controls(ModuleKind::Limiter)
                                               .set("ceiling", -6.0f)
                                               .set("punch", 0.0f)
                                               .set("style", c.style)
                                               .set("release", c.release_ms));
        const float ceiling = db_to_linear(-6.0f);
        // The probe is far below the ceiling, so output over probe is the gain itself. The peak is
        // only on the left, so reading the right side also proves that both sides share one gain.
        constexpr float kProbe = 0.01f;
        std::vector<float> left(48000, kProbe), right(48000, kProbe);
        left[100] = 1.0f;
        limiter.process_stereo(left, right);
        // The frame before the peak is untouched: the gain does not start to fall ahead of it.
        EXPECT_FLOAT_EQ(left[99], kProbe);
        EXPECT_FLOAT_EQ(left[100], ceiling);
        const float dip = ceiling / 1.0f;
        EXPECT_NEAR(right[100] / kProbe, dip, 1e-5f);
        // The reading is the deepest reduction in the block, not the last one: the gain has mostly
        // recovered by the end of this one-second block.
        EXPECT_NEAR(limiter.gain_reduction_db(), 6.0f, 1e-3f);
        // Find when the gain deficit has fallen to 1/e of its start.
        const float goal = 1.0f - (1.0f - dip) / std::exp(1.0f);
        // The dip of about 0.501 leaves a deficit of 0.499, so the goal is 1 - 0.499 / e, about
        // 0.816. If the gain never got there, the search would stop at the end of the buffer and
        // the time would fail the check.
        std::size_t at = 101;
        while (at < right.size() && right[at] / kProbe < goal) ++at;
        const float measured_ms = static_cast<float>(at - 100) / kRate * 1000.0f;
        EXPECT_NEAR(measured_ms, c.effective_ms, 0.1f);
    }
}

// Blocks that start at a gain of 1 and stay within the ceiling take a short way; any
// split of the stream into blocks gives the bits of one long block.
TEST(LimiterModule, BlockSplitsGiveTheSameBits) {
    const auto make = [] {
        auto limiter = std::make_unique<LimiterModule>(kRate);
        tv::engine::test::prepare(*limiter, Controls(ModuleKind::Limiter)
                                                .set("ceiling", -6.0f)
                                                .set("punch", 0.5f)
                                                .set("style", 2.0f)
                                                .set("release", 20.0f));
        return limiter;
    };
    auto left = tv::engine::test::sine(220.0f, 0.3f, kRate, 24000);
    auto right = tv::engine::test::sine(331.0f, 0.2f, kRate, 24000);
    // The driven sine peaks at 0.3 * 1.07 = 0.321, under the 0.501 ceiling, so only these spikes
    // cause limiting. Frame 700 lies in the block 640 to 703, so its release must carry over into
    // the following blocks.
    left[700] = 1.0f;
    right[15000] = -2.0f;
    left[20000] = NAN;
    std::vector<float> whole_left = left, whole_right = right;
    make()->process_stereo(whole_left, whole_right);
    const auto limiter = make();
    for (std::size_t at = 0; at < left.size(); at += 64) {
        const std::size_t n = std::min<std::size_t>(64, left.size() - at);
        limiter->process_stereo(std::span(left).subspan(at, n), std::span(right).subspan(at, n));
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
        // Comparing bits tells 0 from -0 and lets identical NaNs match, which float equality would
        // not.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(left[i]), std::bit_cast<std::uint32_t>(whole_left[i])) << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(right[i]), std::bit_cast<std::uint32_t>(whole_right[i])) << i;
    }
    // Long after a peak the release rests just under 1 (its float step rounds back).
    const float rest = left[14000] / (tv::engine::test::sine(220.0f, 0.3f, kRate, 24000)[14000] * 1.07f);
    // Dividing out the sine and the 1.07 drive leaves the gain at frame 14000, before the second
    // spike. It is strictly below 1, so blocks this long after a peak still do not start at a gain
    // of exactly 1.
    EXPECT_GT(rest, 0.9999f);
    EXPECT_LT(rest, 1.0f);
}

TEST(LimiterModule, ReductionReadingIsCappedAndZeroForQuietOrEmptyBlocks) {
    LimiterModule limiter(kRate);
    tv::engine::test::prepare(limiter, Controls(ModuleKind::Limiter).set("ceiling", -12.0f).set("punch", 0.0f));
    std::vector<float> left(32, 0.0f), right(32, 0.0f);
    left[5] = 1e6f;
    limiter.process_stereo(left, right);
    // A peak of 1e6 against a ceiling of 0.251 needs about 132 dB of reduction, but the reading
    // stops at 24.
    EXPECT_EQ(limiter.gain_reduction_db(), 24.0f);

    limiter.reset();
    // The reading keeps its value over a reset and clears with the next block.
    EXPECT_EQ(limiter.gain_reduction_db(), 24.0f);
    std::vector<float> quiet(32, 0.05f), quiet_r(32, 0.05f);
    limiter.process_stereo(quiet, quiet_r);
    // The quiet signal needs no limiting, so a reading of exactly 0 also shows that the reset
    // dropped the deep gain left by the 1e6 peak.
    EXPECT_EQ(limiter.gain_reduction_db(), 0.0f);

    left.assign(8, 0.0f);
    left[0] = 1.0f;
    right.assign(8, 0.0f);
    limiter.process_stereo(left, right);
    EXPECT_GT(limiter.gain_reduction_db(), 0.0f);
    std::vector<float> none;
    // With an empty left side there are no frames to process, and the reading goes to 0 instead of
    // keeping the previous block's value.
    limiter.process_stereo(none, right);
    EXPECT_EQ(limiter.gain_reduction_db(), 0.0f);
}

TEST(LimiterModule, ANanSideIsIgnoredByTheDetector) {
    LimiterModule limiter(kRate);
    tv::engine::test::prepare(limiter, Controls(ModuleKind::Limiter).set("ceiling", -6.0f).set("punch", 0.0f));
    std::vector<float> left{NAN, 0.1f}, right{0.9f, 0.1f};
    limiter.process_stereo(left, right);
    // The right side alone sets the gain, 0.501 / 0.9 or about 0.557, and the NaN sample comes out
    // as 0.
    EXPECT_FLOAT_EQ(right[0], db_to_linear(-6.0f));
    EXPECT_EQ(left[0], 0.0f);
}

}  // namespace
