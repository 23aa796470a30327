/*
 * Checks the rules that studio effect nodes share: planned storage, latency, use of the tempo,
 * meters and value counts. Most tests compile a small document and drive the runtime one frame at
 * a time, while the death tests also build nodes straight from a layout and a value array. That
 * direct way skips the checks made at compilation and in set_parameter, which is how bad values
 * get as far as the stops inside the nodes. The last tests show the other side: values given
 * through documents or set_parameter are refused or clamped first.
 */
#include "fx/graph/studio.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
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

// Latencies in samples and frame counts below assume this rate.
constexpr float fs = 48000.0f;

// Input -> expander -> transient shaper -> de-esser -> dynamic EQ -> limiter -> stereo bus.
GraphDocument studio_chain(std::uint8_t lookahead_mode = 1) {
    // The lookahead mode is part of the expander's node kind and not a parameter, so changing it
    // means compiling a new document.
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
        // Declared outside the counted block so that it outlives the counter. Moving the built
        // graph into it happens inside the block, so the move must not add allocations beyond the
        // plan either.
        GraphRuntime runtime;
        {
            tv::test::AllocationCounter counter;
            runtime = build_graph_runtime(*compiled);
            bytes = counter.bytes();
            allocations = counter.allocations();
        }
        // The cast makes a failure print the mode as a number; a std::uint8_t would be streamed as
        // a character.
        EXPECT_EQ(bytes, compiled->storage.bytes) << int(mode);
        EXPECT_EQ(allocations, compiled->storage.allocations) << int(mode);

        // From here on nothing may allocate: not the frames, nor the parameter change, nor the
        // reset.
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
    // At 48000 Hz these latencies are 0, 2, 5 and 10 ms; for example 96 / 48000 is 0.002 s.
    for (const Case c : {Case{0, 0}, Case{1, 96}, Case{2, 240}, Case{3, 480}}) {
        const GraphDocument doc = document_with({make_node(NodeKind::expander(c.mode), 1, {{0, 1.0}})}, 1);
        auto runtime = compile_graph_runtime(doc, fs);
        ASSERT_TRUE(runtime.has_value());
        EXPECT_EQ(runtime->latency, c.latency);
        const auto& studio = std::get<StudioEffectRuntime>(runtime->nodes[1].state);
        // The expander is the one effect in this graph, so its own lookahead has to equal the
        // latency of the whole graph.
        EXPECT_EQ(std::get<std::unique_ptr<ExpanderState>>(studio.state)->lookahead(), c.latency);
    }
}

// The sync settings that make a tempo kind follow the tempo; nothing for the rest.
std::map<std::uint8_t, double> synced_params(NodeKindId id) {
    // Addresses and units depend on the kind. Some values are beats, as with 0.5 for an eighth
    // note, and others pick an entry from a list, so 4.0 means four beats for the chorus but "1/8"
    // for the harmonic tremolo.
    switch (id) {
        case NodeKindId::StereoDelay: return {{58, 0.5}, {59, 0.5}};  // eighth notes
        case NodeKindId::PatternDelay: return {{123, 1.0}};            // "1/4"
        case NodeKindId::Tremolo:
        case NodeKindId::AutoPan: return {{60, 1.0}};
        case NodeKindId::StereoChorus: return {{60, 4.0}};
        case NodeKindId::HarmonicTremolo: return {{199, 4.0}};  // "1/8"
        case NodeKindId::StereoPhaser: return {{60, 1.0}};
        default: return {};
    }
}

TEST(StudioNodes, OnlyTempoKindsDependOnTheTempo) {
    for (std::size_t id = 12; id < node_kind_count; ++id) {
        const auto kind_id = static_cast<NodeKindId>(id);
        // The optional is read without a check, which relies on every kind id from 12 up having a
        // studio effect kind. Tremolo and auto-pan both map to the stereo motion kind.
        const StudioEffectKind studio = *studio_effect_kind(kind_id);
        const bool takes_tempo = studio == StudioEffectKind::StereoDelay || studio == StudioEffectKind::PatternDelay ||
                                 studio == StudioEffectKind::StereoMotion || studio == StudioEffectKind::StereoChorus ||
                                 studio == StudioEffectKind::HarmonicTremolo ||
                                 studio == StudioEffectKind::StereoPhaser;
        // An expander can't be made from its id alone, because its kind also carries the lookahead
        // mode.
        const NodeKind kind = kind_id == NodeKindId::Expander ? NodeKind::expander(2) : NodeKind::of(kind_id);
        // Every kind gets its sync settings where it has them, so a kind that
        // ignored the tempo it should take shows up as well as one that reads it
        // without cause.
        const GraphDocument doc = document_with({make_node(kind, 1, {{0, 1.0}}, synced_params(kind_id))}, 1);
        auto a = compile_graph_runtime(doc, fs);
        auto b = compile_graph_runtime(doc, fs);
        ASSERT_TRUE(a.has_value() && b.has_value()) << node_kind_name(kind_id);
        a->tempo_bpm = 120.0;
        b->tempo_bpm = 173.0;
        bool differs = false;
        // One second leaves time for the slowest synced echo to appear. A one-beat delay is 24000
        // frames at 120 BPM and about 16650 at 173, so the outputs part well before the end. The
        // level falls from 0.5 to 0.1 after 6000 frames, so effects that follow the level also go
        // through a change.
        for (int k = 0; k < 48000; ++k) {
            const float x = 0.5f * std::sin(0.031f * static_cast<float>(k)) * (k < 6000 ? 1.0f : 0.2f);
            const StereoFrame ya = process_graph_frame(*a, x, 0.5f * x);
            const StereoFrame yb = process_graph_frame(*b, x, 0.5f * x);
            differs = differs || !(ya == yb);
            if (!takes_tempo) {
                // A kind without tempo must match on every frame, and stopping here names the
                // first one that doesn't. A kind with tempo has to differ just once, which can be
                // judged only after the loop.
                ASSERT_EQ(ya, yb) << node_kind_name(kind_id) << " frame " << k;
            }
        }
        EXPECT_EQ(differs, takes_tempo) << node_kind_name(kind_id);
    }
}

TEST(StudioNodes, MetersReadTheirOwnKindOnly) {
    auto runtime = compile_graph_runtime(studio_chain(), fs);
    ASSERT_TRUE(runtime.has_value());
    // An amplitude of 0.0001 is 80 dB below full scale, quiet enough for the expander to pull the
    // signal down. The 4800 frames give it 100 ms to do so.
    for (int k = 0; k < 4800; ++k) process_graph_frame(*runtime, 0.0001f, 0.0001f);
    const auto expander = runtime->expander_reduction(1);
    ASSERT_TRUE(expander.has_value());
    EXPECT_GT((*expander)[0], 1.0);
    EXPECT_EQ((*expander)[0], (*expander)[1]);
    EXPECT_FALSE(runtime->expander_reduction(2).has_value());
    // An index beyond the last node gives an empty result, just like a node of another kind, so
    // callers need not check the index first.
    EXPECT_FALSE(runtime->expander_reduction(99).has_value());
    EXPECT_TRUE(runtime->dynamic_eq_reduction(4).has_value());
    EXPECT_FALSE(runtime->dynamic_eq_reduction(1).has_value());
    EXPECT_FALSE(runtime->dynamic_eq_reduction(6).has_value());

    runtime->reset();
    // The meter still answers after a reset but reads no reduction.
    EXPECT_EQ((*runtime->expander_reduction(1))[0], 0.0);
}

TEST(StudioNodes, LimiterSettingsTakeGainContourLast) {
    // Eight distinct numbers reveal a shifted slot. Contour is value 6, ahead of the two link
    // values, so copying in field order would put 6 into transient_link.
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
    // In this style each death check runs the test binary again in a child process, so the child
    // doesn't inherit the parent's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // By StudioEffectKind, 0..21.
    constexpr std::array<const char*, 22> messages{
        "stereo delay descriptor shape",     "pattern delay descriptor shape",  "room descriptor shape",
        "acoustic room descriptor shape",    "de-esser descriptor shape",       "transient shaper descriptor shape",
        "stereo motion descriptor shape",    "flanger descriptor shape",        "stereo chorus descriptor shape",
        "saturation descriptor shape",       "harmonic drive descriptor shape", "resonance descriptor shape",
        "octave descriptor shape",           "stereo detune descriptor shape",  "harmonic tremolo descriptor shape",
        "envelope filter descriptor shape",  "limiter descriptor shape",        "dynamic EQ descriptor shape",
        "multiband descriptor shape",        "expander descriptor shape",       "rotary speaker descriptor shape",
        "stereo phaser descriptor shape"};
    // The wrong spans are all cut from these 40 zeros, so one more than the largest value count
    // has to fit in them.
    const std::vector<double> values(40, 0.0);
    for (std::size_t k = 0; k < studio_value_counts.size(); ++k) {
        StudioLayout layout;
        // The loop index becomes the kind, so the messages above must stay in the order of the
        // enum.
        layout.kind = static_cast<StudioEffectKind>(k);
        layout.sample_rate = fs;
        EXPECT_EQ(studio_shape_message(layout.kind), messages[k]);
        for (std::size_t count : {studio_value_counts[k] - 1, studio_value_counts[k] + 1}) {
            const std::span<const double> wrong(values.data(), count);
            // One value too few and one too many must both stop. The anchors require the message
            // and its newline to be all that the child prints to stderr.
            EXPECT_DEATH(build_studio_node(layout, wrong), std::string("^") + messages[k] + "\n$") << count;
        }
    }
}

// Returns the defaults in descriptor order, which is the order build_studio_node reads them in.
std::vector<double> defaults_of(NodeKindId id) {
    std::vector<double> v;
    for (const auto& row : descriptor_rows(id)) v.push_back(row.default_value);
    return v;
}

TEST(StudioNodesDeathTest, ShortParameterArrayAndTremoloDivisionAboveSevenStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto runtime = compile_graph_runtime(
        document_with({make_node(NodeKind::of(NodeKindId::DeEsser), 1, {{0, 1.0}})}, 1), fs);
    ASSERT_TRUE(runtime.has_value());
    NodeRuntime& node = runtime->nodes[1];
    auto& studio = std::get<StudioEffectRuntime>(node.state);
    // Calling the effect directly with a shortened span goes round the graph, which holds the full
    // parameter array. The empty pattern accepts whatever is printed, so only the stop itself is
    // checked.
    EXPECT_DEATH(studio.apply_params(node.params.span().first(12)), "");

    StudioLayout layout;
    layout.kind = StudioEffectKind::HarmonicTremolo;
    layout.sample_rate = fs;
    std::vector<double> values = defaults_of(NodeKindId::HarmonicTremolo);
    // Divisions run from 0 to 7, so 8 is the first value past the end.
    values[4] = 8.0;
    EXPECT_DEATH(build_studio_node(layout, values), "timing division");

    auto tremolo = compile_graph_runtime(
        document_with({make_node(NodeKind::of(NodeKindId::HarmonicTremolo), 1, {{0, 1.0}})}, 1), fs);
    ASSERT_TRUE(tremolo.has_value());
    ParamSmoother& division = tremolo->nodes[1].params[4].smoother;
    // Both fields are set so that the smoother rests at 8; with the old target it could move back
    // into range before the effect reads it.
    division.current = division.target = 8.0;  // past the clamp that guards it
    EXPECT_DEATH(process_graph_frame(*tremolo, 0.1f, 0.1f), "timing division");
}

// Documents and host values never reach those stops: out-of-domain values are
// refused at compilation or clamped when set.
TEST(StudioNodes, UserValuesNeverReachTheInvariantStops) {
    // One value above the range, one between two whole steps and one below zero: a document
    // holding any of them is refused as a whole and not corrected.
    for (double division : {8.0, 2.5, -1.0}) {
        const auto doc = document_with(
            {make_node(NodeKind::of(NodeKindId::HarmonicTremolo), 1, {{0, 1.0}}, {{199, division}})}, 1);
        const auto compiled = compile_graph(doc, fs);
        ASSERT_FALSE(compiled.has_value()) << division;
        EXPECT_EQ(compiled.error().kind(), GraphError::Kind::Invalid) << division;
    }
    auto runtime = compile_graph_runtime(
        document_with({make_node(NodeKind::of(NodeKindId::HarmonicTremolo), 1, {{0, 1.0}})}, 1), fs);
    ASSERT_TRUE(runtime.has_value());
    // While running, the same kind of value is accepted and limited, so the call still returns
    // true. 6.6 lies in range but between two steps, and it must not trigger the stop either.
    for (double division : {8.0, 1e9, -5.0, 6.6}) {
        EXPECT_TRUE(runtime->set_parameter(1, 199, division));
        // The stop is in the frame path, so frames have to run before the value can count as
        // harmless.
        for (int k = 0; k < 4; ++k) process_graph_frame(*runtime, 0.1f, 0.1f);
        const double current = runtime->nodes[1].params[4].smoother.current;
        EXPECT_GE(current, 0.0);
        EXPECT_LE(current, 7.0);
    }
    runtime->reset();
}

TEST(StudioNodes, ValueCountsMatchTheDescriptorLists) {
    for (std::size_t id = 12; id < node_kind_count; ++id) {
        const auto kind = static_cast<NodeKindId>(id);
        // Building a node checks its values against the count table, so this keeps that table in
        // step with the descriptors. Two node kinds with one studio kind, such as tremolo and
        // auto-pan, must therefore have lists of equal length.
        EXPECT_EQ(studio_value_count(*studio_effect_kind(kind)), descriptor_rows(kind).size()) << node_kind_name(kind);
    }
}

}  // namespace
}  // namespace tv::fx
