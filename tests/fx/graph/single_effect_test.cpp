/*
 * Checks graphs made of the stereo input and one effect, with a flat array of float controls on
 * top. Building clamps the sample rate; apply_graph_controls compares pushed values with the
 * stored ones by their bits, retargets what differs and returns whether anything did. The later
 * tests run twin graphs side by side and demand equal output bits, first with parameter stepping
 * forced in one twin, then with blocks against single frames. Both shortcuts depend on
 * params_settled, so these tests also require that flag to be seen set; otherwise the twins could
 * agree without the shortcut having run.
 */
#include "fx/graph/single_effect.hpp"
#include "fx/graph/tremolo_sync.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <span>
#include <vector>

#include "fx/dsp/simd_level.hpp"
#include "tv_test/alloc_counter.hpp"
#include "forced_simd_level.hpp"

namespace tv::fx {
namespace {

constexpr auto expander_kind = static_cast<std::uint8_t>(NodeKindId::Expander);

// The template argument is the number of control slots and must equal the number of descriptor
// rows; another count stops the program, as the death test below shows.
SingleEffectGraph<16> expander_graph(float sample_rate = 48000.0f) {
    return build_single_effect_graph<16>(expander_kind, descriptor_rows(NodeKindId::Expander), sample_rate);
}

template <std::size_t N>
std::array<float, N> defaults_of(const SingleEffectGraph<N>& graph) {
    // Narrowed to float because controls are pushed as float, while descriptors and parameter
    // targets are double.
    std::array<float, N> v{};
    for (std::size_t i = 0; i < N; ++i) v[i] = static_cast<float>(graph.descriptors[i].default_value);
    return v;
}

// The slot is a position in the effect node's parameter list, not the id that set_parameter takes.
double target_of(const GraphRuntime& runtime, std::size_t slot) { return runtime.nodes[1].params[slot].smoother.target; }

TEST(SingleEffectGraph, BuildsAtAClampedSampleRate) {
    struct Case {
        float requested;
        double running;
    };
    // Rates are limited to 8000 to 384000 Hz, and NaN, which has no nearest limit, becomes 48000.
    for (const Case c : {Case{std::numeric_limits<float>::quiet_NaN(), 48000.0}, Case{4000.0f, 8000.0},
                         Case{500000.0f, 384000.0}, Case{44100.0f, 44100.0}}) {
        SingleEffectGraph<13> graph = build_dynamic_eq_graph(c.requested);
        // The rate is read where the effect uses it. Two layers lie in between: the node's state
        // holds a studio runtime, whose own state owns the equaliser through a pointer.
        const auto& studio = std::get<StudioEffectRuntime>(graph.runtime.nodes[1].state);
        const auto& eq = *std::get<std::unique_ptr<DynamicEqState>>(studio.state);
        EXPECT_EQ(eq.bands()[0].detector.sample_rate, c.running) << c.requested;
        const StereoFrame y = process_graph_frame(graph.runtime, 0.25f, -0.25f);
        EXPECT_TRUE(std::isfinite(y.left));
    }
}

TEST(SingleEffectGraph, ExpanderGraphHasNoLatencyAndOutputsTheEffectNode) {
    SingleEffectGraph<16> graph = expander_graph();
    EXPECT_EQ(graph.runtime.latency, 0u);
    EXPECT_EQ(graph.runtime.output, 1u);
    EXPECT_EQ(graph.runtime.nodes[1].identity, 1u);
    EXPECT_EQ(graph.controls, defaults_of(graph));
    // Equal addresses show that the graph refers to the shared descriptor table and keeps no copy
    // of the rows.
    EXPECT_EQ(graph.descriptors.data(), descriptor_rows(NodeKindId::Expander).data());
    // The expander's reduction shows through the graph's meter.
    for (int k = 0; k < 4800; ++k) process_graph_frame(graph.runtime, 0.0001f, 0.0001f);
    EXPECT_GT((*graph.runtime.expander_reduction(1))[0], 1.0);
}

TEST(SingleEffectGraph, PushingDefaultsChangesNothing) {
    SingleEffectGraph<16> graph = expander_graph();
    tv::test::AllocationCounter counter;
    // The controls already hold these floats, so no parameter is touched. The targets keep their
    // double defaults, which a real push would replace with values rounded to float.
    EXPECT_FALSE(apply_graph_controls(graph, defaults_of(graph)));
    EXPECT_EQ(counter.allocations(), 0u);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(target_of(graph.runtime, i), graph.descriptors[i].default_value);
}

TEST(SingleEffectGraph, PushingOneSlotRetargetsThatParameterOnly) {
    SingleEffectGraph<16> graph = expander_graph();
    auto v = defaults_of(graph);
    v[6] = 100.0f;  // "Hold"
    EXPECT_TRUE(apply_graph_controls(graph, v));
    EXPECT_EQ(graph.controls[6], 100.0f);
    for (std::size_t i = 0; i < 16; ++i) {
        const double want = i == 6 ? 100.0 : graph.descriptors[i].default_value;
        EXPECT_EQ(target_of(graph.runtime, i), want) << i;
    }
    // The first push stored 100, so the same array now differs in no slot.
    EXPECT_FALSE(apply_graph_controls(graph, v));

    // Out of range values are clamped by the runtime but stored as pushed.
    v[0] = -500.0f;
    // Storing -500 as pushed matters for the next comparison: against the clamped -96 the same
    // push would count as a change every time.
    EXPECT_TRUE(apply_graph_controls(graph, v));
    EXPECT_EQ(target_of(graph.runtime, 0), -96.0);
    EXPECT_EQ(graph.controls[0], -500.0f);
}

TEST(SingleEffectGraph, SignedZeroAndNaNCompareByBits) {
    SingleEffectGraph<16> graph = expander_graph();
    auto v = defaults_of(graph);
    ASSERT_EQ(v[12], 0.0f);  // "Sidechain high cut"
    // -0.0 equals 0.0 as a value, so this change shows in the bits alone.
    v[12] = -0.0f;
    EXPECT_TRUE(apply_graph_controls(graph, v));
    EXPECT_TRUE(std::signbit(graph.controls[12]));

    // A NaN is stored but leaves the parameter; the same NaN again is no change.
    v[1] = std::numeric_limits<float>::quiet_NaN();
    // As a value, NaN differs even from itself and would be reported as a change on each push. The
    // runtime refuses it, so the target stays at the default of 3 although the call returns true.
    EXPECT_TRUE(apply_graph_controls(graph, v));
    EXPECT_TRUE(std::isnan(graph.controls[1]));
    EXPECT_EQ(target_of(graph.runtime, 1), 3.0);
    EXPECT_FALSE(apply_graph_controls(graph, v));
}

TEST(SingleEffectGraph, MinimumVersionsByKind) {
    struct Case {
        std::uint8_t kind;
        std::uint32_t version;
    };
    // The rows from kind 23 to 34 follow kind - 17, so kind 28 needs version 11. 35 and 200 lie
    // past the last kind and fall back to version 1.
    for (const Case c : {Case{0, 1}, Case{5, 1}, Case{6, 2}, Case{8, 3}, Case{12, 5}, Case{22, 5}, Case{23, 6},
                         Case{24, 7}, Case{26, 9}, Case{28, 11}, Case{33, 16}, Case{34, 17}, Case{35, 1}, Case{200, 1}}) {
        EXPECT_EQ(single_effect_min_version(c.kind), c.version) << int(c.kind);
    }
}

TEST(SingleEffectGraphDeathTest, AKindThatCannotCompileStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A second stereo input in place of the effect breaks the graph's shape.
    EXPECT_DEATH(build_single_effect_graph<0>(static_cast<std::uint8_t>(NodeKindId::StereoInput),
                                              descriptor_rows(NodeKindId::StereoInput), 48000.0f),
                 "valid single-effect DSP graph");
    // A descriptor list of another length than the record's slots.
    EXPECT_DEATH(build_single_effect_graph<16>(expander_kind, descriptor_rows(NodeKindId::DynamicEq), 48000.0f),
                 "single-effect descriptor count");
}

}  // namespace
}  // namespace tv::fx

namespace tv::fx {
namespace {

// Once a node's parameters settle, the graph skips their steps and the kernel's apply.
// A twin that is made to step every frame must give the same bits, through a control
// change after the settling (which must end the skipping).
template <std::size_t N>
void expect_settled_skip_is_exact(NodeKindId kind, std::size_t changed_slot) {
    // The twins are built alike and differ only in the flag cleared below, so a difference in
    // output can come from the skipping alone.
    auto skipping = build_single_effect_graph<N>(static_cast<std::uint8_t>(kind), descriptor_rows(kind), 48000.0f);
    auto stepping = build_single_effect_graph<N>(static_cast<std::uint8_t>(kind), descriptor_rows(kind), 48000.0f);
    const ParameterDescriptor& d = skipping.descriptors[changed_slot];
    // Goes to the top of the range, or to the bottom when the default is already the top, so the
    // parameter really has to move.
    const double value = d.default_value == d.max ? d.min : d.max;
    bool skipped = false;
    for (int n = 0; n < 60000; ++n) {
        // 30000 frames are 625 ms at 48000 Hz: time to settle before the change, and as much again
        // for the glide and a second settling.
        if (n == 30000) {
            for (auto* g : {&skipping, &stepping}) {
                ASSERT_TRUE(g->runtime.set_parameter(SingleEffectGraph<N>::effect_identity, d.id, value));
            }
        }
        // Cleared before each frame, since the runtime sets the flag again once the parameters
        // have settled.
        for (NodeRuntime& node : stepping.runtime.nodes) node.params_settled = false;
        // A sine with a burst of 0.5 during the first 40 of every 3000 frames, so that effects
        // driven by the signal level keep reacting.
        const float x = 0.4f * std::sin(0.013f * static_cast<float>(n)) + (n % 3000 < 40 ? 0.5f : 0.0f);
        const StereoFrame a = process_graph_frame(skipping.runtime, x, -0.7f * x);
        const StereoFrame b = process_graph_frame(stepping.runtime, x, -0.7f * x);
        // Compared as bits because a float comparison would accept -0.0 for 0.0.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(a.left), std::bit_cast<std::uint32_t>(b.left)) << n;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(a.right), std::bit_cast<std::uint32_t>(b.right)) << n;
        // Had the flag never been set, both twins would have done the same work and agreed
        // trivially.
        skipped = skipped || skipping.runtime.nodes[1].params_settled;
    }
    EXPECT_TRUE(skipped) << "the parameters settle";
}

TEST(SingleEffectGraph, SkippingSettledParametersKeepsTheBits) {
    expect_settled_skip_is_exact<13>(NodeKindId::DynamicEq, 0);
    expect_settled_skip_is_exact<16>(NodeKindId::Expander, 0);
    expect_settled_skip_is_exact<18>(NodeKindId::RotarySpeaker, 0);
    expect_settled_skip_is_exact<38>(NodeKindId::PatternDelay, 1);
    expect_settled_skip_is_exact<17>(NodeKindId::HarmonicTremolo, 0);
    expect_settled_skip_is_exact<9>(NodeKindId::PlateReverb, 0);
}

}  // namespace
}  // namespace tv::fx

namespace tv::fx {
namespace {

// A riff-like signal with a NaN, an infinity, a value beyond the clamp and a signed zero.
std::array<float, 2> test_input(std::size_t t) {
    // The result depends on t alone, so the block path and the frame path can each ask for the
    // same sample again.
    const float x = 0.4f * std::sin(0.013f * static_cast<float>(t)) + (t % 3000 < 40 ? 0.5f : 0.0f);
    if (t == 5000) return {std::numeric_limits<float>::quiet_NaN(), x};
    if (t == 6000) return {-0.0f, -std::numeric_limits<float>::infinity()};
    if (t == 7000) return {x, 3.0e7f};
    return {x, -0.7f * x};
}

// The block entry must give the frame path's bits: blocks of uneven lengths, a control
// change between blocks whose glide settles inside a later block, non-finite and huge
// input, and a changed tempo for the tempo-synced kinds.
template <std::size_t N>
void expect_blocks_match_frames(NodeKindId kind, std::size_t changed_slot, float rate = 48000.0f, int count = 480,
                                std::optional<double> to = std::nullopt,
                                std::optional<std::pair<std::uint8_t, double>> start = std::nullopt) {
    auto blocks = build_single_effect_graph<N>(static_cast<std::uint8_t>(kind), descriptor_rows(kind), rate);
    auto frames = build_single_effect_graph<N>(static_cast<std::uint8_t>(kind), descriptor_rows(kind), rate);
    // Set before the run for both graphs. The reset snaps the value into place, so the run starts
    // with it and not with a glide.
    if (start) {
        for (auto* g : {&blocks, &frames}) {
            ASSERT_TRUE(g->runtime.set_parameter(SingleEffectGraph<N>::effect_identity, start->first, start->second));
            g->runtime.reset();
        }
    }
    const ParameterDescriptor& d = blocks.descriptors[changed_slot];
    const double value = to.value_or(d.default_value == d.max ? d.min : d.max);
    // One round of six blocks is 627 frames, and the longest length must not exceed the 256
    // samples of the buffers. The uneven lengths put special samples inside blocks: the NaN at t =
    // 5000 falls 184 frames into block 47, which starts at 4816.
    constexpr std::array<std::size_t, 6> lengths{1, 37, 128, 256, 5, 200};
    std::vector<float> left(256), right(256);
    std::size_t t = 0;
    bool block_path = false;
    for (int b = 0; b < count; ++b) {
        // Block 200 starts at frame 33 x 627 + 38 = 20729, which leaves the parameters time to
        // settle first. The events at blocks 200, 300 and 350 reach both graphs between blocks, so
        // count has to exceed 350 for all three to happen.
        if (b == 200) {
            for (auto* g : {&blocks, &frames}) {
                ASSERT_TRUE(g->runtime.set_parameter(SingleEffectGraph<N>::effect_identity, d.id, value));
            }
        }
        if (b == 350) blocks.runtime.tempo_bpm = frames.runtime.tempo_bpm = 97.0;
        if (b == 300) {
            for (auto* g : {&blocks, &frames}) sync_tremolo_phase(g->runtime, 13.37);
        }
        const std::size_t n = lengths[static_cast<std::size_t>(b) % lengths.size()];
        for (std::size_t k = 0; k < n; ++k, ++t) {
            left[k] = test_input(t)[0];
            right[k] = test_input(t)[1];
        }
        // Read before the call, because the flag at the start of a block tells whether the block
        // entry can be taken; the call itself may change it.
        block_path = block_path || blocks.runtime.nodes[1].params_settled;
        process_graph_block(blocks.runtime, std::span<float>(left.data(), n), std::span<float>(right.data(), n));
        for (std::size_t k = 0; k < n; ++k) {
            // The block call has overwritten left and right, so the input is generated afresh. t
            // has already moved on by n, hence t - n + k.
            const std::array<float, 2> x = test_input(t - n + k);
            const StereoFrame y = process_graph_frame(frames.runtime, x[0], x[1]);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(left[k]), std::bit_cast<std::uint32_t>(y.left)) << b << " " << k;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(right[k]), std::bit_cast<std::uint32_t>(y.right)) << b << " " << k;
        }
        // The outputs kept for both nodes after a block must equal those after its last single
        // frame, so the two paths can follow each other.
        for (std::size_t i = 0; i < 2; ++i) ASSERT_EQ(blocks.runtime.outputs[i], frames.runtime.outputs[i]) << b;
    }
    EXPECT_TRUE(block_path) << "the parameters settle and the block entry runs";
}

TEST(SingleEffectGraph, BlocksGiveTheFramePathsBits) {
    // Declared outside the loop, so it lives on until the last forced level has been tested.
    const tv::test::ForcedSimdLevel restore_simd_level;
    for (const SimdLevel level : available_simd_levels()) {
        SCOPED_TRACE(simd_level_name(level));
        // Both graphs of a comparison run at the same level. The test thus holds blocks against
        // frames and does not ask that different levels give equal bits.
        force_simd_level(level);
        expect_blocks_match_frames<13>(NodeKindId::DynamicEq, 0);
        expect_blocks_match_frames<16>(NodeKindId::Expander, 0);
        expect_blocks_match_frames<18>(NodeKindId::RotarySpeaker, 0);
        expect_blocks_match_frames<18>(NodeKindId::RotarySpeaker, 13);  // the longest flight times
        // 600 blocks are 100 rounds, or 62700 frames, about 7.8 s at 8000 Hz. The default 480
        // blocks are 50160 frames, about one second at 48000 Hz.
        expect_blocks_match_frames<18>(NodeKindId::RotarySpeaker, 13, 8000.0f, 600, 0.3);
        expect_blocks_match_frames<38>(NodeKindId::PatternDelay, 1);
        // Reads wrapping the ring, and a base time short enough to bound the runs.
        expect_blocks_match_frames<38>(NodeKindId::PatternDelay, 1, 8000.0f, 1600, 20.0);
        // Slot 1 starts at 20 here and slot 14 is the one that changes. set_parameter takes an id,
        // so the id is looked up in the row of slot 1 and not assumed to equal the slot.
        expect_blocks_match_frames<38>(
            NodeKindId::PatternDelay, 14, 8000.0f, 600, 0.125,
            std::pair<std::uint8_t, double>{descriptor_rows(NodeKindId::PatternDelay)[1].id, 20.0});
        expect_blocks_match_frames<17>(NodeKindId::HarmonicTremolo, 0);
        expect_blocks_match_frames<17>(NodeKindId::HarmonicTremolo, 9, 48000.0f, 480, -150.0);  // phases below 0
        // Tempo-locked, with a transport lock and its glide.
        expect_blocks_match_frames<17>(
            NodeKindId::HarmonicTremolo, 0, 48000.0f, 480, std::nullopt,
            std::pair<std::uint8_t, double>{descriptor_rows(NodeKindId::HarmonicTremolo)[4].id, 3.0});
        expect_blocks_match_frames<9>(NodeKindId::PlateReverb, 0);
    }
}

}  // namespace
}  // namespace tv::fx

namespace tv::fx {
namespace {

// A lone node fed through a gain other than 1 takes the block entry too.
TEST(SingleEffectGraph, BlocksThroughAnInputGainGiveTheFramePathsBits) {
    GraphDocument document;
    GraphNode plate;
    plate.kind = NodeKind::of(NodeKindId::PlateReverb);
    plate.identity = 1;
    // document.output still names the input at this point, which makes it the source of the edge;
    // it has to be read before the next line points it at the effect. 0.37 has no exact binary
    // form, so scaling with other rounding in one path would show in the bits.
    document.nodes.push_back(std::move(plate).with_input(document.output, 0.37));
    document.output = 1;
    auto blocks = compile_graph_runtime(document, 48000.0f);
    auto frames = compile_graph_runtime(document, 48000.0f);
    ASSERT_TRUE(blocks && frames);
    std::vector<float> left(100), right(100);
    // Blocks of 100 up to frame 9000 include the special samples at 5000, 6000 and 7000, here as
    // the first frame of a block.
    for (std::size_t t = 0; t < 9000; t += left.size()) {
        for (std::size_t k = 0; k < left.size(); ++k) {
            left[k] = test_input(t + k)[0];
            right[k] = test_input(t + k)[1];
        }
        process_graph_block(*blocks, left, right);
        for (std::size_t k = 0; k < left.size(); ++k) {
            const std::array<float, 2> x = test_input(t + k);
            const StereoFrame y = process_graph_frame(*frames, x[0], x[1]);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(left[k]), std::bit_cast<std::uint32_t>(y.left)) << t + k;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(right[k]), std::bit_cast<std::uint32_t>(y.right)) << t + k;
        }
    }
    // If the parameters had not settled by the end, the block entry might never have run and the
    // comparison would say little about it.
    EXPECT_TRUE(blocks->nodes[1].params_settled);
}

}  // namespace
}  // namespace tv::fx
