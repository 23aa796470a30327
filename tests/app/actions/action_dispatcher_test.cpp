/*
 * Checks what a batch of actions does to the whole app: the rack that is heard, the undo history,
 * the status text and the audio side. Each test hands batches to apply_actions and then reads the
 * app's state, along with the logs in which the fake session and port keep what they were sent.
 * Changes are judged per batch, so several actions in one call can end in one undo step and one
 * published rack. Time is the fixture's clock, moved by hand, which decides whether neighbouring
 * edits merge.
 */
#include "app/actions/action_dispatcher.hpp"

#include "app/storage/settings_store.hpp"

#include "../app_fixture.hpp"
#include "tv_test/wav_bytes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tv::app {
namespace {

namespace a = actions;
using engine::ModuleKind;
using engine::RackState;
using namespace std::chrono_literals;

// The fixture's app with two shorthands. Actions given in one apply() call form one batch;
// separate calls are separate batches.
class Dispatcher : public test::AppFixture {
protected:
    void apply(std::vector<Action> batch) { apply_actions(*app, batch); }
    // The rack of the slot that is heard, by reference: after a swap the same reference shows the
    // other slot's rack. Tests that compare across a swap or an undo take a copy first.
    RackState& rack() { return app->rig.active; }
};

// Two values for one control in a batch stand for a drag. The last value wins, and the in-between
// 0.4 reaches neither the history nor the audio.
TEST_F(Dispatcher, ADragInOneBatchIsOneStepWithItsKeyAndOnePublish) {
    auto& session = run_session();
    apply({a::SetControl{2, 0.4f, ModuleKind::Boost}, a::SetControl{2, 0.6f, ModuleKind::Boost}});
    EXPECT_EQ(rack().module(ModuleKind::Boost).values[2], 0.6f);
    // A history starts with one base entry, so 2 means a single step. The same count is used
    // throughout these tests.
    EXPECT_EQ(app->rig.history.undo_entries().size(), 2u);
    EXPECT_EQ(app->rig.history.last_key(), EditKey::module_control(ModuleKind::Boost, 2));
    ASSERT_EQ(session.log->posted_racks.size(), 1u);
    EXPECT_EQ(session.log->posted_racks[0], rack());
}

// The rack after the batch equals the rack before it, so only the base entry remains, although two
// actions ran.
TEST_F(Dispatcher, EditsThatCancelOutRecordAndPublishNothing) {
    auto& session = run_session();
    // Read from the rack and not assumed, so the test holds whichever way the default rack has the
    // module.
    const bool was = rack().module(ModuleKind::Drive).enabled;
    apply({a::SetModuleEnabled{!was, ModuleKind::Drive}, a::SetModuleEnabled{was, ModuleKind::Drive}});
    EXPECT_EQ(app->rig.history.undo_entries().size(), 1u);
    EXPECT_TRUE(session.log->posted_racks.empty());

    apply({});  // an empty batch does nothing at all
    EXPECT_TRUE(session.log->posted_racks.empty());
    EXPECT_EQ(status_text(), std::nullopt);
}

// 40 dB is cut to 12 both in the rack and in the recorded entry. Were the step recorded first, the
// history would hold a level that the rack never had, and a redo could bring it back.
TEST_F(Dispatcher, MasterLevelIsLimitedBeforeTheStepIsRecorded) {
    apply({a::SetMasterLevel{40.0f}});
    EXPECT_EQ(rack().master.level_db, 12.0f);
    EXPECT_EQ(app->rig.history.current().master.level_db, 12.0f);
    EXPECT_EQ(app->rig.history.last_key(), EditKey::master());
}

TEST_F(Dispatcher, SwappingSlotsTwiceReturnsToSlotAWithoutAStep) {
    auto& session = run_session();
    apply({a::SetMasterLevel{-6.0f}});
    // Forgets the rack published by the level change, so that the count below is of the swaps
    // alone.
    session.log->posted_racks.clear();
    const RackState slot_a = rack();
    apply({a::SwapSlots{}, a::SwapSlots{}});
    EXPECT_FALSE(app->rig.slot_b_active);
    EXPECT_EQ(rack(), slot_a);
    EXPECT_EQ(status_text(), "Comparing Slot A");  // replaced "Comparing Slot B"
    // Unlike edits that cancel out, each swap publishes its rack, even when the pair ends where it
    // began.
    EXPECT_EQ(session.log->posted_racks.size(), 2u);
    // The base entry and the level change: swapping is not an undoable step.
    EXPECT_EQ(app->rig.history.undo_entries().size(), 2u);

    apply({a::SwapSlots{}});
    EXPECT_TRUE(app->rig.slot_b_active);
    // Slot B hasn't been edited yet, so it still holds the default rack.
    EXPECT_EQ(rack(), RackState::make_default());
    EXPECT_EQ(status_text(), "Comparing Slot B");
    EXPECT_EQ(app->rig.history.undo_entries().size(), 1u);  // slot B's own history
    EXPECT_EQ(app->rig.other_history.undo_entries().size(), 2u);
}

// Each slot's whole rack after every batch of edits, A/B swaps, copies, undos and redos.
// Racks differ here by their master level; undo and redo act on the heard slot alone and
// never move a rack from one slot into the other.
TEST_F(Dispatcher, UndoAndRedoStayInTheSlotTheyWereMadeIn) {
    // The level of an untouched slot, written d in the tables below.
    const float d = RackState::make_default().master.level_db;
    struct Step {
        std::vector<Action> batch;
        // Expected master levels of slot A and slot B after the batch, whichever of them is heard.
        float a;
        float b;
        double later_s = 2;  // clock advance before the batch; under 0.9 s edits of one control merge
    };
    struct Sequence {
        const char* what;
        std::vector<Step> steps;
    };
    // Steps are 2 s apart unless given, too far to merge. In the drag sequence B gets -6 and, 0.1
    // s later, -7: they merge, so one undo goes from -7 to d. In the sequence after it A gets -3
    // and then -4 within 0.3 s, but two swaps lie between, so the first undo stops at -3. A copy
    // belongs to the history of the slot it overwrites, and is undone there after a swap.
    const std::vector<Sequence> sequences = {
        {"the player's sequence: edit A, edit B, back to A, undo, back to B",
         {{{a::SetMasterLevel{-3.0f}}, -3, d},
          {{a::SwapSlots{}}, -3, d},
          {{a::SetMasterLevel{-6.0f}}, -3, -6},
          {{a::SwapSlots{}}, -3, -6},
          {{a::Undo{}}, d, -6},
          {{a::SwapSlots{}}, d, -6},
          {{a::Redo{}}, d, -6},  // A's step stays A's
          {{a::Undo{}}, d, d},
          {{a::Undo{}}, d, d},  // B's base entry
          {{a::SwapSlots{}}, d, d},
          {{a::Redo{}}, -3, d},
          {{a::SwapSlots{}}, -3, d},
          {{a::Redo{}}, -3, -6}}},
        {"undo right after a swap finds nothing of the other slot",
         {{{a::SetMasterLevel{-3.0f}}, -3, d},
          {{a::SwapSlots{}}, -3, d},
          {{a::Undo{}}, -3, d},
          {{a::Redo{}}, -3, d}}},
        {"drags within the merge time, in both slots",
         {{{a::SetMasterLevel{-3.0f}}, -3, d},
          {{a::SwapSlots{}}, -3, d, 0.1},
          {{a::SetMasterLevel{-6.0f}}, -3, -6, 0.1},
          {{a::SetMasterLevel{-7.0f}}, -3, -7, 0.1},  // B's own drag merges
          {{a::Undo{}}, -3, d, 0.1},
          {{a::SwapSlots{}}, -3, d, 0.1},
          {{a::Undo{}}, d, d, 0.1},
          {{a::Redo{}}, -3, d, 0.1},
          {{a::SwapSlots{}}, -3, d, 0.1},
          {{a::Redo{}}, -3, -7, 0.1}}},
        {"a swap ends a drag: coming back soon makes a step of its own",
         {{{a::SetMasterLevel{-3.0f}}, -3, d},
          {{a::SwapSlots{}}, -3, d, 0.1},
          {{a::SwapSlots{}}, -3, d, 0.1},
          {{a::SetMasterLevel{-4.0f}}, -4, d, 0.1},
          {{a::Undo{}}, -3, d},
          {{a::Undo{}}, d, d}}},
        {"swap and edit in one batch, edit and swap in one batch",
         {{{a::SetMasterLevel{-3.0f}}, -3, d},
          {{a::SwapSlots{}, a::SetMasterLevel{-6.0f}}, -3, -6, 0.1},
          {{a::SetMasterLevel{-5.0f}, a::SwapSlots{}}, -3, -5},
          {{a::Undo{}}, d, -5},
          {{a::SwapSlots{}}, d, -5},
          {{a::Undo{}}, d, -6},
          {{a::Undo{}}, d, d},
          {{a::Redo{}, a::Redo{}, a::SwapSlots{}, a::Redo{}}, -3, -5}}},
        {"a copy is a step of the slot it overwrites",
         {{{a::SetMasterLevel{-3.0f}}, -3, d},
          {{a::CopyToOtherSlot{}}, -3, -3},
          {{a::SwapSlots{}}, -3, -3},
          {{a::SetMasterLevel{-6.0f}}, -3, -6},
          {{a::Undo{}}, -3, -3},
          {{a::Undo{}}, -3, d},  // B before the copy
          {{a::Redo{}}, -3, -3},
          {{a::CopyToOtherSlot{}}, -3, -3},  // B into A: A's rack already
          {{a::SwapSlots{}}, -3, -3},
          {{a::Undo{}}, d, -3},
          {{a::CopyToOtherSlot{}}, d, d},
          {{a::SwapSlots{}}, d, d},
          {{a::Undo{}}, d, -3},
          {{a::Redo{}}, d, d}}},
        {"a copied rack is the limited one",
         {{{a::SetMasterLevel{40.0f}, a::CopyToOtherSlot{}}, 12, 12}}},
    };
    // Default but for the master level. Whole racks are compared with it, so a swap or undo that
    // disturbed anything else would fail as well.
    const auto rack_at = [&](float level) {
        RackState rack = RackState::make_default();
        rack.master.level_db = level;
        return rack;
    };
    for (const Sequence& sequence : sequences) {
        // Each sequence begins in slot A with default racks and no steps to undo. The clock isn't
        // set back; only the distance between steps counts.
        app->rig.reset_to(RackState::make_default(), "Crystal Studio Clean", RigKind::Factory);
        for (const Step& step : sequence.steps) {
            // The time passes before the batch, so later_s is the distance from the step above it.
            time.advance(std::chrono::duration<double>(step.later_s));
            apply(step.batch);
            // `active` is the slot that is heard, not slot A, so the flag decides which of the two
            // racks belongs to which slot.
            const RackState& slot_a = app->rig.slot_b_active ? app->rig.other_slot : app->rig.active;
            const RackState& slot_b = app->rig.slot_b_active ? app->rig.active : app->rig.other_slot;
            // The step's index for the failure message. This works only because the loop takes the
            // steps by reference; a copy would have an address outside the vector.
            const std::size_t at = static_cast<std::size_t>(&step - sequence.steps.data());
            EXPECT_EQ(slot_a, rack_at(step.a)) << sequence.what << ", step " << at << ": slot A";
            EXPECT_EQ(slot_b, rack_at(step.b)) << sequence.what << ", step " << at << ": slot B";
        }
    }
}

// The player's report with real edits: a module added and cards moved in A, a control
// turned in B; undo in A and a look at B keep each slot's work in its own slot.
TEST_F(Dispatcher, EditsInBothSlotsSurviveAnUndoAfterASwitch) {
    auto& session = run_session();
    apply({a::AddModule{ModuleKind::Rotary}});
    const RackState a_added = rack();
    // Beyond the 0.9 s within which edits can merge, so adding and moving stay two steps.
    time.advance(2s);
    apply({a::MoveModule{0, ModuleKind::Rotary}});
    const RackState a_moved = rack();
    // If the move had changed nothing, the undo below would have nothing of its own to take back
    // and the test would prove little.
    ASSERT_NE(a_moved, a_added);
    apply({a::SwapSlots{}});
    apply({a::SetControl{2, 0.7f, ModuleKind::Boost}});
    const RackState b_edited = rack();
    apply({a::SwapSlots{}});
    // From here on the log holds only what the undo and the later batches publish.
    session.log->posted_racks.clear();

    apply({a::Undo{}});
    EXPECT_EQ(rack(), a_added);  // A's own last step, undone in A
    EXPECT_EQ(app->rig.other_slot, b_edited);
    // Stops the test when nothing was published, as back() on an empty vector is undefined.
    ASSERT_EQ(session.log->posted_racks.size(), 1u);
    EXPECT_EQ(session.log->posted_racks.back(), a_added);

    apply({a::SwapSlots{}});
    EXPECT_EQ(rack(), b_edited);
    EXPECT_EQ(session.log->posted_racks.back(), b_edited);
    // The actions of a batch run in order: the redo comes after the swap and so repeats A's move,
    // leaving B's edit alone.
    apply({a::SwapSlots{}, a::Redo{}});
    EXPECT_EQ(rack(), a_moved);
    EXPECT_EQ(app->rig.other_slot, b_edited);
}

// A sample rate of 22050 is replaced by 48000 and a buffer of 100 frames by 256. The audio is
// applied only if the settings that result differ from those before.
TEST_F(Dispatcher, AudioSettingsAreNormalisedAndAppliedOnceAtTheEnd) {
    apply({a::SetSampleRate{22050}});
    EXPECT_EQ(app->session.requested.sample_rate, 48000u);
    EXPECT_TRUE(port->applies.empty());  // 48000 is what it was

    apply({a::SetBufferFrames{100}, a::SetSampleRate{96000}});
    EXPECT_EQ(app->session.requested.buffer_frames, 256u);
    EXPECT_EQ(app->session.requested.sample_rate, 96000u);
    // Two settings changed in one batch, yet the port was asked once, with both in force.
    ASSERT_EQ(port->applies.size(), 1u);
    EXPECT_EQ(port->applies[0].request.config.sample_rate, 96000u);
    EXPECT_EQ(status_text(), "Applying audio settings\u2026");

    // Answers the outstanding request and lets the app take the new session in, so the restart
    // below starts from a settled state.
    port->answer(std::make_unique<test::FakeSession>());
    sync_session(*app);
    apply({a::RestartAudio{}});  // nothing changed, applied anyway
    EXPECT_EQ(port->applies.size(), 2u);

    EXPECT_FALSE(app->session.requested.input.has_value());
    // This time the request fails, with no session and an error text. A device can be chosen all
    // the same.
    port->answer(nullptr, "x");
    sync_session(*app);
    apply({a::SelectInputDevice{"Amp"}, a::SelectOutputDevice{std::nullopt}});
    EXPECT_EQ(app->session.requested.input, "Amp");
}

TEST_F(Dispatcher, LooperRiffAndBypassControls) {
    auto& session = run_session();
    struct Case {
        float level;
        float stored;
    };
    // Levels are held between 0 and 1.5: 3 becomes 1.5, -1 becomes 0, 0.5 stays. NaN is stored as
    // 0, which needs care of its own, since std::clamp returns NaN unchanged.
    for (const Case c : {Case{3.0f, 1.5f}, Case{-1.0f, 0.0f}, Case{0.5f, 0.5f},
                         Case{std::numeric_limits<float>::quiet_NaN(), 0.0f}}) {
        apply({a::SetLooperLevel{c.level}});
        EXPECT_EQ(app->session.controls.looper->level.load(), c.stored) << c.level;
    }
    // The action carries a plain number, so this ties 3 to the Undo command; reordering the
    // enumeration would break it.
    apply({a::LooperCommand{3}});
    EXPECT_EQ(app->session.controls.looper->command.load(), static_cast<std::uint8_t>(LooperCommand::Undo));

    apply({a::SelectDemoRiff{2}});
    EXPECT_EQ(status_text(), "Demo riff: Metal Chug");
    // The choice shows in two places, the control shared with the audio and the call logged by the
    // session; both must follow.
    EXPECT_EQ(app->session.controls.riff_index->load(), 2);
    EXPECT_EQ(session.log->riffs, std::vector<std::uint8_t>{2});
    apply({a::ToggleDemoRiff{}});
    EXPECT_TRUE(app->session.controls.riff_playing->load());
    apply({a::ToggleDemoRiff{}});
    EXPECT_FALSE(app->session.controls.riff_playing->load());

    apply({a::ToggleBypass{}});
    // Bypass is kept in the app, in the shared control and in the session. The test checks all
    // three after one toggle.
    EXPECT_TRUE(app->bypass);
    EXPECT_TRUE(app->session.controls.bypass->load());
    EXPECT_EQ(session.log->bypass, std::vector<bool>{true});
}

TEST_F(Dispatcher, ValuesOutOfRangeFromTheViewsAreIgnored) {
    run_session();
    // Copies of the state before the batch; everything below is compared with them.
    const RackState start = rack();
    const UiState ui = app->ui;
    const std::uint8_t riff = app->session.controls.riff_index->load();
    // The number of controls is the first index past the last one, so the first action below
    // misses by exactly one.
    const std::size_t boost_controls = engine::module_kind_info(ModuleKind::Boost).controls.size();
    // Kinds, indices and modes for which the app has nothing. They must be dropped before they are
    // used as an index, for instance into the rack's modules or the drawer marks.
    apply({a::SetControl{boost_controls, 1.0f, ModuleKind::Boost}, a::SetControl{0, 1.0f, ModuleKind{21}}, a::SetControl{0, 1.0f, ModuleKind{255}},
           a::SetModuleEnabled{true, ModuleKind{21}}, a::ResetModule{ModuleKind{200}}, a::AddModule{ModuleKind{21}}, a::RemoveModule{ModuleKind{99}},
           a::MoveModule{0, ModuleKind{21}}, a::SwapModules{ModuleKind::Gate, ModuleKind{21}}, a::SelectModule{ModuleKind{22}}, a::SelectDemoRiff{4},
           a::SetPeakGuardControl{0.5f, 4}, a::SetPeakGuardMode{2}});
    EXPECT_EQ(rack(), start);
    EXPECT_EQ(app->ui.selected_module, ui.selected_module);
    EXPECT_EQ(app->ui.module_drawer_marks, ui.module_drawer_marks);
    EXPECT_EQ(app->session.controls.riff_index->load(), riff);
    // Ignored actions leave no message either, and the history below keeps just its base entry.
    EXPECT_EQ(status_text(), std::nullopt);
    EXPECT_EQ(app->rig.history.undo_entries().size(), 1u);
}

TEST_F(Dispatcher, ModuleAndChainEditsWithTheirTexts) {
    // The module already has its defaults, so the rack doesn't change, but the text is shown
    // anyway.
    apply({a::ResetModule{ModuleKind::Drive}});
    EXPECT_EQ(status_text(), "Reset " + std::string(engine::module_kind_info(ModuleKind::Drive).name) + " to defaults");
    // The reset takes back the level set just before it in the same batch, so the pair leaves no
    // step.
    apply({a::SetMasterLevel{-5.0f}, a::ResetChain{}});
    EXPECT_EQ(rack(), RackState::make_default());
    EXPECT_EQ(status_text(), "Reset guitar chain to Crystal Studio Clean defaults");

    apply({a::AddModule{ModuleKind::Expander}});
    EXPECT_TRUE(rack().chain.contains(ModuleKind::Expander));
    EXPECT_EQ(app->ui.selected_module, ModuleKind::Expander);
    // The drawer marks are indexed by module kind: 17 is the Expander's place and 0, further down,
    // the Gate's.
    EXPECT_EQ(app->ui.module_drawer_marks[17], attention_added);
    EXPECT_EQ(app->ui.last_added_module, ModuleKind::Expander);
    // The base entry and the added module. Neither of the two batches before it left the rack
    // changed.
    EXPECT_EQ(app->rig.history.undo_entries().size(), 2u);

    // Removing the selected and only module leaves no selection.
    rack().chain = engine::ChainOrder::from_kinds(std::vector<ModuleKind>{ModuleKind::Gate});
    app->ui.selected_module = ModuleKind::Gate;
    apply({a::RemoveModule{ModuleKind::Gate}});
    EXPECT_EQ(app->ui.selected_module, std::nullopt);
    // Removal takes the module out of the chain and also switches it off.
    EXPECT_FALSE(rack().module(ModuleKind::Gate).enabled);
    EXPECT_EQ(app->ui.module_drawer_marks[0], attention_none);

    apply({a::SetPeakGuardControl{1.0f, 1}, a::SetPeakGuardMode{1}});
    // Control values run to 1, and 1 on control 1 stands for a release of 1000 ms.
    EXPECT_FLOAT_EQ(rack().master.guard.release_ms, 1000.0f);
    EXPECT_EQ(rack().master.guard.mode, fx::PeakGuardMode::TruePeak);
    // The key is that of the control, although the mode was set after it in the same batch.
    EXPECT_EQ(app->rig.history.last_key(), EditKey::peak_guard_control(1));
}

// One tap gives no interval, so it only asks for another. Three more taps, 0.5 s apart, span 1.5 s
// in all, and 60 / 0.5 gives 120 BPM.
TEST_F(Dispatcher, TapTempoSetsTheTempoOnceTwoTapsSpanEnough) {
    apply({a::TapTempo{}});
    EXPECT_EQ(status_text(), "Tap again to set tempo\u2026");
    for (int i = 0; i < 3; ++i) {
        time.advance(0.5s);
        apply({a::TapTempo{}});
    }
    EXPECT_EQ(rack().master.tempo_bpm, 120.0f);
    EXPECT_EQ(status_text(), "Tap tempo: 120 BPM");
}

// Without a session the toggle starts nothing and raises an alert. With one, the first toggle
// begins a take and the second ends it.
TEST_F(Dispatcher, RecordingNeedsARunningSession) {
    apply({a::ToggleRecording{}});
    EXPECT_EQ(status_text(), "Start audio before recording a practice take.");
    EXPECT_EQ(app->status.kind(), StatusKind::Alert);
    auto& session = run_session();
    apply({a::ToggleRecording{}});
    EXPECT_EQ(status_text(), "Recording stereo WAV practice take\u2026");
    apply({a::ToggleRecording{}});
    EXPECT_EQ(status_text(), "Finalizing WAV take\u2026");
    EXPECT_EQ(session.log->take_folders.front(), root() / "recordings");
}

TEST_F(Dispatcher, LoadingACabinetImpulseSwitchesTheCabinetToIt) {
    auto& session = run_session();
    // Taken out behind the dispatcher's back, so no step is recorded for it. Loading must then put
    // the cabinet back into the chain as well as select the impulse.
    rack().remove_from_chain(ModuleKind::Cab);
    app->rig.history = History(rack(), time.clock());  // the rack as loaded, without a cabinet
    const auto wav = base() / "Mesa 4x12.wav";
    // 480 samples at 48000 Hz are 10 ms. Two of them are not zero, so the file doesn't count as
    // silent.
    std::vector<float> samples(480, 0.0f);
    samples[0] = 1.0f;
    samples[10] = 0.5f;
    tv::test::wav::write_file(wav.string(), tv::test::wav::float_wav(48000, {samples}));

    dialogs->cabinet_ir.reset();
    apply({a::LoadCabinetIr{}});  // cancelled: nothing
    EXPECT_EQ(status_text(), std::nullopt);

    // A file that doesn't exist. Only the start of the message is compared, because the rest
    // depends on the error.
    dialogs->cabinet_ir = base() / "missing.wav";
    apply({a::LoadCabinetIr{}});
    ASSERT_TRUE(status_text().has_value());
    EXPECT_EQ(status_text()->rfind("IR load failed: ", 0), 0u) << *status_text();

    dialogs->cabinet_ir = wav;
    apply({a::LoadCabinetIr{}});
    // The status shows the file name with its extension, while custom_ir_name below is without it.
    EXPECT_EQ(status_text(), "Loaded Cabinet IR: Mesa 4x12.wav");
    EXPECT_TRUE(rack().chain.contains(ModuleKind::Cab));
    EXPECT_TRUE(rack().module(ModuleKind::Cab).enabled);
    const auto& cab = engine::module_kind_info(ModuleKind::Cab);
    EXPECT_EQ(rack().module(ModuleKind::Cab).get_param(cab, "model"), 7.0f);
    EXPECT_EQ(app->session.custom_ir_name, "Mesa 4x12");
    ASSERT_EQ(session.log->posted_impulses.size(), 1u);
    // Adding the cabinet, switching it on and choosing its model make one step together, so a
    // single undo takes back the whole load.
    EXPECT_EQ(app->rig.history.undo_entries().size(), 2u);

    // A response of silence or of NaNs is refused, and the cabinet keeps the one it had.
    for (const float value : {0.0f, std::numeric_limits<float>::quiet_NaN()}) {
        const auto silent = base() / "Silent.wav";
        tv::test::wav::write_file(silent.string(), tv::test::wav::float_wav(48000, {std::vector<float>(480, value)}));
        dialogs->cabinet_ir = silent;
        apply({a::LoadCabinetIr{}});
        EXPECT_EQ(status_text(), "IR load failed: Cabinet IR WAV file contains only silence or invalid samples.");
        EXPECT_EQ(app->status.kind(), StatusKind::Alert);
        EXPECT_EQ(app->session.custom_ir_name, "Mesa 4x12");
        EXPECT_EQ(session.log->posted_impulses.size(), 1u);
        EXPECT_EQ(rack().module(ModuleKind::Cab).get_param(cab, "model"), 7.0f);
        EXPECT_EQ(app->rig.history.undo_entries().size(), 2u);
    }
}

TEST_F(Dispatcher, PanelsAndAppearance) {
    // BeginSave both opens the save panel and asks for the focus on the rig's name.
    apply({a::ShowTuner{true}, a::ShowAbout{true}, a::BeginSave{}, a::EditRigName{"Lead"}});
    EXPECT_TRUE(app->ui.tuner_open);
    EXPECT_TRUE(app->ui.about_open);
    EXPECT_TRUE(app->ui.save_panel_open);
    EXPECT_TRUE(app->ui.focus_rig_name);
    EXPECT_EQ(app->ui.rig_name_text, "Lead");
    apply({a::ShowSavePanel{false}});
    EXPECT_FALSE(app->ui.save_panel_open);

    const ThemePrefs prefs{true, false, AppearanceMode::Light, ThemeAccent::Amber};
    apply({a::SetAppearance{prefs}});
    EXPECT_EQ(app->theme, prefs);
    // The settings hold the choices as lower-case words, not as enumeration values.
    EXPECT_EQ(app->settings.appearance.appearance, "light");
    EXPECT_EQ(app->settings.appearance.accent, "amber");
    // Settings are saved by a separate writer. It is stopped first so that the file is complete
    // when it is read back; loading sooner could find the old contents.
    app->settings_writer.stop();
    auto stored = load_settings();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->appearance, app->settings.appearance);

    apply({a::ShowSettings{true}});
    EXPECT_TRUE(app->ui.settings_open);
    // The device lists needn't be there when the action returns, so the test keeps calling
    // sync_session, which takes results in, until they match the port's.
    ASSERT_TRUE(test::eventually([&] {
        sync_session(*app);
        return app->session.device_lists == port->devices;
    }));
}

}  // namespace
}  // namespace tv::app
