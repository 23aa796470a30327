/*
 * Checks how the tempo row turns edits into actions, how wide its field is and that its Tap button
 * sends one tap. The edit test hands made-up drag responses straight to the emitter, while the tap
 * test draws the row and clicks it with real pointer events.
 */
#include "ui/panels/tempo_row.hpp"

#include "../../kit/controls_fixture.hpp"
#include "kit/i18n/language.hpp"

#include <gtest/gtest.h>

namespace tv::ui {
namespace {

using kit::test::ControlFrame;
using app::actions_equal;
namespace act = app::actions;

TEST(UiTempoRow, DragsAreBracketedAndValuesGoOutRounded) {
    struct Step {
        bool started;
        bool changed;
        bool stopped;
        float bpm;
    };
    // One drag: start, move, move, release; then a typed change on its own.
    const Step steps[] = {{true, true, false, 133.4f}, {false, true, false, 133.5f}, {false, true, true, 133.5f},
                          {false, true, false, 90.2f}};
    std::vector<app::Action> queued;
    for (const Step& s : steps) {
        DragNumberResponse r;
        r.drag_started = s.started;
        r.response.changed = s.changed;
        r.drag_stopped = s.stopped;
        // Every step gets its own action list, like a frame of its own, and the lists are joined
        // to show the order over the whole drag.
        app::FrameActions frame;
        emit_tempo_edit_actions(r, frame, s.bpm);
        queued.insert(queued.end(), frame.actions.begin(), frame.actions.end());
    }
    // 133.4 goes out as 133 and 133.5 as 134. On release the last value comes before EndGesture,
    // so it still belongs to the drag; the typed 90.2 becomes 90 with no gesture around it.
    const std::vector<app::Action> expected{
        act::BeginGesture{app::control_ref::Tempo{}}, act::SetTempo{133.0f}, act::SetTempo{134.0f},
        act::SetTempo{134.0f}, act::EndGesture{app::control_ref::Tempo{}}, act::SetTempo{90.0f}};
    ASSERT_EQ(queued.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(actions_equal(queued[i], expected[i])) << i;
}

TEST(UiTempoRow, TextWidthAndTapClick) {
    // 300 leaves 252, which is 48 less. 100 would leave 52 by the same sum but gives 96, so a
    // narrow row does not shrink the field further.
    EXPECT_EQ(tempo_field_width(300.0f), 252.0f);
    EXPECT_EQ(tempo_field_width(100.0f), 96.0f);
    ControlFrame f;
    f.run({}, [&](kit::Ui& ui) { EXPECT_EQ(tempo_text(ui.context(), 120.0f), "120 BPM"); });

    float tempo = 120.0f;
    const auto draw = [&](std::vector<kit::InputEvent> events) {
        app::FrameActions actions;
        f.run(std::move(events), [&](kit::Ui& ui) { draw_tempo_row(ui, tempo, 300.0f, actions); });
        return actions;
    };
    // The first frame only lays the row out, so that the button's position is known before the
    // click.
    draw({});
    const kit::Vec2 at = f.item.center();  // the Tap button is the row's last item
    EXPECT_EQ(f.item.width(), 42.0f);
    EXPECT_EQ(f.item.height(), 22.0f);
    const app::FrameActions down = draw({kit::PointerMoved{at}, kit::test::click_at(at, true)});
    f.kit.time += 0.05;
    const app::FrameActions up = draw({kit::test::click_at(at, false)});
    // Press and release are counted together, so a tap sent on both would show up as two.
    std::vector<app::Action> all = down.actions;
    all.insert(all.end(), up.actions.begin(), up.actions.end());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<act::TapTempo>(all[0])) << "one tap, and the field sent nothing";
}

}  // namespace
}  // namespace tv::ui
