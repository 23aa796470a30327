/*
 * Exercises the echo at two levels: as a node inside a compiled graph, and as a bare EchoState fed
 * one frame at a time. The graph tests build a document, compile it at 48 kHz, run blocks or
 * frames, and reach the kernel's state through the runtime's node list. The state tests pass six
 * positional settings to the constructor or to configure, then compare the output or the public
 * targets and current values. Call order decides the outcome: a delay change before the first
 * frame or ahead of a reset lands at once, while one made after audio has run glides.
 */
#include "fx/graph/echo_node.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "graph_builders.hpp"
#include "fx/graph/compile.hpp"
#include "fx/graph/runtime.hpp"
#include "tv_test/alloc_counter.hpp"

namespace tv::fx {
namespace {

using test::document_with;
using test::make_node;

constexpr float fs = 48000.0f;

// Delay, feedback, dry/wet, feedback low-pass, time constant, ping pong.
std::array<double, 6> settings(double delay_ms, double feedback, double mix, double time_constant_ms = 80.0,
                               double ping_pong = 0.0, double tone_hz = 4500.0) {
    // The array order differs from the argument order: tone_hz is the last argument but the fourth
    // element. EchoState takes these by position, so a swap would compile and quietly test the
    // wrong setting.
    return {delay_ms, feedback, mix, tone_hz, time_constant_ms, ping_pong};
}

struct EchoOutput {
    std::vector<float> left, right;
};

// The buffers come in by value and are overwritten in place, while the echo is a reference, so a
// second call continues from the state the first one left. The right buffer must be at least as
// long as the left, whose size drives the loop.
EchoOutput run(EchoState& echo, std::vector<float> left, std::vector<float> right) {
    for (std::size_t k = 0; k < left.size(); ++k) echo.process({&left[k], 1}, {&right[k], 1});
    return {left, right};
}

// The position must be below n, as the write is not range checked.
std::vector<float> impulse(std::size_t n, std::size_t at = 0) {
    std::vector<float> v(n, 0.0f);
    v[at] = 1.0f;
    return v;
}

TEST(EchoGraph, TenMillisecondsDelayExactly480FramesFromTheFirstFrame) {
    const GraphDocument doc = document_with(
        {make_node(NodeKind::echo(1000.0f), 1, {{0, 1.0}},
                   {{5, 10.0}, {6, 0.0}, {7, 1.0}, {34, 0.0}, {35, 0.0}, {14, 1.0}})},
        1);
    auto runtime = compile_graph_runtime(doc, fs);
    ASSERT_TRUE(runtime.has_value());
    std::vector<float> left(2000), right(2000);
    for (std::size_t k = 0; k < left.size(); ++k) {
        // The 0.25 offset makes the very first frame nonzero, so a delay off by one frame shows at
        // the boundary. The right channel differs in sign and size, which exposes swapped
        // channels.
        left[k] = std::sin(0.01f * static_cast<float>(k)) + 0.25f;
        right[k] = -0.5f * left[k];
    }
    // Copied before the counter starts, so these allocations are not counted and the input stays
    // available for the comparison.
    std::vector<float> out_left = left, out_right = right;
    {
        tv::test::AllocationCounter counter;
        process_graph_block(*runtime, out_left, out_right);
        EXPECT_EQ(counter.allocations(), 0u);
    }
    for (std::size_t k = 0; k < left.size(); ++k) {
        // 10 ms * 48 frames per ms = 480, so frame 480 must carry input frame 0, which is 0.25.
        // Fully wet with no feedback, nothing else is mixed in and equality can be exact.
        const float want_left = k < 480 ? 0.0f : left[k - 480];
        const float want_right = k < 480 ? 0.0f : right[k - 480];
        ASSERT_EQ(out_left[k], want_left) << k;
        ASSERT_EQ(out_right[k], want_right) << k;
    }
}

TEST(EchoGraph, BuildAllocatesWhatThePlanCountsAndResetSilences) {
    const GraphDocument doc = document_with(
        {make_node(NodeKind::echo(250.0f), 1, {{0, 1.0}}, {{5, 10.0}, {6, 0.5}, {7, 0.5}})}, 1);
    auto compiled = compile_graph(doc, fs);
    ASSERT_TRUE(compiled.has_value());
    std::size_t bytes = 0, allocations = 0;
    GraphRuntime runtime;
    {
        tv::test::AllocationCounter counter;
        runtime = build_graph_runtime(*compiled);
        // Read inside the scope, before anything else can add to the counts.
        bytes = counter.bytes();
        allocations = counter.allocations();
    }
    EXPECT_EQ(bytes, compiled->storage.bytes);
    EXPECT_EQ(allocations, compiled->storage.allocations);

    // 300 frames are fewer than the 480 of delay, so the input is still inside the lines when
    // reset runs.
    for (int k = 0; k < 300; ++k) process_graph_frame(runtime, 1.0f, -1.0f);
    runtime.reset();
    // Index 0 is the stereo input that document_with keeps in front, so the echo sits at index 1.
    const EchoState& echo = std::get<std::unique_ptr<EchoNode>>(runtime.nodes[1].state)->state;
    EXPECT_EQ(echo.nonzero_left, 0u);
    EXPECT_EQ(echo.nonzero_right, 0u);
    // Only the dry half until the input reaches the read position.
    for (int k = 0; k < 480; ++k) {
        const StereoFrame y = process_graph_frame(runtime, 1.0f, -1.0f);
        ASSERT_FLOAT_EQ(y.left, 0.5f) << k;
        ASSERT_FLOAT_EQ(y.right, -0.5f) << k;
    }
}

TEST(EchoGraph, OffsetStartsAtItsTargetAndResetTakesDelayChangesAtOnce) {
    // "Delay" 10 ms, "Feedback" 0, "Dry/wet" 1, "Delay time constant" 1 ms, "L/R offset" 12.5 ms.
    const GraphDocument doc = document_with(
        {make_node(NodeKind::echo(1000.0f), 1, {{0, 1.0}}, {{5, 10.0}, {6, 0.0}, {7, 1.0}, {9, 1.0}, {61, 12.5}})},
        1);
    auto runtime = compile_graph_runtime(doc, fs);
    ASSERT_TRUE(runtime.has_value());
    const EchoState& echo = std::get<std::unique_ptr<EchoNode>>(runtime->nodes[1].state)->state;
    EXPECT_EQ(echo.offset_target, 600.0);
    // 12.5 ms * 48 = 600. A current value equal to the target shows that the offset does not glide
    // up from zero.
    EXPECT_EQ(echo.offset_current, 600.0);

    // The right channel is read 600 frames after the left from the first frame on.
    std::vector<float> left = impulse(1200), right = impulse(1200);
    process_graph_block(*runtime, left, right);
    for (std::size_t k = 0; k < left.size(); ++k) {
        ASSERT_EQ(left[k], k == 480 ? 1.0f : 0.0f) << k;
        // 480 frames of delay plus 600 of offset give 1080, inside the 1200-frame buffer.
        ASSERT_EQ(right[k], k == 1080 ? 1.0f : 0.0f) << k;
    }

    // Once audio runs a new delay glides (half a frame at most); after a reset it is taken at once.
    ASSERT_TRUE(runtime->set_parameter(1, 5, 20.0));
    process_graph_frame(*runtime, 0.0f, 0.0f);
    EXPECT_EQ(echo.delay_current, 480.5);
    runtime->reset();
    EXPECT_EQ(echo.delay_current, 960.0);
    // 5 ms is 240 frames. Since the reset, no frame has run, so the next one jumps from 960 to 240
    // instead of moving by half a frame.
    ASSERT_TRUE(runtime->set_parameter(1, 5, 5.0));
    process_graph_frame(*runtime, 0.0f, 0.0f);
    EXPECT_EQ(echo.delay_current, 240.0);
}

TEST(EchoState, AFeedbackTailDiesToExactSilence) {
    EchoState echo(2000, fs, settings(10.0, 0.5, 1.0));
    float l = 1.0f, r = -1.0f;
    echo.process({&l, 1}, {&r, 1});
    // Ten seconds are 1000 trips round the 480-frame loop. Halved on each trip, the impulse falls
    // far below the smallest float subnormal.
    for (int k = 0; k < 10 * 48000; ++k) {
        l = r = 0.0f;
        echo.process({&l, 1}, {&r, 1});
    }
    // No subnormal keeps circulating in the feedback low-pass or the lines.
    EXPECT_EQ(echo.tone_left, 0.0);
    EXPECT_EQ(echo.tone_right, 0.0);
    EXPECT_EQ(echo.nonzero_left, 0u);
    EXPECT_EQ(echo.nonzero_right, 0u);
}

TEST(EchoState, PingPongAlternatesChannelsOneDelayApart) {
    EchoState echo(4000, fs, settings(10.0, 0.5, 1.0, 80.0, 1.0, 20000.0));
    const EchoOutput out = run(echo, impulse(2000), std::vector<float>(2000, 0.0f));
    // The low-pass smears every repeat over later frames, so only the first frame of a repeat has
    // a simple expected value: one factor of 0.5 * tone per trip.
    const double tone = echo.tone_coeff;
    // Left first, one delay later.
    EXPECT_FLOAT_EQ(out.left[480], 1.0f);
    for (std::size_t k = 0; k < 960; ++k) ASSERT_EQ(out.right[k], 0.0f) << k;
    // Then the right, scaled by feedback and the tone low-pass.
    EXPECT_NEAR(out.right[960], 0.5 * tone, 1e-6);
    for (std::size_t k = 481; k < 1440; ++k) ASSERT_EQ(out.left[k], 0.0f) << k;
    // Then the left again.
    EXPECT_NEAR(out.left[1440], 0.25 * tone * tone, 1e-6);
}

TEST(EchoState, DelayChangesGlideHalfAFramePerFrameOnceAudioRuns) {
    // Before the first frame a change applies at once.
    EchoState fresh(4000, fs, settings(10.0, 0.0, 1.0, 1.0));
    fresh.configure(settings(20.0, 0.0, 1.0, 1.0), false);
    EXPECT_EQ(fresh.delay_current, 960.0);

    EchoState echo(4000, fs, settings(10.0, 0.0, 1.0, 1.0));
    run(echo, std::vector<float>(10, 0.0f), std::vector<float>(10, 0.0f));
    echo.configure(settings(20.0, 0.0, 1.0, 1.0), false);
    // configure moves only the target; the current delay advances in process.
    EXPECT_EQ(echo.delay_current, 480.0);
    int frames = 0;
    double last = echo.delay_current;
    // The approach slows near the target, hence the small tolerance, and the frame cap keeps a
    // stalled glide from looping forever.
    while (echo.delay_current < 960.0 - 1e-3 && frames < 5000) {
        float l = 0.0f, r = 0.0f;
        echo.process({&l, 1}, {&r, 1});
        ASSERT_LE(echo.delay_current - last, 0.5 + 1e-12);
        last = echo.delay_current;
        ++frames;
        if (frames == 100) {
            EXPECT_EQ(echo.delay_current, 530.0);  // the half-frame limit binds
        }
    }
    // Covering 480 frames at no more than 0.5 per frame takes at least 960 steps.
    EXPECT_GE(frames, 960);
    EXPECT_LT(frames, 5000);

    // With the default 80 ms constant the glide is slower still.
    EchoState slow(4000, fs, settings(10.0, 0.0, 1.0, 80.0));
    run(slow, std::vector<float>(10, 0.0f), std::vector<float>(10, 0.0f));
    slow.configure(settings(20.0, 0.0, 1.0, 80.0), false);
    run(slow, std::vector<float>(960, 0.0f), std::vector<float>(960, 0.0f));
    // The coefficient is about 1 / 3840, so even the first step is only 480 / 3840 = 0.125 frames,
    // under the half-frame limit.
    EXPECT_LT(slow.delay_current, 960.0);
}

TEST(EchoState, OffsetDelaysTheRightChannel) {
    EchoState echo(4000, fs, settings(10.0, 0.0, 1.0));
    echo.set_offset(12.5);
    EXPECT_EQ(echo.offset_target, 600.0);
    const EchoOutput out = run(echo, impulse(2000), impulse(2000));
    EXPECT_FLOAT_EQ(out.left[480], 1.0f);
    EXPECT_FLOAT_EQ(out.right[1080], 1.0f);
    EXPECT_EQ(out.right[480], 0.0f);

    // A negative offset delays the left; the value is clamped and NaN ignored.
    EchoState other(20000, fs, settings(10.0, 0.0, 1.0));
    other.set_offset(-250.0);
    // -250 ms is held at -100 ms, which is -4800 frames, and the NaN below leaves that value in
    // place.
    EXPECT_EQ(other.offset_target, -100.0 * 48.0);
    other.set_offset(std::nan(""));
    EXPECT_EQ(other.offset_target, -4800.0);
}

TEST(EchoState, DelayClampsAndNonFiniteSettingsTakeDefaults) {
    struct Case {
        double ms;
        double want_frames;
    };
    const std::size_t len = 1000;
    // The delay stays between 1 and len - 2 frames: 100 ms asks for 4800 and gets 998. NaN first
    // becomes the 350 ms default, 16800 frames, and is then cut to 998 too.
    for (const Case c : {Case{0.0, 1.0}, Case{-5.0, 1.0}, Case{100.0, len - 2.0}, Case{std::nan(""), len - 2.0}}) {
        EchoState echo(len, fs, settings(c.ms, 0.0, 1.0));
        EXPECT_EQ(echo.delay_target, c.want_frames) << c.ms;
    }
    // 0 ms gives one frame of delay.
    EchoState one(len, fs, settings(0.0, 0.0, 1.0));
    const EchoOutput out = run(one, impulse(4), std::vector<float>(4, 0.0f));
    EXPECT_EQ(out.left[0], 0.0f);
    EXPECT_FLOAT_EQ(out.left[1], 1.0f);

    const double nan = std::nan("");
    // The line is long enough to hold the 16800-frame default delay unclamped.
    EchoState defaults(100000, fs, std::array<double, 6>{nan, nan, nan, nan, nan, 0.0});
    EXPECT_EQ(defaults.delay_target, 350.0 * 48.0);
    EXPECT_EQ(defaults.feedback_target, 0.35);
    EXPECT_EQ(defaults.mix_target, 0.25);
    EXPECT_DOUBLE_EQ(defaults.delay_coeff, 1.0 - std::exp(-1.0 / (0.08 * fs)));
}

}  // namespace
}  // namespace tv::fx
