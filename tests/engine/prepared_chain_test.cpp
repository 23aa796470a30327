/*
 * Runs stereo blocks through a chain prepared from a rack and checks the mixdown, the handling of
 * bad samples, block splitting, lookahead delay and heap use. Most cases start from a rack with an
 * empty chain, so that what comes out shows the fixed path around the modules rather than an
 * effect. The last case renders a whole mono buffer offline, where the delay seen in block
 * processing must no longer show.
 */
#include "engine/prepared_chain.hpp"

#include "engine/offline_render.hpp"
#include "engine/rack_state.hpp"
#include "tv_test/alloc_counter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using tv::engine::ChainTap;
using tv::engine::PreparedChain;
using tv::engine::RackState;

RackState empty_rack() {
    RackState rack = RackState::make_default();
    // Shortening the chain is enough to take the modules out of the path; their slots keep the
    // default switches and values.
    rack.chain.len = 0;
    return rack;
}

RackState true_peak_rack(RackState rack) {
    rack.master.guard.mode = tv::fx::PeakGuardMode::TruePeak;
    return rack;
}

struct SizeTap final : ChainTap {
    std::vector<std::size_t> sizes;
    // Called once per sub-block, so the recorded sizes show how a long block was cut up. The audio
    // itself is left alone.
    void process(std::span<float> left, std::span<float>) override { sizes.push_back(left.size()); }
};

TEST(PreparedChain, EmptyChainGivesTheMonoAverageOnBothChannels) {
    auto chain = PreparedChain::prepare(48000, empty_rack());
    std::vector<float> left(256), right(256);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = 0.2f * std::sin(0.05f * static_cast<float>(i));
        right[i] = 0.1f;
    }
    // Processing works in place, so the inputs are copied first. At frame 0 the inputs are 0 and
    // 0.1, and both outputs must be 0.05.
    const std::vector<float> l0 = left, r0 = right;
    chain->process_block(left, right);
    for (std::size_t i = 0; i < left.size(); ++i) {
        const float mono = (l0[i] + r0[i]) * 0.5f;
        EXPECT_FLOAT_EQ(left[i], mono) << i;
        EXPECT_FLOAT_EQ(right[i], mono) << i;
    }
}

TEST(PreparedChain, NonFiniteInputBecomesSilenceWithoutDisturbingLaterFrames) {
    auto chain = PreparedChain::prepare(48000, empty_rack());
    std::vector<float> left(64, 0.25f), right(64, 0.25f);
    // NaN and infinity share one frame. Averaging them would give NaN on both channels, so the bad
    // samples have to be replaced before or after the mixdown.
    left[10] = NAN;
    right[10] = INFINITY;
    chain->process_block(left, right);
    EXPECT_EQ(left[10], 0.0f);
    EXPECT_EQ(right[10], 0.0f);
    for (std::size_t i = 11; i < left.size(); ++i) EXPECT_FLOAT_EQ(left[i], 0.25f) << i;
}

TEST(PreparedChain, LongBlocksAreSplitIntoSubBlocksOf1024) {
    auto chain = PreparedChain::prepare(48000, empty_rack());
    SizeTap tap;
    std::vector<float> left(2500, 0.1f), right(2500, 0.1f);
    chain->process_block(left, right, &tap);
    // 2500 frames give two full sub-blocks and a remainder: 1024 + 1024 + 452.
    EXPECT_EQ(tap.sizes, (std::vector<std::size_t>{1024, 1024, 452}));
}

TEST(PreparedChain, TruePeakModeDelaysBy384EvenWhenBypassed) {
    for (bool bypass : {false, true}) {
        RackState rack = true_peak_rack(empty_rack());
        rack.master.bypass = bypass;
        auto chain = PreparedChain::prepare(48000, rack);
        EXPECT_EQ(chain->latency_frames(), 384u);
        std::vector<float> left(1024, 0.0f), right(1024, 0.0f);
        // A single impulse at frame 0 makes the delay readable as an index: frames 0 to 383 must
        // be silent and the impulse must come out at 384, well inside the 1024-frame block.
        left[0] = right[0] = 0.5f;
        chain->process_block(left, right);
        for (std::size_t i = 0; i < 384; ++i) ASSERT_EQ(left[i], 0.0f) << i;
        EXPECT_NEAR(left[384], 0.5f, 1e-6f) << "bypass " << bypass;
    }
}

TEST(PreparedChain, ProcessingAllocatesNothingAfterPrepare) {
    for (bool true_peak : {false, true}) {
        RackState rack = RackState::make_default();
        if (true_peak) rack = true_peak_rack(rack);
        auto chain = PreparedChain::prepare(48000, rack);
        std::vector<float> left(2048), right(2048);
        for (std::size_t i = 0; i < left.size(); ++i) left[i] = right[i] = std::sin(0.01f * static_cast<float>(i));
        // The counter starts after the rack, the chain and the buffers exist, so their own
        // allocations are not counted. The 2048 frames span two sub-blocks.
        tv::test::AllocationCounter allocations;
        chain->apply_rack(rack);
        chain->process_block(left, right);
        chain->reset();
        EXPECT_EQ(allocations.allocations(), 0u);
    }
}

TEST(OfflineRender, ReturnsExactlyAsManyFramesAsItsInput) {
    const std::vector<float> input(3000, 0.1f);
    for (bool true_peak : {false, true}) {
        RackState rack = empty_rack();
        if (true_peak) rack = true_peak_rack(rack);
        const auto out = tv::engine::render_offline(rack, 48000, input);
        EXPECT_EQ(out.left.size(), input.size());
        EXPECT_EQ(out.right.size(), input.size());
        // Time-aligned: the lookahead is removed, so the first frame already carries the input.
        EXPECT_NEAR(out.left[0], 0.1f, 1e-6f) << "true peak " << true_peak;
        // With no input there must be no output either, even in true-peak mode, where the chain
        // has 384 frames of latency.
        const auto empty = tv::engine::render_offline(rack, 48000, {});
        EXPECT_TRUE(empty.left.empty());
        EXPECT_TRUE(empty.right.empty());
    }
}

}  // namespace
