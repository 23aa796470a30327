/*
 * Builds chains from rack states and checks what comes out of them: samples, latency, sub-block
 * sizes, and how often each module kind is handed its controls. A chain starts in prepare, takes
 * racks through apply_rack, processes two buffers in place, and goes back to a clean start through
 * reset. The per-kind application counters link the apply tests: a reading is copied before an
 * apply and compared afterwards. The final tests compare an edited chain with a newly prepared
 * one, and check that offline rendering hides the chain's latency.
 */
#include "engine/chain/prepared_chain.hpp"

#include "engine/chain/offline_render.hpp"
#include "engine/rigs/rack_state.hpp"
#include "tv_test/alloc_counter.hpp"
#include "tv_test/lock_counter.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using tv::engine::ChainTap;
using tv::engine::PreparedChain;
using tv::engine::RackState;

// Empties the chain order and leaves the rest of the default rack alone, so the tests see what the
// chain does when no module runs.
RackState empty_rack() {
    RackState rack = RackState::make_default();
    rack.chain.len = 0;
    return rack;
}

// Takes the rack by value, so the caller's copy keeps its mode. Whether the guard is enabled is
// left as it was.
RackState true_peak_rack(RackState rack) {
    rack.master.guard.mode = tv::fx::PeakGuardMode::TruePeak;
    return rack;
}

// Notes the length of each buffer the chain hands to its tap, in call order.
struct SizeTap final : ChainTap {
    std::vector<std::size_t> sizes;
    void process(std::span<float> left, std::span<float>) override { sizes.push_back(left.size()); }
};

TEST(PreparedChain, EmptyChainGivesTheMonoAverageOnBothChannels) {
    auto chain = PreparedChain::prepare(48000, empty_rack());
    std::vector<float> left(256), right(256);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = 0.2f * std::sin(0.05f * static_cast<float>(i));
        // The channels differ, so passing either one straight through would fail. At frame 0 the
        // inputs are 0 and 0.1, which makes both outputs 0.05.
        right[i] = 0.1f;
    }
    // process_block overwrites its arguments, so the expected average needs copies taken
    // beforehand.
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
    // One bad value per channel, both in frame 10. Averaging them would give NaN, yet the frame
    // must come out as exactly zero on both sides.
    left[10] = NAN;
    right[10] = INFINITY;
    chain->process_block(left, right);
    EXPECT_EQ(left[10], 0.0f);
    EXPECT_EQ(right[10], 0.0f);
    // A NaN that got into any running state would spread into the frames after it. Those must
    // still be the plain average, 0.25.
    for (std::size_t i = 11; i < left.size(); ++i) EXPECT_FLOAT_EQ(left[i], 0.25f) << i;
}

TEST(PreparedChain, LongBlocksAreSplitIntoSubBlocksOf1024) {
    auto chain = PreparedChain::prepare(48000, empty_rack());
    SizeTap tap;
    std::vector<float> left(2500, 0.1f), right(2500, 0.1f);
    chain->process_block(left, right, &tap);
    // The tap runs once per sub-block, and the last one is short: 2500 - 2 * 1024 = 452.
    EXPECT_EQ(tap.sizes, (std::vector<std::size_t>{1024, 1024, 452}));
}

TEST(PreparedChain, TruePeakModeDelaysBy384EvenWhenBypassed) {
    // Bypass must keep the delay. If it skipped it, the impulse would come out at frame 0 and the
    // reported latency would be wrong.
    for (bool bypass : {false, true}) {
        RackState rack = true_peak_rack(empty_rack());
        rack.master.bypass = bypass;
        auto chain = PreparedChain::prepare(48000, rack);
        EXPECT_EQ(chain->latency_frames(), 384u);
        std::vector<float> left(1024, 0.0f), right(1024, 0.0f);
        // A single non-zero frame marks the time: 384 silent frames must come before it, and it
        // must arrive at its original height.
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
        // Counting starts once the chain, the rack and the buffers exist, so their own allocations
        // stay out of the total.
        tv::test::AllocationCounter allocations;
        // The first rack after prepare is handed to every module, so this covers a full apply. The
        // 2048 frames that follow make two sub-blocks.
        chain->apply_rack(rack);
        chain->process_block(left, right);
        chain->reset();
        EXPECT_EQ(allocations.allocations(), 0u);
    }
}

using tv::engine::ModuleKind;
using Applications = std::array<std::uint64_t, tv::engine::module_kind_count>;

// Which kinds were handed their controls between two readings of the counters.
std::vector<ModuleKind> applied_since(const Applications& before, const PreparedChain& chain) {
    std::vector<ModuleKind> kinds;
    for (std::size_t k = 0; k < before.size(); ++k) {
        // Walks the kinds in ascending order, so an expected list must be ascending too. A kind
        // applied twice between the readings is listed once but fails the + 1 check.
        if (chain.module_applications()[k] != before[k]) {
            EXPECT_EQ(chain.module_applications()[k], before[k] + 1) << "kind " << k;
            kinds.push_back(static_cast<ModuleKind>(k));
        }
    }
    return kinds;
}

// Same ascending order as applied_since, so the two vectors can be compared directly.
std::vector<ModuleKind> every_kind() {
    std::vector<ModuleKind> kinds;
    for (std::size_t k = 0; k < tv::engine::module_kind_count; ++k) kinds.push_back(static_cast<ModuleKind>(k));
    return kinds;
}

TEST(PreparedChain, ReappliesOnlyTheModulesThatChanged) {
    // The edit changes the rack in place, and applied lists the kinds whose counter must then rise
    // by one.
    struct Case {
        std::string name;
        std::function<void(RackState&)> edit;
        std::vector<ModuleKind> applied;
    };
    const auto& drive_info = tv::engine::module_kind_info(ModuleKind::Drive);
    const auto& reverb_info = tv::engine::module_kind_info(ModuleKind::Reverb);
    const std::vector<Case> cases = {
        {"unchanged rack", [](RackState&) {}, {}},
        {"knob step", [&](RackState& r) { r.modules[4].set_param(drive_info, "drive", 20.5f); }, {ModuleKind::Drive}},
        {"two modules", [&](RackState& r) {
             // Two edits arrive in one apply, and each module is still counted once.
             r.modules[4].set_param(drive_info, "tone", 0.9f);
             r.modules[14].set_param(reverb_info, "size", 0.1f);
         }, {ModuleKind::Drive, ModuleKind::Reverb}},
        {"switch", [](RackState& r) { r.modules[13].enabled = !r.modules[13].enabled; }, {ModuleKind::Delay}},
        {"module outside the chain", [](RackState& r) {
             // Rotary was put into the chain during setup. Taken out again and then edited, it
             // must still receive its new value, so being outside the chain is no reason to skip
             // it.
             r.remove_from_chain(ModuleKind::Rotary);
             r.modules[18].values[0] += 1.0f;
         }, {ModuleKind::Rotary}},
        {"reorder", [](RackState& r) { r.swap_in_chain(ModuleKind::Gate, ModuleKind::Reverb); }, {}},
        {"master level and guard", [](RackState& r) {
             // Master settings belong to no module, so none may be applied again.
             r.master.level_db = -6.0f;
             r.master.peak_guard_enabled = !r.master.peak_guard_enabled;
         }, {}},
        // A NaN the rack carries is the same value as before, not a change.
        {"same NaN again", [](RackState& r) { r.modules[3].values[37] = NAN; }, {}},
    };
    for (const Case& c : cases) {
        RackState rack = RackState::make_default();
        rack.add_to_chain(ModuleKind::Rotary);
        // Every case carries this NaN. NaN never equals itself, so a plain float comparison would
        // report kind 3 as changed even for the unchanged rack.
        rack.modules[3].values[37] = NAN;
        auto chain = PreparedChain::prepare(48000, rack);
        // Uses up the full apply that follows prepare. Without it the measured apply would list
        // every kind.
        chain->apply_rack(rack);
        const Applications before = chain->module_applications();
        c.edit(rack);
        // The counters start after the edit, so only apply_rack itself has to stay free of
        // allocations and locks.
        tv::test::AllocationCounter allocations;
        tv::test::LockCounter locks;
        chain->apply_rack(rack);
        EXPECT_EQ(allocations.allocations(), 0u) << c.name;
        EXPECT_EQ(locks.locks(), 0u) << c.name;
        EXPECT_EQ(applied_since(before, *chain), c.applied) << c.name;
    }
}

TEST(PreparedChain, PrepareAndResetLeaveTheNextRackAppliedWhole) {
    const RackState rack = RackState::make_default();
    // Compared with all zeros, the counters show that prepare hands each kind its controls exactly
    // once.
    Applications zero{};
    auto chain = PreparedChain::prepare(48000, rack);
    EXPECT_EQ(applied_since(zero, *chain), every_kind()) << "prepare";

    Applications before = chain->module_applications();
    // The rack is the one prepare was given, yet every kind is applied again. Only a rack that
    // follows an earlier apply_rack is compared for changes.
    chain->apply_rack(rack);
    EXPECT_EQ(applied_since(before, *chain), every_kind()) << "first rack after prepare";

    before = chain->module_applications();
    chain->apply_rack(rack);
    EXPECT_TRUE(applied_since(before, *chain).empty()) << "same rack again";

    chain->reset();
    before = chain->module_applications();
    chain->apply_rack(rack);
    EXPECT_EQ(applied_since(before, *chain), every_kind()) << "first rack after reset";

    // Adopting a guard moves no module state: the modules stay applied.
    auto next = PreparedChain::prepare(48000, rack);
    // Has to come before the adoption. Otherwise the apply measured below would be the first after
    // prepare and would reach every kind.
    next->apply_rack(rack);
    next->adopt_guard(*chain);
    before = next->module_applications();
    next->apply_rack(rack);
    EXPECT_TRUE(applied_since(before, *next).empty()) << "after adopt";
}

// A module skipped by a rack keeps what it was handed: after a run of edits and a
// reset, the chain sounds exactly like one prepared with the final rack.
TEST(PreparedChain, EditedChainSoundsLikeOnePreparedWithTheFinalRack) {
    const auto& delay_info = tv::engine::module_kind_info(ModuleKind::Delay);
    const auto& drive_info = tv::engine::module_kind_info(ModuleKind::Drive);
    RackState rack = RackState::make_default();
    // The delay must be on and synced, or the later tempo edit would make no difference to the
    // sound.
    rack.modules[13].enabled = true;
    rack.modules[13].set_param(delay_info, "sync", 1.0f);
    rack.master.tempo_bpm = 100.0f;
    auto edited = PreparedChain::prepare(48000, rack);

    const std::vector<std::function<void(RackState&)>> edits = {
        [&](RackState& r) { r.modules[13].set_param(delay_info, "mix", 0.6f); },
        [](RackState& r) { r.master.level_db = -3.0f; },
        [](RackState& r) { r.master.tempo_bpm = 140.0f; },  // reaches the synced delay alone
        [&](RackState& r) { r.modules[4].set_param(drive_info, "drive", 30.0f); },
        [](RackState& r) { r.modules[4].enabled = true; },
        [](RackState& r) { r.swap_in_chain(ModuleKind::Drive, ModuleKind::Delay); },
    };
    for (const auto& edit : edits) {
        edit(rack);
        // Applied after each edit rather than once at the end, so every step goes through the path
        // that skips unchanged modules.
        edited->apply_rack(rack);
    }
    edited->reset();
    auto fresh = PreparedChain::prepare(48000, rack);

    std::vector<float> l1(48000), r1(48000);  // past the first repeat at either tempo
    // Bursts of 40 frames start every 1500 frames, 32 of them in the buffer, with silence between
    // them where delayed sound can show.
    for (std::size_t i = 0; i < l1.size(); ++i) l1[i] = r1[i] = i % 1500 < 40 ? 0.5f * std::sin(0.2f * i) : 0.0f;
    std::vector<float> l2 = l1, r2 = r1;
    edited->process_block(l1, r1);
    fresh->process_block(l2, r2);
    // Exact equality with no tolerance: a single control left at an older value may not hide in
    // rounding.
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);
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
        // Empty input must give empty output in true peak mode too, where the chain holds back 384
        // frames.
        const auto empty = tv::engine::render_offline(rack, 48000, {});
        EXPECT_TRUE(empty.left.empty());
        EXPECT_TRUE(empty.right.empty());
    }
}

}  // namespace
