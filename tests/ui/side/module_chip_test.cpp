/*
 * Checks the module chips from three sides: what clicks do to the rig, how a chip looks in each
 * state, and how chips are laid out in rows and in the side panel. The fixture draws one chip
 * through ViewFrame and applies the returned actions after each frame, so a later click meets the
 * state an earlier one left. ViewFrame also gathers the actions in queued across frames, which is
 * why tests clear it between steps. Looks, widths and sample rates are checked by direct calls as
 * well.
 */
#include "ui/side/module_chip.hpp"

#include "../../app/app_fixture.hpp"
#include "app/actions/action_dispatcher.hpp"
#include "app/state/app_frames.hpp"
#include "kit/layout/flow.hpp"
#include "kit/layout/region_cursor.hpp"
#include "studio/studio_color.hpp"
#include "ui/side/module_rail.hpp"
#include "ui/side/side_panel.hpp"
#include "ui/theme/palette.hpp"
#include "view_frame.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tv::ui {
namespace {

using test::root_panel;
using test::ViewFrame;

constexpr engine::ModuleKind amp = engine::ModuleKind::Amp;

// Follows the id under which a chip is drawn in the root panel: the chip name, then the kind's
// index. Rectangles and access nodes are found through it.
kit::Id chip_id(engine::ModuleKind kind) {
    return kit::id_with_index(root_panel().with("tv-module-chip"), engine::kind_index(kind));
}

// A module chip over the application state; every frame's actions are applied after it,
// as the application's interface pass does.
class UiModuleChip : public app::test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // Captures this and not the values, so a test that changes kind or the rig after SetUp
        // draws the new ones in its next frame.
        body = [this](kit::Ui& ui, app::FrameActions& actions) {
            draw_module_chip(ui, kind, app->rig.active, app->ui, 48000, {97.0f, 58.0f}, actions);
        };
    }
    // One frame of the chip, then its actions applied.
    void frame(std::vector<kit::InputEvent> events) {
        const app::FrameActions actions = f.show(std::move(events), body);
        app::apply_actions(*app, actions.actions);
    }
    // Needs a frame drawn before it, since the chip's place is read from there. Each press and
    // release is a frame with its actions applied, so the second click acts on what the first one
    // changed.
    void double_click() {
        const kit::Vec2 at = f.rect_of(chip_id(kind))->center();
        frame({kit::PointerMoved{at}});
        frame({kit::test::click_at(at, true)});
        frame({kit::test::click_at(at, false)});
        frame({kit::test::click_at(at, true)});
        frame({kit::test::click_at(at, false)});
    }
    engine::ModuleState& module() { return app->rig.active.module(kind); }
    bool in_chain() { return app->rig.active.chain.contains(kind); }

    ViewFrame f;
    engine::ModuleKind kind = engine::ModuleKind::Boost;
    ViewFrame::Body body;
};

TEST_F(UiModuleChip, ADoubleClickOnADisabledChipInTheChainFocusesThenEnablesIt) {
    ASSERT_TRUE(in_chain());
    module().enabled = false;
    frame({});
    double_click();
    // The first click selects, the double click's second press enables, and its release selects
    // again.
    const std::vector<app::Action> expected{app::actions::SelectModule{kind}, app::actions::SetModuleEnabled{true, kind},
                                            app::actions::SelectModule{kind}};
    ASSERT_EQ(f.queued.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(app::actions_equal(f.queued[i], expected[i])) << i;
    EXPECT_TRUE(module().enabled);
    EXPECT_EQ(app->ui.last_added_module, kind);
}

TEST_F(UiModuleChip, AClickOutsideTheChainOnlyInsertsAndADoubleClickLeavesTheModuleOn) {
    // The chain is changed directly, without an action, so queued starts empty and the single
    // AddModule has to come from the click.
    app->rig.active.remove_from_chain(static_cast<engine::ModuleKind>(kind));
    ASSERT_FALSE(in_chain());
    frame({});
    const kit::Vec2 at = f.rect_of(chip_id(kind))->center();
    frame({kit::PointerMoved{at}});
    frame({kit::test::click_at(at, true)});
    frame({kit::test::click_at(at, false)});
    ASSERT_EQ(f.queued.size(), 1u);
    EXPECT_TRUE(app::actions_equal(f.queued[0], app::actions::AddModule{kind}));
    ASSERT_TRUE(in_chain());

    // The double click's first click inserted the module; its second press must not
    // switch the fresh module off.
    app->rig.active.remove_from_chain(static_cast<engine::ModuleKind>(kind));
    f.queued.clear();
    // Moves the clock on, so that the earlier click is not taken as the first half of the next
    // double click.
    f.kit.time += 1.0;
    double_click();
    EXPECT_TRUE(in_chain());
    EXPECT_TRUE(module().enabled);
    // Looking at the actions and not just the end state also catches a module switched off and on
    // again.
    for (const app::Action& a : f.queued) EXPECT_FALSE(std::holds_alternative<app::actions::SetModuleEnabled>(a));

    // Once in the chain, a double click bypasses it as before.
    f.queued.clear();
    f.kit.time += 1.0;
    double_click();
    EXPECT_FALSE(module().enabled);
}

TEST_F(UiModuleChip, NoSelectionMeansTheAmpWithTheSelectedBorderInTheChain) {
    EXPECT_EQ(chip_selected_kind(std::nullopt), amp);
    EXPECT_EQ(chip_selected_kind(engine::ModuleKind::Pitch), engine::ModuleKind::Pitch);
    // The fixture's body reads kind in each frame, so this alone makes it draw the amp's chip.
    kind = amp;
    app->ui.selected_module = std::nullopt;
    ASSERT_TRUE(app->rig.active.chain.contains(engine::ModuleKind::Amp));
    frame({});
    const kit::Color colour = parse_hex_colour(engine::module_kind_info(engine::ModuleKind::Amp).colour);
    // The flags are in chain, enabled, selected and hovered, in that order.
    const ModuleChipLook look = module_chip_look(f.theme, colour, true, module().enabled, true, false);
    EXPECT_EQ(look.border, colour);
    EXPECT_FLOAT_EQ(look.border_width, 1.4f);
    EXPECT_EQ(look.fill, studio::gamma_blend(f.theme.raised, colour, 0.16f));
    EXPECT_TRUE(kit::test::has_color(f.drawn, look.fill));
    // Assistive technology hears the summary and the selection.
    f.kit.context().set_accessibility(true);
    // The access node is written while drawing, so a frame has to follow the switch before it can
    // be read.
    frame({});
    const std::optional<kit::AccessNode> node = f.kit.context().read_access_node(chip_id(amp));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->role, kit::WidgetKind::Button);
    EXPECT_EQ(node->label, std::optional<std::string>(engine::module_kind_info(engine::ModuleKind::Amp).description));
    EXPECT_EQ(node->selected, std::optional<bool>(true));
    // Out of the chain the selection draws no border of its own, but the name stays bright.
    const ModuleChipLook outside = module_chip_look(f.theme, colour, false, false, true, false);
    EXPECT_FLOAT_EQ(outside.border_width, 1.0f);
    EXPECT_EQ(outside.name, f.theme.text);
}

TEST_F(UiModuleChip, LooksTooltipsAndTheRateByState) {
    const kit::KitTheme t = f.theme;
    const kit::Color c = kit::Color::hex(0x3080F0);
    struct Case {
        bool in_chain, enabled, hovered;
        kit::Color fill, border, name;
    };
    // None of these is selected. Hover changes the fill and border of a disabled chip and of one
    // outside the chain, while the name's colour stays the same.
    const Case cases[] = {
        {true, true, false, t.raised, studio::linear_multiply(c, 0.55f), t.text},
        {true, false, true, studio::linear_multiply(t.subtle_fill, 0.75f), studio::gamma_blend(t.border, c, 0.42f),
         studio::gamma_blend(t.text, t.text_muted, 0.58f)},
        {true, false, false, studio::gamma_blend(t.background, t.surface, 0.55f), studio::linear_multiply(t.border, 0.8f),
         studio::gamma_blend(t.text, t.text_muted, 0.58f)},
        // RGBA (0.1009, 0.4609, 0.1268, 0.7) in linear light, as stored bytes.
        {false, false, true, studio::linear_multiply(t.subtle_fill, 0.55f), kit::Color{89, 179, 99, 179}, t.text_muted},
        {false, false, false, studio::linear_multiply(t.background, 0.85f), studio::linear_multiply(t.border, 0.55f),
         t.text_muted},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.in_chain << k.enabled << k.hovered);
        const ModuleChipLook look = module_chip_look(t, c, k.in_chain, k.enabled, false, k.hovered);
        EXPECT_EQ(look.fill, k.fill);
        EXPECT_NEAR(look.border.r, k.border.r, 1);
        EXPECT_NEAR(look.border.g, k.border.g, 1);
        EXPECT_NEAR(look.border.a, k.border.a, 1);
        EXPECT_EQ(look.name, k.name);
    }
    // 97 gives 72, which is 25 less; 25 off 40 would leave 15, and the expected 24 is the floor.
    EXPECT_FLOAT_EQ(module_chip_name_width(97.0f), 72.0f);
    EXPECT_FLOAT_EQ(module_chip_name_width(40.0f), 24.0f);
    // The first rate given wins, then the second, then the plain fallback, and the result is at
    // least 8000: 100 becomes 8000.
    EXPECT_EQ(chip_sample_rate(std::nullopt, std::nullopt, 44100), 44100u);
    EXPECT_EQ(chip_sample_rate(std::nullopt, 96000u, 44100), 96000u);
    EXPECT_EQ(chip_sample_rate(22050u, 96000u, 44100), 22050u);
    EXPECT_EQ(chip_sample_rate(100u, std::nullopt, 44100), 8000u);

    module().enabled = false;
    frame({});
    f.hover(chip_id(kind), body);
    const std::string summary(engine::module_kind_info(static_cast<engine::ModuleKind>(kind)).description);
    // The module is off, so the hint offers to enable it.
    EXPECT_EQ(f.output.tooltip, summary + " — Click to focus · Double-click to enable");
    EXPECT_EQ(f.output.cursor, kit::CursorIcon::Hand);
}

TEST_F(UiModuleChip, RowsAreElevenWithChipsHalfTheWidthButAtLeast74) {
    // Two chips share the width less a gap of 6: (200 - 6) / 2 = 97. For 120 that gives 57, so the
    // least width of 74 applies, as it does for a width that is not a number.
    EXPECT_FLOAT_EQ(module_chip_width(200.0f), 97.0f);
    EXPECT_FLOAT_EQ(module_chip_width(120.0f), 74.0f);
    EXPECT_FLOAT_EQ(module_chip_width(NAN), 74.0f);
    for (const float width : {200.0f, 120.0f}) {
        SCOPED_TRACE(width);
        app->rig.active.chain = engine::ChainOrder::from_kinds({});  // whatever the chain holds
        f.show({}, [&](kit::Ui& ui, app::FrameActions& actions) {
            // Sets where the region ends for as long as it lives, so the rows see exactly this
            // width.
            const kit::RegionRightEdge edge(kit::cursor_position(ui).x + width);
            draw_module_chip_rows(ui, app->rig.active, app->ui, 48000, actions);
        });
        std::vector<float> tops;
        const auto chip = [&](std::size_t i) { return f.rect_of(chip_id(static_cast<engine::ModuleKind>(i))); };
        for (std::size_t k = 0; k < engine::module_kind_count; ++k) {
            const std::optional<kit::Rect> r = chip(k);
            ASSERT_TRUE(r) << k;
            EXPECT_FLOAT_EQ(r->width(), module_chip_width(width));
            EXPECT_FLOAT_EQ(r->height(), 58.0f);
            // Odd indexes are the right-hand chips: same top as the one before, 6 points after its
            // right edge. This holds at 120 too, where 74 + 6 + 74 = 154 runs past the width.
            if (k % 2 == 1) {
                EXPECT_FLOAT_EQ(r->min.y, chip(k - 1)->min.y);
                EXPECT_FLOAT_EQ(r->min.x, chip(k - 1)->max.x + 6.0f);
            } else {
                tops.push_back(r->min.y);
            }
        }
        // One top was kept per left-hand chip, so their count is the number of rows.
        ASSERT_EQ(tops.size(), 11u);
        // A chip's height of 58 plus a gap of 6.
        EXPECT_FLOAT_EQ(tops[1] - tops[0], 64.0f);
    }
}

TEST_F(UiModuleChip, TheSidePanelTakesItsFloorAndItsTabWritesTheStateOnly) {
    // The panel is 20 smaller than its area both ways, 260 x 700 giving 240 x 680, but at least
    // 100: 90 - 20 = 70 becomes 100.
    EXPECT_EQ(side_panel_size(90, 90), (kit::Vec2{100, 100}));
    EXPECT_EQ(side_panel_size(260, 700), (kit::Vec2{240, 680}));
    const app::AppView view = app::app_view(*app);
    // A state of its own, apart from app->ui, receives what the panel writes.
    app::UiState state;
    const ViewFrame::Body side = [&](kit::Ui& ui, app::FrameActions& actions) {
        draw_side_panel(ui, 90, 90, view, state, actions);
    };
    f.show({}, side);
    const std::optional<kit::Rect> panel = f.rect_of(root_panel().with("side-panel").with("region"));
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->width(), 100.0f);
    EXPECT_EQ(panel->height(), 100.0f);

    // The second tab: only the state changes; the rail then lists the chips.
    const kit::Id region = root_panel().with("side-panel");
    // Repeats the nesting of the tab control's ids, with segments counted from 0, so 1 is the
    // second tab. It has to follow the panel if that nesting changes.
    const kit::Id modules = kit::id_with_str(
        kit::id_with_index(region, kit::root_id("side-panel-tab").value()).with("segments"), "seg", 1);
    f.queued.clear();
    f.click(modules, side);
    EXPECT_TRUE(state.modules_tab);
    EXPECT_TRUE(f.queued.empty());
    // Draws once more with the new tab set. The chips now sit under the panel's region, so
    // chip_id, which starts at the root panel, would not find them.
    f.show({}, side);
    EXPECT_TRUE(f.rect_of(kit::id_with_index(region.with("tv-module-chip"), 0)));
}

}  // namespace
}  // namespace tv::ui
