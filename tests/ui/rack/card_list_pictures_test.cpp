#include "../../app/app_fixture.hpp"
#include "../picture_frame.hpp"
#include "app/state/app_frames.hpp"
#include "engine/catalogue/module_catalogue.hpp"
#include "kit/chrome/panels.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/language.hpp"
#include "kit/layout/flow.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "ui/rack/module_card.hpp"
#include "ui/rack/module_card_frame.hpp"
#include "ui/rack/rack_card_list.hpp"
#include "ui/screens/effect_screen.hpp"
#include "ui/theme/palette.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tv::ui {
namespace {

using kit::Color;
using kit::Vec2;
using kit::test::distance;
using kit::test::GlScreen;
using kit::test::Pixels;
using kit::test::rgb;

constexpr int screen_w = 1180;
constexpr int screen_h = 1000;

int brightness(const std::uint8_t* px) { return px[0] + px[1] + px[2]; }

using Shot = kit::test::PictureLook;

// The default rig's card list at two widths side by side, dark in German and light in
// Simplified Chinese, with probes at the amp's border, the top highlight and the screen.
class RackCardPictures : public kit::test::PictureTest<app::test::AppFixture> {
public:
    RackCardPictures() : PictureTest(screen_w, screen_h) {}
    void pictures(GlScreen& screen) override {
        for (const Shot& shot : {Shot{"dark-de", true, kit::Language::German},
                                 Shot{"light-zh", false, kit::Language::ChineseSimplified}}) {
            SCOPED_TRACE(shot.name);
            list(screen, shot);
            states(screen, shot);
        }
    }

    // Draws the list of the application's rack in columns of these widths side by side
    // and writes the picture; returns it with each column's drop targets.
    Pixels shoot(GlScreen& screen, const Shot& shot, const std::string& name, std::vector<float> widths,
                 app::UiState& state, std::vector<std::vector<CardDropTarget>>& targets) {
        const kit::KitTheme theme = kit::test::picture_theme(shot.dark);
        const app::AppView view = app::app_view(*app);
        targets.assign(widths.size(), {});
        const auto ui = test::on_shell_panel(theme, [&](kit::Ui& root) {
            Vec2 at{16.0f, 16.0f};
            for (std::size_t i = 0; i < widths.size(); ++i) {
                kit::set_cursor_position(root, at);
                kit::block_show(root, widths[i], [&](kit::Ui& region) {
                    targets[i].clear();
                    std::optional<engine::ModuleKind> drag;
                    app::FrameActions actions;
                    draw_rack_card_list(region, {&view, 1.0f, true, std::nullopt}, state, drag, targets[i], actions);
                });
                at.x += widths[i] + 24.0f;
            }
        });
        Pixels p;
        EXPECT_TRUE(kit::test::take_picture(screen, "rack-cards-" + name + "-" + shot.name + ".png", ui, p));
        return p;
    }

    // The cabinet with a file loaded and selected, the expander shut and the dynamic EQ
    // open while they monitor their sidechain, a bypassed card; then the empty chain.
    void states(GlScreen& screen, const Shot& shot) {
        kit::write_active_language(screen.context(), shot.language);
        const kit::KitTheme theme = kit::test::picture_theme(shot.dark);
        engine::RackState& rack = app->rig.active;
        const engine::RackState keep = rack;
        rack.chain = engine::ChainOrder::from_kinds(std::vector<engine::ModuleKind>{
            engine::ModuleKind::Cab, engine::ModuleKind::Expander, engine::ModuleKind::DynamicEq, engine::ModuleKind::Pitch});
        for (const auto kind : {engine::ModuleKind::Expander, engine::ModuleKind::DynamicEq}) {
            rack.module(kind).enabled = true;
            rack.module(kind).set_param(engine::module_kind_info(kind), "listen", 1.0f);
        }
        app->session.custom_ir_name = "cab1";
        app::UiState state;
        state.selected_module = engine::ModuleKind::Cab;
        state.module_drawer_marks[17] = 0;
        std::vector<std::vector<CardDropTarget>> targets;
        const Pixels p = shoot(screen, shot, "states", {620.0f, 420.0f}, state, targets);
        const Color cab = parse_hex_colour(engine::module_kind_info(engine::ModuleKind::Cab).colour);
        for (const auto& column : targets) {
            ASSERT_EQ(column.size(), 4u);
            const kit::Rect card = column[0].rect;
            const int bx = static_cast<int>(card.min.x);
            const int by = static_cast<int>(card.center().y);
            EXPECT_LE(distance(p.at(bx, by), kit::lerp_color(theme.border, cab, shot.dark ? 0.36f : 0.42f)), 8)
                << "selected cabinet's border " << rgb(p.at(bx, by));
        }
        // The empty chain: the empty-state block alone, its badge tinted by the accent.
        rack.chain = engine::ChainOrder{};
        shoot(screen, shot, "empty", {420.0f}, state, targets);
        EXPECT_TRUE(targets[0].empty());
        rack = keep;
        app->session.custom_ir_name.reset();
    }

    void list(GlScreen& screen, const Shot& shot) {
        kit::write_active_language(screen.context(), shot.language);
        const kit::KitTheme theme = kit::test::picture_theme(shot.dark);
        const app::AppView view = app::app_view(*app);
        app::UiState state;
        std::vector<CardDropTarget> wide;
        std::vector<CardDropTarget> narrow;
        std::vector<std::pair<kit::Id, kit::Rect>> sensed;
        const auto column = [&](kit::Ui& root, Vec2 at, float width, std::vector<CardDropTarget>& targets) {
            kit::set_cursor_position(root, at);
            kit::block_show(root, width, [&](kit::Ui& region) {
                targets.clear();
                std::optional<engine::ModuleKind> drag;
                app::FrameActions actions;
                RackCardListInputs inputs{&view, 1.0f, false, std::nullopt};
                draw_rack_card_list(region, inputs, state, drag, targets, actions);
            });
        };
        const auto ui = test::on_shell_panel(theme, [&](kit::Ui& root) {
            sensed.clear();
            kit::detail::allocation_rect_log = &sensed;
            column(root, {16.0f, 16.0f}, 640.0f, wide);
            column(root, {16.0f + 640.0f + 24.0f, 16.0f}, 420.0f, narrow);
            kit::detail::allocation_rect_log = nullptr;
        });
        Pixels p;
        EXPECT_TRUE(kit::test::take_picture(screen, std::string("rack-cards-") + shot.name + ".png", ui, p));

        ASSERT_EQ(wide.size(), 16u);
        ASSERT_EQ(narrow.size(), 16u);
        const auto& amp_info = engine::module_kind_info(engine::ModuleKind::Amp);
        const Color amp = parse_hex_colour(amp_info.colour);
        for (const std::vector<CardDropTarget>* targets : {&wide, &narrow}) {
            const kit::Rect card = (*targets)[5].rect;
            ASSERT_EQ((*targets)[5].kind, engine::ModuleKind::Amp);
            if (card.max.y > screen_h) continue;
            // The selected amp's border, well towards its colour; a plain border does not match.
            const Color emphasised = kit::lerp_color(theme.border, amp, shot.dark ? 0.36f : 0.42f);
            const int bx = static_cast<int>(card.min.x);
            const int by = static_cast<int>(card.center().y);
            EXPECT_LE(distance(p.at(bx, by), emphasised), 8) << "amp border " << rgb(p.at(bx, by));
            EXPECT_GT(distance(p.at(bx, by), theme.border), 12) << "amp border " << rgb(p.at(bx, by));
            // The top highlight row: lighter than the fill, at most white over it at the
            // highlight's alpha (the kit's line takes 55 % of it, and its edge is smoothed). On
            // the lit amp in the dark theme, on a shut card in the light one (a light raised
            // card is white already).
            const kit::Rect lit = shot.dark ? card : (*targets)[2].rect;
            const Color fill = shot.dark ? theme.raised : theme.surface;
            const double alpha = (shot.dark ? card_highlight_glint_alpha : card_highlight_light_alpha) * 0.55 / 255.0;
            const auto lighten = [&](std::uint8_t c) { return kit::limit_byte(c + (255 - c) * alpha); };
            const Color expected{lighten(fill.r), lighten(fill.g), lighten(fill.b), 255};
            const int hx = static_cast<int>(lit.center().x);
            const int hy = static_cast<int>(lit.min.y + 1.0f);
            const std::uint8_t* h = p.at(hx, hy);
            EXPECT_TRUE(h[0] <= expected.r + 1 && h[1] <= expected.g + 1 && h[2] <= expected.b + 1) << "highlight " << rgb(h);
            EXPECT_LE(distance(p.at(hx, hy + 3), fill), 1) << "fill " << rgb(p.at(hx, hy + 3));
            EXPECT_GT(brightness(p.at(hx, hy)), brightness(p.at(hx, hy + 3)) + 3);
        }
        // The gate's screen at the top of its body: the screen's own dark background.
        int screens = 0;
        for (const auto& [id, rect] : sensed) {
            if (!(id == kit::id_with_str(kit::root_id("zelko-root-panel"), screen_area_id, 0))) continue;
            const int sx = static_cast<int>(rect.min.x + rect.width() * 0.5f);
            const int sy = static_cast<int>(rect.min.y + 3.0f);
            const Color bg = shot.dark ? screen_background_dark : screen_background_light;
            EXPECT_LE(distance(p.at(sx, sy), bg), 6) << "screen " << rgb(p.at(sx, sy));
            EXPECT_GT(distance(p.at(sx, sy), theme.raised), 15) << "screen " << rgb(p.at(sx, sy));
            ++screens;
        }
        EXPECT_EQ(screens, 2);
    }
};

const bool registered = kit::test::register_picture_test<RackCardPictures>(
    "RackCardPictures", "DefaultRigAtTwoWidths", __FILE__, __LINE__);

}  // namespace
}  // namespace tv::ui
