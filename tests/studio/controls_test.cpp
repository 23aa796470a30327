/*
 * Checks the stomp switch, the module pick row, the icon button wrapper and the grip dots, partly
 * through plain geometry and pulse functions and partly through frames run on a headless kit. In
 * the input tests a `show` lambda feeds events to one frame, and captured variables carry the
 * response out of it. Hover, press and transition state has to survive from one frame to the next,
 * so the order of the `show` calls is part of each such test.
 */
#include "studio/small_controls.hpp"
#include "studio/stomp_switch.hpp"

#include "kit/animation/transition.hpp"
#include "kit/context.hpp"
#include "studio_fixture.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>

namespace tv::studio {
namespace {

using kit::PointerMoved;
using kit::Vec2;

TEST(StompSwitchLook, LedFitsTheBody) {
    StompSwitch sw;
    // The LED asks for 30 by 6. A 20-wide body cuts the width to 12 and leaves the height alone,
    // while a 6 by 7 body takes it down to 4 by 2.
    sw.led_size = {30, 6};
    const kit::Rect narrow = stomp_led_rect(sw, {{0, 0}, {20, 30}});
    EXPECT_FLOAT_EQ(narrow.width(), 12.0f);
    EXPECT_FLOAT_EQ(narrow.height(), 6.0f);
    EXPECT_FLOAT_EQ(narrow.center().x, 10.0f);
    const kit::Rect tiny = stomp_led_rect(sw, {{0, 0}, {6, 7}});
    EXPECT_FLOAT_EQ(tiny.width(), 4.0f);
    EXPECT_FLOAT_EQ(tiny.height(), 2.0f);
}

TEST(StompSwitchLook, PulseNeedsStrongGlowAndMotion) {
    StompSwitch sw;
    sw.on = true;
    sw.pulse = true;
    for (const float cycle : {0.0f, 0.25f, 0.75f}) EXPECT_EQ(stomp_pulse_factor(sw, false, cycle), 1.0f);
    sw.strong_glow = true;
    EXPECT_NEAR(stomp_pulse_factor(sw, false, 0.25f), 1.0f, 1e-5f);
    // The factor is 1.0 a quarter into the cycle and 0.68 at three quarters, so 0.75 is the sample
    // that tells a running pulse from a stopped one. The two checks below reuse it for that
    // reason.
    EXPECT_NEAR(stomp_pulse_factor(sw, false, 0.75f), 0.68f, 1e-5f);
    EXPECT_EQ(stomp_pulse_factor(sw, true, 0.75f), 1.0f);
    sw.on = false;
    EXPECT_EQ(stomp_pulse_factor(sw, false, 0.75f), 1.0f);
}

// The LED's lit level as the switch left it in the kit's memory at the frame's time.
float lit_level(test::HeadlessKit& kit, const StompSwitch& sw, const kit::KitTheme& theme) {
    // Starts outside the 0 to 1 range, so a frame body that never ran cannot pass for an unlit
    // LED.
    float v = -1.0f;
    test::draw_frame(kit, theme, {}, [&](kit::Ui& ui) {
        sw.show(ui);
        // Read after show() in the same frame. The id, easing, duration and target must match the
        // switch's own, or this would follow a different transition.
        v = kit::transition_value(kit::Easing::EaseOutCubic, ui.context(), sw.switch_id(ui).with("lit"),
                                  theme.reduce_motion, false, stomp_lit_seconds, sw.on ? 1.0f : 0.0f)
                .value;
    });
    return v;
}

TEST(StompSwitchShown, LedLightsOverItsTransition) {
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced);
        test::HeadlessKit kit;
        kit::KitTheme theme = kit::KitTheme::dark_preset();
        theme.reduce_motion = reduced;
        StompSwitch sw;
        sw.label = "Drive";
        sw.strong_glow = true;
        sw.pulse = true;
        kit.time = 1.0;
        EXPECT_EQ(lit_level(kit, sw, theme), 0.0f);
        sw.on = true;
        kit.time = 1.02;
        // The result is dropped: this frame lets the switch see its new state at 1.02. The later
        // readings come 0.08 s in, still under way unless motion is reduced, and 0.18 s in, when
        // it has ended.
        lit_level(kit, sw, theme);
        kit.time = 1.10;
        const float mid = lit_level(kit, sw, theme);
        if (reduced) {
            EXPECT_EQ(mid, 1.0f);
        } else {
            EXPECT_GT(mid, 0.2f);
            EXPECT_LT(mid, 1.0f);
        }
        kit.time = 1.20;
        EXPECT_EQ(lit_level(kit, sw, theme), 1.0f);
    }
}

TEST(StompSwitchShown, ClickReportsAndDescribes) {
    test::HeadlessKit kit;
    kit.context().set_accessibility(true);
    StompSwitch sw;
    sw.label = "Chorus";
    sw.on = true;
    kit::Response r;
    const auto show = [&](std::vector<kit::InputEvent> events) {
        return test::draw_frame(kit, kit::KitTheme::light_preset(), std::move(events), [&](kit::Ui& ui) {
            ImGui::SetCursorScreenPos(ImVec2(10, 10));
            r = sw.show(ui);
        });
    };
    const kit::FrameOutput hovered = show({PointerMoved{{30, 25}}});
    EXPECT_TRUE(r.hovered);
    EXPECT_EQ(hovered.cursor, kit::CursorIcon::Hand);
    EXPECT_EQ(hovered.tooltip, "Chorus");
    // Press and release go in separate frames and `r` is overwritten by each, so the click is
    // checked after the release.
    show({kit::test::click_at({30, 25}, true)});
    const kit::FrameOutput out = show({kit::test::click_at({30, 25}, false)});
    EXPECT_TRUE(r.clicked);
    bool described = false;
    for (const kit::AccessEvent& e : out.access_events)
        described |= e.info.label == std::optional<std::string>("Chorus") && e.info.selected == std::optional<bool>(true);
    EXPECT_TRUE(described);
}

TEST(ModulePickRow, DisabledNeverClicks) {
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        test::HeadlessKit kit;
        kit::Response r;
        kit::Vec2 size{};
        kit::FrameOutput hovered;
        const auto show = [&](std::vector<kit::InputEvent> events) {
            hovered = test::draw_frame(kit, kit::KitTheme::dark_preset(), std::move(events), [&](kit::Ui& ui) {
                ImGui::SetCursorScreenPos(ImVec2(10, 10));
                // The narrow 90-point list puts the row at its minimum width, which the size check
                // at the end expects.
                ImGui::BeginChild("list", ImVec2(90, 60));
                r = module_pick_row(ui, kit::root_id("pick"), kit::icons::arrow_down, kit::Color::hex(0xF59E0B), "Compressor", enabled,
                                    "Already in the rack");
                // Has to be read before EndChild(), which makes the child window itself the last
                // item.
                const ImVec2 s = ImGui::GetItemRectSize();
                size = {s.x, s.y};
                ImGui::EndChild();
            });
        };
        show({PointerMoved{{40, 20}}});
        // ImGui picks the hovered window as a frame begins, from windows that already exist. The
        // child is first made in the frame above, so the hover is judged on this second one.
        show({});
        // The hint shows either way; only the enabled row offers the hand.
        EXPECT_EQ(hovered.tooltip, "Already in the rack");
        EXPECT_EQ(hovered.cursor == kit::CursorIcon::Hand, enabled);
        show({kit::test::click_at({40, 20}, true)});
        show({kit::test::click_at({40, 20}, false)});
        EXPECT_EQ(r.clicked, enabled);
        EXPECT_FLOAT_EQ(size.x, pick_row_min_width);
        EXPECT_FLOAT_EQ(size.y, pick_row_height);
    }
}

TEST(IconButtonEnabled, DisabledButtonIgnoresClicksAndPanelStaysEnabled) {
    test::HeadlessKit kit;
    kit::Response r;
    bool panel_enabled_after = false;
    const auto show = [&](std::vector<kit::InputEvent> events) {
        test::draw_frame(kit, kit::KitTheme::dark_preset(), std::move(events), [&](kit::Ui& ui) {
            ImGui::SetCursorScreenPos(ImVec2(10, 10));
            kit::IconButton b;
            b.tooltip = "Undo";
            b.icon = kit::icons::indented_list;
            r = icon_button_enabled(ui, false, b, kit::root_id("undo"));
            // Read right after the disabled button in the same frame, to show that its disabled
            // state does not leak into the rest of the panel.
            panel_enabled_after = ui.enabled();
        });
    };
    show({PointerMoved{{20, 20}}});
    show({kit::test::click_at({20, 20}, true)});
    show({kit::test::click_at({20, 20}, false)});
    EXPECT_FALSE(r.clicked);
    EXPECT_TRUE(panel_enabled_after);
}

TEST(GripDots, SixDotsAroundTheCentre) {
    test::HeadlessKit kit;
    test::DrawCapture c;
    test::draw_frame(kit, kit::KitTheme::dark_preset(), {}, [&](kit::Ui&) {
        c = test::capture_drawing([](const kit::Painter& p) { paint_grip_dots(p, {{10, 10}, {20, 30}}, kit::Color::white()); });
    });
    const kit::Rect b = c.bounds();
    // Dots of radius 1 at x ±2 and y −4..+4 (the opaque rim sits inside the anti-aliasing).
    EXPECT_NEAR(b.center().x, 15.0f, 1e-3f);
    EXPECT_NEAR(b.center().y, 20.0f, 1e-3f);
    // The dots span 4 + d across and 8 + d down, where d is the drawn width of one dot, so the
    // difference is 4 however much anti-aliasing adds.
    EXPECT_NEAR(b.height() - b.width(), 4.0f, 1e-3f);
    EXPECT_GT(b.width(), 4.0f);
    EXPECT_LT(b.width(), 7.0f);
}

}  // namespace
}  // namespace tv::studio
