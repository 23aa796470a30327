#include "../kit/controls_fixture.hpp"
#include "kit/controls/interact.hpp"
#include "kit/menus/menu.hpp"
#include "ui/chrome/about_logo.hpp"
#include "ui/chrome/status_bar.hpp"
#include "ui/chrome/title_bar.hpp"

#include <gtest/gtest.h>

namespace tv::ui {
namespace {

using kit::Color;

TEST(UiTitleBar, SquareWhenMaximisedFullScreenOrHosted) {
    struct Case {
        const char* name;
        bool rounded;
        std::optional<bool> maximized, fullscreen;
        float radius;
    };
    const Case cases[] = {
        {"desktop", true, false, false, 10.0f},
        {"reports nothing", true, std::nullopt, std::nullopt, 10.0f},
        {"maximised", true, true, false, 0.0f},
        {"full screen", true, false, true, 0.0f},
        {"hosted", false, false, false, 0.0f},
    };
    for (const Case& c : cases) {
        kit::test::HeadlessKit kit;
        kit::FrameInput input;
        input.viewport.maximized = c.maximized;
        input.viewport.fullscreen = c.fullscreen;
        float radius = -1.0f;
        kit.context().run_frame(std::move(input), [&](kit::Context& ctx) { radius = title_bar_corner_radius(ctx, c.rounded); });
        EXPECT_EQ(radius, c.radius) << c.name;
    }
}

TEST(UiTitleBar, HighlightFollowsTheFillsRedChannelAndLogoBarsKeepTheirWidth) {
    EXPECT_EQ(title_bar_highlight(Color{127, 255, 255, 255}), (Color{14, 14, 14, 14}));
    EXPECT_EQ(title_bar_highlight(Color{128, 0, 0, 255}), (Color{110, 110, 110, 110}));
    EXPECT_FLOAT_EQ(about_logo_bar_width(about_logo_box), 1.8f);
    EXPECT_FLOAT_EQ(about_logo_bar_width(64.0f), 4.2f);
}

TEST(UiTitleBar, AHoveredLogoAsksForTheHandAndShowsItsTooltip) {
    kit::test::ControlFrame f;
    f.kit.context().set_accessibility(true);
    f.run({}, [](kit::Ui& ui) { draw_about_logo(ui); });
    const kit::Rect logo = f.item;
    EXPECT_EQ(logo.width(), about_logo_size.x);
    EXPECT_EQ(logo.height(), about_logo_size.y);

    kit::Response seen;
    const kit::FrameOutput hovered = f.run({kit::PointerMoved{logo.center()}}, [&](kit::Ui& ui) { seen = draw_about_logo(ui); });
    EXPECT_TRUE(seen.hovered);
    EXPECT_EQ(hovered.cursor, kit::CursorIcon::Hand);
    EXPECT_EQ(hovered.tooltip, "About Tessarvolind");
    ASSERT_TRUE(hovered.access_nodes.contains(seen.id));
    EXPECT_EQ(hovered.access_nodes.at(seen.id).label, "Tessarvolind \u00b7 About");

    const kit::FrameOutput away = f.run({kit::PointerMoved{{logo.max.x + 100, logo.max.y + 100}}},
                                        [](kit::Ui& ui) { draw_about_logo(ui); });
    EXPECT_EQ(away.cursor, kit::CursorIcon::Default);
    EXPECT_EQ(away.tooltip, "");
}

TEST(UiTitleBar, TheContentsFlagComesBackAndLayoutContinuesBelowTheBar) {
    kit::test::ControlFrame f;
    std::uint8_t flag = 0;
    bool maximized_seen = true;
    float below = 0.0f;
    f.run({}, [&](kit::Ui& ui) {
        flag = show_title_bar(ui, {Color::hex(0x15171E), Color::hex(0x2A2F3E)}, true, [&](kit::Ui&, bool maximized) {
            maximized_seen = maximized;
            return std::uint8_t{3};
        });
        below = kit::allocate(ui, kit::root_id("below"), {10, 10}, kit::Sense::Hover).rect.min.y;
    });
    EXPECT_EQ(flag, 3);
    EXPECT_FALSE(maximized_seen);
    EXPECT_GE(below, title_bar_height);
}

}  // namespace
}  // namespace tv::ui

namespace tv::ui {
namespace {

// The bar with one "File" heading; `drawn` holds what it painted.
struct MenuBarFrame {
    kit::test::ControlFrame f;
    kit::Rect heading;
    kit::FrameOutput run(std::vector<kit::InputEvent> events) {
        return f.run(std::move(events), [&](kit::Ui& ui) {
            with_scoped_style(ui, [&](kit::Ui& bar) {
                kit::menu_heading_button(bar, "File", [](kit::Ui&) {}, true);
                heading = f.item;
            });
        });
    }
};

TEST(UiTitleBar, AMenuTitleIsClearAtRestFilledWhenHoveredWashedWhenOpenAndNeverOutlined) {
    MenuBarFrame m;
    const kit::KitTheme& theme = m.f.theme;
    m.run({});
    m.run({});
    const kit::Rect h = m.heading;
    EXPECT_EQ(h.height(), 26.0f);
    EXPECT_FALSE(kit::test::has_color(m.f.drawn, theme.subtle_fill));
    EXPECT_FALSE(kit::test::has_color(m.f.drawn, theme.accent_wash));

    m.run({kit::PointerMoved{h.center()}});
    m.run({kit::PointerMoved{h.center()}});
    EXPECT_TRUE(kit::test::has_color(m.f.drawn, theme.subtle_fill));
    EXPECT_FALSE(kit::test::has_color(m.f.drawn, theme.accent_wash));
    EXPECT_FALSE(kit::test::has_color(m.f.drawn, theme.border)) << "no outline";
    EXPECT_FALSE(kit::test::has_color(m.f.drawn, theme.accent)) << "no outline";

    m.run({kit::test::click_at(h.center(), true)});
    m.run({kit::test::click_at(h.center(), false)});
    m.run({});
    EXPECT_TRUE(kit::test::has_color(m.f.drawn, theme.accent_wash));
}

}  // namespace
}  // namespace tv::ui
