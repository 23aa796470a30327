/*
 * Drives the rack toolbar through headless frames and checks what it draws, which interface flags
 * it changes and which actions it emits. The fixture binds the toolbar to a view callback; a test
 * sets up a chain, runs frames and looks widgets up by id among the rectangles of the latest
 * frame. Actions are only logged, since `apply` stays false, so a click on bypass or reset leaves
 * the chain as it was, while the popover flag and the drawer marks in app->ui change at once. The
 * stage list behind the add-effect popover is tested without a frame.
 */
#include "view_frames.hpp"

#include "engine/catalogue/module_catalogue.hpp"
#include "engine/rigs/rack_state.hpp"
#include "kit/i18n/language.hpp"
#include "ui/rack/rack_toolbar.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace tv::ui {
namespace {

namespace act = app::actions;
using engine::ModuleKind;

class UiRackToolbar : public test::ViewFrames {
protected:
    void SetUp() override {
        ViewFrames::SetUp();
        view = [this](kit::Ui& ui, const app::AppView& v, app::FrameActions& a) { draw_rack_toolbar(ui, v, app->ui, a); };
    }
    // Build ids after a frame has run: frame() sets root_ui_panel, which holds a fixed initial
    // value until then.
    kit::Id id(std::string_view name) const { return root_ui_panel.with("rack-toolbar").with(name); }
    // Both lists hold kind numbers. `enabled` indexes `modules` by kind, not by place in the
    // chain: 5 switches on modules[5], though it stands third in {0, 1, 5, 9, 12}.
    void chain(std::initializer_list<std::uint8_t> kinds, std::initializer_list<std::uint8_t> enabled) {
        std::vector<ModuleKind> list;
        for (std::uint8_t k : kinds) list.push_back(static_cast<ModuleKind>(k));
        app->rig.active.chain = engine::ChainOrder::from_kinds(list);
        for (auto& m : app->rig.active.modules) m.enabled = false;
        for (std::uint8_t k : enabled) app->rig.active.modules[k].enabled = true;
    }
    // The frame drawn first makes the rectangle match the present state. A failed ASSERT_TRUE
    // leaves only this helper, so the calling test runs on.
    void click_id(std::string_view name) {
        frame(view);
        const std::optional<kit::Rect> r = rect_of(id(name));
        ASSERT_TRUE(r) << name;
        click(view, r->center());
    }
    View view;
};

TEST_F(UiRackToolbar, AllLoadedShowsThePillAndClosesAnOpenPopover) {
    std::vector<ModuleKind> all;
    for (std::uint8_t k = 0; k < engine::module_kind_count; ++k) all.push_back(static_cast<ModuleKind>(k));
    app->rig.active.chain = engine::ChainOrder::from_kinds(all);
    app->ui.add_fx_open = true;
    frame(view);
    EXPECT_TRUE(drawn(id("all-loaded")));
    EXPECT_FALSE(drawn(id("add-fx")));
    EXPECT_FALSE(app->ui.add_fx_open);
    EXPECT_EQ(all_loaded_text(kit.context()), "All 21 loaded");
    kit::write_active_language(kit.context(), kit::Language::German);
    EXPECT_NE(all_loaded_text(kit.context()).find("21"), std::string::npos);
    EXPECT_NE(all_loaded_text(kit.context()), "All 21 loaded");
}

TEST_F(UiRackToolbar, DrawerButtonCollapsesOpenDrawersAndThenOffersToExpand) {
    chain({0, 1, 5, 9, 12}, {0, 5, 12});
    app->ui.module_drawer_marks.fill(2);
    frame(view);
    EXPECT_TRUE(drawn(id("collapse-drawers")));
    click_id("collapse-drawers");
    for (std::uint8_t m : app->ui.module_drawer_marks) EXPECT_EQ(m, 0);
    // The rectangles still come from the release frame, in which the collapse button took the
    // click, so the swapped button needs a new frame.
    frame(view);
    EXPECT_TRUE(drawn(id("expand-drawers")));
    EXPECT_FALSE(drawn(id("collapse-drawers")));
    click_id("expand-drawers");
    for (std::uint8_t m : app->ui.module_drawer_marks) EXPECT_EQ(m, 1);

    // Mark 2 on disabled slots counts as shut.
    chain({0, 1, 5, 9, 12}, {});
    app->ui.module_drawer_marks.fill(2);
    frame(view);
    EXPECT_TRUE(drawn(id("expand-drawers")));
}

TEST_F(UiRackToolbar, BypassResetAndBadge) {
    chain({0, 1, 5, 9, 12}, {0, 5, 12});
    click_id("bypass");
    click_id("reset");
    EXPECT_EQ(logged<act::ToggleBypass>().size(), 1u);
    EXPECT_EQ(logged<act::ResetChain>().size(), 1u);
    kit.context().set_accessibility(true);
    const kit::FrameOutput out = frame(view);
    bool badge = false;
    // Three of the five kinds in the chain are enabled; the long and the short wording both pass.
    for (const auto& [node_id, node] : out.access_nodes)
        if (node.label && (*node.label == "3 of 5 active" || *node.label == "3/5")) badge = true;
    EXPECT_TRUE(badge);
}

TEST_F(UiRackToolbar, APickQueuesOneAddModuleAndClosesThePopoverOnThatFrame) {
    chain({0, 1, 5}, {0, 1, 5});
    click_id("add-fx");
    ASSERT_TRUE(app->ui.add_fx_open);
    frame(view);
    frame(view);
    // Kind 2 (the first one available) is the first row of the first stage shown.
    const kit::Id popover_panel = kit::root_id("tv-add-fx-popover").with("popover");
    const std::string_view key = engine::module_catalogue()[2].key;
    const std::optional<kit::Rect> row = rect_of(popover_panel.with("tv-add-fx-row").with(key));
    ASSERT_TRUE(row);
    const kit::Vec2 at = row->center();
    // Move, press and release are sent one by one instead of through click(), so that the popover
    // can be seen still open after the press.
    frame(view, {kit::PointerMoved{at}});
    frame(view, {kit::test::click_at(at, true)});
    EXPECT_TRUE(app->ui.add_fx_open);
    frame(view, {kit::test::click_at(at, false)});
    EXPECT_FALSE(app->ui.add_fx_open) << "closed on the frame of the pick";
    ASSERT_EQ(logged<act::AddModule>().size(), 1u);
    EXPECT_EQ(logged<act::AddModule>()[0].kind, engine::ModuleKind::Pitch);
    EXPECT_LE(row->width(), add_fx_list_width + 0.5f);
}

TEST(UiAddFxList, AStageFullyInTheChainHasNoHeader) {
    std::vector<engine::ModuleKind> available;
    for (const engine::ModuleKindInfo& row : engine::module_catalogue())
        if (row.stage != 1) available.push_back(row.module_kind());
    EXPECT_EQ(add_fx_stages(available), (std::vector<std::uint8_t>{0, 2, 3}));
    EXPECT_TRUE(add_fx_stages({}).empty());
}

}  // namespace
}  // namespace tv::ui
