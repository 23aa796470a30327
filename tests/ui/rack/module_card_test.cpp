/*
 * Tests the rack's module cards by drawing the real card list headlessly and by calling the card
 * helpers directly. A test sets the chain, the module states and the interface state, runs a
 * frame, then looks at the logged rectangles, the accessibility nodes, the captured vertices and
 * the queued actions. Actions are applied only after the frame that queued them, so their effect
 * on the picture shows one frame later and many tests draw an extra frame before checking.
 * Controls are found by their label or by an id derived from the card's id.
 */
#include "ui/rack/module_card.hpp"

#include "../../app/app_fixture.hpp"
#include "../../kit/controls_fixture.hpp"
#include "app/actions/action_dispatcher.hpp"
#include "app/state/app_frames.hpp"
#include "kit/chrome/panels.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/language.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "kit/layout/flow.hpp"
#include "kit/layout/region_cursor.hpp"
#include "ui/memory/ui_memory.hpp"
#include "ui/rack/card_header.hpp"
#include "ui/rack/module_card_frame.hpp"
#include "ui/rack/rack_card_list.hpp"
#include "ui/screens/effect_screen.hpp"
#include "ui/theme/palette.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <tuple>

namespace tv::ui {
namespace {

using engine::ModuleKind;
using kit::Rect;
using kit::Vec2;
namespace act = app::actions;

constexpr engine::ModuleKind amp = engine::ModuleKind::Amp;
constexpr engine::ModuleKind cab = engine::ModuleKind::Cab;
constexpr engine::ModuleKind gate = engine::ModuleKind::Gate;
// Added to a wanted body or header width to get the width of the whole list column.
constexpr float card_margins = 2.0f * module_card_margin_x;
// Card and screen ids are hashed from this parent, so it has to match the panel the list is drawn
// in, or the lookups by id find nothing.
const kit::Id root_panel = kit::root_id("zelko-root-panel");

// The card list over an application state, one frame at a time: the list is drawn from
// the frame's view with the application's interface state, and the frame's actions are
// applied before the next one, as the interface pass does.
class UiModuleCard : public app::test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // Folds then reach their end state at once; the test of the opening fade turns motion back
        // on.
        f.theme.reduce_motion = true;
        // The lookups by label read the frame's accessibility nodes.
        f.kit.context().set_accessibility(true);
    }

    // Replaces the order only. Module states, fold marks and the selection carry over from earlier
    // steps of the same test.
    void chain(std::initializer_list<ModuleKind> kinds) {
        app->rig.active.chain = engine::ChainOrder::from_kinds(std::vector<ModuleKind>(kinds));
    }
    engine::ModuleState& slot(ModuleKind kind) { return app->rig.active.module(kind); }

    void frame(std::vector<kit::InputEvent> events = {}, bool apply = true) {
        // Emptied once per frame and not once per pass, so an action queued in a discarded pass is
        // still here beside those of the repeated one.
        queued = {};
        const app::AppView view = app::app_view(*app);
        out = f.run(std::move(events), [&](kit::Ui& ui) {
            // What the frame shows is its last pass: a pass drawn again starts afresh.
            rects.clear();
            targets.clear();
            // The log pointer is global to the kit and aims at a member of this fixture, so it is
            // cleared again at the end of the pass.
            kit::detail::allocation_rect_log = &rects;
            const float x = kit::cursor_position(ui).x;
            // Limits the list to the test's width, whatever room the panel offers.
            const kit::RegionRightEdge edge(x + width);
            spacing = kit::item_spacing(ui).y;
            const auto list = [&](kit::Ui& region) {
                // Taken inside the region, so with a scroll region this is the visible window that
                // a scrolled card must fall into.
                clip = kit::region_clip_rect(region);
                draw_rack_card_list(region, {&view, opacity, live, std::nullopt}, app->ui, drag, targets, queued);
            };
            // Only the first pass asks to be discarded; asking in each pass would never let the
            // frame settle.
            if (discard_first_pass && ui.context().pass_index() == 0) ui.context().request_discard("measure");
            if (scroll_height > 0.0f) kit::scroll_region_show(ui, kit::root_id("cards"), scroll_height, list);
            else list(ui);
            kit::detail::allocation_rect_log = nullptr;
        });
        // With apply false the application keeps its state, and a test can queue the same action
        // again from the same starting point. The queue stays readable either way until the next
        // frame.
        if (apply) app::apply_actions(*app, queued.actions);
        f.kit.time += 0.05;
    }

    // Nothing is returned for an id that was not laid out in the last pass, which the tests use as
    // proof that a part was not drawn.
    std::optional<Rect> rect_of(kit::Id id) const {
        for (const auto& [seen, rect] : rects)
            if (seen == id) return rect;
        return std::nullopt;
    }
    std::optional<kit::Id> labelled(std::string_view label) const {
        for (const auto& [id, node] : out.access_nodes)
            if (node.label == label) return id;
        return std::nullopt;
    }
    int count_labelled(std::string_view label) const {
        return static_cast<int>(std::count_if(out.access_nodes.begin(), out.access_nodes.end(),
                                              [&](const auto& n) { return n.second.label == label; }));
    }
    // A missing control is recorded as a failure but the test goes on with an empty rectangle, so
    // a click that follows lands in the wrong place and later failures may only be consequences.
    Rect rect_labelled(std::string_view label) const {
        const auto id = labelled(label);
        EXPECT_TRUE(id) << label;
        const auto r = id ? rect_of(*id) : std::nullopt;
        EXPECT_TRUE(r) << label;
        return r.value_or(Rect{});
    }
    // Press and release over the control of that label; the actions of the release frame stay in `queued`.
    void click(std::string_view label, bool apply = true) {
        const Vec2 at = rect_labelled(label).center();
        // Press and release need separate frames. The second call empties the queue, so actions of
        // the press frame are no longer visible to the test.
        frame({kit::PointerMoved{at}, kit::test::click_at(at, true)}, apply);
        frame({kit::test::click_at(at, false)}, apply);
    }
    // A card's screen belongs to its body, so a missing rectangle stands for a shut card.
    std::optional<Rect> screen_rect(ModuleKind kind) const {
        return rect_of(kit::id_with_str(root_panel, screen_area_id, engine::kind_index(kind)));
    }
    kit::Id card_id(ModuleKind kind) const { return kit::id_with_str(root_panel, "tv-module-card", engine::kind_index(kind)); }

    kit::test::ControlFrame f;
    float width = 640.0f;
    float scroll_height = 0.0f;
    float opacity = 1.0f;
    bool live = false;
    bool discard_first_pass = false;
    // Not reset by frame: the list only writes it when a drag starts, and a test that wants to see
    // a later write must clear it.
    std::optional<ModuleKind> drag;
    std::vector<CardDropTarget> targets;
    app::FrameActions queued;
    kit::FrameOutput out;
    std::vector<std::pair<kit::Id, Rect>> rects;
    Rect clip;
    float spacing = 0.0f;
};

bool same_actions(const std::vector<app::Action>& a, const std::vector<app::Action>& b) {
    // The order of the actions counts. The sizes are compared first because this form of
    // std::equal does not check the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), app::actions_equal);
}

TEST_F(UiModuleCard, FootswitchResetRemoveAndTheCabinetsIrButtonQueueTheirActions) {
    chain({ModuleKind::Gate, ModuleKind::Amp, ModuleKind::Cab});
    frame();
    ASSERT_TRUE(slot(amp).enabled);
    // Switching a module also selects it, and the switch comes first in the queue.
    const std::vector<app::Action> switch_off{act::SetModuleEnabled{false, amp}, act::SelectModule{amp}};
    const std::optional<kit::Id> footswitch = labelled("Tube Amp Head power");
    ASSERT_TRUE(footswitch);
    // Nothing is applied, so the amp is still on when Enter is pressed below and the same
    // switch-off is expected again.
    click("Tube Amp Head power", false);
    EXPECT_TRUE(same_actions(queued.actions, switch_off)) << queued.actions.size();
    // A click gives no keyboard focus; focused (as by Tab), Enter does the same.
    EXPECT_FALSE(f.kit.context().has_focus(*footswitch));
    f.kit.context().request_focus(*footswitch);
    frame({kit::test::press(kit::Key::Enter)}, false);
    EXPECT_TRUE(same_actions(queued.actions, switch_off)) << queued.actions.size();
    frame({kit::test::release(kit::Key::Enter)}, false);

    click("Reset Tube Amp Head", false);
    EXPECT_TRUE(same_actions(queued.actions, {act::ResetModule{amp}}));
    click("Remove Tube Amp Head", false);
    EXPECT_TRUE(same_actions(queued.actions, {act::RemoveModule{amp}}));

    // Only the cabinet's card has the IR button.
    EXPECT_EQ(count_labelled(kit::studio_text(f.kit.context(), "Load IR…")), 1);
    const Rect ir = rect_labelled("Load IR…");
    // Label and id must lead to the same control; the id lookups below then show that the other
    // cards have none.
    EXPECT_TRUE(rect_of(card_ir_button_id(card_id(cab))) == ir);
    EXPECT_FALSE(rect_of(card_ir_button_id(card_id(amp))));
    EXPECT_FALSE(rect_of(card_ir_button_id(card_id(gate))));
    click("Load IR…", false);
    EXPECT_TRUE(same_actions(queued.actions, {act::LoadCabinetIr{}}));

    // Through the dispatcher the footswitch turns the amp off and selects it.
    app->ui.selected_module = gate;
    click("Tube Amp Head power");
    EXPECT_FALSE(slot(amp).enabled);
    EXPECT_EQ(app->ui.selected_module, amp);
}

TEST_F(UiModuleCard, AccessibleLabelsOfTheAmpCard) {
    chain({ModuleKind::Amp});
    frame();
    for (const char* label : {"Tube Amp Head power", "Reset Tube Amp Head", "Remove Tube Amp Head", "Tube Amp Head collapse"})
        EXPECT_TRUE(labelled(label)) << label;
    EXPECT_FALSE(labelled("Tube Amp Head expand"));
    click("Tube Amp Head collapse");
    // The release frame may still carry the old label; this one is drawn wholly from the new fold
    // state.
    frame();
    EXPECT_TRUE(labelled("Tube Amp Head expand"));
    EXPECT_FALSE(labelled("Tube Amp Head collapse"));
}

TEST_F(UiModuleCard, FoldMarksFollowTheSwitchUntilTheTitleIsClicked) {
    chain({ModuleKind::Pitch});
    const ModuleKind pitch = ModuleKind::Pitch;
    ASSERT_FALSE(slot(pitch).enabled);
    // Mark 2 lets the fold follow the module's switch, 1 holds the card open and 0 holds it shut.
    // A title click replaces 2 with one of the others.
    ASSERT_EQ(app->ui.module_drawer_marks[engine::kind_index(pitch)], 2);
    frame();
    EXPECT_FALSE(screen_rect(pitch)) << "disabled: shut";
    click("Drop Pitch power");
    // The switch is applied after the click's last frame, so the fold can follow it only in this
    // one.
    frame();
    EXPECT_TRUE(slot(pitch).enabled);
    EXPECT_TRUE(screen_rect(pitch)) << "switched on: open";
    click("Drop Pitch power");
    frame();
    EXPECT_FALSE(screen_rect(pitch)) << "switched off: shut";

    // A title click on the shut, disabled card opens it, and it stays open.
    click("Drop Pitch expand");
    // The fold is written to the interface state while the card is drawn; it does not travel
    // through the action queue, which gets only the selection.
    EXPECT_EQ(app->ui.module_drawer_marks[engine::kind_index(pitch)], 1);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(screen_rect(pitch));
    EXPECT_FALSE(slot(pitch).enabled);
    // Shut by its title while enabled, it stays shut when switched off.
    click("Drop Pitch power");
    frame();
    ASSERT_TRUE(slot(pitch).enabled);
    EXPECT_TRUE(screen_rect(pitch));
    click("Drop Pitch collapse");
    EXPECT_EQ(app->ui.module_drawer_marks[engine::kind_index(pitch)], 0);
    // With the mark at 0 the switch no longer moves the fold. At 2 the card would look the same
    // here, which is why the mark is checked just before.
    click("Drop Pitch power");
    frame();
    EXPECT_FALSE(slot(pitch).enabled);
    EXPECT_FALSE(screen_rect(pitch));
    // A title click queues the selection too.
    click("Drop Pitch expand", false);
    EXPECT_TRUE(same_actions(queued.actions, {act::SelectModule{engine::ModuleKind{pitch}}}));
}

TEST_F(UiModuleCard, AFoldToggledInADiscardedPassSurvivesIntoTheRepeatedPass) {
    chain({ModuleKind::Pitch});
    frame();
    // Set after the first frame, so both the press and the release frame of the click are drawn in
    // more than one pass.
    discard_first_pass = true;
    click("Drop Pitch expand");
    // The discarded pass is drawn again, and once more when the opened drawer met glyphs not baked yet.
    EXPECT_GE(out.passes, 2);
    // Index 2 is the pitch card's. Were the click handled in both passes, the second toggle would
    // shut the card again and leave 0.
    EXPECT_EQ(app->ui.module_drawer_marks[2], 1) << "toggled once";
    EXPECT_TRUE(screen_rect(ModuleKind::Pitch)) << "the shown pass draws it open";
    // One selection in a queue that spans all passes shows that the click was taken only once.
    EXPECT_TRUE(same_actions(queued.actions, {act::SelectModule{engine::ModuleKind::Pitch}}));
}

TEST_F(UiModuleCard, SelectionEmphasisesItsCardAndNoSelectionTheAmp) {
    chain({ModuleKind::Gate, ModuleKind::Amp});
    const kit::Color amp_colour = parse_hex_colour(engine::module_kind_info(ModuleKind::Amp).colour);
    const kit::Color gate_colour = parse_hex_colour(engine::module_kind_info(ModuleKind::Gate).colour);
    const kit::Color border = f.theme.border;
    struct Case {
        std::optional<ModuleKind> selected;
        // 0.36 is the dark theme's share of the module colour for an emphasised border, 0.16 that
        // of a card that is merely enabled.
        float amp_mix;
        float gate_mix;
    } cases[] = {{std::nullopt, 0.36f, 0.16f}, {gate, 0.16f, 0.36f}, {amp, 0.36f, 0.16f}};
    for (const Case& c : cases) {
        app->ui.selected_module = c.selected;
        frame();
        // Searches all that was drawn. The two modules' colours differ, so a match also tells
        // which card has the border.
        EXPECT_TRUE(kit::test::has_color(f.drawn, kit::lerp_color(border, amp_colour, c.amp_mix))) << c.amp_mix;
        EXPECT_TRUE(kit::test::has_color(f.drawn, kit::lerp_color(border, gate_colour, c.gate_mix))) << c.amp_mix;
        // 0.3 just separates the two shares, so the helper has to agree with the picture in each
        // case, including the amp standing in for no selection.
        EXPECT_EQ(card_selected(amp, c.selected), c.amp_mix > 0.3f);
    }
}

TEST_F(UiModuleCard, HeaderTitleKeepsItsFloorAndTheBodyStacksBelowItsThreshold) {
    // A 200-point header less 58 points leaves 142. The flag stands for the IR button, which takes
    // more room, so the title gets 70 points with it and 90 without; the drawn titles below must
    // have the same widths.
    EXPECT_EQ(card_title_width(200.0f - 58.0f, true), 70.0f);
    EXPECT_EQ(card_title_width(200.0f - 58.0f, false), 90.0f);
    EXPECT_EQ(card_title_width(std::numeric_limits<float>::quiet_NaN(), false), 70.0f);
    // Drawn: a 200-point header on the cabinet's and the amp's card.
    chain({ModuleKind::Amp, ModuleKind::Cab});
    width = 200.0f + card_margins;
    frame();
    const auto cab_title = rect_of(card_title_id(card_id(cab)));
    const auto amp_title = rect_of(card_title_id(card_id(amp)));
    ASSERT_TRUE(cab_title && amp_title);
    EXPECT_FLOAT_EQ(cab_title->width(), 70.0f);
    EXPECT_FLOAT_EQ(amp_title->width(), 90.0f);
    // The amp's header fills its 200 points exactly: the remove button ends at the right edge.
    const auto remove = rect_of(card_remove_id(card_id(amp)));
    ASSERT_TRUE(remove);
    // The amp is first in the chain, so its target is at index 0.
    EXPECT_NEAR(remove->max.x, targets[0].rect.max.x - module_card_margin_x, 0.01f);

    struct Case {
        ModuleKind kind;
        float body;
        // Each threshold is tested from both sides, one point apart: at 539 points the pattern
        // delay stacks its screen above the controls, at 540 they stand side by side.
        bool side_by_side;
    } cases[] = {{ModuleKind::PatternDelay, 539.0f, false}, {ModuleKind::PatternDelay, 540.0f, true},
                 {ModuleKind::Rotary, 439.0f, false},       {ModuleKind::Rotary, 440.0f, true},
                 {ModuleKind::DynamicEq, 575.0f, false},    {ModuleKind::DynamicEq, 576.0f, true},
                 {ModuleKind::Gate, 440.0f, true}};
    for (const Case& c : cases) {
        const ModuleKind kind = c.kind;
        chain({c.kind});
        // The fold marks follow the switch here, so enabling the module opens the card; a shut one
        // would have no screen to measure.
        slot(kind).enabled = true;
        width = c.body + card_margins;
        frame();
        const auto screen = screen_rect(kind);
        ASSERT_TRUE(screen) << int(kind) << " at " << c.body;
        if (c.side_by_side) {
            // Side by side the screen keeps its fixed cell however wide the body is; stacked, it
            // takes the full body width and a height of its own.
            EXPECT_FLOAT_EQ(screen->width(), card_screen_cell.x) << int(kind) << " at " << c.body;
            EXPECT_FLOAT_EQ(screen->height(), card_screen_cell.y) << int(kind) << " at " << c.body;
        } else {
            EXPECT_FLOAT_EQ(screen->width(), c.body) << int(kind) << " at " << c.body;
            EXPECT_FLOAT_EQ(screen->height(), card_screen_stacked_height) << int(kind) << " at " << c.body;
        }
    }
}

TEST_F(UiModuleCard, SidechainMonitorNoteUnderTheHeader) {
    struct Case {
        ModuleKind kind;
        bool enabled;
        // The note needs an enabled module and a value of at least 0.5, so 0.49 is off. The
        // expander shows it only while shut, the dynamic EQ in either fold state.
        float listen;
        bool expanded;
        bool shown;
    } cases[] = {
        {ModuleKind::Expander, true, 0.5f, false, true},   {ModuleKind::Expander, true, 0.5f, true, false},
        {ModuleKind::Expander, true, 0.49f, false, false}, {ModuleKind::Expander, false, 1.0f, false, false},
        {ModuleKind::DynamicEq, true, 0.5f, true, true},   {ModuleKind::DynamicEq, true, 1.0f, false, true},
        {ModuleKind::DynamicEq, false, 1.0f, true, false}, {ModuleKind::DynamicEq, true, 0.0f, false, false},
    };
    for (const Case& c : cases) {
        const auto& info = engine::module_kind_info(c.kind);
        engine::ModuleState s = engine::default_module_state(c.kind);
        s.enabled = c.enabled;
        ASSERT_TRUE(s.set_param(info, "listen", c.listen));
        EXPECT_EQ(card_sidechain_note_shown(info.module_kind(), info, s, c.expanded), c.shown)
            << info.key << " enabled " << c.enabled << " listen " << c.listen << " open " << c.expanded;
    }
    // The remaining kinds must not show the note even when enabled and shut, the state in which
    // both others can.
    for (const engine::ModuleKindInfo& row : engine::module_catalogue()) {
        const ModuleKind kind = row.module_kind();
        if (kind == ModuleKind::DynamicEq || kind == ModuleKind::Expander) continue;
        engine::ModuleState s = engine::default_module_state(kind);
        s.enabled = true;
        EXPECT_FALSE(card_sidechain_note_shown(kind, row, s, false));
    }
    // Drawn under the header of a shut expander: the card grows by the note's line.
    chain({ModuleKind::Expander});
    slot(ModuleKind::Expander).enabled = true;
    // Index 17 is the expander's; 0 holds it shut although it is enabled.
    app->ui.module_drawer_marks[17] = 0;
    frame();
    // Copied out, as the next frame clears the targets.
    const float plain = targets.at(0).rect.height();
    slot(ModuleKind::Expander).set_param(engine::module_kind_info(ModuleKind::Expander), "listen", 1.0f);
    frame();
    EXPECT_GT(targets.at(0).rect.height(), plain + 8.0f);
}

TEST_F(UiModuleCard, SummaryLinesAndTheIrButtonInEveryLanguage) {
    kit::Context& ctx = f.kit.context();
    const auto& cab_info = engine::module_kind_info(ModuleKind::Cab);
    for (const kit::Language language : {kit::Language::German, kit::Language::ChineseSimplified}) {
        kit::write_active_language(ctx, language);
        const std::string_view summary = kit::studio_text(ctx, cab_info.description);
        const std::string_view bypassed = kit::studio_text(ctx, "Bypassed");
        // Makes sure a translation exists; otherwise the comparison below would also pass with the
        // untranslated word.
        EXPECT_NE(bypassed, "Bypassed");
        EXPECT_EQ(card_summary_line(ctx, summary, false, std::nullopt, false),
                  std::string(bypassed) + " \u00b7 " + std::string(summary));
        // An enabled card without a file shows the bare summary.
        EXPECT_EQ(card_summary_line(ctx, summary, false, std::nullopt, true), summary);
        // The IR file names itself whatever the switch.
        for (const bool on : {true, false}) {
            const std::string line = card_summary_line(ctx, summary, true, "cab1", on);
            EXPECT_NE(line.find("cab1.wav"), std::string::npos) << line;
            EXPECT_NE(line.find(summary), std::string::npos) << line;
        }
    }
    kit::write_active_language(ctx, kit::Language::English);
    // The loaded file's name takes the place of the bypass prefix even when the cabinet is off,
    // and the extension is added to the stored name.
    EXPECT_EQ(card_summary_line(ctx, "Speaker", true, "cab1", false), "IR: cab1.wav \u00b7 Speaker");
    EXPECT_EQ(card_summary_line(ctx, "Speaker", false, "cab1", false), "Bypassed \u00b7 Speaker") << "not on other cards";
    // Goes through the language values 0 to 9; the label for a loaded file is the same in each.
    for (std::uint8_t l = 0; l < 10; ++l) {
        kit::write_active_language(ctx, static_cast<kit::Language>(l));
        EXPECT_EQ(card_ir_button_text(ctx, true), "WAV IR \u2713") << int(l);
    }
    // Back to English, since the search for the absent "Load IR…" would prove little in a language
    // that words it differently.
    kit::write_active_language(ctx, kit::Language::English);

    // Drawn: the cabinet with a loaded file.
    chain({ModuleKind::Cab});
    app->session.custom_ir_name = "cab1";
    frame();
    EXPECT_TRUE(labelled("WAV IR \u2713"));
    EXPECT_FALSE(labelled("Load IR…"));
}

TEST_F(UiModuleCard, FrameBorderHoverAndTopHighlight) {
    const kit::KitTheme dark = kit::KitTheme::dark_preset();
    const kit::KitTheme light = kit::KitTheme::light_preset();
    CardStyle style;
    style.accent = kit::Color::hex(0xFB7185);
    style.corner_radius = 10;
    // The limit grows with the corner radius. Both pairs of checks fit twice the inset plus 4
    // points, which the height must exceed: 24 for an inset of 10, and 20 for the smallest inset
    // of 8.
    EXPECT_FALSE(card_top_highlight(dark, style, 24.0f));
    EXPECT_TRUE(card_top_highlight(dark, style, 25.0f));
    // In the dark theme the stronger 16 needs both an active card and the glint; either one
    // missing gives 9. The light theme uses 125 regardless.
    for (const auto& [theme, active, glint, alpha] :
         {std::tuple{&dark, true, true, 16}, {&dark, true, false, 9}, {&dark, false, true, 9}, {&light, true, true, 125},
          {&light, false, false, 125}}) {
        style.active = active;
        style.glint = glint;
        const auto c = card_top_highlight(*theme, style, 200.0f);
        ASSERT_TRUE(c);
        // White premultiplied by its alpha, hence four equal bytes.
        EXPECT_EQ(*c, (kit::Color{std::uint8_t(alpha), std::uint8_t(alpha), std::uint8_t(alpha), std::uint8_t(alpha)}));
    }
    style.corner_radius = 4;  // the inset never goes below 8
    EXPECT_FALSE(card_top_highlight(dark, style, 20.0f));
    EXPECT_TRUE(card_top_highlight(dark, style, 20.5f));

    struct Case {
        const kit::KitTheme* theme;
        bool active;
        bool open;
        bool emphasis;
        float hover;
        // The expected share of the accent in the border. Hover counts only on a card that is off,
        // in proportion: 0.5 of 0.22 is 0.11. An active card stays at 0.16, or 0.2 once open, and
        // emphasis outranks both with 0.36 in the dark theme and 0.42 in the light one.
        float mix;
    } cases[] = {{&dark, false, false, false, 0.0f, 0.0f},  {&dark, false, false, false, 1.0f, 0.22f},
                 {&dark, false, false, false, 0.5f, 0.11f}, {&light, false, false, false, 1.0f, 0.22f},
                 {&dark, true, false, false, 0.0f, 0.16f},  {&dark, true, false, false, 1.0f, 0.16f},
                 {&light, true, true, false, 1.0f, 0.2f},   {&dark, false, false, true, 0.0f, 0.36f},
                 {&light, true, false, true, 1.0f, 0.42f}};
    for (const Case& c : cases) {
        style.active = c.active;
        style.open = c.open;
        style.emphasis = c.emphasis;
        const CardColours colours = card_frame_colours(*c.theme, style, c.hover);
        EXPECT_FLOAT_EQ(colours.border_mix, c.mix);
        EXPECT_EQ(colours.border, kit::lerp_color(c.theme->border, *style.accent, c.mix));
        // Either being switched on or being open is enough for the raised fill.
        EXPECT_EQ(colours.fill, c.active || c.open ? c.theme->raised : c.theme->surface);
    }
    style.active = true;
    style.accent_mix = 0.5f;  // at most 0.08
    EXPECT_EQ(card_frame_colours(dark, style, 0.0f).fill, kit::lerp_color(dark.raised, *style.accent, 0.08f));

    // Drawn: a disabled shut card warms only once the stored hover flag is read back, a
    // frame after the pointer arrives; an enabled card keeps its tint either way.
    chain({ModuleKind::Pitch, ModuleKind::Gate});
    const kit::Color pitch = parse_hex_colour(engine::module_kind_info(ModuleKind::Pitch).colour);
    const kit::Color gate_colour = parse_hex_colour(engine::module_kind_info(ModuleKind::Gate).colour);
    const kit::Color plain = f.theme.border;
    const kit::Color warm = kit::lerp_color(plain, pitch, 0.22f);
    const kit::Color tint = kit::lerp_color(plain, gate_colour, 0.16f);
    frame();
    // Near the lower edge and centred, so the pointer rests on the card's own surface.
    const Vec2 inside{targets[0].rect.center().x, targets[0].rect.max.y - 3.0f};
    EXPECT_FALSE(kit::test::has_color(f.drawn, warm));
    frame({kit::PointerMoved{inside}});
    EXPECT_FALSE(kit::test::has_color(f.drawn, warm)) << "one frame late";
    frame();
    EXPECT_TRUE(kit::test::has_color(f.drawn, warm));
    EXPECT_TRUE(kit::test::has_color(f.drawn, tint));
    const Vec2 on_gate{targets[1].rect.center().x, targets[1].rect.max.y - 3.0f};
    frame({kit::PointerMoved{on_gate}});
    // The second frame is needed for the same reason as above: the first still draws with the
    // hover flag of the frame before.
    frame();
    EXPECT_FALSE(kit::test::has_color(f.drawn, warm));
    EXPECT_TRUE(kit::test::has_color(f.drawn, tint));
}

TEST_F(UiModuleCard, BodyOpensAtSeventyPercentAndSettlesOpaque) {
    // Progress below 0.45 counts as 0.45, so the body starts at 0.6975. From there opacity is 0.45
    // + 0.55 times progress: 0.8 gives 0.45 + 0.44 = 0.89.
    EXPECT_FLOAT_EQ(card_body_opacity(0.0f), 0.45f + 0.55f * 0.45f);
    EXPECT_FLOAT_EQ(card_body_opacity(0.45f), 0.45f + 0.55f * 0.45f);
    EXPECT_FLOAT_EQ(card_body_opacity(1.0f), 1.0f);
    EXPECT_NEAR(card_body_opacity(0.8f), 0.89f, 1e-6f);

    // Must be off before the click, or the fold would jump straight to its end.
    f.theme.reduce_motion = false;
    chain({ModuleKind::Pitch});
    frame();
    EXPECT_FALSE(screen_rect(ModuleKind::Pitch));
    // The screen's opaque background shows the body's opacity.
    const auto screen_alpha = [&] {
        // Stays 0 if no vertex has the screen's background colour, which fails the checks below.
        int most = 0;
        for (const ImDrawVert& v : f.drawn.vertices) {
            // Vertices hold premultiplied colours; with that undone the background can be
            // recognised by its red, green and blue at any opacity.
            const kit::Color c = kit::test::DrawCapture::straight_color(v);
            if (c.r == screen_background_dark.r && c.g == screen_background_dark.g && c.b == screen_background_dark.b)
                most = std::max<int>(most, c.a);
        }
        return most;
    };
    click("Drop Pitch expand");
    frame();
    ASSERT_TRUE(screen_rect(ModuleKind::Pitch));
    // 0.6975 of 255 is about 178.
    EXPECT_NEAR(screen_alpha(), 0.6975 * 255, 2.0) << "about 70 % on the opening frame";
    // A full second lets the fade run out before the next frame.
    f.kit.time += 1.0;
    frame();
    EXPECT_EQ(screen_alpha(), 255);
}

TEST_F(UiModuleCard, EmptyChainDrawsOnlyTheEmptyState) {
    chain({});
    frame();
    EXPECT_TRUE(targets.empty());
    for (const engine::ModuleKindInfo& row : engine::module_catalogue()) {
        // Tried for the whole catalogue, as any kind could have left a handle or a screen behind.
        EXPECT_FALSE(rect_of(card_handle_id(card_id(row.module_kind()))));
        EXPECT_FALSE(screen_rect(row.module_kind()));
    }
    EXPECT_FALSE(rects.empty()) << "the empty-state block";
    EXPECT_TRUE(queued.actions.empty());
}

TEST_F(UiModuleCard, DropTargetsFollowTheChainAndAHandleDragStartsTheCardDrag) {
    chain({ModuleKind::Reverb, ModuleKind::Gate, ModuleKind::Cab, ModuleKind::Boost});
    frame();
    ASSERT_EQ(targets.size(), 4u);
    const ModuleKind kinds[] = {ModuleKind::Reverb, ModuleKind::Gate, ModuleKind::Cab, ModuleKind::Boost};
    for (std::size_t i = 0; i < targets.size(); ++i) {
        EXPECT_EQ(targets[i].position, i);
        EXPECT_EQ(targets[i].kind, kinds[i]);
        // Neighbouring cards are parted by the list's own gap plus the region's item spacing; the
        // tolerance leaves room for rounding to pixels.
        if (i > 0) EXPECT_NEAR(targets[i].rect.min.y, targets[i - 1].rect.max.y + rack_card_gap + spacing, 0.6f);
    }

    const Rect handle = rect_of(card_handle_id(card_id(cab))).value();
    const Vec2 at = handle.center();
    // Pressing the handle is enough to start the drag; no movement is needed.
    frame({kit::PointerMoved{at}, kit::test::click_at(at, true)});
    EXPECT_EQ(drag, cab);
    // The context remembers the dragged card beyond this frame, while the variable drag only
    // reports the start.
    EXPECT_EQ(dragged_card(f.kit.context(), root_panel), std::optional<ModuleKind>(cab));
    ASSERT_TRUE(out.redraw_after);
    // Zero asks for another frame at once, so the drag shows without waiting for more input.
    EXPECT_EQ(*out.redraw_after, 0.0);
    // Cleared by hand so that a second write during the move would be noticed.
    drag = std::nullopt;
    frame({kit::PointerMoved{{at.x, at.y + 30.0f}}});
    EXPECT_EQ(drag, std::nullopt) << "only the frame the drag starts in";
    frame({kit::test::click_at({at.x, at.y + 30.0f}, false)});
}

TEST_F(UiModuleCard, SampleRateOpacityAndTheNewlyAddedCard) {
    app::AppView view = app::app_view(*app);
    app::UiState state;
    struct Case {
        // The host's rate wins over the running one, and that over the requested one. The winner
        // is raised to at least 8000, so 4000 becomes 8000, and a host rate of 0 counts as given
        // and becomes 8000 too.
        std::optional<std::uint32_t> host;
        std::optional<std::uint32_t> running;
        std::uint32_t requested;
        std::uint32_t shown;
    } cases[] = {{std::nullopt, std::nullopt, 4000, 8000}, {std::nullopt, std::nullopt, 44100, 44100},
                 {std::nullopt, 96000, 44100, 96000},      {4000, 96000, 44100, 8000},
                 {0, std::nullopt, 48000, 8000},           {192000, std::nullopt, 48000, 192000}};
    for (const Case& c : cases) {
        app::StoredAudio requested;
        requested.sample_rate = c.requested;
        const app::AppView v{.audio = {.running = c.running.has_value(), .requested = requested, .running_rate = c.running}};
        state.host_sample_rate = c.host;
        EXPECT_EQ(card_sample_rate(v, state), c.shown) << c.requested;
    }

    // The page's factor dims every card; one that is not finite leaves them alone.
    chain({ModuleKind::Gate});
    const auto most_alpha = [&] {
        // The highest alpha of the frame stands for the page's factor, since an undimmed card has
        // opaque parts: 0.5 of 255 gives about 128. Factors above 1 and below 0 are clamped, and
        // NaN acts as 1.
        int most = 0;
        for (const ImDrawVert& v : f.drawn.vertices) most = std::max<int>(most, kit::test::DrawCapture::straight_color(v).a);
        return most;
    };
    for (const auto& [factor, alpha] : {std::pair{0.5f, 128}, {2.0f, 255}, {std::numeric_limits<float>::quiet_NaN(), 255},
                                        {-1.0f, 0}}) {
        opacity = factor;
        frame();
        EXPECT_NEAR(most_alpha(), alpha, 1) << factor;
    }
    // The fixture keeps the factor between frames, so it is put back before the next part.
    opacity = 1.0f;

    // A module added at the end of a long chain opens and is scrolled into view once.
    app->rig.active = engine::RackState::make_default();
    // From here on frame draws the list inside a scroll region 300 points high.
    scroll_height = 300.0f;
    // Lets the region exist, unscrolled, before the module is added.
    frame();
    app::apply_actions(*app, {act::AddModule{engine::ModuleKind::HarmonicTremolo}});
    // Index 20 is the harmonic tremolo's. Adding a module marks it open by hand and notes it as
    // the one to scroll to.
    EXPECT_EQ(app->ui.module_drawer_marks[20], 1);
    EXPECT_EQ(app->ui.last_added_module, ModuleKind::HarmonicTremolo);
    frame();
    // Drawing the card uses up the note, so later frames do not pull the list back when the player
    // scrolls away.
    EXPECT_EQ(app->ui.last_added_module, std::nullopt) << "cleared in the frame that shows it";
    EXPECT_EQ(app->ui.module_drawer_marks[20], 1);
    EXPECT_TRUE(screen_rect(ModuleKind::HarmonicTremolo)) << "open";
    // The scroll asked for in the frame before takes effect in this one, whose targets are
    // checked.
    frame();
    const auto found = std::find_if(targets.begin(), targets.end(), [](const CardDropTarget& t) { return t.kind == ModuleKind::HarmonicTremolo; });
    ASSERT_NE(found, targets.end());
    // Near the top the card would be in view without any scrolling, and the checks below would
    // prove nothing.
    ASSERT_GT(found->position, 5u) << "far down the chain";
    const Rect added = found->rect;
    // Only the card's top edge has to lie in the window, as an open card can be taller than 300
    // points.
    EXPECT_GE(added.min.y, clip.min.y - 1.0f) << "scrolled to it";
    EXPECT_LT(added.min.y, clip.max.y);
}

}  // namespace
}  // namespace tv::ui
