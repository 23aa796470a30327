/*
 * Runs graphs of modulation effects frame by frame and checks their storage, tempo handling, phase
 * sync and reset. A document is compiled to a plan and the runtime is built from that plan; the
 * tests then reach through a runtime node to its effect state, because phases and settings can't
 * be read from the audio. Node 0 is the input, so effects start at index 1. Parameters are named
 * by numeric address in documents and in set_parameter, but by position in descriptor order in
 * plain value arrays, and the tests use both forms.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "fx/graph/compile.hpp"
#include "fx/graph/runtime.hpp"
#include "fx/graph/single_effect.hpp"
#include "fx/graph/studio.hpp"
#include "fx/graph/tremolo_sync.hpp"
#include "graph_builders.hpp"
#include "tv_test/alloc_counter.hpp"

namespace tv::fx {
namespace {

using test::document_with;
using test::make_node;

// Input -> tremolo -> auto-pan -> flanger -> harmonic tremolo -> rotary -> stereo phaser.
GraphDocument modulation_chain(std::map<std::uint8_t, double> tremolo_params = {}) {
    // The ids run from 1 to 6 in chain order, and the tests reuse them as indexes into the
    // runtime's nodes and as the first argument of set_parameter, so inserting a node shifts those
    // numbers. The optional parameters go to the harmonic tremolo at node 4, not to the tremolo at
    // node 1.
    return document_with({make_node(NodeKind::of(NodeKindId::Tremolo), 1, {{0, 1.0}}),
                          make_node(NodeKind::of(NodeKindId::AutoPan), 2, {{1, 1.0}}),
                          make_node(NodeKind::of(NodeKindId::Flanger), 3, {{2, 1.0}}),
                          make_node(NodeKind::of(NodeKindId::HarmonicTremolo), 4, {{3, 1.0}}, tremolo_params),
                          make_node(NodeKind::of(NodeKindId::RotarySpeaker), 5, {{4, 1.0}}),
                          make_node(NodeKind::of(NodeKindId::StereoPhaser), 6, {{5, 1.0}})},
                         6);
}

// Unwraps two variants: the node state must hold a studio effect, and that effect must hold a
// unique_ptr to T. A wrong T or node throws std::bad_variant_access, so each call also checks the
// kind of the node. The reference is borrowed; the runtime keeps ownership.
template <typename T>
T& studio_state(GraphRuntime& runtime, std::size_t node) {
    auto& studio = std::get<StudioEffectRuntime>(runtime.nodes[node].state);
    return *std::get<std::unique_ptr<T>>(studio.state);
}

// Builds the runtime and checks that it took exactly the storage the plan counts.
GraphRuntime build_counted(const CompiledGraph& compiled) {
    // The counter has to exist before the build and be read right after it, so that the totals
    // cover the build alone.
    tv::test::AllocationCounter counter;
    GraphRuntime runtime = build_graph_runtime(compiled);
    EXPECT_EQ(counter.bytes(), compiled.storage.bytes) << compiled.sample_rate;
    EXPECT_EQ(counter.allocations(), compiled.storage.allocations) << compiled.sample_rate;
    return runtime;
}

TEST(StudioModulation, BuildAllocatesWhatThePlanCountsAndFramesAllocateNothing) {
    const GraphDocument doc = modulation_chain();
    // The same plan check runs at a low, a usual and a very high rate, since buffers sized in time
    // need a different number of samples at each.
    for (float fs : {8000.0f, 48000.0f, 384000.0f}) {
        auto compiled = compile_graph(doc, fs);
        ASSERT_TRUE(compiled.has_value()) << compiled.error().debug_string();
        GraphRuntime runtime = build_counted(*compiled);
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        // Started after the build, this counter spans the frames, the phase sync, the parameter
        // change and the reset, all of which must leave it at zero.
        tv::test::AllocationCounter counter;
        double energy = 0.0;
        for (int k = 0; k < 6000; ++k) {
            const float x = noise(rng);
            const StereoFrame y = process_graph_frame(runtime, x, -x);
            ASSERT_TRUE(std::isfinite(y.left) && std::isfinite(y.right));
            energy += static_cast<double>(y.left) * y.left;
        }
        sync_tremolo_phase(runtime, 3.5);
        // The extra 100 frames after this change make the running graph take up both the new phase
        // and the new speed while allocations are still counted.
        runtime.set_parameter(5, 103, 1.0);  // rotary fast
        for (int k = 0; k < 100; ++k) process_graph_frame(runtime, 0.1f, 0.1f);
        runtime.reset();
        EXPECT_EQ(counter.allocations(), 0u);
        // Guards against a chain that passes the finite check by putting out silence.
        EXPECT_GT(energy, 1.0);
    }
}

TEST(StudioModulation, TremoloAndAutoPanShareOneStateKind) {
    auto runtime = compile_graph_runtime(modulation_chain(), 48000.0f);
    ASSERT_TRUE(runtime.has_value());
    EXPECT_EQ(studio_state<StereoMotionState>(*runtime, 1).mode(), StereoMotionState::Mode::Tremolo);
    EXPECT_EQ(studio_state<StereoMotionState>(*runtime, 2).mode(), StereoMotionState::Mode::AutoPan);
    // The phase has to leave zero first, or the check after the reset would prove nothing.
    for (int k = 0; k < 500; ++k) process_graph_frame(*runtime, 0.2f, 0.2f);
    EXPECT_GT(studio_state<StereoMotionState>(*runtime, 1).lfo_phase(), 0.0);
    // Taken by value before the reset, so the last line can show that a reset rewinds the phase
    // but keeps the settings.
    const auto values = studio_state<StereoMotionState>(*runtime, 1).values();
    runtime->reset();
    EXPECT_EQ(studio_state<StereoMotionState>(*runtime, 1).lfo_phase(), 0.0);
    EXPECT_EQ(studio_state<StereoMotionState>(*runtime, 1).values(), values);
}

TEST(StudioModulation, TimingDivisionReachesTheTremoloAsBeats) {
    // "Timing division" 4 is 1/8: 0.5 beats per cycle, 4 cycles a second at 120 BPM.
    auto runtime = compile_graph_runtime(modulation_chain({{199, 4.0}}), 48000.0f);
    ASSERT_TRUE(runtime.has_value());
    runtime->tempo_bpm = 120.0;
    for (int k = 0; k < 1000; ++k) process_graph_frame(*runtime, 0.0f, 0.0f);
    // Phase is counted in cycles: 1000 frames at 4 cycles a second give 4000 / 48000, about 0.083.
    // The total stays below one cycle through both halves of the test, so no wrap enters the sums.
    // The input is silence, which shows that the oscillator runs without signal.
    EXPECT_NEAR(studio_state<HarmonicTremoloState>(*runtime, 4).phase(), 1000.0 * 4.0 / 48000.0, 1e-12);

    // Every frame: "1/4" (1 beat, 2 cycles a second) from the next frame on.
    ASSERT_TRUE(runtime->set_parameter(4, 199, 1.0));
    // Read after the new division is set but before a frame runs. The expected gain is a full 1000
    // frames at the new rate, about 0.042 cycles, so a gradual change of rate would fail.
    const double before = studio_state<HarmonicTremoloState>(*runtime, 4).phase();
    for (int k = 0; k < 1000; ++k) process_graph_frame(*runtime, 0.0f, 0.0f);
    EXPECT_NEAR(studio_state<HarmonicTremoloState>(*runtime, 4).phase(), before + 1000.0 * 2.0 / 48000.0, 1e-12);

    // At construction: a node built with division 4 runs at 0.5 beats per cycle
    // on its first frame, before any parameter step.
    StudioLayout layout;
    layout.kind = StudioEffectKind::HarmonicTremolo;
    layout.sample_rate = 48000.0f;
    std::vector<double> values;
    for (const auto& row : descriptor_rows(NodeKindId::HarmonicTremolo)) values.push_back(row.default_value);
    // Position 4 in descriptor order is the same timing division that documents address as 199.
    values[4] = 4.0;
    StudioEffectRuntime node = build_studio_node(layout, values);
    node.process_frame(0.0f, 0.0f, 120.0);
    EXPECT_NEAR(std::get<std::unique_ptr<HarmonicTremoloState>>(node.state)->phase(), 4.0 / 48000.0, 1e-15);
}

TEST(StudioModulation, FlangerAndRotaryIgnoreTheTempo) {
    const GraphDocument doc = document_with({make_node(NodeKind::of(NodeKindId::Flanger), 1, {{0, 1.0}}),
                                             make_node(NodeKind::of(NodeKindId::RotarySpeaker), 2, {{1, 1.0}})},
                                            2);
    auto a = compile_graph_runtime(doc, 48000.0f);
    auto b = compile_graph_runtime(doc, 48000.0f);
    ASSERT_TRUE(a.has_value() && b.has_value());
    // Runtime a keeps its initial tempo while b gets another one. The outputs are compared
    // exactly, so even a tiny influence of the tempo would show.
    b->tempo_bpm = 173.0;
    for (int k = 0; k < 3000; ++k) {
        const float x = 0.8f * std::sin(0.01f * static_cast<float>(k));
        ASSERT_EQ(process_graph_frame(*a, x, 0.5f * x), process_graph_frame(*b, x, 0.5f * x)) << k;
    }
}

TEST(StudioModulation, SyncTremoloPhaseReachesEveryTremoloNode) {
    // A plain tremolo, with a different state type, sits between two harmonic ones, so the sync
    // has to go past it to reach node 3.
    const GraphDocument doc =
        document_with({make_node(NodeKind::of(NodeKindId::HarmonicTremolo), 1, {{0, 1.0}}),
                       make_node(NodeKind::of(NodeKindId::Tremolo), 2, {{1, 1.0}}),
                       make_node(NodeKind::of(NodeKindId::HarmonicTremolo), 3, {{2, 1.0}})},
                      3);
    auto runtime = compile_graph_runtime(doc, 48000.0f);
    ASSERT_TRUE(runtime.has_value());
    // No frame runs in this test, so the position stays pending and can be seen until the empty
    // optional withdraws it.
    sync_tremolo_phase(*runtime, 2.25);
    EXPECT_TRUE(studio_state<HarmonicTremoloState>(*runtime, 1).transport_pending());
    EXPECT_TRUE(studio_state<HarmonicTremoloState>(*runtime, 3).transport_pending());
    sync_tremolo_phase(*runtime, std::numeric_limits<double>::quiet_NaN());  // refused, nothing changes
    EXPECT_TRUE(studio_state<HarmonicTremoloState>(*runtime, 1).transport_pending());
    sync_tremolo_phase(*runtime, std::nullopt);
    EXPECT_FALSE(studio_state<HarmonicTremoloState>(*runtime, 1).transport_pending());
    EXPECT_FALSE(studio_state<HarmonicTremoloState>(*runtime, 3).transport_pending());
}

// The 17 fixes the length of the controls array, so callers must pass arrays of exactly that
// length, in descriptor order.
SingleEffectGraph<17> tremolo_graph() {
    return build_single_effect_graph<17>(static_cast<std::uint8_t>(NodeKindId::HarmonicTremolo),
                                         descriptor_rows(NodeKindId::HarmonicTremolo), 48000.0f);
}

TEST(StudioModulation, ControlsBeforeFirstAudioAreTakenWithoutGlide) {
    SingleEffectGraph<17> graph = tremolo_graph();
    // Starting from a copy of the graph's own controls leaves the mix as the one value that
    // changes.
    std::array<float, 17> controls = graph.controls;
    controls[3] = 0.0f;  // "Mix" 0
    process_graph_controls(graph, controls);
    EXPECT_FALSE(graph.input_seen);

    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> left(256), right(256);
    for (float& x : left) x = noise(rng);
    for (float& x : right) x = noise(rng);
    // The block call overwrites its buffers, so the input is copied first for the comparison.
    const std::vector<float> dry_left = left, dry_right = right;
    std::vector<float> empty;
    // With one side empty there is no full frame to run, even though the other side holds 256
    // samples. The graph must still treat the next block as its first audio.
    process_graph_block(graph, std::span<float>(empty), std::span<float>(right));
    EXPECT_FALSE(graph.input_seen);  // nothing ran
    process_graph_block(graph, std::span<float>(left), std::span<float>(right));
    EXPECT_TRUE(graph.input_seen);
    // A mix still gliding towards 0 would leave some effect in the first samples and break this
    // exact match.
    EXPECT_EQ(left, dry_left);  // mix reached 0 at once: the input bit for bit
    EXPECT_EQ(right, dry_right);

    // After audio the same kind of change glides (14 ms) instead of jumping.
    controls[3] = 1.0f;
    process_graph_controls(graph, controls);
    std::array<float, 1> l{0.5f}, r{0.5f};
    process_graph_block(graph, std::span<float>(l), std::span<float>(r));
    // The effect is node 1 of this graph and the mix is its parameter 3. A glide of 14 ms spans
    // 672 frames at 48000 Hz, so one frame moves the mix by roughly 1/672, or 0.0015, while a jump
    // would already read 1.
    const double mix_now = graph.runtime.nodes[1].params[3].smoother.current;
    EXPECT_GT(mix_now, 0.0);
    EXPECT_LT(mix_now, 0.01);
}

TEST(StudioChorus, SettingsComeFromTheFifteenValuesInTheirOwnOrder) {
    // Values 0..14 carry distinct numbers so any slot mix-up shows.
    std::array<double, 15> v{};
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = 100.0 + static_cast<double>(i);
    // The voice count is stored in eight bits, so it gets a small number of its own instead of
    // 100.
    v[0] = 3.0;
    const ChorusSettings s = chorus_settings_from(v);
    EXPECT_EQ(s.voices, 3);
    EXPECT_EQ(s.rate_hz, 101.0);
    EXPECT_EQ(s.cycle_beats, 114.0);  // "Cycle in beats (0 = Hz)" lands in the second slot
    // Delay and excursion come from values 3 and 2, the reverse of how they are listed here. Both
    // are in milliseconds, so a swap would still look plausible.
    EXPECT_EQ(s.base_delay_ms, 103.0);
    EXPECT_EQ(s.excursion_ms, 102.0);
    EXPECT_EQ(s.tap_spread_ms, 104.0);
    EXPECT_EQ(s.voice_phase_spread, 105.0);
    EXPECT_EQ(s.right_phase_deg, 106.0);
    EXPECT_EQ(s.blend, 107.0);
    EXPECT_EQ(s.drift, 108.0);
    EXPECT_EQ(s.low_cut_hz, 109.0);
    EXPECT_EQ(s.high_cut_hz, 110.0);
    EXPECT_EQ(s.width, 111.0);
    EXPECT_EQ(s.wet_gain_db, 112.0);
    EXPECT_EQ(s.mix, 113.0);

    // The voice count drops the fraction and is held to 0..255: 3.7 gives 3, -2 gives 0, 300 gives
    // 255 and NaN gives 0. The limits have to come before the conversion, because converting an
    // out-of-range double to an integer type is undefined in C++.
    struct Case {
        double value;
        std::uint8_t voices;
    };
    for (const Case c : {Case{3.7, 3}, Case{1.0, 1}, Case{0.5, 0}, Case{-2.0, 0}, Case{300.0, 255},
                         Case{std::numeric_limits<double>::quiet_NaN(), 0}}) {
        v[0] = c.value;
        EXPECT_EQ(chorus_settings_from(v).voices, c.voices) << c.value;
    }
}

GraphDocument chorus_document(std::map<std::uint8_t, double> params = {}) {
    return document_with({make_node(NodeKind::of(NodeKindId::StereoChorus), 1, {{0, 1.0}}, std::move(params))}, 1);
}

TEST(StudioChorus, NodeBuildsWhatThePlanCountsAndRunsWithoutAllocating) {
    const GraphDocument doc = chorus_document();
    for (float fs : {8000.0f, 48000.0f, 384000.0f}) {
        auto compiled = compile_graph(doc, fs);
        ASSERT_TRUE(compiled.has_value()) << compiled.error().debug_string();
        GraphRuntime runtime = build_counted(*compiled);
        auto& chorus = studio_state<StereoChorusState>(runtime, 1);
        // The history holds 78 ms rounded up to whole samples, plus 3: 627 at 8000 Hz, 3747 at
        // 48000 Hz and 29955 at 384000 Hz.
        EXPECT_EQ(chorus.left_history().length(), static_cast<std::size_t>(std::ceil(78.0 * fs / 1000.0)) + 3);
        if (fs == 48000.0f) {
            EXPECT_EQ(chorus.settings(), ChorusSettings{});  // the descriptor defaults are the kernel's
        }

        std::mt19937 rng(9);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        tv::test::AllocationCounter counter;
        bool wet = false;
        // A tenth of a second, 4800 frames at 48000 Hz, outlasts the 78 ms history at every rate.
        // Both sides get the same sample, so a difference between the outputs can only come from
        // the effect.
        for (int k = 0; k < static_cast<int>(fs / 10.0f); ++k) {
            const float x = noise(rng);
            const StereoFrame y = process_graph_frame(runtime, x, x);
            ASSERT_TRUE(std::isfinite(y.left) && std::isfinite(y.right));
            wet = wet || y.left != y.right;  // the right voices run at another LFO phase
        }
        EXPECT_TRUE(wet) << fs;
        runtime.set_parameter(1, 29, 30.0);  // base delay
        for (int k = 0; k < 100; ++k) process_graph_frame(runtime, 0.1f, 0.1f);
        runtime.reset();
        EXPECT_EQ(counter.allocations(), 0u) << fs;
        // The state reference taken before the run is still used here, so the reset has to clear
        // the state in place and not replace it.
        EXPECT_EQ(chorus.left_history().nonzero(), 0u);
        EXPECT_FALSE(chorus.started());
        EXPECT_EQ(chorus.settings().base_delay_ms, 30.0);  // settings survive the reset
    }
}

TEST(StudioChorus, TempoReachesTheChorusEveryFrame) {
    // 4 beats per cycle: 0.5 Hz at 120 BPM, 0.25 Hz at 60; a free rate ignores the tempo.
    auto synced = compile_graph_runtime(chorus_document({{60, 4.0}}), 48000.0f);
    ASSERT_TRUE(synced.has_value());
    synced->tempo_bpm = 120.0;
    process_graph_frame(*synced, 0.0f, 0.0f);
    // This is the rate the oscillator is heading for, so a single frame is enough to see the new
    // tempo.
    EXPECT_DOUBLE_EQ(studio_state<StereoChorusState>(*synced, 1).lfo_rate_target_hz(), 0.5);
    synced->tempo_bpm = 60.0;
    process_graph_frame(*synced, 0.0f, 0.0f);
    EXPECT_DOUBLE_EQ(studio_state<StereoChorusState>(*synced, 1).lfo_rate_target_hz(), 0.25);
    EXPECT_EQ(studio_state<StereoChorusState>(*synced, 1).last_tempo_bpm(), 60.0);

    // Without parameter 60 the chorus runs at its rate in Hz, so two different tempos must give
    // identical frames.
    auto a = compile_graph_runtime(chorus_document(), 48000.0f);
    auto b = compile_graph_runtime(chorus_document(), 48000.0f);
    ASSERT_TRUE(a.has_value() && b.has_value());
    b->tempo_bpm = 173.0;
    for (int k = 0; k < 3000; ++k) {
        const float x = 0.8f * std::sin(0.01f * static_cast<float>(k));
        ASSERT_EQ(process_graph_frame(*a, x, 0.5f * x), process_graph_frame(*b, x, 0.5f * x)) << k;
    }
}

}  // namespace
}  // namespace tv::fx
