/*
 * Checks what the recording and signal flow strips derive from the app's view, and what the flow
 * strip's answers turn into. The view is a snapshot, so the tests that need audio first run a
 * session, then sync it into the app, and only then take the view. Labels and chain rows need a
 * context and are therefore read inside a control frame, while the button and the queued actions
 * are tested without one.
 */
#include "ui/panels/recording_strips.hpp"
#include "ui/panels/signal_flow_strip.hpp"

#include "../../app/app_fixture.hpp"
#include "../../kit/controls_fixture.hpp"
#include "app/state/app_frames.hpp"

#include <gtest/gtest.h>

namespace tv::ui {
namespace {

using kit::test::ControlFrame;

class UiRecordingStrips : public app::test::AppFixture {};

TEST_F(UiRecordingStrips, TakeLabelRoundsTiesToEvenAndTheButtonMarksRecording) {
    ControlFrame f;
    f.run({}, [&](kit::Ui& ui) {
        // The ties go to the even neighbour: 2.5 becomes 2 but 3.5 becomes 4. NaN shows as 0
        // seconds instead of reaching the text.
        for (const auto& [seconds, label] : {std::pair{2.5f, "REC 2s"}, {3.5f, "REC 4s"}, {12.4f, "REC 12s"},
                                             {0.0f, "REC 0s"}, {NAN, "REC 0s"}})
            EXPECT_EQ(take_label(ui.context(), true, seconds), label) << seconds;
        // When not recording, the seconds are ignored, even if some are passed.
        EXPECT_EQ(take_label(ui.context(), false, 12.4f), "REC");
    });
    const kit::Button on = take_button("REC 2s", true);
    EXPECT_TRUE(on.selected);
    EXPECT_EQ(on.status_dot, kit::Tone::Danger);
    EXPECT_EQ(on.variant, kit::ButtonVariant::Secondary);
    const kit::Button off = take_button("REC", false);
    EXPECT_FALSE(off.selected);
    EXPECT_EQ(off.status_dot, kit::Tone::Neutral);
    EXPECT_EQ(off.variant, kit::ButtonVariant::Ghost);
    EXPECT_EQ(off.size, kit::ControlSize::Small);
    EXPECT_EQ(take_tooltip(true), "录制立体声 WAV 音频到 Tessarvolind 录音目录");
}

TEST_F(UiRecordingStrips, RecordingNeedsRunningAudioWithoutAnError) {
    EXPECT_FALSE(can_record(app::app_view(*app))) << "no session yet";
    run_session();
    app::sync_session(*app);
    const app::AppView running = app::app_view(*app);
    // Ties the answer to the absence of a reason text; the next check is needed too, because this
    // one would also hold if audio had failed to start.
    EXPECT_EQ(can_record(running), !running.audio.not_running_text.has_value());
    EXPECT_TRUE(can_record(running));
}

TEST_F(UiRecordingStrips, FlowRowsFollowTheChainAndParticlesNeedAHeardUnbypassedSignal) {
    ControlFrame f;
    f.run({}, [&](kit::Ui& ui) {
        // Switches one module off, so that the comparison of the enabled flags does not run over
        // modules that are all on.
        app->rig.active.module(engine::ModuleKind::Boost).enabled = false;
        const app::AppView view = app::app_view(*app);
        const std::vector<studio::ChainNode> rows = flow_nodes(ui.context(), view, std::nullopt);
        // The loop indexes both lists with the same i, so their sizes must agree first.
        ASSERT_EQ(rows.size(), view.rig.rack.chain.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // A row's id is the numeric value of its module kind, which is how a click on a row
            // finds its module again.
            EXPECT_EQ(rows[i].id, static_cast<std::uint64_t>(view.rig.rack.chain.kinds[i]));
            EXPECT_EQ(rows[i].enabled, view.rig.rack.module(view.rig.rack.chain.kinds[i]).enabled);
            EXPECT_EQ(rows[i].selected, rows[i].id == 5) << "none selected counts as the amp";
        }
        EXPECT_FALSE(flow_chain(ui.context(), view).animate) << "no audio";
        const studio::SignalChain chain = flow_chain(ui.context(), view);
        EXPECT_EQ(chain.input_label, "GUITAR IN");
        EXPECT_EQ(chain.output_label, "STEREO OUT");
        EXPECT_EQ(chain.id_source, kit::root_id("zelko-signal-chain").with("tv-flow").value());
        EXPECT_TRUE(chain.reorderable && chain.dense_flow && chain.show_footer);
        EXPECT_EQ(chain.pulse_period, 0.85f);
    });
    run_session();
    app::sync_session(*app);
    f.run({}, [&](kit::Ui& ui) {
        app::AppView view = app::app_view(*app);
        ASSERT_TRUE(can_record(view));
        EXPECT_FALSE(flow_chain(ui.context(), view).animate) << "a silent input stands still";
        // Changes only the local copy of the view, so the input level is set without feeding a
        // real signal. At -30 dB the input counts as heard.
        view.meters.input_db = -30.0f;
        EXPECT_TRUE(flow_chain(ui.context(), view).animate);
        // The input is still at -30 dB here, so bypass alone stops the particles.
        view.audio.bypassed = true;
        EXPECT_FALSE(flow_chain(ui.context(), view).animate);
        EXPECT_TRUE(flow_nodes(ui.context(), view, engine::ModuleKind::Pitch)[2].selected) << "rows keep their states";
    });
}

TEST_F(UiRecordingStrips, FlowAnswersBecomeActionsAndUnknownIdsAreIgnored) {
    // A toggle inverts the current state, so Drive has to be on for the answer below to become a
    // switch to off.
    app->rig.active.module(engine::ModuleKind::Drive).enabled = true;
    const app::AppView view = app::app_view(*app);
    app::UiState state;
    app::FrameActions actions;
    studio::ChainResponse answer;
    // One answer carries all three events at once: 3 is Boost, 4 is Drive and 7 is Eq, which is to
    // move to position 2. They are queued in the order click, toggle, reorder.
    answer.clicked = 3;
    answer.toggled = 4;
    answer.reorder = std::pair<std::uint64_t, std::size_t>{7, 2};
    queue_flow_actions(answer, view, state, actions);
    ASSERT_EQ(actions.actions.size(), 3u);
    EXPECT_TRUE(app::actions_equal(actions.actions[0], app::actions::SelectModule{engine::ModuleKind::Boost}));
    EXPECT_TRUE(app::actions_equal(actions.actions[1], app::actions::SetModuleEnabled{false, engine::ModuleKind::Drive}));
    EXPECT_TRUE(app::actions_equal(actions.actions[2], app::actions::MoveModule{2, engine::ModuleKind::Eq}));
    EXPECT_EQ(state.last_added_module, engine::ModuleKind::Boost) << "the card opens as after an add";

    app::FrameActions none;
    app::UiState untouched;
    // None of 21, 99 and 1000 is the value of a module kind. Each id has to be checked before it
    // is turned into a kind, and a click on an unknown one must leave the state alone as well.
    queue_flow_actions({21, 99, std::pair<std::uint64_t, std::size_t>{1000, 0}}, view, untouched, none);
    EXPECT_TRUE(none.actions.empty());
    EXPECT_EQ(untouched.last_added_module, std::nullopt);
}

}  // namespace
}  // namespace tv::ui
