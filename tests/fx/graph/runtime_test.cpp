/*
 * Checks that build_graph_runtime makes exactly the allocations its plan has counted, and that the
 * records it fills hold the document's values. compile_graph produces the layouts and a storage
 * total, build_graph_runtime allocates from them, and compile_graph_runtime goes from document to
 * runtime in one call. The allocation counter is set around the build alone, so memory added to
 * the runtime must also be added to the planned storage. The compiled graph borrows its document,
 * which has to stay alive and unchanged until the build is done.
 */
#include "fx/graph/runtime.hpp"

#include <gtest/gtest.h>

#include "fx/graph/compile.hpp"
#include "graph_builders.hpp"
#include "tv_test/alloc_counter.hpp"

namespace tv::fx {
namespace {

using test::document_with;
using test::gain_node;
using test::make_node;

// Mixes the cases a plan has to count: two edges from one source, bands of different types, and a
// node 5 that nothing reads, placed after the output node 4. With the input at 0 the five nodes
// become six.
GraphDocument mixed_graph() {
    return document_with(
        {make_node(NodeKind::of(NodeKindId::GainBalance), 1, {{0, 1.0}}, {{0, 0.5}, {1, -0.25}}),
         gain_node(2, {{0, 1.0}, {1, 0.5}, {1, -2.0}}, 2.0),
         make_node(NodeKind::biquad(0), 3, {{2, 1.0}}, {{2, 800.0}, {3, 6.0}}),
         make_node(NodeKind::biquad(4), 4, {{3, 1.0}}, {{2, 120.0}, {4, 0.9}}),
         gain_node(5, {})},  // a node without inputs
        4);
}

TEST(GraphRuntimeBuild, AllocatesExactlyWhatThePlanCounts) {
    const GraphDocument doc = mixed_graph();
    auto compiled = compile_graph(doc, 48000.0f);
    ASSERT_TRUE(compiled.has_value());
    std::size_t bytes = 0;
    std::size_t allocations = 0;
    {
        // Starts after compile_graph, whose own allocations are not part of the plan. The totals
        // are read before the scope ends and the runtime is destroyed.
        tv::test::AllocationCounter counter;
        GraphRuntime runtime = build_graph_runtime(*compiled);
        bytes = counter.bytes();
        allocations = counter.allocations();
    }
    // Exact equality leaves no room for spare capacity: a vector grown element by element would
    // already fail here.
    EXPECT_EQ(bytes, compiled->storage.bytes);
    EXPECT_EQ(allocations, compiled->storage.allocations);
    // Keeps the test from passing with zero on both sides.
    EXPECT_GT(allocations, 10u);
}

TEST(GraphRuntimeBuild, CompensationRingsAreCountedAndDelay) {
    // A dry path delayed by three frames beside a muted direct path; the rings are
    // planned by hand here because no kernel with latency is part of this build yet.
    const GraphDocument doc = document_with({gain_node(1, {{0, 1.0}}, 0.0), gain_node(2, {{1, 1.0}, {0, 1.0}})}, 2);
    auto compiled = compile_graph(doc, 48000.0f);
    ASSERT_TRUE(compiled.has_value());
    ValidatedLayout& mix = compiled->layouts[2];
    // One plan per input edge, in edge order: the edge from node 1 has no delay, the edge from the
    // input has 3 frames of 8 bytes, 24 bytes in all.
    mix.compensation = {RingPlan{0, 0}, RingPlan{3, 24}};
    mix.ring_record_count = 2;
    mix.ring_record_bytes = 2 * sizeof(CompensationRing);
    // The total has to be raised by hand to match: the ring's 24 bytes and the two ring records,
    // in one allocation each. The empty ring allocates nothing.
    compiled->storage.bytes += 24 + mix.ring_record_bytes;
    compiled->storage.allocations += 2;

    std::size_t bytes = 0;
    std::size_t allocations = 0;
    // Declared outside the counting scope because the frames below still need it.
    GraphRuntime runtime;
    {
        tv::test::AllocationCounter counter;
        runtime = build_graph_runtime(*compiled);
        bytes = counter.bytes();
        allocations = counter.allocations();
    }
    EXPECT_EQ(bytes, compiled->storage.bytes);
    EXPECT_EQ(allocations, compiled->storage.allocations);

    const NodeRuntime& node = runtime.nodes[2];
    ASSERT_EQ(node.rings.size(), 2u);
    EXPECT_TRUE(node.rings[0].frames.empty());
    EXPECT_EQ(node.rings[1].length, 3u);
    EXPECT_EQ(node.rings[1].position, 0u);
    EXPECT_EQ(node.rings[1].nonzero, 0u);

    // The second pass must repeat the first. A ring that reset left uncleared would open it with
    // 6, 7 and 8, the last inputs of the first pass.
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < 8; ++k) {
            const float x = static_cast<float>(k + 1);
            const StereoFrame y = process_graph_frame(runtime, x, -x);
            // Node 1 is muted, so the output is the delayed input alone. Frame 3 returns the input
            // of frame 0, which is 1, and frame k returns (k - 3) + 1 = k - 2.
            const float expected = k < 3 ? 0.0f : static_cast<float>(k - 2);
            EXPECT_EQ(y.left, expected) << "pass " << pass << " frame " << k;
            EXPECT_EQ(y.right, -expected);
        }
        EXPECT_EQ(runtime.nodes[2].rings[1].nonzero, 3u);
        runtime.reset();  // the next frames start from silence again
        EXPECT_EQ(runtime.nodes[2].rings[1].nonzero, 0u);
        EXPECT_EQ(runtime.outputs[2], StereoFrame{});
    }
}

TEST(GraphRuntimeBuild, RecordsAndStartValues) {
    const GraphDocument doc = mixed_graph();
    auto runtime = compile_graph_runtime(doc, 48000.0f);
    ASSERT_TRUE(runtime.has_value());
    EXPECT_EQ(runtime->nodes.size(), 6u);
    EXPECT_EQ(runtime->outputs.size(), 6u);
    EXPECT_EQ(runtime->inputs.size(), 6u);
    // Edges keep their document order and are not merged: the third input of node 2 is its second
    // edge from node 1.
    EXPECT_EQ(runtime->inputs[2].size(), 3u);
    EXPECT_EQ(runtime->inputs[2][2].source, 1u);
    EXPECT_EQ(runtime->inputs[2][2].gain, -2.0);
    EXPECT_EQ(runtime->output, 4u);
    EXPECT_EQ(runtime->tempo_bpm, 120.0);
    EXPECT_EQ(runtime->latency, 0u);

    const RuntimeTag tags[] = {RuntimeTag::StereoInput, RuntimeTag::GainBalance, RuntimeTag::Gain,
                               RuntimeTag::Biquad,      RuntimeTag::Biquad,      RuntimeTag::Gain};
    // Identity and position agree here because the document numbers its nodes 0 to 5 in order.
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(runtime->nodes[i].tag, tags[i]) << i;
        EXPECT_EQ(runtime->nodes[i].identity, i);
        EXPECT_TRUE(runtime->nodes[i].rings.empty());
    }
    EXPECT_TRUE(runtime->nodes[0].params.empty());
    // Every parameter starts at its document value, whatever its smoothing time.
    const SmoothedParameter& balance = runtime->nodes[1].params[1];
    EXPECT_EQ(balance.smoother.current, -0.25);
    EXPECT_EQ(balance.smoother.target, -0.25);
    EXPECT_EQ(balance.initial, -0.25);
    EXPECT_EQ(balance.descriptor.id, 1);
    // A coeff below 1 means the balance does glide, so finding it at -0.25 shows that the start
    // value was set and not approached.
    EXPECT_LT(balance.smoother.coeff, 1.0);

    const EqBand& peaking = *std::get<std::unique_ptr<EqBand>>(runtime->nodes[3].state);
    EXPECT_EQ(peaking.frequency, 800.0);
    EXPECT_EQ(peaking.gain_db, 6.0);
    // The document gives this band no Q, so the default applies.
    EXPECT_EQ(peaking.q, 0.707);
    // High-pass bands carry only frequency and Q: gain 0, Q from the second value.
    const EqBand& highpass = *std::get<std::unique_ptr<EqBand>>(runtime->nodes[4].state);
    EXPECT_EQ(highpass.band_type, BandType::HighPass);
    EXPECT_EQ(highpass.frequency, 120.0);
    EXPECT_EQ(highpass.q, 0.9);
    EXPECT_EQ(highpass.gain_db, 0.0);
}

TEST(GraphRuntimeBuild, CompileErrorsPassThrough) {
    GraphDocument doc;
    doc.version = 4;
    EXPECT_EQ(compile_graph_runtime(doc, 48000.0f).error(), GraphError::unsupported_version());
    EXPECT_EQ(compile_graph_runtime(GraphDocument{}, 1000.0f).error(), GraphError::invalid_sample_rate());
}

}  // namespace
}  // namespace tv::fx

namespace tv::fx {
namespace {

TEST(GraphRuntimeBuildDeathTest, BrokenCompilationInvariantsStop) {
    // In this style the child process runs the test again from its start, so the compilation
    // before the death check is repeated there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const GraphDocument doc = test::document_with({test::gain_node(1, {{0, 1.0}})}, 1);
    auto compiled = compile_graph(doc, 48000.0f);
    ASSERT_TRUE(compiled.has_value());

    // Each break gets its own copy, so one cannot mask the other. Here two nodes are left with a
    // single layout.
    CompiledGraph missing = *compiled;
    missing.layouts.pop_back();
    EXPECT_DEATH(build_graph_runtime(missing), "one validated layout per node");

    CompiledGraph mismatched = *compiled;
    // The layout count is right this time; the tag alone disagrees, since node 1 is a gain with
    // tag 22 and not 23.
    mismatched.layouts[1].processor.tag = processor_tag_for(NodeKindId::Biquad);
    EXPECT_DEATH(build_graph_runtime(mismatched), "the borrowed document retains its validated processor layout");
}

}  // namespace
}  // namespace tv::fx
