/*
 * Drives an EditorPainter frame by frame with a fake link in place of a host. A test passes
 * actions to frame(), the painter's draw callback queues them, and the painter carries them out
 * against the link, whose rack, edit log and applied racks the test then reads along with the
 * painter's own state. The link is shared with the painter, so a test also plays the host by
 * writing to link->state between frames. The logs run on from frame to frame, so tests clear them,
 * or note their size, before the step they measure.
 */
#include "editor/editor_painter.hpp"

#include "../app/bounded_wait.hpp"
#include "../app/temp_data_home.hpp"
#include "app/actions/rack_edit.hpp"
#include "editor_fakes.hpp"
#include "fx/dynamics/peak_guard_settings.hpp"
#include "kit/context.hpp"
#include "plugin/parameter_address.hpp"
#include "tv_test/wav_bytes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace tv::editor {
namespace {

using plugin::ParameterAddress;
using plugin::ParameterTag;
using test::FakeLink;
using test::StandInDialogs;
namespace a = app::actions;

// The result of to_id is dereferenced unchecked, so the address must be one that has an id. It is
// narrowed to 16 bits to compare with the ids the link records.
std::uint16_t id_of(const ParameterAddress& address) {
    return static_cast<std::uint16_t>(*ParameterAddress::to_id(address));
}

class EditorPainterTest : public app::test::TempDataHome {
protected:
    void SetUp() override {
        TempDataHome::SetUp();
        link = std::make_shared<FakeLink>();
        dialogs = std::make_shared<StandInDialogs>();
        // The dialogs are held by a copied shared pointer, but the draw callback reaches script
        // through this, so the fixture has to outlive the painter.
        painter = std::make_unique<EditorPainter>(link, [d = dialogs] { return d; },
                                                  [this](kit::Context&, const app::AppView&, app::UiState&) {
                                                      app::FrameActions out;
                                                      for (auto& action : script) app::queue_action(out, action);
                                                      // Emptying the script makes an action go out once
                                                      // even when the callback runs again. It is also why
                                                      // actions given to the very first frame are lost:
                                                      // the measuring pass uses them up and its result is
                                                      // dropped.
                                                      script.clear();
                                                      return out;
                                                  });
    }
    void TearDown() override {
        // Members are destroyed in reverse order, which would take script away before the painter
        // whose callback refers to it. Resetting here avoids that, and the painter is gone before
        // the temporary data home is torn down.
        painter.reset();
        TempDataHome::TearDown();
    }

    // One frame whose views queue the given actions (in the pass the kit keeps; the very
    // first frame's measuring pass is thrown away, so tests draw one plain frame first).
    void frame(std::vector<app::Action> actions = {}) {
        // Replaces the script instead of adding to it, so a plain frame() queues nothing.
        script = std::move(actions);
        kit::FrameInput input;
        // The kit's time moves on by 1 a frame whatever the real time; the redraw tests below
        // measure with steady_clock instead.
        input.time = ++clock;
        context.run_frame(input, [&](kit::Context& c) { painter->sync(c); });
    }

    kit::Context context;
    std::shared_ptr<FakeLink> link;
    std::shared_ptr<StandInDialogs> dialogs;
    std::unique_ptr<EditorPainter> painter;
    std::vector<app::Action> script;
    double clock = 0.0;
};

TEST_F(EditorPainterTest, GesturesFrameEveryPerformAndCloseOnRelease) {
    frame();
    frame();  // past the kit's measuring pass
    const app::ControlRef gain = app::control_ref::ModuleControl{engine::ModuleKind::Boost, 1};
    const std::uint16_t gain_id = id_of(ParameterAddress::module_control(engine::ModuleKind(3), 1));
    const std::uint16_t other_id = id_of(ParameterAddress::module_control(engine::ModuleKind(3), 0));
    link->edits.clear();
    // The explicit begin opens the gesture, and the performs of this frame and the next go out
    // inside it without a begin or end of their own.
    frame({a::BeginGesture{gain}, a::SetControl{1, 0.5f, engine::ModuleKind::Boost}});
    frame({a::SetControl{1, 0.6f, engine::ModuleKind::Boost}});
    // A click elsewhere while dragging ends the drag first.
    frame({a::SetControl{0, 0.2f, engine::ModuleKind::Boost}});
    // Seven edits: begin, two performs and end for control 1, then begin, perform and end for
    // control 0. The last set had no BeginGesture, so it is a whole gesture by itself.
    ASSERT_EQ(link->edits.size(), 7u);
    EXPECT_EQ(link->edits[0], (FakeLink::Edit{'b', gain_id, 0.0f}));
    EXPECT_EQ(link->edits[1].kind, 'p');
    EXPECT_EQ(link->edits[2].kind, 'p');
    EXPECT_EQ(link->edits[3], (FakeLink::Edit{'e', gain_id, 0.0f}));
    EXPECT_EQ(link->edits[4].kind, 'b');
    EXPECT_EQ(link->edits[4].id, other_id);
    EXPECT_EQ(link->edits[6].kind, 'e');

    // The editor closing mid-drag sends the missing end, once.
    link->edits.clear();
    frame({a::BeginGesture{gain}});
    // The first call ends the open gesture; the second finds none open and must send nothing, or
    // the host would get an end without a begin.
    painter->release_gesture();
    painter->release_gesture();
    EXPECT_EQ(link->edits, (std::vector<FakeLink::Edit>{{'b', gain_id, 0.0f}, {'e', gain_id, 0.0f}}));
}

TEST_F(EditorPainterTest, BypassIsOneGestureOfOneValue) {
    frame();
    link->edits.clear();
    frame({a::ToggleBypass{}});
    const std::uint16_t bypass = id_of(ParameterAddress::of(ParameterTag::MasterBypass));
    // Begin and end are recorded with value 0, so only the perform carries one: 1.0, as the toggle
    // starts from bypass off.
    EXPECT_EQ(link->edits, (std::vector<FakeLink::Edit>{{'b', bypass, 0.0f}, {'p', bypass, 1.0f}, {'e', bypass, 0.0f}}));
}

TEST_F(EditorPainterTest, PeakGuardFaderSendsTheSettingsValueNotItsPosition) {
    frame();
    link->edits.clear();
    frame({a::SetPeakGuardControl{0.9f, 0}});
    const std::uint16_t ceiling = id_of(ParameterAddress::peak_guard_detail(0));
    const auto edits = link->edits_of(ceiling);
    // Begin, perform and end for this one parameter, so index 1 below is the perform. It carries
    // 0.9, which the guard's own mapping for control 0 turns into -1.8.
    ASSERT_EQ(edits.size(), 3u);
    EXPECT_NEAR(edits[1].value, 0.9f, 1e-4f);
    EXPECT_NEAR(fx::peak_guard_value_from_position(0, edits[1].value), -1.8f, 1e-3f);
}

TEST_F(EditorPainterTest, RemovingTheSelectedModuleSelectsTheFirstLeft) {
    frame();
    const auto chain = link->state.rack.chain.used();
    // Both kinds are read by index below, and a second module must remain to take over the
    // selection.
    ASSERT_GE(chain.size(), 2u);
    const engine::ModuleKind first = chain[0];
    const engine::ModuleKind second = chain[1];
    frame({a::SelectModule{first}});
    frame({a::RemoveModule{first}});
    EXPECT_EQ(painter->ui().selected_module, second);
    EXPECT_FALSE(link->state.rack.chain.contains(first));
    EXPECT_FALSE(link->state.rack.module(first).enabled);

    // Removing what is not in the chain applies nothing.
    const std::size_t applied = link->applied.size();
    frame({a::RemoveModule{first}});
    EXPECT_EQ(link->applied.size(), applied);

    // A chain of one, put in place as the host would do it. Removing its only module leaves
    // nothing to select, so the selection has to become empty instead of keeping a removed kind.
    engine::RackState lone = link->state.rack;
    lone.chain = engine::ChainOrder::from_kinds(std::vector{second});
    link->state.rack = lone;
    frame({a::RemoveModule{second}});
    EXPECT_EQ(painter->ui().selected_module, std::nullopt);
}

TEST_F(EditorPainterTest, SwapRightAfterOpeningComparesSlotBWithTheSameSound) {
    frame();
    const engine::RackState before = link->state.rack;
    frame({a::SwapSlots{}});
    EXPECT_EQ(painter->status_text(), "Comparing Slot B");
    // Slots are counted from 0, so 1 is Slot B. The copy below therefore runs from B to A: its
    // direction follows the active slot.
    EXPECT_EQ(painter->active_slot(), 1);
    // Slot B starts as A: the rack handed over is the one playing.
    ASSERT_FALSE(link->applied.empty());
    EXPECT_TRUE(link->applied.back() == before);
    frame({a::CopyToOtherSlot{}});
    EXPECT_EQ(painter->status_text(), "Copied Slot B \u2192 Slot A");
}

TEST_F(EditorPainterTest, ImpulseResponseJobEnablesTheCabinetWithTheCustomModel) {
    using namespace tv::test::wav;
    const Bytes wav = riff({{"fmt ", fmt16({})}, {"data", i16_samples({16000, 8000, 4000, 0})}});
    const auto file = base() / "Room A.wav";
    write_file(file, std::string_view(reinterpret_cast<const char*>(wav.data()), wav.size()));
    dialogs->answer = file;
    engine::RackState rack = link->state.rack;
    // The module starts outside the chain and switched off, so the checks at the end can pass only
    // if loading the file puts it back and turns it on.
    rack.remove_from_chain(engine::ModuleKind(8));
    rack.module(engine::ModuleKind(8)).enabled = false;
    link->state.rack = rack;
    frame();
    frame({a::LoadCabinetIr{}});
    // The job's answer asks for the frame that takes it in.
    EXPECT_TRUE(tv::test::wait_for(
        [&] {
            // Frames are drawn only on request here, so a finished job that failed to ask for one
            // would leave its answer waiting and run into the time limit.
            if (painter->needs_redraw()) frame();
            return !painter->bank().job_running();
        },
        std::chrono::seconds(2)))
        << "the job never answered";
    ASSERT_EQ(link->impulses.size(), 1u);
    const engine::RackState& now = link->state.rack;
    EXPECT_TRUE(now.chain.contains(engine::ModuleKind(8)));
    EXPECT_TRUE(now.module(engine::ModuleKind(8)).enabled);
    // The kind's info is needed to find the parameter by its name, "model".
    const auto& cabinet = engine::module_kind_info(engine::ModuleKind(8));
    EXPECT_EQ(now.module(engine::ModuleKind(8)).get_param(cabinet, "model"), 7.0f);
    EXPECT_EQ(painter->status_text(), "Loaded Cabinet IR: Room A.wav");
}

TEST_F(EditorPainterTest, TheBrandBlockOpensTheAboutDialog) {
    frame();
    frame({a::ShowAbout{true}});
    EXPECT_TRUE(painter->ui().about_open);
    frame({a::ShowAbout{false}});
    EXPECT_FALSE(painter->ui().about_open);
}

TEST_F(EditorPainterTest, RedrawFollowsTheStateTheLatencyAndTheLevelsShown) {
    using namespace std::chrono_literals;
    EXPECT_TRUE(painter->needs_redraw()) << "nothing drawn yet";
    frame();
    EXPECT_FALSE(painter->needs_redraw());
    link->latency = 64;
    EXPECT_TRUE(painter->needs_redraw());
    frame();
    link->state.rack.master.level_db = -3.0f;
    EXPECT_TRUE(painter->needs_redraw()) << "a changed rack draws at once";
    frame();

    // Levels redraw only when the screen would show them otherwise, and at most every 33 ms.
    auto last_frame = std::chrono::steady_clock::now();
    // The steps run in order and are judged against what is on screen, not against the step
    // before. -12.1 is not drawn, so -12.6 is compared with the -12.0 still shown; -80 moves the
    // meter to its floor, and -95 then changes nothing.
    struct Step {
        const char* what;
        float output_db;
        float peak_db;
        bool redraws;
    } steps[] = {
        {"a level the meter shows", -12.0f, -60.0f, true},
        {"a tenth of a decibel", -12.1f, -60.0f, false},
        {"half a decibel", -12.6f, -60.0f, true},
        {"below the floor", -80.0f, -60.0f, true},
        {"deeper below the floor", -95.0f, -70.0f, false},
        {"a NaN draws as nothing", -95.0f, std::numeric_limits<float>::quiet_NaN(), false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        link->state.meters.output_db = step.output_db;
        link->state.meters.peak_db = step.peak_db;
        const bool at_once = painter->needs_redraw();
        // 25 ms leaves a margin below the 33: last_frame is read after frame() returns, so the
        // painter's own interval began a little earlier and ends a little earlier. On a slow
        // machine the check is skipped instead of failing.
        if (std::chrono::steady_clock::now() - last_frame < 25ms) {
            EXPECT_FALSE(at_once) << "within 33 ms of the last frame";
        }
        // After a step that draws nothing, the sleep below has already used up the interval, so
        // the next change may be due at once and no later look is needed.
        if (step.redraws && !at_once) {
            // Held back, it is looked at again when its 33 ms are up, woken or not.
            const auto look = painter->next_look();
            ASSERT_TRUE(look.has_value());
            EXPECT_LE(*look, last_frame + EditorPainter::moving_levels_interval);
        }
        if (step.redraws) {
            EXPECT_TRUE(app::test::eventually([&] { return painter->needs_redraw(); }));
            frame();
            last_frame = std::chrono::steady_clock::now();
        } else {
            // Waiting out the interval first makes the answer mean that nothing shown changed, and
            // not that a change is being held back.
            std::this_thread::sleep_for(EditorPainter::moving_levels_interval + 5ms);
            EXPECT_FALSE(painter->needs_redraw());
            EXPECT_FALSE(painter->next_look().has_value()) << "nothing held back, nothing to look at";
        }
    }
}

TEST_F(EditorPainterTest, TheHostsBlocksShowTheAudioRunningUntilTheyStop) {
    using namespace std::chrono_literals;
    frame();
    frame();  // past the measuring pass and the font bake
    EXPECT_FALSE(painter->needs_redraw());
    EXPECT_FALSE(painter->shown_host_running()) << "a host that processes nothing runs no audio";
    link->state.processed_blocks += 10;
    EXPECT_TRUE(painter->needs_redraw()) << "the host started the audio";
    // These blocks arrive after the redraw was asked for but before the frame, so the count the
    // painter compares with next must be the one it finds while drawing.
    link->state.processed_blocks += 1;  // a running host keeps counting while the frame draws
    frame();
    EXPECT_TRUE(painter->shown_host_running());
    link->state.processed_blocks += 3;
    EXPECT_FALSE(painter->needs_redraw()) << "blocks alone change nothing shown; the live figures pace themselves";
    const auto look = painter->next_look();
    ASSERT_TRUE(look.has_value()) << "whether the host stopped is looked at without a wake";
    EXPECT_LE(*look, std::chrono::steady_clock::now() + EditorPainter::host_stopped_after);
    // The count stays put for longer than the limit. No new block can report a stop, so only the
    // passing of time turns this into a redraw.
    std::this_thread::sleep_for(EditorPainter::host_stopped_after + 50ms);
    EXPECT_TRUE(painter->needs_redraw()) << "the host stopped";
    frame();
    EXPECT_FALSE(painter->shown_host_running());
    EXPECT_FALSE(painter->needs_redraw());
    EXPECT_FALSE(painter->next_look().has_value());
}

TEST_F(EditorPainterTest, TheDeckNamesTheProgramTheHostLoaded) {
    frame();
    EXPECT_FALSE(painter->bank().current_name());
    struct Step {
        std::optional<plugin::HostProgram> program;
        std::optional<std::string> shown;
    };
    const Step steps[] = {
        {plugin::HostProgram{"Crystal Studio Clean", true}, "Crystal Studio Clean"},
        {plugin::HostProgram{"bravo Crunch", false}, "bravo Crunch"},
        {std::nullopt, std::nullopt},  // the host's own saved state
        {plugin::HostProgram{"bravo Crunch", false}, "bravo Crunch"},  // the same program again
    };
    for (const Step& step : steps) {
        {
            std::lock_guard g(link->lock);
            // The rising count is what marks a load, not a different program. After the loop the
            // program is still set but the count stands still, so a name the editor has forgotten
            // is not brought back.
            ++link->state.host_loads;
            link->state.host_program = step.program;
        }
        EXPECT_TRUE(painter->needs_redraw());
        frame();
        EXPECT_EQ(painter->bank().current_name(), step.shown);
    }
    // Nothing new from the host: the editor's own choice stays.
    painter->bank().forget_current();
    frame();
    EXPECT_FALSE(painter->bank().current_name());
}

TEST_F(EditorPainterTest, ResetRigAndLoadResetTheComparison) {
    frame();
    // Moves to Slot B first, so that the active slot being 0 after the reset shows a real return
    // to Slot A.
    frame({a::SwapSlots{}});
    link->edits.clear();
    frame({a::ResetChain{}});
    EXPECT_EQ(painter->active_slot(), 0);
    ASSERT_FALSE(link->applied.empty());
    EXPECT_TRUE(link->applied.back() == engine::RackState::make_default());
    // The whole rack went out as edits, every parameter but bypass.
    const std::uint16_t bypass = id_of(ParameterAddress::of(ParameterTag::MasterBypass));
    EXPECT_TRUE(link->edits_of(bypass).empty());
    std::size_t performs = 0;
    for (const auto& e : link->edits) performs += e.kind == 'p';
    // Comparing a bool adds 0 or 1 per edit. The one parameter missing from the total is bypass,
    // which a reset leaves alone.
    EXPECT_EQ(performs, plugin::rack_parameter_count - 1u);
}

// The editor reaches the plug-in's rack through host gestures and whole racks; either
// way the rack ends as the window's own edit leaves it.
TEST_F(EditorPainterTest, RackEditsLeaveThePluginsRackAsTheWindowsEditWould) {
    using engine::ModuleKind;
    struct Case {
        const char* what;
        std::vector<app::RackEdit> script;
    };
    const Case cases[] = {
        {"a control, clamped", {a::SetControl{1, 0.25f, ModuleKind::Boost}, a::SetControl{0, 1e9f, ModuleKind::Drive}}},
        {"switches", {a::SetModuleEnabled{false, ModuleKind::Gate}, a::SetPeakGuardEnabled{false}}},
        {"master and guard", {a::SetMasterLevel{-6.0f}, a::SetTempo{90.0f}, a::SetPeakGuardControl{0.3f, 1},
                              a::SetPeakGuardMode{1}}},
        {"a reset module", {a::SetControl{0, 0.9f, ModuleKind::Boost}, a::ResetModule{ModuleKind::Boost}}},
        {"chain edits", {a::AddModule{ModuleKind::Expander}, a::RemoveModule{ModuleKind::Gate},
                         a::MoveModule{0, ModuleKind::Expander}, a::SwapModules{ModuleKind::Expander, ModuleKind::Boost}}},
        {"a reset chain", {a::SetMasterLevel{-6.0f}, a::AddModule{ModuleKind::Rotary}, a::ResetChain{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the default rack, and the plain frame lets the painter take it in
        // before the edits.
        link->state.rack = engine::RackState::make_default();
        frame();
        engine::RackState expected = link->state.rack;
        // Copied from the painter because the selection and the drawer marks carry over from
        // earlier cases; a fresh UiState could start out different.
        app::UiState ui = painter->ui();
        std::vector<app::Action> actions;
        for (const app::RackEdit& edit : c.script) {
            app::edit_rack(expected, ui, edit);
            // RackEdit and Action are separate variants, so visit unpacks the edit held and wraps
            // it again as an Action.
            actions.push_back(std::visit([](const auto& x) -> app::Action { return x; }, edit));
        }
        // Sanitized once, after the whole script, so that values such as the 1e9 above are
        // compared in the range a rack may hold.
        expected.sanitize();
        frame(actions);
        const engine::RackState& got = link->state.rack;
        EXPECT_TRUE(got.chain == expected.chain);
        EXPECT_EQ(got.master.guard.mode, expected.master.guard.mode);
        // Controls can reach the rack as normalized host values, so they are compared on that
        // scale with a little room for rounding, while the chain and the guard mode above must
        // match exactly.
        for (std::uint32_t id = 0; id < plugin::parameter_slot_count; ++id) {
            EXPECT_NEAR(plugin::parameter_normalized_from_rack(id, got), plugin::parameter_normalized_from_rack(id, expected), 1e-5f)
                << "parameter " << id;
        }
        EXPECT_EQ(painter->ui().selected_module, ui.selected_module);
        EXPECT_EQ(painter->ui().module_drawer_marks, ui.module_drawer_marks);
    }
}

TEST_F(EditorPainterTest, OutOfRangeEditsFromTheViewsReachNeitherTheHostNorTheRack) {
    using engine::ModuleKind;
    frame();
    frame();
    const engine::RackState start = link->state.rack;
    const app::UiState ui = painter->ui();
    // Cleared after the opening frames, so whatever those sent is not counted against the edits
    // below.
    link->edits.clear();
    link->applied.clear();
    // Controls are counted from 0, so the size itself is the first index past the end.
    const std::size_t boost_controls = engine::module_kind_info(ModuleKind::Boost).controls.size();
    // Each action has one argument out of range: a control index, a module kind, a guard control
    // or a guard mode. SwapModules pairs a valid Gate with an invalid kind, so one good argument
    // must not let half an edit through.
    frame({a::SetControl{boost_controls, 1.0f, ModuleKind::Boost}, a::SetControl{0, 1.0f, ModuleKind{21}},
           a::SetModuleEnabled{true, ModuleKind{21}}, a::ResetModule{ModuleKind{200}}, a::AddModule{ModuleKind{21}},
           a::RemoveModule{ModuleKind{99}}, a::MoveModule{0, ModuleKind{21}}, a::SwapModules{ModuleKind::Gate, ModuleKind{21}},
           a::SelectModule{ModuleKind{22}}, a::SetPeakGuardControl{0.5f, 4}, a::SetPeakGuardMode{2}});
    EXPECT_TRUE(link->edits.empty());
    EXPECT_TRUE(link->applied.empty());
    EXPECT_TRUE(link->state.rack == start);
    EXPECT_EQ(painter->ui().selected_module, ui.selected_module);
    EXPECT_EQ(painter->ui().module_drawer_marks, ui.module_drawer_marks);
}

}  // namespace
}  // namespace tv::editor
