/*
 * Checks WetStage, which passes a stereo frame through low and high cuts and then scales its side
 * signal by a width. Settings go in through set, which jumps to the new values before the first
 * frame and glides once the stage is running; reset ends the glides and returns to the jumping
 * state. Most tests therefore configure a new stage first and process afterwards. The last test
 * holds process_block to the same bits as frame-by-frame process calls.
 */
#include "fx/dsp/wet_stage.hpp"

#include <gtest/gtest.h>
#include <tv_test/alloc_counter.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>
#include <limits>

namespace tv::fx {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(WetStage, SampleRateFloorAndDefault) {
    struct Case {
        float rate;
        double used;
    };
    const Case cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 48000.0},
        {std::numeric_limits<float>::infinity(), 48000.0},
        {1000.0f, 8000.0f},
        {44100.0f, 44100.0},
        {768000.0f, 768000.0},  // no upper bound
    };
    for (const Case& c : cases) EXPECT_EQ(WetStage(c.rate).filter.sample_rate, c.used) << c.rate;
}

TEST(WetStage, WidthShapesTheStereoImage) {
    struct Case {
        double width;
        float left, right;
    };
    const float l = 0.75f, r = 0.25f;  // mid 0.5, side 0.25
    // The output is mid plus or minus width * side: width 0.5 gives 0.5 + 0.125 = 0.625 and 0.5 -
    // 0.125 = 0.375. The inputs are exact binary fractions, so the results can be compared with
    // ==.
    const Case cases[] = {
        {1.0, l, r},
        {0.0, 0.5f, 0.5f},
        {2.0, 1.0f, 0.0f},
        {5.0, 1.0f, 0.0f},   // clamped to 2
        {0.5, 0.625f, 0.375f},
        {-1.0, 0.5f, 0.5f},  // clamped to 0
    };
    for (const Case& c : cases) {
        WetStage w(48000.0f);
        // A cut of 0 is off, and a stage that has not run takes the width at once, so the first
        // frame already shows the final image.
        w.set(0.0, 0.0, c.width);
        const auto out = w.process(l, r);
        EXPECT_EQ(out[0], c.left) << c.width;
        EXPECT_EQ(out[1], c.right) << c.width;
    }
}

TEST(WetStage, NonFiniteWidthChangesNothing) {
    WetStage w(48000.0f);
    w.set(0.0, 0.0, 0.0);
    // The NaN must keep the earlier 0, not bring back a default width: a frame of 1 and 0 still
    // comes out as its mean, 0.5, on both sides.
    w.set(0.0, 0.0, kNaN);
    EXPECT_EQ(w.width.target, 0.0);
    EXPECT_EQ(w.width.current, 0.0);
    const auto out = w.process(1.0f, 0.0f);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], 0.5f);
}

TEST(WetStage, GlidesOnlyWhileRunning) {
    WetStage w(48000.0f);
    w.set(0.0, 0.0, 0.0);  // not running: jumps
    EXPECT_EQ(w.width.current, 0.0);
    w.process(0.1f, 0.2f);
    EXPECT_TRUE(w.running);

    w.set(500.0, 0.0, 2.0);  // running: glides
    // Setting new targets moves nothing by itself; the glides advance in process, one frame at a
    // time.
    EXPECT_EQ(w.width.current, 0.0);
    EXPECT_EQ(w.filter.low_cut.fade.current, 0.0);
    w.process(0.1f, 0.2f);
    EXPECT_GT(w.width.current, 0.0);
    EXPECT_LT(w.width.current, 2.0);
    EXPECT_GT(w.filter.low_cut.fade.current, 0.0);
    EXPECT_LT(w.filter.low_cut.fade.current, 1.0);

    w.reset();  // settles every glide and clears the filter
    EXPECT_FALSE(w.running);
    EXPECT_EQ(w.width.current, 2.0);
    EXPECT_EQ(w.filter.low_cut.fade.current, 1.0);
    EXPECT_EQ(w.filter.low_cut.coefficient.current, w.filter.low_cut.coefficient.target);
    EXPECT_EQ(w.filter.low_cut.state_left, 0.0);
    EXPECT_EQ(w.filter.low_cut.state_right, 0.0);

    w.set(0.0, 0.0, 1.0);  // jumps again after a reset
    EXPECT_EQ(w.width.current, 1.0);
    // Turning the low cut off takes its fade from 1 straight to 0, because reset left the stage
    // not running.
    EXPECT_EQ(w.filter.low_cut.fade.current, 0.0);
}

TEST(WetStage, FilterRunsBeforeTheWidth) {
    // A low cut removes DC from both sides; with width 0 the output is the filtered mono sum.
    WetStage w(48000.0f);
    w.set(200.0, 0.0, 0.0);
    std::array<float, 2> out{};
    for (int i = 0; i < 48000; ++i) out = w.process(1.0f, 0.5f);
    // Without the low cut both sides would hold the mean of 1.0 and 0.5, which is 0.75. One second
    // at 48 kHz is ample for a 200 Hz cut to settle.
    EXPECT_NEAR(out[0], 0.0f, 1e-6f);
    EXPECT_EQ(out[0], out[1]);
}

TEST(WetStage, ProcessSetAndResetAllocateNothing) {
    WetStage w(48000.0f);
    w.set(80.0, 9000.0, 1.4);
    tv::test::AllocationCounter counter;
    float sum = 0.0f;
    for (int i = 0; i < 2000; ++i) {
        // The loop covers a change that glides while running and a reset in mid-stream, so neither
        // may allocate.
        if (i == 700) w.set(0.0, 5000.0, 0.3);
        if (i == 1400) w.reset();
        const auto out = w.process(std::sin(i * 0.01f), std::cos(i * 0.013f));
        sum += out[0] - out[1];
    }
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
TEST(WetStage, BlocksGiveTheFrameStepsBits) {
    struct Case {
        double low_cut, high_cut, width;  // set before the first frame
        double later_low, later_high, later_width;  // set after 300 frames (glides)
    };
    const Case cases[] = {
        {0.0, 0.0, 1.0, 0.0, 0.0, 1.0},        // both cuts off, unit width: passes through
        {0.0, 0.0, 0.0, 0.0, 0.0, 0.0},        // mono
        {0.0, 0.0, 1.7, 0.0, 0.0, 0.4},        // width only, then a width glide
        {150.0, 7000.0, 1.2, 0.0, 0.0, 1.2},   // cuts fading out while running
        {0.0, 0.0, 1.0, 400.0, 3000.0, 1.0},   // cuts fading in
    };
    // The lengths add up to 487 frames per cycle and mix single frames, odd counts and full
    // buffers, so block boundaries fall at varied points of a glide.
    const std::size_t runs[] = {1, 64, 5, 128, 33, 256};
    for (const Case& c : cases) {
        WetStage frames(48000.0f);
        WetStage blocks(48000.0f);
        frames.set(c.low_cut, c.high_cut, c.width);
        blocks.set(c.low_cut, c.high_cut, c.width);
        std::vector<float> l(256), r(256);
        std::size_t n = 0;
        for (std::size_t k = 0; n < 6000; ++k) {
            // With these lengths the test is met at frames 487 and 552, so the same later settings
            // arrive twice, the second time 65 frames after the first. Both stages must get them
            // at the same frame.
            if (n >= 300 && n < 300 + 256 && k % 2 == 0) {
                frames.set(c.later_low, c.later_high, c.later_width);
                blocks.set(c.later_low, c.later_high, c.later_width);
            }
            const std::size_t m = runs[k % std::size(runs)];
            for (std::size_t t = 0; t < m; ++t) {
                l[t] = std::sin(0.01f * static_cast<float>(n + t));
                r[t] = 0.3f * std::cos(0.023f * static_cast<float>(n + t));
            }
            blocks.process_block(std::span(l).first(m), std::span(r).first(m));
            for (std::size_t t = 0; t < m; ++t) {
                // The input is computed again because process_block has overwritten l and r with
                // its output.
                const auto want = frames.process(std::sin(0.01f * static_cast<float>(n + t)),
                                                 0.3f * std::cos(0.023f * static_cast<float>(n + t)));
                // Comparing bits is stricter than ==, which would accept -0 for +0.
                ASSERT_EQ(std::bit_cast<std::uint32_t>(l[t]), std::bit_cast<std::uint32_t>(want[0])) << n + t;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(r[t]), std::bit_cast<std::uint32_t>(want[1])) << n + t;
            }
            n += m;
        }
        // Equal output so far does not prove equal state, so what the next frame would start from
        // is compared too.
        EXPECT_EQ(blocks.width.current, frames.width.current);
        EXPECT_EQ(blocks.filter.low_cut.state_left, frames.filter.low_cut.state_left);
        EXPECT_EQ(blocks.filter.high_cut.fade.current, frames.filter.high_cut.fade.current);
    }
}

}  // namespace tv::fx
