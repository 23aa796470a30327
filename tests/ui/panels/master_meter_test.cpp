/*
 * Tests the master meter from its text helpers up to the drawn controls. Texts, units and lengths
 * are checked as plain values. The level drag is checked twice: once with hand-made field
 * responses, to fix the order of the queued actions, and once with real pointer events whose
 * result is read back from the app's rig. The last test compares hosted with desktop drawing and
 * measures how far bypass dims the rail.
 */
#include "ui/panels/master_meter.hpp"

#include "../../app/app_fixture.hpp"
#include "../../kit/controls_fixture.hpp"
#include "../rack/view_frames.hpp"
#include "app/state/app_frames.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/language.hpp"
#include "studio/level_meter.hpp"
#include "ui/theme/palette.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tv::ui {
namespace {

using kit::test::ControlFrame;
namespace act = app::actions;

class UiMasterMeter : public app::test::AppFixture {};

TEST_F(UiMasterMeter, LevelPeakAndReductionTexts) {
    ControlFrame f;
    const float inf = std::numeric_limits<float>::infinity();
    f.run({}, [&](kit::Ui& ui) {
        const kit::Context& c = ui.context();
        // An exact zero has no sign, but a value just above it keeps its plus even where it rounds
        // to 0.0.
        for (const auto& [db, text] : {std::pair{0.0f, "0.0 dB"}, {0.001f, "+0.0 dB"}, {-3.0f, "-3.0 dB"}, {1.5f, "+1.5 dB"}})
            EXPECT_EQ(master_level_text(c, db), text) << db;
        // Readings at or below -59 and those that are not finite show a dash; -58.9 is the first
        // in the table to show a number.
        for (const auto& [db, text] : {std::pair{-59.0f, "—"}, {-58.9f, "-58.9 dBFS"}, {-60.0f, "—"}, {NAN, "—"},
                                       {inf, "—"}, {-inf, "—"}, {0.4f, "+0.4 dBFS"}})
            EXPECT_EQ(peak_text(c, db, false), text) << db;
        EXPECT_EQ(peak_text(c, -0.4f, true), "-0.4 dBTP");
        // Reduction is never shown below zero, and NaN reads as none. 3.25 lies exactly between
        // two tenths and comes out as 3.2.
        for (const auto& [db, text] : {std::pair{0.0f, "0.0 dB"}, {-2.0f, "0.0 dB"}, {NAN, "0.0 dB"}, {3.25f, "3.2 dB"}})
            EXPECT_EQ(gain_reduction_text(c, db), text) << db;
    });
    f.run({}, [&](kit::Ui& ui) {
        kit::write_active_language(ui.context(), kit::Language::German);
        EXPECT_EQ(master_level_text(ui.context(), 1.5f), "+1,5 dB");
        kit::write_active_language(ui.context(), kit::Language::English);
    });
}

TEST_F(UiMasterMeter, PeakUnitMeterLengthAndEmptyMeters) {
    // A latency, when present, decides alone and the flag is ignored: zero means sample peak, more
    // means true peak. Without one, the flag decides.
    EXPECT_FALSE(peak_in_true_peak_units(0u, true)) << "a host at zero latency";
    EXPECT_TRUE(peak_in_true_peak_units(128u, false));
    EXPECT_TRUE(peak_in_true_peak_units(std::nullopt, true)) << "the desktop follows the mode at once";
    EXPECT_FALSE(peak_in_true_peak_units(std::nullopt, false));
    // The length is the space less 42, kept within 64 to 640: 300 gives 258, 1000 would give 958
    // and is capped, and 60 would give 18 and is raised.
    EXPECT_EQ(master_meter_length(1000.0f), 640.0f);
    EXPECT_EQ(master_meter_length(60.0f), 64.0f);
    EXPECT_EQ(master_meter_length(300.0f), 258.0f);

    // Without audio the snapshot's defaults leave both meters empty; a broken value too.
    const app::MeterValues defaults = app::app_view(*app).meters;
    EXPECT_EQ(studio::meter_fraction_from_db(defaults.output_db), 0.0f);
    EXPECT_EQ(studio::meter_fraction_from_db(defaults.peak_db), 0.0f);
    EXPECT_EQ(studio::meter_fraction_from_db(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    ControlFrame f;
    f.run({}, [&](kit::Ui& ui) {
        EXPECT_EQ(peak_text(ui.context(), defaults.peak_db, false), "—");
        EXPECT_EQ(gain_reduction_text(ui.context(), defaults.gain_reduction_db), "0.0 dB");
    });
}

TEST_F(UiMasterMeter, LevelDragIsBracketedAndUnrounded) {
    std::vector<app::Action> queued;
    // Three frames of one drag: start, middle and stop. The value changes in each, so the first
    // and last carry both a gesture mark and a level.
    for (const auto& [started, stopped, db] : {std::tuple{true, false, 1.25f}, {false, false, 1.5f}, {false, true, 1.75f}}) {
        DragNumberResponse r;
        r.drag_started = started;
        r.drag_stopped = stopped;
        r.response.changed = true;
        app::FrameActions frame;
        emit_master_level_actions(r, frame, db);
        queued.insert(queued.end(), frame.actions.begin(), frame.actions.end());
    }
    // The gesture must open before the first level and close after the last one, or a level would
    // fall outside the bracket. The levels arrive as given, not rounded.
    const std::vector<app::Action> expected{act::BeginGesture{app::control_ref::MasterLevel{}}, act::SetMasterLevel{1.25f},
                                            act::SetMasterLevel{1.5f}, act::SetMasterLevel{1.75f},
                                            act::EndGesture{app::control_ref::MasterLevel{}}};
    ASSERT_EQ(queued.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(app::actions_equal(queued[i], expected[i])) << i;
}

// The field writes the new level into the value it was handed; the actions must carry
// that new value, not the one read before the field ran.
class UiMasterLevelDrag : public test::ViewFrames {};

TEST_F(UiMasterLevelDrag, ADragQueuesTheLevelUnderThePointerAndTheLevelStays) {
    // With this set, the queued levels end up in the app's rig, which the final checks read.
    apply = true;
    const View view = [this](kit::Ui& ui, const app::AppView& v, app::FrameActions& a) {
        draw_master_meter(ui, v, app->ui, a);
    };
    frame(view);
    const kit::Id field = kit::id_with_index(root_ui_panel, kit::root_id("master-level").value());
    ASSERT_TRUE(rect_of(field));
    const kit::Rect r = *rect_of(field);
    // The track is inset by 6 on both sides: a field from 100 to 212 has a track from 106, 100
    // wide, and the press lands at x = 181.
    const float t0 = r.min.x + 6.0f;
    const float tw = r.max.x - 6.0f - t0;
    // Three quarters along −24..12 is +3 dB, seven eighths +7.5 dB.
    const kit::Vec2 press{t0 + 0.75f * tw, r.center().y};
    const kit::Vec2 moved{t0 + 0.875f * tw, r.center().y};
    // The pointer arrives a frame before the button goes down, so the field is already under it
    // when the press comes.
    frame(view, {kit::PointerMoved{press}});
    frame(view, {kit::test::click_at(press, true)});
    frame(view, {kit::PointerMoved{moved}});
    frame(view, {kit::test::click_at(moved, false)});
    frame(view);

    const auto levels = logged<act::SetMasterLevel>();
    // One level for the press and one for the move. Hovering, releasing at the same point and the
    // idle frame after it must add none.
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_NEAR(levels[0].level_db, 3.0f, 0.02f) << "the press sets the value under the pointer";
    EXPECT_NEAR(levels[1].level_db, 7.5f, 0.02f) << "and the drag the value it moved to";
    EXPECT_EQ(logged<act::BeginGesture>().size(), 1u);
    EXPECT_EQ(logged<act::EndGesture>().size(), 1u);
    EXPECT_NEAR(app->rig.active.master.level_db, 7.5f, 0.02f) << "the release keeps the dragged level";
    EXPECT_EQ(master_level_text(kit.context(), app->rig.active.master.level_db), "+7.5 dB");
}

TEST_F(UiMasterMeter, OutputBlockOnlyOnTheDesktopAndTheCardsAlways) {
    ControlFrame f;
    app::UiState state;
    for (const bool hosted : {false, true}) {
        app::AppView view = app::app_view(*app);
        view.hosted = hosted;
        int cards = 0;
        std::vector<kit::Id> sensed;
        app::FrameActions actions;
        f.run({}, [&](kit::Ui& ui) {
            cards = 0;  // a pass drawn again starts afresh
            sensed.clear();
            kit::detail::allocation_log = &sensed;
            draw_output_meter(ui, view, state, actions, [&](kit::Ui&) { ++cards; });
            kit::detail::allocation_log = nullptr;
        });
        EXPECT_EQ(cards, 1) << hosted;
        // Hosted, the block allocates no items at all; on the desktop it allocates some. The cards
        // callback runs once either way.
        EXPECT_EQ(sensed.empty(), hosted) << hosted;
        EXPECT_TRUE(actions.actions.empty());
    }
    // The rail draws the column and the flow strip and queues nothing by itself, bypassed too.
    app::AppView view = app::app_view(*app);
    view.audio.bypassed = true;
    app::FrameActions actions;
    // Takes the strongest alpha of the last drawn frame, so a single vertex that escaped the
    // dimming is enough to raise it.
    const auto most_alpha = [&] {
        int most = 0;
        for (const ImDrawVert& v : f.drawn.vertices) most = std::max<int>(most, kit::test::DrawCapture::straight_color(v).a);
        return most;
    };
    f.run({}, [&](kit::Ui& ui) { draw_studio_rail_master(ui, view, state, actions); });
    EXPECT_TRUE(actions.actions.empty());
    const int dimmed = most_alpha();
    view.audio.bypassed = false;
    f.run({}, [&](kit::Ui& ui) { draw_studio_rail_master(ui, view, state, actions); });
    // Without bypass something is fully opaque, which shows that the lower value above came from
    // the dimming.
    EXPECT_EQ(most_alpha(), 255);
    // Rounding up and adding one leaves room for byte rounding: an opacity of 0.4 gives 102 and
    // allows 103.
    EXPECT_LE(dimmed, static_cast<int>(std::ceil(bypass_dim_opacity(f.theme) * 255.0f)) + 1);
}

}  // namespace
}  // namespace tv::ui
