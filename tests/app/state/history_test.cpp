#include "app/state/history.hpp"

#include "../stepped_clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace tv::app {
namespace {

using engine::ModuleKind;
using engine::RackState;
using namespace std::chrono_literals;

constexpr engine::ModuleKind drive = engine::ModuleKind::Drive;

RackState with_drive_control(const RackState& base, float value) {
    RackState rack = base;
    rack.module(ModuleKind::Drive).values[3] = value;
    return rack;
}

class HistoryTest : public ::testing::Test {
protected:
    test::SteppedClock time;
    RackState base = RackState::make_default();
    History history{base, time.clock()};

    // One dispatcher frame: the rack after the edit, recorded against the rack before.
    bool step(const RackState& after, EditKey key, std::chrono::duration<double> later) {
        time.advance(later);
        const RackState before = history.current();
        return history.record_if_changed(after, before, key);
    }
};

TEST_F(HistoryTest, OneDragIsOneStepAndAPauseSplitsIt) {
    const float original = base.module(ModuleKind::Drive).values[3];
    for (float value : {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}) {
        EXPECT_TRUE(step(with_drive_control(base, value), EditKey::module_control(drive, 3), 0.2s));
    }
    ASSERT_EQ(history.undo_entries().size(), 2u);
    EXPECT_EQ(history.current().module(ModuleKind::Drive).values[3], 0.5f);
    auto undone = history.undo();
    ASSERT_TRUE(undone);
    EXPECT_EQ(undone->module(ModuleKind::Drive).values[3], original);
    EXPECT_EQ(history.undo(), std::nullopt);

    History paused(base, time.clock());
    const auto key = EditKey::module_control(drive, 3);
    for (float value : {0.1f, 0.2f}) {
        time.advance(0.2s);
        paused.push(with_drive_control(base, value), key);
    }
    time.advance(1s);
    for (float value : {0.3f, 0.4f}) {
        time.advance(0.2s);
        paused.push(with_drive_control(base, value), key);
    }
    ASSERT_EQ(paused.undo_entries().size(), 3u);
    EXPECT_EQ(paused.undo_entries()[1].module(ModuleKind::Drive).values[3], 0.2f);
    EXPECT_EQ(paused.undo_entries()[2].module(ModuleKind::Drive).values[3], 0.4f);
}

TEST_F(HistoryTest, KeysDecideWhatMerges) {
    RackState level = base;
    level.master.level_db = -3.0f;
    ASSERT_TRUE(step(level, EditKey::master(), 0s));
    RackState tempo = level;
    tempo.master.tempo_bpm = 90.0f;
    ASSERT_TRUE(step(tempo, EditKey::master(), 0.5s));  // master level and tempo share a key
    EXPECT_EQ(history.undo_entries().size(), 2u);
    EXPECT_EQ(history.current().master.tempo_bpm, 90.0f);

    struct Case {
        EditKey key;
        std::size_t entries_after;
    };
    // Each step comes 0.1 s after the previous one.
    const Case cases[] = {
        {EditKey::peak_guard_control(1), 3},     // other kind of key
        {EditKey::peak_guard_control(1), 3},     // same guard control: merges
        {EditKey::peak_guard_control(2), 4},     // other guard control
        {EditKey::module_control(drive, 3), 5},
        {EditKey::module_control(drive, 4), 6},  // other control index
        {EditKey::module_control(ModuleKind::Amp, 4), 7},      // other module kind
        {EditKey::none(), 8},                    // never merges...
        {EditKey::none(), 9},                    // ...not even with another none
        {EditKey::module_control(ModuleKind::Amp, 4), 10},     // and closes the window behind it
        {EditKey::module_control(ModuleKind::Amp, 4), 10},
    };
    float value = 0.0f;
    for (const Case& c : cases) {
        value += 0.05f;
        step(with_drive_control(history.current(), value), c.key, 0.1s);
        EXPECT_EQ(history.undo_entries().size(), c.entries_after) << value;
    }
}

TEST_F(HistoryTest, AStepAfterUndoNeverMergesAndEmptiesRedo) {
    const auto key = EditKey::module_control(drive, 3);
    step(with_drive_control(base, 0.1f), key, 0.1s);
    step(with_drive_control(base, 0.2f), EditKey::master(), 0.1s);
    ASSERT_EQ(history.undo_entries().size(), 3u);
    ASSERT_TRUE(history.undo());
    ASSERT_EQ(history.redo_entries().size(), 1u);

    step(with_drive_control(base, 0.3f), key, 0.1s);
    EXPECT_EQ(history.undo_entries().size(), 3u);  // appended, not merged into 0.1
    EXPECT_TRUE(history.redo_entries().empty());
    EXPECT_EQ(history.redo(), std::nullopt);

    // The merge window restarts only with the new step: the next one merges again.
    step(with_drive_control(base, 0.4f), key, 0.1s);
    EXPECT_EQ(history.undo_entries().size(), 3u);
    EXPECT_EQ(history.current().module(ModuleKind::Drive).values[3], 0.4f);
}

TEST_F(HistoryTest, UndoAndRedoWalkTheEntries) {
    EXPECT_EQ(history.undo(), std::nullopt);
    EXPECT_EQ(history.redo(), std::nullopt);
    step(with_drive_control(base, 0.1f), EditKey::none(), 0s);
    step(with_drive_control(base, 0.2f), EditKey::none(), 0s);
    EXPECT_EQ(history.undo()->module(ModuleKind::Drive).values[3], 0.1f);
    EXPECT_EQ(*history.undo(), base);
    EXPECT_EQ(history.undo(), std::nullopt);
    EXPECT_EQ(history.redo()->module(ModuleKind::Drive).values[3], 0.1f);
    EXPECT_EQ(history.redo()->module(ModuleKind::Drive).values[3], 0.2f);
    EXPECT_EQ(history.redo(), std::nullopt);
}

TEST_F(HistoryTest, ARackEqualToTheNewestChangesNothingNotEvenTheWindow) {
    const auto key = EditKey::module_control(drive, 3);
    step(with_drive_control(base, 0.1f), key, 0s);
    EXPECT_FALSE(step(history.current(), key, 0.5s));  // before == current
    // Pushed directly: the same rack again, 0.5 s later, must not refresh the window.
    time.advance(0.5s);
    history.push(history.current(), key);
    EXPECT_EQ(history.undo_entries().size(), 2u);
    // 1.0 s after the last real step: outside the window, so it appends.
    step(with_drive_control(base, 0.2f), key, 0s);
    EXPECT_EQ(history.undo_entries().size(), 3u);
}

TEST_F(HistoryTest, SeventyStepsKeepTheNewestSixtyFour) {
    for (int i = 1; i <= 70; ++i) step(with_drive_control(base, static_cast<float>(i) / 100.0f), EditKey::none(), 0s);
    ASSERT_EQ(history.undo_entries().size(), History::max_entries);
    // Base and steps 1..6 are gone: the oldest entry left is step 7.
    EXPECT_EQ(history.undo_entries().front().module(ModuleKind::Drive).values[3], 0.07f);
    int undos = 0;
    while (history.undo()) ++undos;
    EXPECT_EQ(undos, 63);
    EXPECT_EQ(history.current().module(ModuleKind::Drive).values[3], 0.07f);
}

TEST_F(HistoryTest, RacksCompareAsNumbers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const RackState with_nan = with_drive_control(base, nan);
    EXPECT_FALSE(with_nan == with_nan);
    // A NaN rack is never equal to the newest entry, so every push records it.
    history.push(with_nan, EditKey::none());
    history.push(with_nan, EditKey::none());
    EXPECT_EQ(history.undo_entries().size(), 3u);

    RackState zero = base;
    zero.master.level_db = 0.0f;
    RackState negative_zero = base;
    negative_zero.master.level_db = -0.0f;
    EXPECT_TRUE(zero == negative_zero);
    History fresh(zero, time.clock());
    EXPECT_FALSE(fresh.record_if_changed(negative_zero, zero, EditKey::master()));
    fresh.push(negative_zero, EditKey::master());
    EXPECT_EQ(fresh.undo_entries().size(), 1u);

    // Chains longer than 21 compare as 21; entries past the used length never count.
    RackState long_chain = base;
    long_chain.chain.len = 200;
    RackState capped = base;
    capped.chain.len = 21;
    EXPECT_TRUE(long_chain == capped);
    RackState stale_tail = base;
    stale_tail.chain.kinds[20] = ModuleKind::Gate;
    EXPECT_TRUE(stale_tail == base);
}

}  // namespace
}  // namespace tv::app
