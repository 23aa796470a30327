/*
 * Exercises single rack controls, namely knobs, faders, toggles and choice rows, with scripted
 * input in a headless kit, along with the pure functions behind their labels, help texts, widths
 * and activity rules. CellFrame draws one cell, logs the actions it queues and feeds each new
 * value back into the cell, so a gesture can run over several frames. The Knob helper works one
 * level lower: its control changes a plain float in place and queues no actions. Expected drag
 * results follow from fixed point distances, 42 for the fader's full range and 150 for a knob's.
 */
#include "../../kit/kit_fixture.hpp"
#include "app/actions/action.hpp"
#include "engine/catalogue/module_catalogue.hpp"
#include "engine/rigs/rack_state.hpp"
#include "kit/access_tree.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/ui.hpp"
#include "ui/rack/control_activity.hpp"
#include "ui/rack/drag_value_control.hpp"
#include "ui/rack/parameter_controls.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tv::ui {
namespace {

using engine::ModuleKind;
using kit::Vec2;
using kit::test::click_at;
namespace act = app::actions;

const engine::ModuleKindInfo& info(ModuleKind k) { return engine::module_kind_info(k); }
// Dereferences the lookup unchecked, so the key must exist in that kind's row.
std::uint64_t index_of(ModuleKind k, std::string_view key) { return *info(k).find_param(key); }

// One control cell drawn at the root region's cursor; every frame's actions are logged.
struct CellFrame {
    kit::test::HeadlessKit kit;
    ControlCell cell;
    Vec2 origin;
    std::vector<app::Action> log;
    kit::FrameOutput out;

    CellFrame(ModuleKind k, std::string_view key, float value, bool active = true) {
        cell.kind = k;
        // Index and descriptor come from the same key and must stay paired: the descriptor
        // describes the control, while queued actions name it by kind and index.
        cell.index = index_of(k, key);
        cell.descriptor = &info(k).controls[cell.index];
        cell.value = value;
        // Taken on the caller's word; control_is_active is not asked here, so a test can draw an
        // inactive cell without building a module state.
        cell.active = active;
        cell.width = 72.0f;
    }
    void draw(std::vector<kit::InputEvent> events = {}) {
        out = kit.frame(std::move(events), [&](kit::Context& ctx) {
            kit::Ui root(ctx);
            origin = kit::cursor_position(root);
            app::FrameActions actions;
            draw_control_cell(root, cell, actions);
            for (auto& a : actions.actions) {
                // Stands in for the application: the queued value becomes the cell's value, so the
                // next frame is drawn from it and not from the old one.
                if (const auto* s = std::get_if<act::SetControl>(&a)) cell.value = s->value;
                log.push_back(a);
            }
        });
        kit.time += 0.05;
    }
    // Half of the 72 points set as the width in the constructor, used in both directions from the
    // last origin drawn.
    Vec2 centre() const { return {origin.x + 36.0f, origin.y + 36.0f}; }
    std::vector<act::SetControl> sets() const {
        std::vector<act::SetControl> s;
        for (const auto& a : log)
            if (const auto* p = std::get_if<act::SetControl>(&a)) s.push_back(*p);
        return s;
    }
    // Press at the centre, move by dy over `steps` frames, release.
    void drag(float dy, int steps = 1, kit::Modifiers mods = {}) {
        // Read once before the first frame, so the whole gesture is measured from one fixed point
        // although each draw rewrites origin.
        const Vec2 c = centre();
        draw({kit::PointerMoved{c}});
        draw({kit::PointerButtonEvent{c, kit::PointerButton::Primary, true, mods}});
        // Negative dy is upward. With dy = -42 and 3 steps the pointer stands 14, 28 and then 42
        // points above the press.
        for (int i = 1; i <= steps; ++i) draw({kit::PointerMoved{{c.x, c.y + dy * i / steps}}});
        // The release happens where the last move ended, so it adds no travel of its own.
        draw({kit::PointerButtonEvent{{c.x, c.y + dy}, kit::PointerButton::Primary, false, mods}});
    }
};

TEST(RackControlCells, OnlyTheBoostGainIsAFader) {
    int faders = 0;
    for (const auto& row : engine::module_catalogue())
        for (const auto& d : row.controls)
            if (!d.is_choice() && cell_widget(d) == CellWidget::Fader) {
                ++faders;
                EXPECT_EQ(row.module_kind(), ModuleKind::Boost);
                EXPECT_EQ(d.key, "gain");
            }
    // The checks inside the loop run only when a fader is found; this count fails if the catalogue
    // has none, or more than one.
    EXPECT_EQ(faders, 1);
}

TEST(RackControlCells, FaderDragBracketsOneSetPerMovingFrame) {
    const auto& gain = info(ModuleKind::Boost).controls[index_of(ModuleKind::Boost, "gain")];
    const float lo = gain.continuous()->min;
    const float hi = gain.continuous()->max;
    CellFrame f(ModuleKind::Boost, "gain", lo);
    // Starting from the minimum, three moves of 14 points each cover a third of the range. The log
    // should then hold BeginGesture, three SetControl and EndGesture, which is five entries.
    f.drag(-42.0f, 3);
    ASSERT_GE(f.log.size(), 5u);
    const app::ControlRef ref = app::control_ref::ModuleControl{f.cell.kind, f.cell.index};
    EXPECT_EQ(f.log.front(), app::Action{act::BeginGesture{ref}});
    EXPECT_EQ(f.log.back(), app::Action{act::EndGesture{ref}});
    const auto sets = f.sets();
    ASSERT_EQ(sets.size(), 3u) << "one per moving frame";
    EXPECT_NEAR(sets.back().value, hi, 1e-3f) << "42 points cover the range";
    EXPECT_EQ(sets.back().index, f.cell.index);
    EXPECT_EQ(sets.back().kind, f.cell.kind);
}

TEST(RackControlCells, FaderShiftFineStepTinyStepsAndDoubleClick) {
    const auto& gain = info(ModuleKind::Boost).controls[index_of(ModuleKind::Boost, "gain")];
    {
        CellFrame f(ModuleKind::Boost, "gain", gain.continuous()->min);
        kit::Modifiers shift;
        shift.shift = true;
        f.drag(-42.0f, 1, shift);
        ASSERT_EQ(f.sets().size(), 1u);
        // With Shift the fader moves 0.002 of its range per point, so 42 points give 0.084.
        // Without it a point is worth 1/42, so this is not the plain tenth that Shift gives on a
        // knob.
        EXPECT_NEAR(gain.to_normalized(f.sets()[0].value), 0.084f, 1e-4f);
    }
    {
        // A step under a millionth: no value is queued, only the gesture brackets.
        CellFrame f(ModuleKind::Boost, "gain", gain.continuous()->min);
        kit::Modifiers shift;
        shift.shift = true;
        // At 0.002 per point this move is worth 0.0000008 of the range, just below the millionth
        // that is needed to queue a value.
        f.drag(-0.0004f, 1, shift);
        EXPECT_TRUE(f.sets().empty());
    }
    {
        CellFrame f(ModuleKind::Boost, "gain", gain.continuous()->max);
        f.draw();
        const Vec2 at = f.centre();
        f.draw({kit::PointerMoved{at}});
        // Two full clicks on one spot, with 0.05 between frames, make the double click. Only the
        // last queued value is checked, since that is the one that must be the default.
        f.draw({click_at(at, true)});
        f.draw({click_at(at, false)});
        f.draw({click_at(at, true)});
        f.draw({click_at(at, false)});
        ASSERT_FALSE(f.sets().empty());
        EXPECT_NEAR(f.sets().back().value, gain.default_value, 1e-4f);
    }
}

TEST(RackControlCells, LogKnobQueuesTheValueInItsUnit) {
    // key_hp: 20..3000 Hz, log. Position 0.5 is the geometric middle.
    CellFrame f(ModuleKind::Comp, "key_hp", 20.0f);
    // On a log scale the middle of 20 to 3000 is sqrt(20 * 3000), about 244.9; a linear scale
    // would give 1510, so the checks below tell the two apart.
    const auto& d = *f.cell.descriptor;
    ASSERT_TRUE(d.continuous()->log);
    f.draw();
    // 75 points up from the minimum is half of the 150-point range.
    f.cell.value = 20.0f;
    const Vec2 c = f.centre();
    f.draw({kit::PointerMoved{c}});
    f.draw({click_at(c, true)});
    f.draw({kit::PointerMoved{{c.x, c.y - 75.0f}}});
    // The value change is announced with the value in hertz, not the 0..1 position.
    bool announced = false;
    // The output holds just the latest frame, so the event has to be looked for now, before the
    // release frame replaces it.
    for (const auto& e : f.out.access_events)
        if (e.kind == kit::AccessEventKind::ValueChanged && e.info.value) {
            EXPECT_NEAR(*e.info.value, 244.9, 0.2);
            announced = true;
        }
    EXPECT_TRUE(announced);
    f.draw({click_at({c.x, c.y - 75.0f}, false)});
    // The release is at the same spot as the last move, so it must not queue a second value.
    ASSERT_EQ(f.sets().size(), 1u);
    EXPECT_NEAR(f.sets()[0].value, 244.9f, 0.2f);
    const app::ControlRef ref = app::control_ref::ModuleControl{f.cell.kind, f.cell.index};
    EXPECT_EQ(std::get<act::BeginGesture>(f.log.front()).control, ref);
}

TEST(RackControlCells, KnobLabelsAndHelpTexts) {
    const auto& pd = info(ModuleKind::PatternDelay);
    const std::string_view expected[] = {"Time Factor", "Tap Level", "Tap Pan"};
    // Labels repeat every three controls from index 14 on: 14 is a Time Factor, 15 a Tap Level, 16
    // a Tap Pan, and 17 a Time Factor again.
    for (std::uint64_t i = 14; i < pd.controls.size(); ++i)
        EXPECT_EQ(knob_label(engine::ModuleKind::PatternDelay, i, pd.controls[i]), expected[(i - 14) % 3]) << i;
    const auto& comp = info(ModuleKind::Comp);
    EXPECT_EQ(knob_label(engine::ModuleKind::Comp, index_of(ModuleKind::Comp, "key_hp"), *comp.param_by_key("key_hp")), "Low Cut");
    EXPECT_EQ(knob_label(engine::ModuleKind::Comp, index_of(ModuleKind::Comp, "range"), *comp.param_by_key("range")), "GR Limit");
    EXPECT_EQ(knob_help_text(engine::ModuleKind::PatternDelay, "base", false), "Choose Free time to edit the base time in milliseconds.");
    // The text explains why a knob cannot be edited, so an active knob gets none, which is
    // reported as nullopt and not as an empty string.
    EXPECT_EQ(knob_help_text(engine::ModuleKind::PatternDelay, "base", true), std::nullopt);
    EXPECT_EQ(knob_help_text(engine::ModuleKind::Chorus, "base", false), std::nullopt) << "other kinds show none while inactive";
    EXPECT_EQ(knob_help_text(engine::ModuleKind::PatternDelay, "duck_release", false), "Raise ducking depth to hear the wet return recover.");
    EXPECT_EQ(timing_choice_help(engine::ModuleKind::HarmonicTremolo, "source"),
              "Uses host tempo when available and follows the playhead during playback.");
}

TEST(RackControlCells, InactivePatternBaseShowsItsHelpOnHover) {
    engine::ModuleState slot = engine::default_module_state(ModuleKind::PatternDelay);
    slot.enabled = true;
    // A division of 1 takes the module out of free time, and that makes the base time inactive.
    // This state only backs the assertion; the cell below gets its false directly.
    slot.values[index_of(ModuleKind::PatternDelay, "division")] = 1.0f;
    ASSERT_FALSE(control_is_active(info(ModuleKind::PatternDelay), slot, "base"));
    CellFrame f(ModuleKind::PatternDelay, "base", slot.values[index_of(ModuleKind::PatternDelay, "base")], false);
    f.draw();
    f.draw({kit::PointerMoved{f.centre()}});
    f.draw({kit::PointerMoved{f.centre()}});
    EXPECT_EQ(f.out.tooltip, "Choose Free time to edit the base time in milliseconds.");
    // On an active knob 40 points would be 40 / 150 of the range. The empty log rules out gesture
    // brackets as well as values.
    f.drag(-40.0f);
    EXPECT_TRUE(f.log.empty()) << "an inactive knob does not move";
}

TEST(RackControlCells, ToggleHalfIsOnAndInactiveToggleIgnoresClicks) {
    // The first two-option choice of the catalogue.
    for (const bool active : {true, false}) {
        // 0.5 sits on the boundary: read as on, a click gives 0; read as off, it would give 1. The
        // same clicks on the inactive cell must leave the log empty.
        CellFrame f(ModuleKind::Chorus, "sync", 0.5f, active);
        ASSERT_EQ(cell_widget(*f.cell.descriptor), CellWidget::Toggle);
        f.draw();
        const Vec2 at = f.centre();
        f.draw({kit::PointerMoved{at}});
        f.draw({click_at(at, true)});
        f.draw({click_at(at, false)});
        if (active) {
            ASSERT_EQ(f.sets().size(), 1u);
            EXPECT_EQ(f.sets()[0].value, 0.0f) << "0.5 counts as on";
            EXPECT_EQ(f.out.cursor, kit::CursorIcon::Hand);
        } else {
            EXPECT_TRUE(f.log.empty());
            EXPECT_NE(f.out.cursor, kit::CursorIcon::Hand);
        }
    }
}

TEST(RackControlCells, ChoiceSelectionAndChipWidths) {
    struct Case {
        float value;
        std::size_t count;
        std::size_t option;
    } cases[] = {{7.6f, 3, 2}, {1.4f, 3, 1}, {1.5f, 3, 2}, {-3.0f, 3, 0},
                 {std::numeric_limits<float>::quiet_NaN(), 3, 0}, {std::numeric_limits<float>::infinity(), 4, 3}};
    // The value is rounded with halves going up, then held within the options: 7.6 becomes 8 and
    // ends at 2, and -3 ends at 0. NaN falls back to option 0, and infinity goes to the last
    // option, 3 of 4.
    for (const Case& c : cases) EXPECT_EQ(choice_selected_option(c.value, c.count), c.option) << c.value;
    // A chip is its text width plus 16, held between 48 and 172: 60 gives 76, 7 gives 23 and is
    // raised to 48, 200 gives 216 and is cut to 172.
    EXPECT_EQ(chip_width(200.0f), 172.0f);
    EXPECT_EQ(chip_width(7.0f), 48.0f);
    EXPECT_EQ(chip_width(60.0f), 76.0f);
}

TEST(RackControlCells, ClickingTheSelectedPillQueuesNothing) {
    // The first choice row of a kind below 19.
    const engine::ModuleKindInfo* row_info = nullptr;
    std::uint64_t idx = 0;
    for (const auto& row : engine::module_catalogue()) {
        if (row.kind >= 19) continue;
        // The row_info test in the condition stops the scan at the first match and the break below
        // leaves the outer loop, so idx still belongs to the row found.
        for (std::size_t i = 0; i < row.controls.size() && !row_info; ++i)
            if (is_choice_row(row.controls[i])) {
                row_info = &row;
                idx = i;
            }
        if (row_info) break;
    }
    ASSERT_NE(row_info, nullptr);
    kit::test::HeadlessKit kit;
    std::vector<app::Action> log;
    ControlCell cell{row_info->module_kind(), idx, &row_info->controls[idx], true, 0.0f, 400.0f};
    Vec2 origin;
    auto draw = [&](std::vector<kit::InputEvent> ev) {
        kit.frame(std::move(ev), [&](kit::Context& ctx) {
            kit::Ui root(ctx);
            app::FrameActions actions;
            draw_choice_row(root, cell, actions);
            // Read after the row is drawn, unlike in CellFrame, so the y is below the pills and
            // the click point is found by going up from it.
            origin = kit::cursor_position(root);
            for (auto& a : actions.actions) log.push_back(a);
        });
        kit.time += 0.05;
    };
    draw({});
    // The pills sit just above the cursor's final line: the first pill is option 0.
    const Vec2 first{origin.x + 20.0f, origin.y - 12.0f};
    draw({kit::PointerMoved{first}});
    draw({click_at(first, true)});
    draw({click_at(first, false)});
    EXPECT_TRUE(log.empty()) << "option 0 is already selected";
    // With option 1 selected, the same click is now a real change. This shows that the earlier
    // silence came from the selection and not from a missed pill.
    cell.value = 1.0f;
    draw({});
    draw({click_at(first, true)});
    draw({click_at(first, false)});
    // A choice queues a single SetControl with no gesture brackets around it.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(std::get<act::SetControl>(log[0]).value, 0.0f);
}

TEST(RackControlActivity, RulesByKind) {
    const auto slot_of = [](ModuleKind k, std::initializer_list<std::pair<std::string_view, float>> set) {
        engine::ModuleState s = engine::default_module_state(k);
        s.enabled = true;
        for (auto [key, v] : set) s.values[*engine::module_kind_info(k).find_param(key)] = v;
        return s;
    };
    const auto& chorus = info(ModuleKind::Chorus);
    // Sync swaps which of the two controls can be edited: rate goes inactive and cycle becomes
    // active.
    const auto synced = slot_of(ModuleKind::Chorus, {{"sync", 1.0f}});
    EXPECT_FALSE(control_is_active(chorus, synced, "rate"));
    EXPECT_TRUE(control_is_active(chorus, synced, "cycle"));
    // With depth at zero these three stay inactive even though excursion is at 1.
    const auto still = slot_of(ModuleKind::Chorus, {{"depth", 0.0f}, {"excursion", 1.0f}});
    for (std::string_view k : {"wave", "phase", "drift"}) EXPECT_FALSE(control_is_active(chorus, still, k)) << k;

    const auto& phaser = info(ModuleKind::Phaser);
    // An engine of 0.4 is below the 0.5 switch, and there the zero depth and feedback must not
    // make any control inactive.
    const auto classic = slot_of(ModuleKind::Phaser, {{"engine", 0.4f}, {"depth", 0.0f}, {"feedback", 0.0f}});
    for (const auto& d : phaser.controls) EXPECT_TRUE(control_is_active(phaser, classic, d.key)) << d.key;

    // Being disabled outranks the rules for single controls: at default values every control of
    // the delay has to report inactive.
    engine::ModuleState off = engine::default_module_state(ModuleKind::Delay);
    off.enabled = false;
    for (const auto& d : info(ModuleKind::Delay).controls)
        EXPECT_FALSE(control_is_active(info(ModuleKind::Delay), off, d.key)) << d.key;
}

TEST(RackKnob, DragKeysAndEmptyRange) {
    struct Knob {
        kit::test::HeadlessKit kit;
        float value = 0.0f;
        float min = 0.0f, max = 10.0f;
        DragValueResponse r;
        kit::Rect rect;
        void draw(std::vector<kit::InputEvent> ev = {}, kit::Modifiers mods = {}) {
            (void)mods;
            kit.frame(std::move(ev), [&](kit::Context& ctx) {
                kit::Ui root(ctx);
                KnobCellSettings s;
                // The control edits this float through the pointer, so the tests read value
                // directly, with no action log in between.
                s.value = &value;
                s.min = min;
                s.max = max;
                s.caption = "Drive";
                s.id_source = 7;
                r = draw_drag_value_control(root, s);
                rect = r.rect;
            });
            kit.time += 0.05;
        }
        // Needs an earlier draw, because rect is filled from the control's response and the press
        // is aimed at its centre.
        void drag(float dy, kit::Modifiers mods = {}) {
            const Vec2 c = rect.center();
            draw({kit::PointerMoved{c}});
            draw({kit::PointerButtonEvent{c, kit::PointerButton::Primary, true, mods}});
            draw({kit::PointerMoved{{c.x, c.y + dy}}});
            draw({kit::PointerButtonEvent{{c.x, c.y + dy}, kit::PointerButton::Primary, false, mods}});
        }
    };
    {
        Knob k;
        k.draw();
        k.drag(-150.0f);
        EXPECT_FLOAT_EQ(k.value, 10.0f) << "150 points up cover the range";
        k.value = 0.0f;
        kit::Modifiers shift;
        shift.shift = true;
        // The full 150 points would be worth 10; with Shift a tenth of that remains, so the value
        // goes from 0 to 1.
        k.drag(-150.0f, shift);
        EXPECT_NEAR(k.value, 1.0f, 1e-4f) << "a tenth with Shift";
        // A plain click focuses it: then Home and End.
        k.draw({click_at(k.rect.center(), true)});
        k.draw({click_at(k.rect.center(), false)});
        // The knob stands at 1 before this, so End has to move it to 10 and Home then has to bring
        // it down to 0.
        k.draw({kit::test::press(kit::Key::End)});
        EXPECT_FLOAT_EQ(k.value, 10.0f);
        k.draw({kit::test::press(kit::Key::Home)});
        EXPECT_FLOAT_EQ(k.value, 0.0f);
    }
    {
        Knob k;
        // Equal ends leave no span to divide by. The position and origin fall back to the middle,
        // 0.5, and a drag leaves the value alone.
        k.min = k.max = 3.0f;
        k.value = 3.0f;
        k.draw();
        k.drag(-100.0f);
        EXPECT_EQ(k.value, 3.0f);
        EXPECT_EQ(knob_position(3.0f, 3.0f, 3.0f), 0.5f);
        EXPECT_EQ(knob_origin(3.0f, 3.0f), 0.5f);
    }
    // The origin is where zero lies within the range: 12 / (18 + 12) = 0.4.
    EXPECT_FLOAT_EQ(knob_origin(-12.0f, 18.0f), 0.4f);
    EXPECT_FALSE(knob_range_valid(1.0f, 0.0f));
    // Both ends are finite, but their difference is twice the largest float and becomes infinite,
    // so the range is refused, as a reversed one is.
    EXPECT_FALSE(knob_range_valid(-std::numeric_limits<float>::max(), std::numeric_limits<float>::max()))
        << "the span overflows";
}

TEST(RackKnob, PatternCellsAreCompactBelow118) {
    kit::test::HeadlessKit kit;
    const auto& pd = info(ModuleKind::PatternDelay);
    kit.frame({}, [&](kit::Context& ctx) {
        kit::Ui root(ctx);
        float v = 0.0f;
        // The limit is exclusive: 117 is compact, 118 already has the full layout.
        for (const auto [w, compact] : {std::pair{117.0f, true}, std::pair{118.0f, false}}) {
            ControlCell c{engine::ModuleKind::PatternDelay, 14, &pd.controls[14], true, 0.0f, w};
            EXPECT_EQ(knob_cell_settings(root, c, v).compact, compact) << w;
        }
        // At 100 points a pattern delay cell would be compact, so this shows that the kind matters
        // as well as the width.
        ControlCell chorus{engine::ModuleKind::Chorus, 0, &info(ModuleKind::Chorus).controls[0], true, 0.0f, 100.0f};
        EXPECT_FALSE(knob_cell_settings(root, chorus, v).compact);
    });
}

}  // namespace
}  // namespace tv::ui
