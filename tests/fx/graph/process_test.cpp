/*
 * Runs compiled graphs one stereo frame or one block at a time and compares the output with values
 * worked out by hand. The tests build a small document in which source 0 is the stereo input,
 * compile it through runtime_of and feed the result with samples. set_parameter moves a target and
 * the value glides towards it as frames are processed, while reset snaps it there at once and
 * clears filter memory. The gain tests mostly use factors that floats hold exactly, so they can
 * compare without a tolerance.
 */
#include "fx/graph/runtime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "fx/dsp/biquad.hpp"
#include "graph_builders.hpp"
#include "tv_test/alloc_counter.hpp"

namespace tv::fx {
namespace {

using test::document_with;
using test::gain_node;
using test::make_node;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The streamed text is evaluated on failure alone, so r.error() is not touched when the graph
// compiled. The runtime is moved out and belongs to the caller.
GraphRuntime runtime_of(const GraphDocument& doc, float fs = 48000.0f) {
    auto r = compile_graph_runtime(doc, fs);
    EXPECT_TRUE(r.has_value()) << r.error().debug_string();
    return std::move(*r);
}

TEST(GraphProcessing, InputAndUnityGainIsTheIdentity) {
    GraphRuntime rt = runtime_of(document_with({gain_node(1, {{0, 1.0}})}, 1));
    // These values stay inside the limit of 1e6 either way, so sanitising must pass them
    // unchanged, and 1e-30 shows that tiny values are not flushed to zero. Pairing each with each
    // would also reveal swapped channels.
    const float samples[] = {0.0f, 1.0f, -0.5f, 1e-30f, 0.1234567f, -999999.9f, 123.456f};
    for (float l : samples) {
        for (float r : samples) {
            const StereoFrame y = process_graph_frame(rt, l, r);
            EXPECT_EQ(y.left, l);
            EXPECT_EQ(y.right, r);
        }
    }
    GraphRuntime only_input = runtime_of(GraphDocument{});
    EXPECT_EQ(process_graph_frame(only_input, 0.25f, -0.75f), (StereoFrame{0.25f, -0.75f}));
}

TEST(GraphProcessing, InputsAreSanitised) {
    struct Case {
        float in;
        float out;
    };
    // Non-finite input becomes silence and not the limit: infinity gives 0 where 3e6 gives 1e6.
    const Case cases[] = {{nan, 0.0f}, {inf, 0.0f}, {-inf, 0.0f}, {3e6f, 1e6f}, {-3e6f, -1e6f}, {1e6f, 1e6f}};
    GraphRuntime rt = runtime_of(document_with({gain_node(1, {{0, 1.0}})}, 1));
    for (const Case& c : cases) {
        const StereoFrame y = process_graph_frame(rt, c.in, c.in);
        EXPECT_EQ(y.left, c.out) << c.in;
        EXPECT_EQ(y.right, c.out) << c.in;
    }
    // Sums and gains are sanitised between nodes too: 4 x 4 x 1e6 stops at 1e6.
    GraphRuntime loud = runtime_of(document_with({gain_node(1, {{0, 4.0}}, 4.0), gain_node(2, {{1, 1.0}}, 0.25)}, 2));
    // Node 1 receives 4e6, cut to 1e6, and its level of 4 is cut back to 1e6 again; node 2 then
    // scales by 0.25 to 250000. With a single clamp at the very end, 4e6 would arrive there and
    // come out as 1e6.
    EXPECT_EQ(process_graph_frame(loud, 1e6f, -1e6f), (StereoFrame{250000.0f, -250000.0f}));
}

TEST(GraphProcessing, BalanceSilencesOneSide) {
    struct Case {
        double balance;
        StereoFrame out;
    };
    // The level of 2 first turns 0.25 and 0.5 into 0.5 and 1.0. A balance above 0 then scales the
    // left side by 1 - balance, so 0.5 leaves 0.25, and the right side stays whole; -1 silences
    // the right side instead.
    const Case cases[] = {{1.0, {0.0f, 1.0f}}, {-1.0, {0.5f, 0.0f}}, {0.5, {0.25f, 1.0f}}, {0.0, {0.5f, 1.0f}}};
    for (const Case& c : cases) {
        // A new runtime starts at its document values, so the first frame already has the full
        // balance with no glide.
        GraphRuntime rt = runtime_of(document_with(
            {make_node(NodeKind::of(NodeKindId::GainBalance), 1, {{0, 1.0}}, {{0, 2.0}, {1, c.balance}})}, 1));
        EXPECT_EQ(process_graph_frame(rt, 0.25f, 0.5f), c.out) << c.balance;
    }
}

TEST(GraphProcessing, WeightedInputsAreSummed) {
    // Node 2 names node 1 twice. Both edges count with their own gain, so a source may appear more
    // than once.
    GraphRuntime rt = runtime_of(document_with(
        {gain_node(1, {{0, 0.5}}), gain_node(2, {{0, -1.0}, {1, 2.0}, {1, 1.0}}, 1.0)}, 2));
    // -x + 2 (0.5 x) + 0.5 x = 0.5 x
    EXPECT_EQ(process_graph_frame(rt, 0.5f, -2.0f), (StereoFrame{0.25f, -1.0f}));
    // A node without inputs outputs silence.
    GraphRuntime lone = runtime_of(document_with({gain_node(1, {})}, 1));
    EXPECT_EQ(process_graph_frame(lone, 1.0f, 1.0f), StereoFrame{});
}

TEST(GraphProcessing, SmoothingCoversOneMinusOneOverEAfterItsTime) {
    // "Level" glides over 10 ms: 480 frames at 48000 Hz.
    GraphRuntime rt = runtime_of(document_with({gain_node(1, {{0, 1.0}}, 0.0)}, 1));
    // The level starts at 0 and the input is 1, so the output is the level itself. A frame steps
    // the value before using it, so 480 frames are 480 steps and leave e^-1 of the distance: 1 -
    // 0.368 = 0.632.
    ASSERT_TRUE(rt.set_parameter(1, 0, 1.0));
    float y = 0.0f;
    for (int k = 0; k < 480; ++k) y = process_graph_frame(rt, 1.0f, 1.0f).left;
    EXPECT_NEAR(y, 1.0 - std::exp(-1.0), 2e-6);
    // Ten time constants later it has all but arrived.
    for (int k = 0; k < 4800; ++k) y = process_graph_frame(rt, 1.0f, 1.0f).left;
    // 480 + 4800 frames make eleven time constants, and e^-11 is about 1.7e-5, inside the
    // tolerance.
    EXPECT_NEAR(y, 1.0f, 1e-4);
}

TEST(GraphProcessing, SetParameterClampsAndRefuses) {
    GraphRuntime rt = runtime_of(document_with({gain_node(7, {{0, 1.0}})}, 7));
    // 7 is the node's identity in the document; its position in the runtime is 1, right after the
    // input. set_parameter takes the identity, the vector the position.
    SmoothedParameter& level = rt.nodes[1].params[0];
    // A finite value outside the level's range of 0 to 4 is clamped and still reported as
    // accepted.
    EXPECT_TRUE(rt.set_parameter(7, 0, 9.0));
    EXPECT_EQ(level.smoother.target, 4.0);
    EXPECT_TRUE(rt.set_parameter(7, 0, -1.0));
    EXPECT_EQ(level.smoother.target, 0.0);
    EXPECT_EQ(level.smoother.current, 1.0);  // only the target moves

    // Non-finite values are refused and not clamped. None of the refused calls may disturb the
    // target, which the last check finds still at 0.
    EXPECT_FALSE(rt.set_parameter(7, 0, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(rt.set_parameter(7, 0, std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(rt.set_parameter(8, 0, 1.0));  // no such node
    EXPECT_FALSE(rt.set_parameter(7, 1, 1.0));  // no such parameter on a gain
    EXPECT_FALSE(rt.set_parameter(0, 0, 1.0));  // the input has none
    EXPECT_EQ(level.smoother.target, 0.0);
}

TEST(GraphProcessing, ResetSnapsParametersAndSilencesState) {
    GraphRuntime rt = runtime_of(document_with(
        {make_node(NodeKind::biquad(3), 1, {{0, 1.0}}, {{2, 500.0}}), gain_node(2, {{1, 1.0}})}, 2));
    ASSERT_TRUE(rt.set_parameter(2, 0, 0.5));
    for (int k = 0; k < 10; ++k) process_graph_frame(rt, 1.0f, -1.0f);
    // Ten frames are far short of the 480-frame time constant, so the level is still on its way.
    // Had it arrived, the snap checked after the reset would show nothing.
    EXPECT_NE(rt.nodes[2].params[0].smoother.current, 0.5);
    rt.reset();
    EXPECT_EQ(rt.nodes[2].params[0].smoother.current, 0.5);
    for (const StereoFrame& f : rt.outputs) EXPECT_EQ(f, StereoFrame{});
    const EqBand& band = *std::get<std::unique_ptr<EqBand>>(rt.nodes[1].state);
    for (double s : band.states) EXPECT_EQ(s, 0.0);
    // With the filter cleared, silence in gives silence out.
    EXPECT_EQ(process_graph_frame(rt, 0.0f, 0.0f), StereoFrame{});
}

// Direct form I on the design of the band, written out independently.
std::vector<double> reference_filter(const BiquadCoefficients& c, const std::vector<double>& x) {
    // Samples before the start count as zero. The feedback terms are subtracted and nothing is
    // divided, so the coefficients have to be normalised to a0 = 1.
    std::vector<double> y(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double x1 = n >= 1 ? x[n - 1] : 0.0, x2 = n >= 2 ? x[n - 2] : 0.0;
        const double y1 = n >= 1 ? y[n - 1] : 0.0, y2 = n >= 2 ? y[n - 2] : 0.0;
        y[n] = c.b0 * x[n] + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
    }
    return y;
}

TEST(GraphProcessing, BiquadNodeFiltersWithItsDesign) {
    struct Case {
        NodeKind kind;
        std::map<std::uint8_t, double> parameters;
        BiquadCoefficients design;
    };
    // The map keys are parameter ids, as the design calls beside them show: 2 is the frequency, 3
    // the gain in dB, 4 the Q. The low shelf sets no Q and has to fall back to 0.707.
    const Case cases[] = {
        {NodeKind::biquad(3), {{2, 1000.0}, {4, 0.7071}}, lowpass_biquad(1000.0, 48000.0, 0.7071)},
        {NodeKind::biquad(4), {{2, 250.0}, {4, 2.0}}, highpass_biquad(250.0, 48000.0, 2.0)},
        {NodeKind::biquad(0), {{2, 1000.0}, {3, 6.0}, {4, 1.0}}, peaking_biquad(1000.0, 6.0, 48000.0, 1.0)},
        {NodeKind::biquad(1), {{2, 300.0}, {3, -4.0}}, low_shelf_biquad(300.0, -4.0, 48000.0, 0.707)},
    };
    std::vector<double> x(64, 0.0);
    x[0] = 1.0;
    x[5] = -0.5;
    for (const Case& c : cases) {
        GraphRuntime rt = runtime_of(document_with({make_node(c.kind, 1, {{0, 1.0}}, c.parameters)}, 1));
        const std::vector<double> expected = reference_filter(c.design, x);
        for (std::size_t n = 0; n < x.size(); ++n) {
            // The right channel gets the negated signal, so filter memory shared between the
            // channels would break the match.
            const StereoFrame y = process_graph_frame(rt, static_cast<float>(x[n]), static_cast<float>(-x[n]));
            ASSERT_NEAR(y.left, expected[n], 1e-6) << int(c.kind.band_type()) << " frame " << n;
            ASSERT_NEAR(y.right, -expected[n], 1e-6);
        }
    }
}

TEST(GraphProcessing, BlockProcessesTheShorterLength) {
    GraphRuntime rt = runtime_of(document_with({gain_node(1, {{0, 1.0}}, 2.0)}, 1));
    std::vector<float> left(64, 1.0f);
    std::vector<float> right(32, -1.0f);
    // The block is processed in place over min(64, 32) = 32 frames; the tail of the longer buffer
    // keeps its input.
    process_graph_block(rt, left, right);
    for (std::size_t k = 0; k < 32; ++k) {
        EXPECT_EQ(left[k], 2.0f);
        EXPECT_EQ(right[k], -2.0f);
    }
    for (std::size_t k = 32; k < 64; ++k) EXPECT_EQ(left[k], 1.0f);
}

TEST(GraphProcessing, AudioThreadCallsNeverAllocate) {
    GraphRuntime rt = runtime_of(document_with(
        {make_node(NodeKind::of(NodeKindId::GainBalance), 1, {{0, 1.0}}, {{1, 0.3}}),
         make_node(NodeKind::biquad(0), 2, {{1, 1.0}, {0, 0.5}}, {{3, 3.0}}), gain_node(3, {{2, 1.0}})},
        3));
    std::vector<float> left(256, 0.5f);
    std::vector<float> right(256, -0.5f);
    // Created after the runtime and the buffers, whose own allocations must not be counted.
    tv::test::AllocationCounter counter;
    for (int k = 0; k < 1000; ++k) {
        if (k % 100 == 0) {
            // The frequency moves from 500 to 1400 Hz in steps of 100, so the filter is redesigned
            // again and again while the counter watches.
            rt.set_parameter(2, 2, 500.0 + k);  // the band redesigns while it glides
            rt.set_parameter(3, 0, 0.001 * k);
        }
        process_graph_frame(rt, std::sin(0.01f * k), std::cos(0.01f * k));
    }
    process_graph_block(rt, left, right);
    rt.reset();
    process_graph_frame(rt, nan, inf);
    EXPECT_EQ(counter.allocations(), 0u);
}

TEST(GraphProcessing, ParameterReadsStepOnce) {
    GraphRuntime rt = runtime_of(document_with(
        {make_node(NodeKind::of(NodeKindId::GainBalance), 1, {{0, 1.0}}, {{0, 0.0}, {1, 0.0}})}, 1));
    rt.set_parameter(1, 0, 1.0);
    rt.set_parameter(1, 1, 1.0);
    auto params = rt.nodes[1].params.span();
    // A step adds coeff x (target - current). From 0 towards 1 the first read gives coeff and the
    // second coeff + coeff x (1 - coeff). Parameter 1 is at its first step in the joint read,
    // because reading parameter 0 left it alone. A second read within one frame would therefore
    // speed up the glide.
    const double coeff = params[0].smoother.coeff;
    EXPECT_DOUBLE_EQ(node_param_next(params, 0), coeff);
    const auto both = node_params_next<2>(params);
    EXPECT_DOUBLE_EQ(both[0], coeff + coeff * (1.0 - coeff));
    EXPECT_DOUBLE_EQ(both[1], coeff);
}

}  // namespace
}  // namespace tv::fx
