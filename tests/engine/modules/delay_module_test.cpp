/*
 * Measures a stereo delay mostly through its impulse response: a single 1.0 goes in at frame 0,
 * and the position, height or sum of what comes back shows the delay time, gain and filtering. The
 * tests start from one plain set of controls, change the few they are about, and render through a
 * shared helper or a module of their own. Longer renders with noise or non-finite samples check
 * that feedback stays bounded and finite. The remaining tests compare whole renders for exact
 * equality after a reset and across block sizes, and count allocations.
 */
#include "engine/modules/delay_module.hpp"

#include "module_controls.hpp"
#include "tv_test/alloc_counter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

using tv::engine::DelayModule;
using tv::engine::ModuleKind;
using tv::engine::test::ModuleControls;
using tv::engine::test::StereoBuffer;
using tv::engine::test::run_blocks;

// At this rate 1 ms is 48 frames, so the 0.05 ms tolerance used below is a little over two frames.
constexpr float kRate = 48000.0f;

// Digital mode, no feedback, bright repeats, wet only: one clean echo per channel.
ModuleControls echo_controls() {
    ModuleControls c(ModuleKind::Delay);
    c.set("mode", 0).set("feedback", 0).set("tone", 10000).set("mix", 1);
    return c;
}

// Index of the largest magnitude at or after `from`.
std::size_t peak_index(const std::vector<float>& v, std::size_t from = 1) {
    // The default start of 1 skips frame 0, where the dry impulse sits. The strict comparison
    // below keeps the earliest of equal peaks, and a start past the end is returned unchanged.
    std::size_t best = from;
    for (std::size_t i = from; i < v.size(); ++i) {
        if (std::fabs(v[i]) > std::fabs(v[best])) best = i;
    }
    return best;
}

double ms_of(std::size_t frames) { return 1000.0 * static_cast<double>(frames) / kRate; }

// Renders a fresh module on each call, so nothing carries over between cases. Tempo and controls
// go in before the reset, and the reset comes before the first frame, so the echo is measured with
// the settings already in force. Clearing one input flag leaves that side silent, which shows what
// crosses between channels.
StereoBuffer impulse_response(const ModuleControls& controls, double tempo_bpm, std::size_t frames,
                              bool left_in = true, bool right_in = true) {
    DelayModule delay(kRate);
    delay.set_tempo(tempo_bpm);
    controls.apply(delay);
    delay.reset();
    StereoBuffer buffer(frames);
    if (left_in) buffer.left[0] = 1.0f;
    if (right_in) buffer.right[0] = 1.0f;
    run_blocks(delay, buffer);
    return buffer;
}

TEST(DelayModule, EchoLandsOnTheTimeOrTheSyncedDivision) {
    // A quarter note lasts 60000 / tempo ms, 500 at 120 BPM. Division 1 halves it, 2 takes 3/4 of
    // it, 3 takes a third and 4 a quarter. Tempo 300 is held at 260, giving 230.77 ms rather than
    // 200. The 220 ms slapback cap applies to free time only.
    struct Case {
        const char* what;
        float mode, time_ms, sync, division;
        double tempo;
        double expect_ms;
    } cases[] = {
        {"digital free time", 0, 300, 0, 0, 120, 300.0},
        {"slapback capped in free time", 3, 500, 0, 0, 120, 220.0},
        {"slapback under the cap", 3, 150, 0, 0, 120, 150.0},
        {"synced 1/4 at 120", 0, 300, 1, 0, 120, 500.0},
        {"synced 1/8 at 120", 0, 300, 1, 1, 120, 250.0},
        {"synced 1/8 D at 120", 0, 300, 1, 2, 120, 375.0},
        {"synced 1/8 T at 120", 0, 300, 1, 3, 120, 166.6667},
        {"synced 1/16 at 120", 0, 300, 1, 4, 120, 125.0},
        {"synced slapback is not capped", 3, 100, 1, 0, 120, 500.0},
        {"tempo above 260 counts as 260", 0, 300, 1, 0, 300, 60000.0 / 260.0},
        {"synced time floors at 20 ms", 0, 300, 1, 4, 260, 57.6923},
    };
    for (const auto& c : cases) {
        auto controls = echo_controls();
        controls.set("mode", c.mode).set("time", c.time_ms).set("sync", c.sync).set("division", c.division);
        const auto out = impulse_response(controls, c.tempo, 48000, true, false);
        // Linear interpolation spreads the impulse over two samples; the larger is within one frame.
        EXPECT_NEAR(ms_of(peak_index(out.left)), c.expect_ms, 1000.0 / kRate + 1e-3) << c.what;
    }
}

TEST(DelayModule, SyncedEighthTripletReadsAsItsTime) {
    DelayModule delay(kRate);
    auto controls = echo_controls();
    controls.set("sync", 1).set("division", 3);
    controls.apply(delay);
    // The tempo arrives after the controls and no audio runs, so the target time has to follow a
    // tempo change by itself: 500 / 3 is 166.67 ms.
    delay.set_tempo(120.0);
    EXPECT_NEAR(delay.target_time_ms(), 166.67f, 0.005f);
}

TEST(DelayModule, RightChannelRunsSlightlyLongerOutsidePingPong) {
    auto controls = echo_controls();
    controls.set("time", 400);
    const auto out = impulse_response(controls, 120, 48000);
    EXPECT_NEAR(ms_of(peak_index(out.left)), 400.0, 0.05);
    // The right side runs 1.5 percent longer, here 406 ms against 400, or 288 frames.
    EXPECT_NEAR(ms_of(peak_index(out.right)), 400.0 * 1.015, 0.05);
}

TEST(DelayModule, TapeWowBendsTheRepeatTime) {
    // 0.65 Hz wow, 0.8 ms deep: half a second in, the read sits sin(2 pi 0.65 t) x 0.8 ms further back.
    auto controls = echo_controls();
    controls.set("mode", 1).set("time", 500);
    const auto out = impulse_response(controls, 120, 30000, true, false);
    // 0.5007 s is about when the echo comes out, its own shift included. The sine is near 0.89
    // there, so the echo lands some 0.71 ms late, about 34 frames, far more than the one-frame
    // tolerance.
    const double wow_ms = 0.8 * std::sin(2.0 * std::numbers::pi * 0.65 * 0.5007);
    EXPECT_NEAR(ms_of(peak_index(out.left)), 500.0 + wow_ms, 1000.0 / kRate) << wow_ms;

    controls.set("mode", 0);
    // The same render in digital mode has no wow, so the shift above comes from the tape mode.
    const auto digital = impulse_response(controls, 120, 30000, true, false);
    EXPECT_NEAR(ms_of(peak_index(digital.left)), 500.0, 1000.0 / kRate);
}

TEST(DelayModule, WetStageTakesCutsAndWidthFromTheirControls) {
    // An echo on the left only: the width spreads it, the cuts filter it.
    auto controls = echo_controls();
    controls.set("time", 100);
    const auto reference = impulse_response(controls, 120, 9600, true, false);
    const std::size_t echo = peak_index(reference.left);
    ASSERT_EQ(reference.right[echo], 0.0f);
    // Width scales the side signal, and a left-only echo of 1 has mid 0.5 and side 0.5. Width 2
    // gives 0.5 + 1 = 1.5 on the left and 0.5 - 1 = -0.5 on the right. Width 3 gives the same,
    // since the control stops at 2.
    struct Case {
        float width;
        float left, right;  // relative to the reference echo
    } widths[] = {{0.0f, 0.5f, 0.5f}, {0.5f, 0.75f, 0.25f}, {1.0f, 1.0f, 0.0f}, {2.0f, 1.5f, -0.5f}, {3.0f, 1.5f, -0.5f}};
    for (const auto& c : widths) {
        controls.set("width", c.width);
        const auto out = impulse_response(controls, 120, 9600, true, false);
        EXPECT_NEAR(out.left[echo], c.left * reference.left[echo], 1e-5f) << c.width;
        EXPECT_NEAR(out.right[echo], c.right * reference.left[echo], 1e-5f) << c.width;
    }
    // Back to the width at which the echo stays wholly on the left, so the cuts can be judged from
    // that side alone.
    controls.set("width", 1);

    // The sum of an impulse response is its gain at DC. It stays the same however far a filter
    // smears the echo, where a single peak would not.
    const auto echo_sum = [](const std::vector<float>& v) {
        double sum = 0.0;
        for (std::size_t i = 1; i < v.size(); ++i) sum += v[i];
        return sum;
    };
    EXPECT_NEAR(echo_sum(reference.left), 1.0, 1e-4);  // both cuts off at their defaults
    controls.set("lowcut", 2400);
    const auto low_cut = impulse_response(controls, 120, 9600, true, false);
    EXPECT_LT(std::fabs(echo_sum(low_cut.left)), 0.02);  // no DC left in the repeat
    // The low cut returns to 20 first, so that only the high cut shapes this render.
    controls.set("lowcut", 20).set("highcut", 300);
    const auto high_cut = impulse_response(controls, 120, 9600, true, false);
    EXPECT_NEAR(echo_sum(high_cut.left), 1.0, 0.01);  // DC passes, the peak is smeared flat
    EXPECT_LT(std::fabs(high_cut.left[echo]), 0.1f * reference.left[echo]);
}

TEST(DelayModule, OffsetSetBeforeAudioDelaysOneSideAtOnce) {
    auto controls = echo_controls();
    // A positive offset lengthens the right side, on top of its 1.5 percent: 203 + 30 = 233 ms.
    controls.set("time", 200).set("offset", 30);
    auto out = impulse_response(controls, 120, 48000);
    EXPECT_NEAR(ms_of(peak_index(out.left)), 200.0, 0.05);
    EXPECT_NEAR(ms_of(peak_index(out.right)), 200.0 * 1.015 + 30.0, 0.05);

    // A negative offset delays the left side by its magnitude instead and leaves the right at 203
    // ms.
    controls.set("offset", -30);
    out = impulse_response(controls, 120, 48000);
    EXPECT_NEAR(ms_of(peak_index(out.left)), 230.0, 0.05);
    EXPECT_NEAR(ms_of(peak_index(out.right)), 200.0 * 1.015, 0.05);
}

TEST(DelayModule, PingPongFeedsOnlyTheLeftLineAndAlternates) {
    auto controls = echo_controls();
    controls.set("mode", 2).set("time", 200);

    // Without feedback the right input reaches the output only through the left line.
    auto out = impulse_response(controls, 120, 24000, false, true);
    EXPECT_NEAR(ms_of(peak_index(out.left)), 200.0, 0.05);
    // The echo carries the mono sum, 0.5; the damping only smears it over a few samples.
    double echo_sum = 0.0;
    for (std::size_t i = 1; i < out.frames(); ++i) echo_sum += out.left[i];
    EXPECT_NEAR(echo_sum, 0.5, 1e-4);
    // The comparison is by magnitude, so a zero maximum means that the whole right channel is
    // exactly silent, with no bounce while feedback is off.
    EXPECT_EQ(*std::max_element(out.right.begin(), out.right.end(),
                                [](float a, float b) { return std::fabs(a) < std::fabs(b); }),
              0.0f);

    // With feedback the repeats bounce: left at d, right at 1.5 d, left at 2.5 d.
    controls.set("feedback", 0.8f);
    out = impulse_response(controls, 120, 48000, true, true);
    const auto frames = [](double ms) { return static_cast<std::size_t>(ms * kRate / 1000.0); };
    EXPECT_NEAR(ms_of(peak_index(out.left)), 200.0, 0.05);
    EXPECT_NEAR(ms_of(peak_index(out.right)), 300.0, 0.05);
    // The search starts at 250 ms, past the louder first echo at 200, and so finds the next one on
    // this side. The right side does the same from 350 ms.
    EXPECT_NEAR(ms_of(peak_index(out.left, frames(250))), 500.0, 0.05);
    EXPECT_NEAR(ms_of(peak_index(out.right, frames(350))), 600.0, 0.05);
    // Nothing leaves the right side before the first bounce.
    for (std::size_t i = 1; i < frames(290); ++i) ASSERT_EQ(out.right[i], 0.0f) << i;
}

TEST(DelayModule, MixKeepsTheDryFullUpToHalfAndRemovesItAtOne) {
    // Wet equals mix, and dry is 2 x (1 - mix) held to at most 1: mix 0.75 gives 0.5 dry, mix 0.25
    // would give 1.5 and stays at 1.
    struct Case {
        float mix;
        float dry;
        float wet;
    } cases[] = {{0.0f, 1.0f, 0.0f}, {0.25f, 1.0f, 0.25f}, {0.5f, 1.0f, 0.5f}, {0.75f, 0.5f, 0.75f}, {1.0f, 0.0f, 1.0f}};
    auto controls = echo_controls();
    controls.set("time", 100);
    // Rendered at mix 1, so the echo height here is the full wet level that each case scales.
    const auto reference = impulse_response(controls, 120, 9600, true, false);
    const std::size_t echo = peak_index(reference.left);
    for (const auto& c : cases) {
        controls.set("mix", c.mix);
        const auto out = impulse_response(controls, 120, 9600, true, false);
        EXPECT_FLOAT_EQ(out.left[0], c.dry) << c.mix;
        EXPECT_NEAR(out.left[echo], c.wet * reference.left[echo], 1e-6f) << c.mix;
    }
}

TEST(DelayModule, SlapbackThinsTheFeedback) {
    // Same time, same feedback control: the slapback's second repeat is 0.45 times as loud.
    auto controls = echo_controls();
    // 150 ms lies under the slapback cap, so both modes repeat at the same frames and can be
    // compared at one index.
    controls.set("time", 150).set("feedback", 0.8f).set("tone", 4500);
    const auto digital = impulse_response(controls, 120, 24000, true, false);
    controls.set("mode", 3);
    const auto slap = impulse_response(controls, 120, 24000, true, false);
    // Starts at 250 ms to skip the first repeat, which has not yet been through the feedback path
    // and so would not show its gain.
    const std::size_t second = static_cast<std::size_t>(0.25 * kRate);
    const std::size_t d = peak_index(digital.left, second);
    EXPECT_NEAR(ms_of(d), 300.0, 0.05);
    EXPECT_NEAR(slap.left[d] / digital.left[d], 0.45f, 0.01f);
}

TEST(DelayModule, TapeRepeatsWobbleAndStayBounded) {
    auto controls = echo_controls();
    controls.set("mode", 1).set("time", 500).set("feedback", 0.92f);
    DelayModule delay(kRate);
    controls.apply(delay);
    delay.reset();
    StereoBuffer buffer(10 * 48000);
    // 100 ms of noise peaking above full scale, so the feedback loop is driven hard before ten
    // seconds of repeats.
    const auto burst = tv::engine::test::noise(4800, 1.5f);
    std::copy(burst.begin(), burst.end(), buffer.left.begin());
    std::copy(burst.begin(), burst.end(), buffer.right.begin());
    run_blocks(delay, buffer);
    for (std::size_t i = 0; i < buffer.frames(); ++i) {
        ASSERT_TRUE(std::isfinite(buffer.left[i]) && std::fabs(buffer.left[i]) <= 1.8f) << i;
    }
    // Repeats still sound after nine seconds of 0.92 feedback.
    EXPECT_GT(tv::engine::test::rms(buffer.left, 9 * 48000, 10 * 48000), 1e-4);
}

TEST(DelayModule, ResetSilencesTheLinesAndRepeatsTheSameResponse) {
    auto controls = echo_controls();
    controls.set("mode", 1).set("feedback", 0.6f).set("mix", 0.5f).set("offset", 12);
    DelayModule delay(kRate);
    controls.apply(delay);
    delay.reset();
    StereoBuffer first(30000);
    first.left[0] = first.right[0] = 1.0f;
    run_blocks(delay, first);
    // The first render leaves repeats in the lines and the wow partway through its cycle. Both
    // have to return to their start for the second render to match exactly.
    delay.reset();
    StereoBuffer second(30000);
    second.left[0] = second.right[0] = 1.0f;
    run_blocks(delay, second);
    EXPECT_EQ(first.left, second.left);
    EXPECT_EQ(first.right, second.right);
}

TEST(DelayModule, NonFiniteInputDoesNotPoisonTheLines) {
    auto controls = echo_controls();
    // With feedback on, a NaN that entered a line would come round again on each pass and never
    // die out.
    controls.set("feedback", 0.5f).set("mix", 0.5f);
    DelayModule delay(kRate);
    controls.apply(delay);
    delay.reset();
    StereoBuffer buffer(48000);
    buffer.left[10] = std::nanf("");
    buffer.right[20] = INFINITY;
    buffer.left[100] = buffer.right[100] = 0.5f;
    run_blocks(delay, buffer);
    // Checking starts past both bad frames, 10 and 20, because the dry path is at full level with
    // this mix.
    for (std::size_t i = 30; i < buffer.frames(); ++i) {
        ASSERT_TRUE(std::isfinite(buffer.left[i]) && std::isfinite(buffer.right[i])) << i;
    }
}

// The module works through a block in runs (read times, reads, writes); a frame at a
// time must give the same bits, including the shortest times, where a run is shorter
// than the block, and settings that change between blocks.
TEST(DelayModule, BlockSizeDoesNotChangeTheOutput) {
    // At 8 kHz, 20 ms is 160 frames and the ping-pong half step is 80, shorter than a 128-frame
    // block, so such a block cannot be handled in one run.
    struct Case {
        const char* what;
        float rate, mode, time_ms, offset_ms, feedback;
    } cases[] = {
        {"tape with offset", 48000.0f, 1, 20, -30, 0.92f},
        {"ping-pong at the shortest time", 8000.0f, 2, 20, 0, 0.8f},
        {"slapback", 48000.0f, 3, 60, 25, 0.5f},
        {"digital, long", 48000.0f, 0, 1800, 100, 0.7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto controls = echo_controls();
        controls.set("mode", c.mode).set("time", c.time_ms).set("offset", c.offset_ms).set("feedback", c.feedback);
        controls.set("mix", 0.6f).set("lowcut", 200).set("width", 1.4f);
        const auto render = [&](std::size_t block) {
            DelayModule delay(c.rate);
            // A copy, because the change partway through the render must not leak into the next
            // one.
            auto settings = controls;
            settings.apply(delay);
            delay.reset();
            StereoBuffer buffer(10000);
            const auto input = tv::engine::test::noise(buffer.frames(), 0.9f);
            std::copy(input.begin(), input.end(), buffer.left.begin());
            // The right side gets the noise reversed, so the two channels carry different signals.
            std::copy(input.rbegin(), input.rend(), buffer.right.begin());
            // Frame 4992 is 39 x 128, so the change falls on a block start in both renders and
            // takes effect at the same frame.
            for (std::size_t start = 0; start < buffer.frames(); start += block) {
                // A new time and offset glide in while the lines hold repeats.
                if (start == 4992) settings.set("time", c.time_ms * 1.5f).set("offset", -c.offset_ms).apply(delay);
                // 10000 is not a multiple of 128, so the last block has just 16 frames.
                const std::size_t n = std::min(block, buffer.frames() - start);
                delay.process_stereo(std::span<float>(buffer.left).subspan(start, n),
                                     std::span<float>(buffer.right).subspan(start, n));
            }
            return buffer;
        };
        const StereoBuffer one = render(1);
        const StereoBuffer block = render(128);
        EXPECT_EQ(one.left, block.left);
        EXPECT_EQ(one.right, block.right);
    }
}

TEST(DelayModule, ControlsProcessAndResetDoNotAllocate) {
    DelayModule delay(kRate);
    auto controls = echo_controls();
    StereoBuffer buffer(1024);
    buffer.left[0] = 1.0f;
    // Counting begins once the module, controls and buffer exist, so their own allocations are
    // left out.
    tv::test::AllocationCounter counter;
    for (float mode : {0.0f, 1.0f, 2.0f, 3.0f}) {
        controls.set("mode", mode).set("lowcut", 300).set("highcut", 5000).set("width", 1.5f);
        controls.apply(delay);
        delay.set_tempo(97.0);
        run_blocks(delay, buffer);
        delay.reset();
    }
    EXPECT_EQ(counter.allocations(), 0u);
}

}  // namespace
