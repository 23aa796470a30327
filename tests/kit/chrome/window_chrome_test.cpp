/*
 * Drives the window's own chrome, meaning edge resizing, title bar buttons, the root hairline and
 * a resizable side panel, with scripted pointer events and no real window. Shell plays the
 * application: it keeps the maximized and active flags, passes them into a frame and runs the hit
 * test, the hairline and the buttons in a fixed order. What the chrome asks of the window lands in
 * the recording host as resizes or request strings, while closing comes back as a return value
 * that Shell latches. Pointer positions are literals for an 800 by 600 window whose buttons start
 * 55 points from the right edge, at x 745.
 */
#include "../controls_fixture.hpp"
#include "../dialog_fixture.hpp"
#include "kit/chrome/panels.hpp"
#include "kit/chrome/window_chrome.hpp"
#include "kit/ui.hpp"
#include "../window_host_recorder.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

namespace tv::kit {
namespace {

using test::click_at;
using test::DialogKit;
using test::RecordingWindowHost;

const WindowControlLabels labels{"Close", "Minimize", "Maximize", "Restore"};

// Has to hash the same string and enum value as the buttons do, since the tests look up access
// nodes by this id.
Id control_id(WindowControl c) { return id_hash_str("zenvik-window-control", static_cast<std::uint8_t>(c)); }

// The shell's order: edge resizing first, then the title bar's controls at the top right.
struct Shell {
    // The host is built from this kit's context, so `d` must stay declared before it.
    DialogKit d;
    RecordingWindowHost host{d.kit.context()};
    bool maximized = false;
    bool active = true;
    bool closed = false;
    test::DrawCapture drawn;

    // `maximized` is copied into the fixture as well as passed to the buttons, so the viewport
    // state and the button labels agree. `closed` is set and not cleared here, so a close in an
    // earlier frame still shows in a later check.
    void frame(std::vector<InputEvent> events = {}) {
        d.maximized = maximized;
        d.frame(std::move(events), [&](Context& ctx) {
            window_controls_hit_test(ctx);
            paint_root_hairline(ctx);
            Ui ui(ctx);
            ImGui::SetCursorScreenPos(ImVec2(d.size.x - 55.0f, 0.0f));
            // Captures what the buttons draw and nothing else; the hairline painted above stays
            // out of `drawn`.
            drawn = test::capture_drawing([&](const Painter&) {
                if (window_controls_show(ui, viewport_window_state(ctx), maximized, active, labels)) closed = true;
            });
        });
    }
    // Spreads the click over three frames, so the buttons see the pointer arrive, then the press,
    // then the release.
    void press_release(Vec2 at) {
        frame({PointerMoved{at}});
        frame({click_at(at, true)});
        frame({click_at(at, false)});
    }
};

TEST(KitWindowChrome, EdgePressesResizeByTheirBands) {
    // Corner bands reach further in than edge bands. A point 10 from the left hits nothing halfway
    // down the window, yet {10, 10} is north-west, and {12, 588}, 12 from both edges, is still
    // south-west. The side cases lie 2 to 7 points from their edge.
    struct Case {
        Vec2 at;
        std::optional<ResizeDirection> want;
    } cases[] = {
        {{10, 10}, ResizeDirection::NorthWest},   {{10, 300}, std::nullopt},
        {{5, 300}, ResizeDirection::West},        {{7, 300}, ResizeDirection::West},
        {{795, 300}, ResizeDirection::East},      {{400, 2}, ResizeDirection::North},
        {{400, 593}, ResizeDirection::South},     {{12, 588}, ResizeDirection::SouthWest},
        {{790, 590}, ResizeDirection::SouthEast}, {{400, 300}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resize_direction_at(c.at, {800, 600}), c.want) << c.at.x << "," << c.at.y;
        // A new shell for each case keeps the recorded list down to this one press, so the whole
        // vector can be compared.
        Shell s;
        s.frame();
        s.frame({PointerMoved{c.at}, click_at(c.at, true)});
        if (c.want) {
            EXPECT_EQ(s.host.resizes, std::vector<ResizeDirection>{*c.want});
        } else {
            EXPECT_TRUE(s.host.resizes.empty());
        }
    }
}

TEST(KitWindowChrome, APressOnCloseClosesAndNeverResizes) {
    Shell s;
    s.frame();
    // Button centres start at 745 + 6.5 and lie 21 apart: 751.5, 772.5 and 793.5. Close is
    // therefore 6.5 from the right edge and 13 from the top, where a press could also be taken for
    // a resize.
    const Vec2 close{s.d.size.x - 55.0f + 6.5f + 42.0f, 13.0f};  // inside the north-east corner band
    s.frame({PointerMoved{close}});
    s.press_release(close);
    EXPECT_TRUE(s.closed);
    EXPECT_TRUE(s.host.resizes.empty());
    EXPECT_TRUE(s.host.requests.empty()) << "closing is the caller's";
}

TEST(KitWindowChrome, MaximisedWindowHasNoHairlineNoResizeAndARestoreButton) {
    Shell s;
    s.d.kit.context().set_accessibility(true);
    s.maximized = true;
    s.frame();
    // The same point resizes to the west in a normal window, so the maximized state alone explains
    // the empty list.
    s.frame({PointerMoved{{5, 300}}, click_at({5, 300}, true)});
    EXPECT_TRUE(s.host.resizes.empty());
    // Lets go of the button, so the clicks further down start from a released pointer.
    s.frame({click_at({5, 300}, false)});
    EXPECT_EQ(read_viewport_info(s.d.kit.context()).maximized, true);
    {
        ImGuiScope scope(s.d.kit.context());
        EXPECT_EQ(ImGui::GetDrawData()->CmdListsCount >= 1, true);
    }
    FrameOutput out;
    // This frame bypasses Shell::frame, which would otherwise copy the flag.
    s.d.maximized = true;
    out = s.d.frame({}, [&](Context& ctx) {
        const test::DrawCapture hairline = [&] {
            test::DrawCapture c;
            ImDrawList* fg = ImGui::GetForegroundDrawList();
            // The foreground list may already hold other drawing, so only vertices added after
            // this count are taken as the hairline.
            const int before = fg->VtxBuffer.Size;
            paint_root_hairline(ctx);
            c.vertices.assign(fg->VtxBuffer.Data + before, fg->VtxBuffer.Data + fg->VtxBuffer.Size);
            return c;
        }();
        EXPECT_TRUE(hairline.empty());
        Ui ui(ctx);
        ImGui::SetCursorScreenPos(ImVec2(745, 0));
        window_controls_show(ui, viewport_window_state(ctx), true, true, labels);
    });
    // The button keeps the Maximize id in both states; its label and the request it sends are what
    // change.
    ASSERT_TRUE(out.access_nodes.contains(control_id(WindowControl::Maximize)));
    EXPECT_EQ(out.access_nodes.at(control_id(WindowControl::Maximize)).label, "Restore");
    // Activating it asks to restore.
    const Vec2 max_button{745 + 6.5f + 21.0f, 13.0f};
    s.press_release(max_button);
    EXPECT_EQ(s.host.requests, std::vector<std::string>{"restore"});
    s.maximized = false;
    s.frame();
    s.press_release(max_button);
    // Requests pile up over the test, so the newest one is at the back.
    EXPECT_EQ(s.host.requests.back(), "maximize");
    s.press_release({745 + 6.5f, 13.0f});
    EXPECT_EQ(s.host.requests.back(), "minimize");
}

TEST(KitWindowChrome, InactiveButtonsAreGreyAndStillShowGlyphsOnHover) {
    Shell s;
    s.active = false;
    s.frame();
    EXPECT_TRUE(test::has_color(s.drawn, Color{85, 85, 92, 255}));
    EXPECT_FALSE(test::has_color(s.drawn, Color{255, 95, 87, 255}));
    const Color ink = premultiply({0, 0, 0, 145});
    EXPECT_FALSE(test::has_color(s.drawn, ink));
    // x 760 lies between the minimize and maximize centres, away from close, and is enough to
    // bring up the glyphs. The capture checked is the one from the following frame.
    s.frame({PointerMoved{{760, 13}}});
    s.frame();
    EXPECT_TRUE(test::has_color(s.drawn, ink));
    s.active = true;
    s.frame();
    EXPECT_TRUE(test::has_color(s.drawn, Color{255, 95, 87, 255}));
}

TEST(KitWindowChrome, ControlsRectIsStoredWithItsFrameAndStatesDefaultToFalse) {
    Shell s;
    s.frame();
    const auto rect = read_window_controls_rect(s.d.kit.context());
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->frame, s.d.kit.context().frame_number());
    // The rectangle runs 10 points past the first and last centres, from 741.5 to 803.5, and so
    // ends beyond the window's right edge at 800.
    EXPECT_EQ(rect->rect, (Rect{{745 + 6.5f - 10, 0}, {745 + 6.5f + 42 + 10, 26}}));
    // With no maximized value reported at all, both states must read false and the edge keep its
    // radius of 10.
    s.d.maximized = std::nullopt;
    s.d.frame({}, [](Context& ctx) {
        const WindowStates st = window_is_maximized_or_fullscreen(ctx);
        EXPECT_FALSE(st.maximized);
        EXPECT_FALSE(st.fullscreen);
        EXPECT_EQ(window_edge_radius(ctx), 10.0f);
    });
    const WindowOptions o = viewport_builder_with_title("Tessarvolind");
    EXPECT_EQ(o.title, "Tessarvolind");
    EXPECT_TRUE(o.transparent);
    EXPECT_FALSE(o.decorations);
}

TEST(KitWindowChrome, ResizablePanelFollowsItsHandleWithinLimits) {
    DialogKit d;
    // The panel opens 200 wide with its handle at x 200, and 300 is the limit the second drag runs
    // into.
    const ResizablePanel panel{root_id("chrome-test").with("side"), PanelSide::Left, 200, 120, 300};
    auto ui = [&](Context& ctx) {
        Ui root(ctx);
        panel_show_resizable(root, panel, [](Ui&) { ImGui::TextUnformatted("Rigs"); });
    };
    d.frame({}, ui);
    d.frame({PointerMoved{{200, 300}}}, ui);
    // The pointer was moved onto the handle a frame earlier, so the press finds it there. Moving
    // 60 to the right then gives 260, and moving to 600 is held at 300.
    d.frame({click_at({200, 300}, true)}, ui);
    d.frame({PointerMoved{{260, 300}}}, ui);
    EXPECT_NEAR(resizable_panel_size(d.kit.context(), panel), 260.0f, 0.01f);
    d.frame({PointerMoved{{600, 300}}}, ui);
    d.frame({click_at({600, 300}, false)}, ui);
    EXPECT_NEAR(resizable_panel_size(d.kit.context(), panel), 300.0f, 0.01f) << "stops at the maximum";
    bool hovered = false;
    // One point outside the panel's edge at 300, which must still count as the handle.
    d.frame({PointerMoved{{301, 300}}}, [&](Context& ctx) {
        Ui root(ctx);
        panel_show_resizable(root, panel, [](Ui&) {});
        hovered = ImGui::GetMouseCursor() == ImGuiMouseCursor_ResizeEW;
    });
    // Overwrites `hovered`, so the assertion judges the cursor in the second frame with the
    // pointer at rest.
    d.frame({}, [&](Context& ctx) {
        Ui root(ctx);
        panel_show_resizable(root, panel, [](Ui&) {});
        hovered = ImGui::GetMouseCursor() == ImGuiMouseCursor_ResizeEW;
    });
    EXPECT_TRUE(hovered);
}

}  // namespace
}  // namespace tv::kit
