/*
 * Tests the window's title bar and status bar: corner radius, highlight colour, logo, tooltips for
 * cut text, layout below the bar and the look of a menu heading. The pointer tests draw a frame
 * first to settle the layout, then send pointer events to places worked out from it. They compare
 * the frame's output, such as cursor and tooltip, or the colours that were painted.
 */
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
    // The radius is 10 only when rounding is allowed and neither window state is set; an
    // unreported state counts as not set.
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
        // Starts at a value no case expects, so a callback that never ran would fail.
        float radius = -1.0f;
        kit.context().run_frame(std::move(input), [&](kit::Context& ctx) { radius = title_bar_corner_radius(ctx, c.rounded); });
        EXPECT_EQ(radius, c.radius) << c.name;
    }
}

TEST(UiTitleBar, HighlightFollowsTheFillsRedChannelAndLogoBarsKeepTheirWidth) {
    // Green and blue are set against red to isolate it: 127 gives the weak highlight although they
    // are full, and 128 gives the strong one although they are zero.
    EXPECT_EQ(title_bar_highlight(Color{127, 255, 255, 255}), (Color{14, 14, 14, 14}));
    EXPECT_EQ(title_bar_highlight(Color{128, 0, 0, 255}), (Color{110, 110, 110, 110}));
    EXPECT_FLOAT_EQ(about_logo_bar_width(about_logo_box), 1.8f);
    EXPECT_FLOAT_EQ(about_logo_bar_width(64.0f), 4.2f);
}

TEST(UiTitleBar, AHoveredLogoAsksForTheHandAndShowsItsTooltip) {
    kit::test::ControlFrame f;
    // The label check below reads access_nodes, so accessibility is switched on before the first
    // frame.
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
    // The test must stop here when the node is missing, since at() would throw.
    ASSERT_TRUE(hovered.access_nodes.contains(seen.id));
    EXPECT_EQ(hovered.access_nodes.at(seen.id).label, "Tessarvolind \u00b7 About");

    const kit::FrameOutput away = f.run({kit::PointerMoved{{logo.max.x + 100, logo.max.y + 100}}},
                                        [](kit::Ui& ui) { draw_about_logo(ui); });
    EXPECT_EQ(away.cursor, kit::CursorIcon::Default);
    EXPECT_EQ(away.tooltip, "");
}

// A status text cut to fit the bar (a path and the reason it failed) reads whole in its
// tooltip; a text that fits needs none, and the pointer elsewhere shows nothing.
TEST(UiStatusBar, ACutTextShowsWholeInItsTooltip) {
    const std::string failure =
        "could not save `/home/player/.local/share/Zenvik Software/Tessarvolind/settings.json`: Read-only file system "
        "\u2014 Loaded Crystal Studio Clean";
    const std::string engine = "Scarlett 2i2 USB \u00b7 48000 Hz \u00b7 256 frames";
    struct Case {
        const char* what;
        std::string engine_text;
        std::string status_text;
        float x;  // where the pointer rests on the bar, from its left
        std::string tooltip;
    };
    kit::test::ControlFrame f;
    const float width = f.kit.viewport.x;
    // The bar is probed 14 points above the bottom of the viewport.
    const float y = f.kit.viewport.y - 14.0f;
    // The pointer rests 30 points from the right end for the status text and 30 from the left for
    // the engine text. Only a cut text under the pointer gives a tooltip, so even with both cut
    // the middle of the bar shows none.
    const Case cases[] = {
        {"a cut status text", engine, failure, width - 30.0f, failure},
        {"a status text that fits", engine, "Loaded Crystal Studio Clean", width - 30.0f, ""},
        {"the engine text beside a cut status text", engine, failure, 30.0f, ""},
        {"a cut engine text", failure, "Saved Lead", 30.0f, failure},
        {"the middle of the bar", failure, failure, width / 2.0f, ""},
    };
    for (const Case& c : cases) {
        // The first run lays the bar out with this case's texts, so the pointer frame does not
        // follow directly on the previous case's layout.
        f.run({}, [&](kit::Ui& ui) { draw_status_bar(ui, c.engine_text, c.status_text); });
        const kit::FrameOutput out = f.run({kit::PointerMoved{{c.x, y}}},
                                           [&](kit::Ui& ui) { draw_status_bar(ui, c.engine_text, c.status_text); });
        EXPECT_EQ(out.tooltip, c.tooltip) << c.what;
    }

    // A text shown in the player's language is measured as shown: whole, it needs no tooltip.
    kit::write_active_language(f.kit.context(), kit::Language::German);
    const std::string silent = "IR load failed: Cabinet IR WAV file contains only silence or invalid samples.";
    f.run({}, [&](kit::Ui& ui) { draw_status_bar(ui, "", silent); });
    const kit::FrameOutput out =
        f.run({kit::PointerMoved{{width - 30.0f, y}}}, [&](kit::Ui& ui) { draw_status_bar(ui, "", silent); });
    EXPECT_EQ(out.tooltip, "") << "a German text that fits";
}

TEST(UiTitleBar, TheContentsFlagComesBackAndLayoutContinuesBelowTheBar) {
    kit::test::ControlFrame f;
    // Both results start at something other than the expected value, so skipping the contents
    // callback would fail the checks.
    std::uint8_t flag = 0;
    bool maximized_seen = true;
    float below = 0.0f;
    f.run({}, [&](kit::Ui& ui) {
        flag = show_title_bar(ui, {Color::hex(0x15171E), Color::hex(0x2A2F3E)}, true, [&](kit::Ui&, bool maximized) {
            maximized_seen = maximized;
            return std::uint8_t{3};
        });
        // Allocated in the same parent after the bar, so its top shows where layout goes on.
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
    // Refreshed on each run, so the test copies it before aiming events at it.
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

// The checks build on one another: the same bar goes from rest to hover to open, so their order
// matters.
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
    // One more frame without events, so the colours are read after the release has been handled.
    m.run({});
    EXPECT_TRUE(kit::test::has_color(m.f.drawn, theme.accent_wash));
}

}  // namespace
}  // namespace tv::ui
