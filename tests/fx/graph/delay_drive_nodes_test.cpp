// The delay, drive, multiband and limiter kernels as graph nodes: latency, storage
// plan against what building allocates, and the tempo hand-over.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "fx/graph/compile.hpp"
#include "fx/graph/runtime.hpp"
#include "fx/graph/studio.hpp"
#include "../graph/graph_builders.hpp"
#include "tv_test/alloc_counter.hpp"

namespace tv::fx {
namespace {

using test::document_with;
using test::make_node;

// Places one node between the stereo input and the output, connected at gain 1, so what comes out
// is the kernel's own result and the graph's latency is the kernel's own latency.
GraphDocument single(NodeKindId id, std::map<std::uint8_t, double> parameters = {}) {
    return document_with({make_node(NodeKind::of(id), 1, {{0, 1.0}}, std::move(parameters))}, 1);
}

constexpr NodeKindId kKinds[] = {NodeKindId::StereoDelay, NodeKindId::PatternDelay, NodeKindId::Saturation,
                                 NodeKindId::HarmonicDrive, NodeKindId::Multiband, NodeKindId::Limiter};

TEST(DelayDriveNodes, GraphReportsTheKernelLatency) {
    struct Case {
        NodeKindId id;
        std::uint64_t latency;
    };
    const Case cases[] = {{NodeKindId::Saturation, 42},  {NodeKindId::HarmonicDrive, 42}, {NodeKindId::Limiter, 384},
                          {NodeKindId::StereoDelay, 0},  {NodeKindId::PatternDelay, 0},   {NodeKindId::Multiband, 0}};
    for (const Case& c : cases) {
        // The latency is a fixed number of frames and not a time: the limiter's 384 frames last 48
        // ms at 8 kHz but 2 ms at 192 kHz.
        for (float fs : {8000.0f, 48000.0f, 192000.0f}) {
            auto runtime = compile_graph_runtime(single(c.id), fs);
            ASSERT_TRUE(runtime.has_value()) << node_kind_name(c.id);
            EXPECT_EQ(runtime->latency, c.latency) << node_kind_name(c.id) << " " << fs;
        }
    }
}

TEST(DelayDriveNodes, SaturationDryOnlyIsTheInput42FramesLate) {
    // With id 7 at 0 only the dry signal is left, so the value given to id 24 must not show in the
    // output. The document is a temporary here, so the runtime must work without it.
    auto runtime = compile_graph_runtime(single(NodeKindId::Saturation, {{7, 0.0}, {24, 30.0}}), 48000.0f);
    ASSERT_TRUE(runtime.has_value());
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> in(600);
    for (float& x : in) x = noise(rng);
    for (std::size_t n = 0; n < in.size(); ++n) {
        const StereoFrame y = process_graph_frame(*runtime, in[n], -in[n]);
        // For the first 42 frames the delay line has nothing to give but zeros. The right channel
        // then compares with -0.0, which == treats as equal to 0.
        const float want = n >= 42 ? in[n - 42] : 0.0f;
        ASSERT_EQ(y.left, want) << n;
        ASSERT_EQ(y.right, -want) << n;
    }
}

TEST(DelayDriveNodes, LimiterNodeOutputsAnImpulse384FramesLate) {
    auto runtime = compile_graph_runtime(single(NodeKindId::Limiter), 48000.0f);
    ASSERT_TRUE(runtime.has_value());
    for (int n = 0; n < 600; ++n) {
        const StereoFrame y = process_graph_frame(*runtime, n == 0 ? 0.5f : 0.0f, 0.0f);
        // Every other frame must be exactly zero, so neither an early part nor a tail of the
        // impulse may leak out. Only the impulse itself has a tolerance.
        if (n != 384) {
            ASSERT_EQ(y.left, 0.0f) << n;
        }
        if (n == 384) {
            EXPECT_NEAR(y.left, 0.5f, 1e-6f);
        }
    }
}

TEST(DelayDriveNodes, BuildAllocatesWhatThePlanCountsAndFramesNothing) {
    for (NodeKindId id : kKinds) {
        for (float fs : {8000.0f, 44100.0f, 48000.0f, 96000.0f, 384000.0f}) {
            const GraphDocument doc = single(id);  // the compiled graph borrows it
            auto compiled = compile_graph(doc, fs);
            ASSERT_TRUE(compiled.has_value()) << node_kind_name(id) << " " << fs;
            // Declared outside the block below, so that it outlives the first counter and can
            // process frames afterwards.
            GraphRuntime runtime;
            {
                // This counter lives just for the build. Both the bytes and the number of
                // allocations must equal the plan, so one large block in place of two small ones
                // would fail too.
                tv::test::AllocationCounter counter;
                runtime = build_graph_runtime(*compiled);
                EXPECT_EQ(counter.bytes(), compiled->storage.bytes) << node_kind_name(id) << " " << fs;
                EXPECT_EQ(counter.allocations(), compiled->storage.allocations) << node_kind_name(id) << " " << fs;
            }
            std::mt19937 rng(7);
            std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
            // A fresh counter starts at zero after the build, so what it sees comes from the
            // frames and from the reset further down.
            tv::test::AllocationCounter counter;
            const int frames = static_cast<int>(fs / 4.0f);
            // A quarter second of noise is followed by a quarter second of silence, so the check
            // for finite output also covers the decaying tails. At 44100 Hz each part has 11025
            // frames.
            for (int k = 0; k < 2 * frames; ++k) {
                const float x = k < frames ? noise(rng) : 0.0f;
                const StereoFrame y = process_graph_frame(runtime, x, -0.5f * x);
                ASSERT_TRUE(std::isfinite(y.left) && std::isfinite(y.right)) << node_kind_name(id) << " " << k;
            }
            runtime.reset();
            // One frame after the reset shows that the kernel does not put off an allocation until
            // it is used again.
            process_graph_frame(runtime, 0.1f, 0.1f);
            EXPECT_EQ(counter.allocations(), 0u) << node_kind_name(id) << " " << fs;
        }
    }
}

TEST(DelayDriveNodes, DelaysFollowTheGraphTempo) {
    // Stereo delay: left time 1 beat (id 58); pattern delay: "1/4" division (id 123).
    struct Case {
        NodeKindId id;
        std::map<std::uint8_t, double> parameters;
        double tempo;
        int echo_frame;
    };
    // One beat lasts 60 / tempo seconds. At 48 kHz that is 24000 frames at 120 bpm, 32000 at 90
    // and 28800 at 100.
    const Case cases[] = {
        {NodeKindId::StereoDelay, {{58, 1.0}, {7, 1.0}, {6, 0.0}, {36, 0.0}}, 120.0, 24000},
        {NodeKindId::StereoDelay, {{58, 1.0}, {7, 1.0}, {6, 0.0}, {36, 0.0}}, 90.0, 32000},
        // Only tap C (factor 1) audible.
        {NodeKindId::PatternDelay, {{123, 1.0}, {7, 1.0}, {127, 0.0}, {130, 0.0}, {136, 0.0}, {38, 0.0}}, 100.0, 28800},
    };
    for (const Case& c : cases) {
        auto runtime = compile_graph_runtime(single(c.id, c.parameters), 48000.0f);
        ASSERT_TRUE(runtime.has_value());
        // The tempo belongs to the runtime and not to the document, and it is set before the first
        // frame so that the delay time is right when the impulse enters.
        runtime->tempo_bpm = c.tempo;
        int first = -1;
        // 40000 frames reach past the latest expected echo at 32000. If none is found, first stays
        // at -1 and the comparison fails.
        for (int n = 0; n < 40000 && first < 0; ++n) {
            const StereoFrame y = process_graph_frame(*runtime, n == 0 ? 1.0f : 0.0f, n == 0 ? 1.0f : 0.0f);
            // Frame 0 carries the impulse itself and is skipped, so that a direct part of it
            // cannot be taken for the echo.
            if (n > 0 && std::fabs(y.left) > 0.2f) first = n;
        }
        EXPECT_EQ(first, c.echo_frame) << node_kind_name(c.id) << " " << c.tempo;
    }
}

}  // namespace
}  // namespace tv::fx
