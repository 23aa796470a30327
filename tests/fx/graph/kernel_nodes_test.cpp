/*
 * Runs the effect kernels through compiled graphs and, where a test needs exact settings or inner
 * state, by constructing the node types directly. Most graph tests go from document_with through
 * build to process_graph_frame, change values with set_parameter, and look into a kernel through
 * the runtime's node list. Expected results come from hand arithmetic, from an allpass filter
 * written separately here, or from properties such as finite output and exact silence after reset.
 * Allocation counters surround the steps that must stay within the plan or allocate nothing.
 */
#include "fx/graph/runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "fx/graph/compile.hpp"
#include "fx/graph/runtime.hpp"
#include "graph_builders.hpp"
#include "tv_test/alloc_counter.hpp"

namespace tv::fx {
namespace {

using test::document_with;
using test::make_node;

constexpr float fs = 48000.0f;

// EXPECT_TRUE is used because ASSERT_TRUE returns void and would not compile in a function with a
// result. The runtime is moved out, as its node states are held by unique_ptr and cannot be
// copied.
GraphRuntime build(const GraphDocument& doc) {
    auto runtime = compile_graph_runtime(doc, fs);
    EXPECT_TRUE(runtime.has_value()) << runtime.error().debug_string();
    return std::move(*runtime);
}

TEST(KernelNodes, BuildAllocatesWhatThePlanCountsAndFramesAllocateNothing) {
    // Eight kinds in series, each fed by the one before. Parameter 15 on the dynamics node
    // switches its compressor on, so that path is planned and run as well.
    const GraphDocument doc = document_with({make_node(NodeKind::of(NodeKindId::Compressor), 1, {{0, 1.0}}),
                                             make_node(NodeKind::drive(1), 2, {{1, 1.0}}),
                                             make_node(NodeKind::of(NodeKindId::Modulation), 3, {{2, 1.0}}),
                                             make_node(NodeKind::echo(300.0f), 4, {{3, 1.0}}),
                                             make_node(NodeKind::of(NodeKindId::PlateReverb), 5, {{4, 1.0}}),
                                             make_node(NodeKind::of(NodeKindId::StereoBus), 6, {{5, 1.0}}),
                                             make_node(NodeKind::of(NodeKindId::Dynamics), 7, {{6, 1.0}}, {{15, 1.0}}),
                                             make_node(NodeKind::phaser(12), 8, {{7, 1.0}})},
                                            8);
    for (float rate : {8000.0f, 48000.0f, 192000.0f}) {
        auto compiled = compile_graph(doc, rate);
        ASSERT_TRUE(compiled.has_value()) << compiled.error().debug_string();
        std::size_t bytes = 0, allocations = 0;
        GraphRuntime runtime;
        {
            // This counter covers the build alone. The one opened after the checks covers frames,
            // parameter changes and reset together.
            tv::test::AllocationCounter counter;
            runtime = build_graph_runtime(*compiled);
            bytes = counter.bytes();
            allocations = counter.allocations();
        }
        EXPECT_EQ(bytes, compiled->storage.bytes) << rate;
        EXPECT_EQ(allocations, compiled->storage.allocations) << rate;

        tv::test::AllocationCounter counter;
        for (int k = 0; k < 3000; ++k) {
            const float x = 0.7f * std::sin(0.02f * static_cast<float>(k));
            const StereoFrame y = process_graph_frame(runtime, x, -x);
            ASSERT_TRUE(std::isfinite(y.left) && std::isfinite(y.right));
        }
        // These changes go to the drive, modulation and plate reverb nodes. The frames that follow
        // let the kernels act on them while allocations are still being counted.
        runtime.set_parameter(2, 24, 12.0);
        runtime.set_parameter(3, 28, 2.0);
        runtime.set_parameter(5, 11, 0.5);
        for (int k = 0; k < 100; ++k) process_graph_frame(runtime, 0.1f, 0.1f);
        runtime.reset();
        EXPECT_EQ(counter.allocations(), 0u);
    }
}

TEST(KernelNodes, DriveShapesEachChannelAndRetargetsAtTheNextFrame) {
    // Hard clip after +20 dB: x * 10 clamped to +-1, times the output gain.
    GraphRuntime runtime = build(
        document_with({make_node(NodeKind::drive(2), 1, {{0, 1.0}}, {{24, 20.0}, {0, 0.5}})}, 1));
    // Left: 0.05 * 10 = 0.5, below the clip, times 0.5 gives 0.25. Right: -0.3 * 10 = -3 is
    // clipped to -1, then halved to -0.5.
    StereoFrame y = process_graph_frame(runtime, 0.05f, -0.3f);
    EXPECT_NEAR(y.left, 0.25f, 1e-6);
    EXPECT_FLOAT_EQ(y.right, -0.5f);
    ASSERT_TRUE(runtime.set_parameter(1, 24, 0.0));
    // At 0 dB nothing clips and only the output gain of 0.5 remains. The very first frame must
    // show it, so a ramp on this parameter would fail here.
    y = process_graph_frame(runtime, 0.05f, -0.3f);
    EXPECT_FLOAT_EQ(y.left, 0.025f);
    EXPECT_FLOAT_EQ(y.right, -0.15f);
}

TEST(KernelNodes, CompressorNodeMixAndListen) {
    // Fully dry: the input passes whatever the compressor does.
    GraphRuntime dry = build(document_with(
        {make_node(NodeKind::of(NodeKindId::Compressor), 1, {{0, 1.0}}, {{16, -40.0}, {7, 0.0}})}, 1));
    for (int k = 0; k < 2000; ++k) {
        // A peak of 0.9 is far above the threshold of -40 dB, or 0.01, so the compressor is
        // working while the dry path must stay bit-exact.
        const float x = 0.9f * std::sin(0.03f * static_cast<float>(k));
        ASSERT_EQ(process_graph_frame(dry, x, x).left, x) << k;
    }

    // Fully wet at -40 dBFS threshold: a loud tone comes out well below its input.
    GraphRuntime wet = build(document_with(
        {make_node(NodeKind::of(NodeKindId::Compressor), 1, {{0, 1.0}}, {{16, -40.0}, {18, 1.0}})}, 1));
    double peak = 0.0;
    for (int k = 0; k < 48000; ++k) {
        const float x = 0.9f * std::sin(0.03f * static_cast<float>(k));
        const StereoFrame y = process_graph_frame(wet, x, x);
        // Earlier frames are skipped to let the gain settle. The sine repeats about every 209
        // frames, so the remaining 8000 or so contain many peaks. The limit of 0.2 is about 13 dB
        // below the input peak of 0.9.
        if (k > 40000) peak = std::max(peak, std::fabs(static_cast<double>(y.left)));
    }
    EXPECT_LT(peak, 0.2);

    // Listening with no sidechain filters gives back the input once the crossfade is done.
    GraphRuntime listen = build(document_with(
        {make_node(NodeKind::of(NodeKindId::Compressor), 1, {{0, 1.0}}, {{16, -40.0}, {48, 1.0}})}, 1));
    // 4800 frames are 100 ms, time for the crossfade to finish. The level of 0.5 is well over the
    // threshold, so getting 0.5 back means the input is heard and not the compressed signal.
    for (int k = 0; k < 4800; ++k) process_graph_frame(listen, 0.5f, 0.5f);
    EXPECT_NEAR(process_graph_frame(listen, 0.5f, 0.5f).left, 0.5f, 1e-4);
}

TEST(KernelNodes, PlateAndModulationResetToSilence) {
    GraphRuntime runtime = build(document_with({make_node(NodeKind::of(NodeKindId::Modulation), 1, {{0, 1.0}}),
                                                make_node(NodeKind::of(NodeKindId::PlateReverb), 2, {{1, 1.0}})},
                                               2));
    float tail = 0.0f;
    process_graph_frame(runtime, 1.0f, 1.0f);
    for (int k = 0; k < 9600; ++k) tail = std::max(tail, std::fabs(process_graph_frame(runtime, 0.0f, 0.0f).left));
    // Proves that the impulse left a tail; without one, the silence after reset would show
    // nothing.
    EXPECT_GT(tail, 1e-4f);
    runtime.reset();
    for (int k = 0; k < 9600; ++k) {
        const StereoFrame y = process_graph_frame(runtime, 0.0f, 0.0f);
        ASSERT_EQ(y.left, 0.0f) << k;
        ASSERT_EQ(y.right, 0.0f) << k;
    }
}

TEST(KernelNodes, DynamicsNodeHoldsTheSampleCeilingAndResetsItsGain) {
    GraphRuntime runtime = build(document_with(
        {make_node(NodeKind::of(NodeKindId::Dynamics), 1, {{0, 1.0}}, {{22, 0.5}})}, 1));
    float peak = 0.0f;
    for (int k = 0; k < 9600; ++k) {
        const float x = 0.9f * std::sin(0.03f * static_cast<float>(k));
        const StereoFrame y = process_graph_frame(runtime, x, -x);
        // Peaks count from the first frame, so the ceiling must hold with no settling time.
        // Tracking the left channel is enough for this bound, as the right input is its mirror
        // image.
        peak = std::max(peak, std::fabs(y.left));
    }
    EXPECT_LE(peak, 0.5f + 1e-6f);
    // A reference into the running graph, so the later checks see the kernel as it changes. The
    // compressor starts off because the document leaves parameter 15 at its default.
    const auto& node = *std::get<std::unique_ptr<DynamicsNode>>(runtime.nodes[1].state);
    EXPECT_FALSE(node.dynamics.has_compressor());

    // Switching the compressor on reaches the kernel; reset keeps the settings.
    ASSERT_TRUE(runtime.set_parameter(1, 15, 1.0));
    // The new setting is checked only after a frame has run, since parameter changes take effect
    // with the next frame.
    process_graph_frame(runtime, 0.1f, 0.1f);
    EXPECT_TRUE(node.dynamics.has_compressor());
    tv::test::AllocationCounter counter;
    runtime.reset();
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_TRUE(node.dynamics.has_compressor());
    const StereoFrame quiet = process_graph_frame(runtime, 0.01f, 0.01f);
    EXPECT_NEAR(quiet.left, 0.01f, 1e-6f);  // well under threshold and ceiling: gain 1 again
}

TEST(KernelNodes, ModulationNodeTruncatesVoicesModulatesBothChannelsAlikeAndSnapsOnReset) {
    struct Case {
        double voices;
        std::uint64_t want;
    };
    // The fraction is dropped and the result kept within 1 to 4: 3.9 gives 3, -2 gives 1 and 9
    // gives 4.
    for (const Case c : {Case{3.9, 3}, Case{1.0, 1}, Case{-2.0, 1}, Case{9.0, 4}}) {
        const std::array<double, 7> v{c.voices, 0.8, 0.5, 0.7, 0.35, 14, 6};
        ModulationNode node(2888, fs, v);
        EXPECT_EQ(node.left.settings().voices, c.want) << c.voices;
        EXPECT_EQ(node.right.settings().voices, c.want) << c.voices;
    }

    const std::array<double, 7> v{3, 2.0, 1.0, 0.7, 1.0, 5, 4};
    ModulationNode node(2888, fs, v);
    for (int k = 0; k < 4800; ++k) {
        const float x = std::sin(0.01f * static_cast<float>(k));
        const auto y = node.process_frame(x, x);
        // Equal input must give bit-equal output, which holds only while both channels'
        // oscillators stay in step.
        ASSERT_EQ(y[0], y[1]) << k;
    }
    EXPECT_EQ(node.left.lfo_phase(), node.right.lfo_phase());

    // A new depth glides; reset takes it at once and clears the histories.
    std::array<double, 7> shallow = v;
    // Element 2 is the depth, taken from 1 to 0 here.
    shallow[2] = 0.0;
    node.apply_params(shallow);
    node.process_frame(0.0f, 0.0f);
    // One frame after the change, the depth must still be over half its old value. A jump would
    // already read 0, as it does after the reset below.
    EXPECT_GT(node.left.depth_current(), 0.5f);
    node.reset();
    EXPECT_EQ(node.left.depth_current(), 0.0f);
    EXPECT_EQ(node.right.depth_current(), 0.0f);
    EXPECT_EQ(node.left.lfo_phase(), 0.0f);
    EXPECT_EQ(node.left.nonzero(), 0u);
}

// Independent reference: one RBJ allpass biquad (Q = 1) in direct form I.
struct AllpassReference {
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    AllpassReference(double f, double fs) {
        const double w = 2.0 * 3.141592653589793 * f / fs;
        // The general form is sin(w) / (2Q), with Q = 1.
        const double alpha = std::sin(w) / 2.0;
        const double a0 = 1.0 + alpha;
        b0 = (1.0 - alpha) / a0;
        b1 = -2.0 * std::cos(w) / a0;
        b2 = 1.0;  // (1 + alpha) / a0
        // The feedback coefficients are the feedforward ones in reverse order, which keeps the
        // gain at 1 for every frequency and turns only the phase. At 1100 Hz and 48 kHz, b0 = a2
        // is about 0.866 and b1 = a1 about -1.847.
        a1 = b1;
        a2 = b0;
    }
    double step(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The histories shift only after y is computed, oldest first; writing x1 before x2 would
        // lose a sample.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

TEST(KernelNodes, PhaserAtDepthZeroIsAnAllpassCascadeAt1100Hz) {
    // Depth 0, "Dry/wet" 1, "Feedback" 0: the output is the allpass chain alone.
    GraphRuntime runtime = build(document_with(
        {make_node(NodeKind::phaser(4), 1, {{0, 1.0}}, {{26, 0.0}, {6, 0.0}, {7, 1.0}, {25, 5.0}})}, 1));
    // One reference per section of phaser(4), each with its own history. At depth 0 the oscillator
    // cannot move the corner frequency, so fixed coefficients suffice.
    std::array<AllpassReference, 4> reference{AllpassReference(1100, fs), AllpassReference(1100, fs),
                                              AllpassReference(1100, fs), AllpassReference(1100, fs)};
    for (int k = 0; k < 2000; ++k) {
        // The leading impulse excites the whole band at once, and the sine then checks a sustained
        // signal.
        const float x = k == 0 ? 1.0f : 0.3f * std::sin(0.07f * static_cast<float>(k));
        double want = x;
        // Every section filters the output of the one before it. The reference runs in double, so
        // the comparison allows a small rounding difference.
        for (auto& section : reference) want = section.step(want);
        const StereoFrame y = process_graph_frame(runtime, x, x);
        ASSERT_NEAR(y.left, want, 1e-4) << k;
        ASSERT_EQ(y.left, y.right) << k;
    }
    // Dry/wet 0 passes the input; reset clears the sections and the phase.
    ASSERT_TRUE(runtime.set_parameter(1, 7, 0.0));
    EXPECT_EQ(process_graph_frame(runtime, 0.4f, 0.4f).left, 0.4f);
    runtime.reset();
    const auto& node = *std::get<std::unique_ptr<PhaserNode>>(runtime.nodes[1].state);
    EXPECT_EQ(node.left.lfo_phase, 0.0f);
    EXPECT_EQ(node.left.y1[0], 0.0f);
}

TEST(KernelNodes, PlateReappliesOnlyChangedGroups) {
    auto layout = DattorroLayout::create(fs);
    ASSERT_TRUE(layout.has_value());
    const std::array<double, 9> v{0.8, 0.4, 0.3, 20, 1, 1, 0, 0, 1};
    PlateNode node(*layout, v);
    // The constructor already records its values as applied, so a later apply has something to
    // compare against.
    EXPECT_EQ(node.applied, v);
    std::array<double, 9> changed = v;
    changed[2] = 1.0;
    tv::test::AllocationCounter counter;
    node.apply(changed);
    // Repeats the same values, the case where nothing differs from what is applied. Neither call
    // may allocate.
    node.apply(changed);
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(node.applied, changed);
}

// Users reach these kernels only through compiled documents and set_parameter,
// which clamp every value; extreme values at the rate edges run as normal audio.
TEST(KernelNodes, ExtremeParametersAtTheRateEdgesRunWithoutTrippingAnInvariant) {
    const NodeKind kinds[] = {NodeKind::echo(5000.0f), NodeKind::of(NodeKindId::PlateReverb),
                              NodeKind::of(NodeKindId::StereoBus), NodeKind::of(NodeKindId::Dynamics),
                              NodeKind::of(NodeKindId::Compressor), NodeKind::drive(3),
                              NodeKind::of(NodeKindId::Modulation), NodeKind::phaser(2)};
    for (const NodeKind& kind : kinds) {
        for (float rate : {8000.0f, 384000.0f}) {
            // One runtime per kind and rate serves all three extremes, so the later values arrive
            // at a node that has already run.
            auto runtime = compile_graph_runtime(document_with({make_node(kind, 1, {{0, 1.0}})}, 1), rate);
            ASSERT_TRUE(runtime.has_value()) << node_kind_name(kind.id) << " " << rate;
            for (double extreme : {-1e300, 1e300, std::numeric_limits<double>::infinity()}) {
                // Walks the node's own parameter list, so a parameter added to a kind is covered
                // without editing this test.
                for (const SmoothedParameter& p : runtime->nodes[1].params) {
                    runtime->set_parameter(1, p.descriptor.id, extreme);
                }
                for (int k = 0; k < 2000; ++k) {
                    // Frame 0 and every hundredth after it carry a spike 120 dB over full scale,
                    // between stretches of ordinary audio.
                    const float x = k % 100 == 0 ? 1e6f : 0.5f * std::sin(0.05f * static_cast<float>(k));
                    const StereoFrame y = process_graph_frame(*runtime, x, -x);
                    ASSERT_TRUE(std::isfinite(y.left) && std::isfinite(y.right))
                        << node_kind_name(kind.id) << " " << rate << " " << extreme;
                }
                // Clears the state before the next extreme, and runs reset itself with extreme
                // settings in force.
                runtime->reset();
            }
        }
    }
}

TEST(KernelNodes, PhaserSectionsDecayToExactZero) {
    const std::array<double, 4> values{0.3, 0.8, 0.5, 1.0};
    PhaserNode node(12, fs, values);
    node.process_frame(1.0f, 1.0f);
    // Ten seconds of silence after a single impulse, time for the feedback to die away.
    for (int k = 0; k < 10 * 48000; ++k) node.process_frame(0.0f, 0.0f);
    // No section keeps ringing in subnormals once the tail is gone.
    for (std::size_t i = 0; i < 12; ++i) {
        // The comparison is exact: even the smallest subnormal, about 1.4e-45, would fail it.
        ASSERT_EQ(node.left.y1[i], 0.0f) << i;
        ASSERT_EQ(node.left.y2[i], 0.0f) << i;
        ASSERT_EQ(node.right.y1[i], 0.0f) << i;
    }
}

// GoogleTest runs suites whose names end in DeathTest before the others.
TEST(KernelNodesDeathTest, TooFewValuesStopWithTheFixedMessage) {
    // In this style each child process starts the test binary afresh and runs this test again up
    // to the death statement, so the setup below must give the same result every time.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<double> one{0.0};
    // The span only points into the vector, which must outlive every call that uses it. A single
    // value is too few for the constructors below.
    const std::span<const double> short_values(one);
    const auto plate_layout = DattorroLayout::create(fs);
    ASSERT_TRUE(plate_layout.has_value());
    struct Case {
        const char* message;
        // Wrapping the construction in a function delays it until EXPECT_DEATH runs it in the
        // child; built directly in the table, the first entry would end the test process.
        std::function<void()> build;
    };
    const Case cases[] = {
        {"echo descriptor shape", [&] { EchoNode node(100, fs, short_values); }},
        {"plate reverb descriptor shape", [&] { PlateNode node(*plate_layout, short_values); }},
        {"dynamics descriptor shape", [&] { DynamicsNode node(short_values, fs); }},
        {"compressor descriptor shape", [&] { CompressorNode node(short_values, fs); }},
        {"drive descriptor shape", [&] { DriveNode node(0, short_values); }},
        {"modulation descriptor shape", [&] { ModulationNode node(2888, fs, short_values); }},
        {"phaser descriptor shape", [&] { PhaserNode node(4, fs, short_values); }},
        // Only reachable below the graph's lowest sample rate.
        {"stereo bus shelf range at the sample rate",
         [] { StereoBusSettings::from_values(std::span<const double>(), 1000.0f); }},
    };
    // The message is matched as a regular expression against the child's error output, so dying
    // for another reason fails the test.
    for (const Case& c : cases) EXPECT_DEATH(c.build(), c.message) << c.message;
}

}  // namespace
}  // namespace tv::fx
