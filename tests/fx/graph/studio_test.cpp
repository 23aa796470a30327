#include "fx/graph/studio.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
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

// Input -> expander -> transient shaper -> de-esser -> dynamic EQ -> limiter -> stereo bus.
GraphDocument studio_chain(std::uint8_t lookahead_mode = 1) {
    return document_with({make_node(NodeKind::expander(lookahead_mode), 1, {{0, 1.0}}),
                          make_node(NodeKind::of(NodeKindId::TransientShaper), 2, {{1, 1.0}}),
                          make_node(NodeKind::of(NodeKindId::DeEsser), 3, {{2, 1.0}}),
                          make_node(NodeKind::of(NodeKindId::DynamicEq), 4, {{3, 1.0}}),
                          make_node(NodeKind::of(NodeKindId::Limiter), 5, {{4, 1.0}}),
                          make_node(NodeKind::of(NodeKindId::StereoBus), 6, {{5, 1.0}}, {{14, 1.5}})},
                         6);
}

TEST(StudioNodes, BuildAllocatesWhatThePlanCountsAndFramesAllocateNothing) {
    for (std::uint8_t mode : {0, 1, 2, 3}) {
        const GraphDocument doc = studio_chain(mode);
        auto compiled = compile_graph(doc, fs);
        ASSERT_TRUE(compiled.has_value()) << compiled.error().debug_string();
        std::size_t bytes = 0, allocations = 0;
        GraphRuntime runtime;
        {
            tv::test::AllocationCounter counter;
            runtime = build_graph_runtime(*compiled);
            bytes = counter.bytes();
            allocations = counter.allocations();
        }
        EXPECT_EQ(bytes, compiled->storage.bytes) << int(mode);
        EXPECT_EQ(allocations, compiled->storage.allocations) << int(mode);

        tv::test::AllocationCounter counter;
        for (int k = 0; k < 2000; ++k) {
            const float x = 0.5f * std::sin(0.05f * static_cast<float>(k));
            const StereoFrame y = process_graph_frame(runtime, x, -x);
            ASSERT_TRUE(std::isfinite(y.left) && std::isfinite(y.right));
        }
        runtime.set_parameter(1, 16, -20.0);
        for (int k = 0; k < 100; ++k) process_graph_frame(runtime, 0.1f, 0.1f);
        runtime.reset();
        EXPECT_EQ(counter.allocations(), 0u);
    }
}

TEST(StudioNodes, ExpanderLookaheadSetsTheGraphLatency) {
    struct Case {
        std::uint8_t mode;
        std::uint64_t latency;
    };
    for (const Case c : {Case{0, 0}, Case{1, 96}, Case{2, 240}, Case{3, 480}}) {
        const GraphDocument doc = document_with({make_node(NodeKind::expander(c.mode), 1, {{0, 1.0}})}, 1);
        auto runtime = compile_graph_runtime(doc, fs);
        ASSERT_TRUE(runtime.has_value());
        EXPECT_EQ(runtime->latency, c.latency);
        const auto& studio = std::get<StudioEffectRuntime>(runtime->nodes[1].state);
        EXPECT_EQ(std::get<std::unique_ptr<ExpanderState>>(studio.state)->lookahead(), c.latency);
    }
}

TEST(StudioNodes, OnlyTempoKindsDependOnTheTempo) {
    auto a = compile_graph_runtime(studio_chain(), fs);
    auto b = compile_graph_runtime(studio_chain(), fs);
    ASSERT_TRUE(a.has_value() && b.has_value());
    b->tempo_bpm = 173.0;
    for (int k = 0; k < 3000; ++k) {
        const float x = 0.8f * std::sin(0.01f * static_cast<float>(k));
        ASSERT_EQ(process_graph_frame(*a, x, 0.5f * x), process_graph_frame(*b, x, 0.5f * x)) << k;
    }
}

TEST(StudioNodes, MetersReadTheirOwnKindOnly) {
    auto runtime = compile_graph_runtime(studio_chain(), fs);
    ASSERT_TRUE(runtime.has_value());
    for (int k = 0; k < 4800; ++k) process_graph_frame(*runtime, 0.0001f, 0.0001f);
    const auto expander = runtime->expander_reduction(1);
    ASSERT_TRUE(expander.has_value());
    EXPECT_GT((*expander)[0], 1.0);
    EXPECT_EQ((*expander)[0], (*expander)[1]);
    EXPECT_FALSE(runtime->expander_reduction(2).has_value());
    EXPECT_FALSE(runtime->expander_reduction(99).has_value());
    EXPECT_TRUE(runtime->dynamic_eq_reduction(4).has_value());
    EXPECT_FALSE(runtime->dynamic_eq_reduction(1).has_value());
    EXPECT_FALSE(runtime->dynamic_eq_reduction(6).has_value());

    runtime->reset();
    EXPECT_EQ((*runtime->expander_reduction(1))[0], 0.0);
}

TEST(StudioNodes, LimiterSettingsTakeGainContourLast) {
    const std::array<double, 8> v{1, 2, 3, 4, 5, 6, 7, 8};
    const LimiterSettings s = limiter_settings_from(v);
    EXPECT_EQ(s.trim_db, 1.0f);
    EXPECT_EQ(s.ceiling_db, 2.0f);
    EXPECT_EQ(s.release_ms, 3.0f);
    EXPECT_EQ(s.hold_ms, 4.0f);
    EXPECT_EQ(s.program, 5.0f);
    EXPECT_EQ(s.transient_link, 7.0f);
    EXPECT_EQ(s.release_link, 8.0f);
    EXPECT_EQ(s.contour, 6.0f);
}

TEST(StudioNodesDeathTest, WrongValueCountStopsWithTheKindsMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<double> values(40, 0.0);
    for (std::size_t k = 0; k < studio_value_counts.size(); ++k) {
        StudioLayout layout;
        layout.kind = static_cast<StudioEffectKind>(k);
        layout.sample_rate = fs;
        const std::span<const double> wrong(values.data(), studio_value_counts[k] - 1);
        EXPECT_DEATH(build_studio_node(layout, wrong), std::string(studio_shape_message(layout.kind)));
    }
    EXPECT_EQ(studio_shape_message(StudioEffectKind::StereoDelay), "stereo delay descriptor shape");
    EXPECT_EQ(studio_shape_message(StudioEffectKind::DynamicEq), "dynamic EQ descriptor shape");
    EXPECT_EQ(studio_shape_message(StudioEffectKind::StereoPhaser), "stereo phaser descriptor shape");
}

TEST(StudioNodes, ValueCountsMatchTheDescriptorLists) {
    for (std::size_t id = 12; id < node_kind_count; ++id) {
        const auto kind = static_cast<NodeKindId>(id);
        EXPECT_EQ(studio_value_count(*studio_effect_kind(kind)), descriptor_rows(kind).size()) << node_kind_name(kind);
    }
}

}  // namespace
}  // namespace tv::fx
