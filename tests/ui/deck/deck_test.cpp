/*
 * Checks the deck's helper functions on plain values, then the drawn deck through frames, clicks
 * and the actions these queue. The UiDeck fixture draws the deck at a chosen width and finds its
 * parts by ids derived from deck_id. Tests that look at the right-aligned group draw three frames
 * before reading positions, since its place depends on a width measured earlier. Clicks land in a
 * log and are not carried out, so a test that needs their effect sets the state itself.
 */
#include "../rack/view_frames.hpp"

#include "app/state/session_model.hpp"
#include "kit/layout/flow.hpp"
#include "kit/layout/region_cursor.hpp"
#include "ui/deck/deck.hpp"

#include <gtest/gtest.h>

namespace tv::ui {
namespace {

namespace act = app::actions;
using app::RigListEntry;

TEST(UiDeckRigs, AdjacentRigWrapsAndFallsBackToTheEnds) {
    const std::vector<RigListEntry> rigs{{"Clean", 0}, {"Crunch", 0}, {"Mine", 1}};
    const std::vector<RigListEntry> one{{"Only", 1}};
    // The list is held by pointer so that the cases share two lists. An empty current stands for a
    // loaded rig that is not in the list, where the direction picks the end to start from.
    struct Case {
        const char* name;
        const std::vector<RigListEntry>* list;
        std::optional<std::size_t> current;
        bool forward;
        std::optional<RigListEntry> expected;
    } cases[] = {
        {"next", &rigs, 0, true, RigListEntry{"Crunch", 0}},
        {"next from the last wraps", &rigs, 2, true, RigListEntry{"Clean", 0}},
        {"previous from the first wraps", &rigs, 0, false, RigListEntry{"Mine", 1}},
        {"previous", &rigs, 2, false, RigListEntry{"Crunch", 0}},
        {"missing rig, next: first", &rigs, std::nullopt, true, RigListEntry{"Clean", 0}},
        {"missing rig, previous: last", &rigs, std::nullopt, false, RigListEntry{"Mine", 1}},
        {"one entry gives itself", &one, 0, true, RigListEntry{"Only", 1}},
        {"one entry gives itself back", &one, 0, false, RigListEntry{"Only", 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(adjacent_rig(*c.list, c.current, c.forward), c.expected) << c.name;
    EXPECT_FALSE(adjacent_rig({}, std::nullopt, true));
    // An empty list has no neighbour to offer, even when an index is passed in; wrapping by the
    // list's size would otherwise divide by zero.
    EXPECT_FALSE(adjacent_rig({}, 0, false));
}

TEST(UiDeckRigs, NameCellAndTextRoom) {
    // The width follows the deck between a floor of 112 and a ceiling of 158.
    EXPECT_EQ(rig_name_width(500), 112.0f);
    EXPECT_FLOAT_EQ(rig_name_width(1000), 130.0f);
    EXPECT_EQ(rig_name_width(2000), 158.0f);
    // The text loses 10 points to padding and another 11 while the rig is dirty: 130 - 10 - 11 =
    // 109. A 20-point cell would leave less than nothing, so the result stops at 24.
    EXPECT_EQ(rig_name_text_width(130, false), 120.0f);
    EXPECT_EQ(rig_name_text_width(130, true), 109.0f);
    EXPECT_EQ(rig_name_text_width(20, true), 24.0f);
}

class UiDeck : public test::ViewFrames {
protected:
    // The deck in a region W + 24 wide (its margins outside W).
    View at_width(float w) {
        // The closure takes w by value because it runs after at_width has returned. A width of 760
        // gives a region of 784 points.
        return [this, w](kit::Ui& ui, const app::AppView& v, app::FrameActions& a) {
            const kit::RegionRightEdge edge(kit::cursor_position(ui).x + w + 2.0f * deck_margin_x);
            draw_deck(ui, v, app->ui, a);
        };
    }
    kit::Id deck(std::string_view name) const { return deck_id.with(name); }
    std::optional<kit::Rect> guard_button() const { return rect_of(deck("rack-peak-guard").with("button")); }
    // The tuner's id is built from an index and not from a name, so deck() cannot find it.
    bool has_tuner() const { return drawn(kit::id_with_index(deck_id, deck_tuner_id_source).with("tuner-button")); }
};

TEST_F(UiDeck, WidthThresholdsDecideWhatTheRowHolds) {
    // Each threshold is tested on both sides: the take strip needs 980, the looper 880, the full
    // guard button 780 and the labelled Save 640. One point less switches the form.
    struct Case {
        float w;
        bool looper;
        bool take;
        bool compact_guard;
        bool icon_save;
    } cases[] = {
        {1180, true, true, false, false}, {980, true, true, false, false}, {979, true, false, false, false},
        {880, true, false, false, false}, {879, false, false, false, false}, {780, false, false, false, false},
        {779, false, false, true, false}, {640, false, false, true, false}, {639, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        for (int i = 0; i < 3; ++i) frame(at_width(c.w));
        EXPECT_EQ(drawn(deck("looper-ring")), c.looper);
        EXPECT_EQ(drawn(deck("take")), c.take);
        ASSERT_TRUE(guard_button());
        // A compact button is told by its width, with half a point allowed over 24.
        EXPECT_EQ(guard_button()->width() <= 24.5f, c.compact_guard);
        ASSERT_TRUE(rect_of(deck("save")));
        EXPECT_EQ(rect_of(deck("save"))->width() <= 24.5f, c.icon_save);
        EXPECT_TRUE(has_tuner());
        EXPECT_TRUE(drawn(deck("demo")));
        // The right group ends at the deck's right edge.
        EXPECT_NEAR(rect_of(deck("demo"))->max.x, deck_margin_x + c.w, 1.0f);
    }
}

TEST_F(UiDeck, NothingMovesWhenTheRigBecomesDirty) {
    const engine::RackState saved = app->rig.active;
    for (const float w : {1180.0f, 900.0f, 700.0f, 639.0f}) {
        SCOPED_TRACE(w);
        std::vector<std::pair<kit::Id, kit::Rect>> clean;
        // The clean pass has to come first, as it records the rectangles that the dirty pass is
        // compared with.
        for (const bool dirty : {false, true}) {
            app->rig.active = saved;
            if (dirty) app->rig.active.master.level_db += 1.5f;
            // Makes sure that the edit really counts as unsaved; without this, a comparison of two
            // clean frames would pass and prove nothing.
            ASSERT_EQ(app::app_view(*app).rig.unsaved, dirty);
            for (int i = 0; i < 3; ++i) frame(at_width(w));
            if (!dirty) {
                clean = rects;
                continue;
            }
            // The same items in the same order, each where it was; Save itself may grow by
            // its dot, its left edge stays.
            ASSERT_EQ(rects.size(), clean.size());
            // Guards against a pass on an almost empty deck, where there would be little to
            // compare.
            EXPECT_GT(rects.size(), 8u);
            for (std::size_t i = 0; i < rects.size(); ++i) {
                const auto& [id, now] = rects[i];
                ASSERT_EQ(id, clean[i].first) << i;
                const kit::Rect& was = clean[i].second;
                EXPECT_FLOAT_EQ(now.min.x, was.min.x) << i;
                EXPECT_FLOAT_EQ(now.min.y, was.min.y) << i;
                if (id != deck("save")) EXPECT_FLOAT_EQ(now.max.x, was.max.x) << i;
            }
        }
    }
    app->rig.active = saved;
}

TEST_F(UiDeck, HostedDropsTheDemoTunerAndStrips) {
    app::AppView v = app::app_view(*app);
    // At 1180 a standalone deck shows the looper, the take strip and the demo button, so their
    // absence here comes from hosting and not from lack of room.
    for (const float w : {1180.0f, 900.0f, 700.0f}) {
        SCOPED_TRACE(w);
        // at_width passes the view on unchanged, so this closure repeats its region and draws a
        // copy marked as hosted.
        const View hosted = [this, w](kit::Ui& ui, const app::AppView& base, app::FrameActions& a) {
            app::AppView h = base;
            h.hosted = true;
            const kit::RegionRightEdge edge(kit::cursor_position(ui).x + w + 2.0f * deck_margin_x);
            draw_deck(ui, h, app->ui, a);
        };
        for (int i = 0; i < 3; ++i) frame(hosted);
        EXPECT_FALSE(drawn(deck("looper-ring")));
        EXPECT_FALSE(drawn(deck("take")));
        EXPECT_FALSE(drawn(deck("demo")));
        EXPECT_FALSE(has_tuner());
        EXPECT_TRUE(guard_button());
        EXPECT_TRUE(drawn(deck("save")));
    }
    (void)v;
}

TEST_F(UiDeck, DemoAlwaysStartsTheFirstRiff) {
    run_session();
    app::sync_session(*app);
    // Puts another riff in place, so that the button has to select riff 0 before it toggles
    // playback. The order of the two logged actions matters: toggling first would act on riff 2.
    app->session.controls.riff_index->store(2);
    const View view = at_width(760);  // inside the 800-point screen
    // The right-aligned group takes its place once it knows its width.
    for (int i = 0; i < 3; ++i) frame(view);
    ASSERT_TRUE(rect_of(deck("demo")));
    click(view, rect_of(deck("demo"))->center());
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(app::actions_equal(log[0], act::SelectDemoRiff{0}));
    EXPECT_TRUE(app::actions_equal(log[1], act::ToggleDemoRiff{}));

    log.clear();
    // With riff 0 already chosen the selection is left out and a single action remains.
    app->session.controls.riff_index->store(0);
    click(view, rect_of(deck("demo"))->center());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(app::actions_equal(log[0], act::ToggleDemoRiff{}));
}

TEST_F(UiDeck, ArrowsLoadTheNeighbourAndSaveAndTunerQueueTheirActions) {
    const View view = at_width(760);  // inside the 800-point screen
    // The right-aligned group takes its place once it knows its width.
    for (int i = 0; i < 3; ++i) frame(view);
    const kit::Id picker = deck("rig-picker");
    click(view, rect_of(picker.with("next"))->center());
    const auto loads = logged<act::LoadRig>();
    ASSERT_EQ(loads.size(), 1u);
    // Read after the click, which is possible because the load was only logged and the current rig
    // has not changed. The modulo takes the last rig on to the first.
    const std::optional<std::size_t> at = current_rig_index(app::app_view(*app));
    ASSERT_TRUE(at);
    EXPECT_EQ(loads[0].rig, app->rig.rig_list[(*at + 1) % app->rig.rig_list.size()]);

    click(view, rect_of(deck("save"))->center());
    EXPECT_EQ(logged<act::BeginSave>().size(), 1u);
    const kit::Id tuner = kit::id_with_index(deck_id, deck_tuner_id_source).with("tuner-button");
    click(view, rect_of(tuner)->center());
    // The first click did not open the tuner, as its action was only logged. Setting the flag by
    // hand makes the second click ask for closing.
    app->ui.tuner_open = true;
    click(view, rect_of(tuner)->center());
    const auto shows = logged<act::ShowTuner>();
    ASSERT_EQ(shows.size(), 2u);
    EXPECT_TRUE(shows[0].open);
    EXPECT_FALSE(shows[1].open);
}

TEST_F(UiDeck, SlotSwitchInItsFrameSwapsAndCopies) {
    const View view = at_width(760);
    frame(view);
    ASSERT_TRUE(rect_of(deck("tv-slot-a")));
    // Slot A is the live one at the start. The swap logged by the later click on B is not carried
    // out either, so the copy click still meets the same state.
    click(view, rect_of(deck("tv-slot-a"))->center());
    EXPECT_TRUE(log.empty()) << "the live slot queues nothing";
    click(view, rect_of(deck("tv-slot-b"))->center());
    click(view, rect_of(deck("tv-slot-copy"))->center());
    EXPECT_EQ(logged<act::SwapSlots>().size(), 1u);
    EXPECT_EQ(logged<act::CopyToOtherSlot>().size(), 1u);
    // The switch sits right of Save, inside the deck's 40 points.
    EXPECT_GT(rect_of(deck("tv-slot-a"))->min.x, rect_of(deck("save"))->max.x);
    EXPECT_GE(rect_of(deck("tv-slot-a"))->min.y, 0.0f);
    EXPECT_LE(rect_of(deck("tv-slot-a"))->max.y, deck_height);
}

TEST_F(UiDeck, TunerReadingCountsOnlyWithFiniteCents) {
    const app::AppView base = app::app_view(*app);
    app::AppView v = base;
    // The bound is inclusive at 4 cents and 4.5 is already out. NaN stands for a reading without a
    // usable pitch, which must give neither a status in or out of tune nor a note.
    const struct {
        float cents;
        studio::TunerStatus status;
    } cases[] = {{-3.0f, studio::TunerStatus::InTune}, {4.0f, studio::TunerStatus::InTune},
                 {4.5f, studio::TunerStatus::OutOfTune}, {std::nanf(""), studio::TunerStatus::NoSignal}};
    for (const auto& c : cases) {
        // Everything but the cents stays the same, including the confidence of 0.9, so a changed
        // status can come from the cents alone.
        v.tuner = engine::TunerReading{.note = "E", .frequency = 82.4f, .octave = 2, .cents = c.cents, .confidence = 0.9f};
        const studio::TunerButton b = deck_tuner_button(v, app->ui, false);
        EXPECT_EQ(studio::tuner_reading(b).status, c.status) << c.cents;
        // The label joins note and octave, "E" and 2 giving "E2".
        if (std::isfinite(c.cents)) EXPECT_EQ(b.note, "E2");
        else EXPECT_FALSE(b.note);
    }
}

}  // namespace
}  // namespace tv::ui
