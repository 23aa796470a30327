/*
 * Exercises the state shared by controller, editor and audio thread, and the sync that carries it
 * into the engine. Edits arrive as single slot values or as a whole rack, ordered by generation,
 * and the tests follow them through sync_engine_from_shared and back out through current_rack. A
 * cabinet response takes a second path: loading it prepares a chain that a later sync swaps in.
 * Most tests use one thread, with each sync standing for an audio block; the last two add threads
 * to hold locks and to race the operations.
 */
#include "plugin/controls_shared.hpp"

#include "engine/catalogue/module_catalogue.hpp"

#include <gtest/gtest.h>
#include <tv_test/alloc_counter.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace tv::plugin {
namespace {

using engine::ModuleKind;
using engine::RackState;
using K = ModuleKind;

constexpr std::uint32_t level_id = 111;
constexpr std::uint32_t tempo_id = 113;

std::uint32_t enabled_id(K kind) { return *ParameterAddress::to_id(ParameterAddress::module_enabled(kind)); }

// Builds a unit impulse, 1 followed by n - 1 zeros. n must be at least 1, because the first sample
// is written without a check.
engine::SharedImpulse impulse_of(std::size_t n) {
    auto samples = std::make_shared<std::vector<float>>(n, 0.0f);
    (*samples)[0] = 1.0f;
    return samples;
}

// A write with a lower generation than the stored one is refused, whatever the order of arrival:
// after generation 10, a late write with 9 returns false and leaves 0.25 in place.
TEST(ParameterSlot, NewerGenerationIsNeverOverwritten) {
    ParameterSlot slot;
    EXPECT_TRUE(slot.store_if_not_older(0.25f, 10));  // host automation, audio thread
    EXPECT_FALSE(slot.store_if_not_older(0.75f, 9));  // controller, same moment, older
    EXPECT_EQ(slot.load().generation, 10u);
    EXPECT_EQ(slot.load().value, 0.25f);
    // Generations past 2^32 still compare as newer.
    EXPECT_TRUE(slot.store_if_not_older(0.5f, (std::uint64_t{1} << 32) + 1));
    // Cut to 32 bits, the stored 2^32 + 1 would be 1 and this write would win; compared in full,
    // 0xFFFFFFFF is the older.
    EXPECT_FALSE(slot.store_if_not_older(0.1f, 0xFFFFFFFFu));
    EXPECT_EQ(slot.load().value, 0.5f);
}

TEST(ControlsShared, StartsFromTheDefaultRack) {
    ControlsShared shared(4000);
    // The requested 4000 Hz is too low and is raised to 8000.
    EXPECT_EQ(shared.sample_rate(), 8000u);
    const auto rack = RackState::make_default();
    for (std::uint32_t id = 0; id < parameter_slot_count; ++id) {
        EXPECT_EQ(shared.slot(id).value, parameter_normalized_from_rack(id, rack)) << id;
        // Slots start at generation 1 and clean, so the first sync has no single values to lay
        // over the engine's rack.
        EXPECT_EQ(shared.slot(id).generation, 1u);
        EXPECT_FALSE(shared.slot_dirty(id));
    }
    EXPECT_EQ(shared.current_rack(), rack);
    EXPECT_EQ(shared.latency(), 0u);
    EXPECT_EQ(shared.meters().input_db, -60.0f);
    EXPECT_EQ(shared.tail_in_chain(), tail_bit_delay | tail_bit_reverb | tail_bit_chorus);
    EXPECT_EQ(shared.tail_enabled(), tail_bit_reverb);
}

TEST(ControlsShared, SnapsWrittenValues) {
    const auto& amp_choice = engine::module_kind_info(K::Amp);
    std::optional<std::uint32_t> choice_id;
    for (std::size_t i = 0; i < amp_choice.controls.size() && !choice_id; ++i) {
        if (amp_choice.controls[i].label_count() > 2) choice_id = ParameterAddress::to_id(ParameterAddress::module_control(K::Amp, i));
    }
    ASSERT_TRUE(choice_id.has_value());
    const auto& d = amp_choice.controls[ParameterAddress::from_id(*choice_id).index];
    // The labels lie evenly over 0 to 1, so neighbours are 1 / (count - 1) apart: three labels
    // give 0.5, and the case below then sends in 0.7 and expects 0.5 back.
    const float step = 1.0f / static_cast<float>(d.label_count() - 1);

    struct Case {
        std::uint32_t id;
        float value;
        float expected;
    };
    // 2.0 is clamped to 1. NaN becomes 0 for the level, while infinity on 148 falls back to that
    // parameter's default. Two-state values round at the middle, 0.5 up to 1 and 0.49 down to 0.
    // Id 300 yields 0 even for 1.0.
    const Case cases[] = {
        {level_id, 2.0f, 1.0f},
        {level_id, std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {148, std::numeric_limits<float>::infinity(), parameter_default_normalized(148)},
        {148, 0.3f, 0.3f},
        {enabled_id(K::Gate), 0.5f, 1.0f},
        {114, 0.49f, 0.0f},
        {*choice_id, step * 1.4f, step},
        {300, 1.0f, 0.0f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(snap_normalized(c.id, c.value), c.expected) << c.id;
}

TEST(ControlsShared, EditsKeepLandingWhenTheCounterPassesTwoToThe32) {
    // The counter starts 20 short of 2^32 - 1, so the fifty edits below carry it past the 32-bit
    // limit partway through the loop.
    ControlsShared shared(48000, 0xFFFFFFFFull - 20);
    auto engine = ProcessorEngine::create(48000, RackState::make_default());
    for (int i = 0; i < 50; ++i) {
        // Steps of 1/64 are exact in a float, so the slot can be compared for strict equality.
        const float v = static_cast<float>(i) / 64.0f;
        shared.set_param(tempo_id, v);
        ASSERT_EQ(shared.slot(tempo_id).value, v) << i;
        sync_engine_from_shared(shared, engine);
        ASSERT_FLOAT_EQ(engine.rack.master.tempo_bpm, v * 220.0f + 40.0f) << i;
        ASSERT_FLOAT_EQ(shared.current_rack().master.tempo_bpm, v * 220.0f + 40.0f) << i;
    }
    EXPECT_GT(shared.slot(tempo_id).generation, 0xFFFFFFFFull);
    auto rack = RackState::make_default();
    rack.master.level_db = -3.0f;
    shared.set_rack(rack);
    shared.set_param(tempo_id, 0.5f);
    sync_engine_from_shared(shared, engine);
    EXPECT_EQ(engine.rack.master.level_db, -3.0f);
    EXPECT_FLOAT_EQ(engine.rack.master.tempo_bpm, 150.0f);
}

TEST(ControlsShared, WholeRackWinsOverOlderSingleValues) {
    ControlsShared shared;
    auto engine = ProcessorEngine::create(48000, RackState::make_default());
    shared.set_param(level_id, 0.1f);  // older than the rack below
    auto rack = RackState::make_default();
    rack.master.level_db = 6.0f;
    shared.set_rack(rack);
    // Setting a rack does not clear the slot's dirty mark. The sync has to compare generations to
    // see that 0.1 is older than the rack, and so keeps 6 dB.
    EXPECT_TRUE(shared.slot_dirty(level_id));
    sync_engine_from_shared(shared, engine);
    EXPECT_EQ(engine.rack.master.level_db, 6.0f);

    shared.set_param(level_id, 0.5f);  // newer: applied
    sync_engine_from_shared(shared, engine);
    // The level spans 36 dB upwards from -24: 0.5 * 36 - 24 = -6.
    EXPECT_FLOAT_EQ(engine.rack.master.level_db, -6.0f);
    EXPECT_FLOAT_EQ(shared.current_rack().master.level_db, -6.0f);
    EXPECT_FALSE(shared.slot_dirty(level_id));

    // record_param (the audio thread's own edits) reaches the controller, not the engine.
    shared.record_param(level_id, 1.0f);
    EXPECT_FALSE(shared.slot_dirty(level_id));
    EXPECT_FLOAT_EQ(shared.current_rack().master.level_db, 12.0f);
    // The slot now stands for 12 dB, but without a dirty mark the sync passes it by and the engine
    // stays at -6.
    sync_engine_from_shared(shared, engine);
    EXPECT_FLOAT_EQ(engine.rack.master.level_db, -6.0f);
}

TEST(ControlsShared, SetRackReportsGuardModeChangesAndEnabledReadsTheRack) {
    ControlsShared shared;
    auto rack = RackState::make_default();
    EXPECT_FALSE(shared.set_rack(rack));
    rack.master.guard.mode = fx::PeakGuardMode::TruePeak;
    // The return value reports a change of guard mode, not of the rack as such; sending the same
    // rack again gives false.
    EXPECT_TRUE(shared.set_rack(rack));
    EXPECT_TRUE(shared.guard_mode());
    EXPECT_FALSE(shared.set_rack(rack));
    shared.set_param(enabled_id(K::Drive), 1.0f);
    EXPECT_EQ(shared.param_value(enabled_id(K::Drive)), 1.0f);
    EXPECT_EQ(shared.param_value(999), 0.0f);
}

TEST(ControlsShared, TailMasks) {
    ControlsShared shared;
    shared.set_param(enabled_id(K::Delay), 1.0f);
    EXPECT_EQ(shared.tail_enabled(), tail_bit_delay | tail_bit_reverb);
    shared.set_param(enabled_id(K::Reverb), 0.0f);
    EXPECT_EQ(shared.tail_enabled(), tail_bit_delay);
    const auto in_chain = shared.tail_in_chain();
    shared.set_param(enabled_id(K::PatternDelay), 1.0f);
    EXPECT_EQ(shared.tail_in_chain(), in_chain);  // only a whole rack changes it
    // Built from the default rack, so the single edits above are not in it: reverb is on again and
    // delay is off. PatternDelay counts as on once it has been added to the chain.
    auto rack = RackState::make_default();
    rack.remove_from_chain(K::Chorus);
    rack.add_to_chain(K::PatternDelay);
    shared.set_rack(rack);
    EXPECT_EQ(shared.tail_in_chain(), tail_bit_delay | tail_bit_reverb | tail_bit_pattern_delay);
    EXPECT_EQ(time_module_mask(rack).second, tail_bit_reverb | tail_bit_pattern_delay);
}

TEST(ControlsShared, LoadedImpulseIsInstalledByTheNextBlock) {
    ControlsShared shared;
    auto engine = ProcessorEngine::create(48000, RackState::make_default());
    // The engine still owns the first chain while its successor is built, so the two cannot share
    // an address and unequal pointers prove a swap.
    const auto* first_chain = engine.chain.get();
    auto ir = impulse_of(64);
    shared.load_cabinet_ir(ir);
    EXPECT_EQ(shared.cabinet_ir(), ir);
    sync_engine_from_shared(shared, engine);
    EXPECT_NE(engine.chain.get(), first_chain);
    EXPECT_EQ(engine.cabinet_ir, ir);
    // The old chain waits in the retired slot until another thread frees it.
    const auto snapshot = shared.editor_snapshot();
    EXPECT_EQ(snapshot.sample_rate, 48000u);
    EXPECT_EQ(snapshot.rack, RackState::make_default());
}

TEST(ControlsShared, PendingChainForAnOldRateIsRetiredNotInstalled) {
    ControlsShared shared;
    auto engine = ProcessorEngine::create(48000, RackState::make_default());
    std::weak_ptr<const std::vector<float>> watch;
    {
        auto ir = impulse_of(32);
        watch = ir;
        shared.load_cabinet_ir(ir);
    }
    shared.set_sample_rate(44100);
    set_engine_sample_rate(engine, 44100);
    // Read after the rate change, so that only a swap made by the sync could alter it. The pending
    // chain was prepared for 48000 Hz and must not be taken.
    const auto* chain = engine.chain.get();
    sync_engine_from_shared(shared, engine);
    EXPECT_EQ(engine.chain.get(), chain);
    EXPECT_EQ(engine.cabinet_ir, nullptr);
    EXPECT_FALSE(watch.expired());  // still the current response
}

TEST(ControlsShared, SecondLoadFreesTheFirstPendingChain) {
    ControlsShared shared;
    std::weak_ptr<const std::vector<float>> first;
    {
        auto ir = impulse_of(16);
        first = ir;
        shared.load_cabinet_ir(ir);
    }
    shared.load_cabinet_ir(impulse_of(16));
    // No sync ran in between, so the second load alone has to release the replaced response, both
    // as the current one and inside the chain waiting for the engine.
    EXPECT_TRUE(first.expired());
}

TEST(ControlsShared, SyncNeitherAllocatesNorWaits) {
    ControlsShared shared;
    auto engine = ProcessorEngine::create(48000, RackState::make_default());
    shared.load_cabinet_ir(impulse_of(128));
    auto rack = RackState::make_default();
    rack.master.level_db = -2.0f;
    shared.set_rack(rack);
    for (std::uint32_t id = 0; id < 120; ++id) shared.set_param(id, 0.3f);
    {
        // Counting starts after the setup, which may allocate and lock freely. The wait count
        // keeps running for the thread, so it is compared with its earlier value and not with
        // zero.
        tv::test::AllocationCounter allocations;
        const std::size_t waits = PluginMutex::waiting_locks_on_this_thread();
        sync_engine_from_shared(shared, engine);  // takes the rack and the engine
        sync_engine_from_shared(shared, engine);  // then the single values
        copy_meters(shared, engine);
        EXPECT_EQ(allocations.allocations(), 0u);
        EXPECT_EQ(PluginMutex::waiting_locks_on_this_thread(), waits);
    }
    // Shows that the blocks did real work, so the zero counts above mean something: the response
    // arrived and the tempo is 0.3 * 220 + 40 = 106.
    EXPECT_NE(engine.cabinet_ir, nullptr);
    EXPECT_FLOAT_EQ(engine.rack.master.tempo_bpm, 0.3f * 220.0f + 40.0f);
}

TEST(ControlsShared, SyncSkipsBusyHandOversInsteadOfWaiting) {
    ControlsShared shared;
    auto engine = ProcessorEngine::create(48000, RackState::make_default());
    shared.load_cabinet_ir(impulse_of(8));
    auto rack = RackState::make_default();
    rack.master.level_db = -9.0f;
    shared.set_rack(rack);
    shared.set_param(tempo_id, 1.0f);

    // This thread holds both hand-over locks while the sync runs on another, so a sync that waited
    // for either could not finish until they are released.
    std::unique_lock pending(shared.pending_rack_lock_for_test());
    std::unique_lock handover(shared.handover_lock_for_test());
    auto audio = std::async(std::launch::async, [&] { sync_engine_from_shared(shared, engine); });
    ASSERT_EQ(audio.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Nothing was taken: the rack still pends, so the single value waits for it too.
    EXPECT_EQ(engine.rack, RackState::make_default());
    EXPECT_EQ(engine.cabinet_ir, nullptr);
    pending.unlock();
    handover.unlock();
    sync_engine_from_shared(shared, engine);
    EXPECT_EQ(engine.rack.master.level_db, -9.0f);
    EXPECT_FLOAT_EQ(engine.rack.master.tempo_bpm, 260.0f);
    EXPECT_NE(engine.cabinet_ir, nullptr);
}

// Run under the thread sanitizer too: every shared operation at once.
TEST(ControlsShared, ConcurrentUseResolvesToTheNewestValue) {
    auto shared = std::make_shared<ControlsShared>();
    GuardedProcessor processor{{}, ProcessorEngine::create(48000, RackState::make_default())};
    std::atomic<bool> stop{false};
    std::atomic<bool> generations_went_back{false};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {  // controller edits
        for (int i = 0; !stop; ++i) shared->set_param(static_cast<std::uint32_t>(i % 150), (i % 100) / 100.0f);
    });
    threads.emplace_back([&] {  // host automation applied on the audio thread
        for (int i = 0; !stop; ++i) shared->record_param(level_id, (i % 10) / 10.0f);
    });
    threads.emplace_back([&] {  // editor racks
        auto rack = RackState::make_default();
        for (int i = 0; !stop; ++i) {
            rack.master.tempo_bpm = 60.0f + static_cast<float>(i % 100);
            shared->set_rack(rack);
        }
    });
    threads.emplace_back([&] {  // readers
        std::uint64_t last = 0;
        while (!stop) {
            (void)shared->current_rack();
            (void)shared->editor_snapshot();
            const auto g = shared->slot(level_id).generation;
            // The generation of a slot may repeat between reads but must not fall; a drop would
            // mean that an older write replaced a newer one.
            if (g < last) generations_went_back = true;
            last = g;
        }
    });
    threads.emplace_back([&] {  // audio blocks
        while (!stop) {
            std::unique_lock lock(processor.processor_lock, std::try_to_lock);
            if (!lock.owns_lock()) continue;
            sync_engine_from_shared(*shared, processor.engine);
            copy_meters(*shared, processor.engine);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    for (auto& t : threads) t.join();
    EXPECT_FALSE(generations_went_back);

    // With the threads joined, these are the newest edits. A rack left pending by the editor
    // thread is older, so the tempo ends at 0.25 * 220 + 40 = 95 and not at one of its values from
    // 60 to 159.
    shared->set_param(level_id, 0.75f);
    shared->set_param(tempo_id, 0.25f);
    EXPECT_EQ(shared->slot(level_id).value, 0.75f);
    EXPECT_FLOAT_EQ(shared->current_rack().master.level_db, 3.0f);
    sync_engine_from_shared(*shared, processor.engine);
    sync_engine_from_shared(*shared, processor.engine);
    EXPECT_FLOAT_EQ(processor.engine.rack.master.level_db, 3.0f);
    EXPECT_FLOAT_EQ(processor.engine.rack.master.tempo_bpm, 95.0f);
}

}  // namespace
}  // namespace tv::plugin
