/*
 * Checks the kit's buttons by running them in a test frame and reading back the laid out
 * rectangle, the drawn vertices and the response. Each test owns a ControlFrame; `run` draws one
 * frame and refreshes `f.item` and `f.drawn`, so every check speaks of the latest run. Colours are
 * compared with those of the frame's theme, which a test may change before drawing. Most
 * interaction tests draw once to learn where the button is and then send pointer or key events in
 * later frames. The tests cover size and paint, activation by pointer and keyboard, clipboard
 * copying, accessibility and tooltips.
 */
#include "../controls_fixture.hpp"
#include "kit/context.hpp"
#include "kit/controls/button.hpp"
#include "kit/controls/interact.hpp"
#include "kit/motion/timeline.hpp"
#include "kit/pointer/tooltip.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tv::kit {
namespace {

using test::ControlFrame;
using test::DrawCapture;

// Used by most tests here; focus and hover memory kept under it does not carry over, because each
// test has its own context.
const Id button_id = root_id("button-test").with("ok");

// The first run of vertices in `color` (the leading icon, painted before the label).
Rect first_run_bounds(const DrawCapture& d, Color color, std::size_t count) {
    DrawCapture run;
    // Vertices before the first match are skipped, and the run ends at the first other colour
    // after it.
    for (const ImDrawVert& v : d.vertices) {
        if (DrawCapture::kit_color(v) == color) run.vertices.push_back(v);
        else if (!run.vertices.empty()) break;
        // The label is painted in the same colour right after the icon, so without this limit the
        // run would carry on into the text.
        if (run.vertices.size() == count) break;
    }
    return run.bounds();
}

TEST(KitButton, IconOnlyIsSquareAndLeadingIconWithLabelSitsLeftOfCentre) {
    ControlFrame f;
    f.theme.comfortable = false;
    // The icon's own ink inside its square, and its vertex count.
    Rect ink;
    std::size_t icon_vertices = 0;
    // Paints the icon alone at the origin, in the same 17 point square the large button uses, to
    // learn how far its ink sits inside the square.
    f.run({}, [&](Ui&) {
        const DrawCapture d = test::capture_drawing(
            [&](const Painter& p) { paint_icon(icons::save, p, {{0, 0}, {17, 17}}, f.theme.text); });
        ink = d.bounds();
        icon_vertices = d.vertices.size();
    });
    // The count is the limit for first_run_bounds, which needs at least one vertex to measure.
    ASSERT_GT(icon_vertices, 0u);

    Button icon_only;
    icon_only.leading_icon = icons::save;
    icon_only.size = ControlSize::Small;
    f.run({}, [&](Ui& ui) { icon_only.show(ui, button_id); });
    EXPECT_GE(f.item.width(), f.item.height());
    EXPECT_EQ(f.item.height(), 24.0f);

    // Starts from the icon-only button, so the leading icon is already set.
    Button b = icon_only;
    b.label = "Save";
    b.min_width = 200.0f;
    b.size = ControlSize::Large;  // icon 17
    float label_w = 0.0f;
    f.run({}, [&](Ui& ui) {
        b.show(ui, button_id);
        // Measured inside the frame with the button's own font, so the expected position follows
        // the font rather than a fixed number.
        label_w = measure_text("Save", button_label_font(ui, 13.5f)).x;
    });
    EXPECT_EQ(f.item.width(), 200.0f);
    // Label, icon and gap are centred as one block. A label 33 wide would make 50 with the icon,
    // so the icon would start 25 left of the centre, less another half gap, and then shifted by
    // the nudge.
    const float content = label_w + 17.0f + button_icon_label_gap;
    const float expected_x = f.item.center().x - content / 2.0f + button_leading_icon_nudge;
    const Rect drawn = first_run_bounds(f.drawn, f.theme.text, icon_vertices);
    // Taking away the ink's inset turns the left edge of the drawn ink back into the left edge of
    // the icon's square.
    EXPECT_NEAR(drawn.min.x - ink.min.x, expected_x, 0.05f);
}

TEST(KitButton, DisabledPrimaryIsMutedWithoutShadowAndGhostAtRestHasNoFill) {
    ControlFrame f;
    Button primary;
    primary.label = "Go";
    primary.variant = ButtonVariant::Primary;
    // The enabled button comes first, to show that the shadow and the label colour are found when
    // they are there.
    f.run({}, [&](Ui& ui) { primary.show(ui, button_id); });
    EXPECT_TRUE(test::has_shadow(f.drawn));
    EXPECT_TRUE(test::has_color(f.drawn, f.theme.on_accent));
    f.run({}, [&](Ui& ui) {
        ui.set_enabled(false);
        primary.show(ui, button_id);
    });
    EXPECT_FALSE(test::has_shadow(f.drawn));
    EXPECT_TRUE(test::has_color(f.drawn, f.theme.text_muted));
    EXPECT_FALSE(test::has_color(f.drawn, f.theme.on_accent));

    Button ghost;
    ghost.label = "Later";
    ghost.variant = ButtonVariant::Ghost;
    f.run({}, [&](Ui& ui) {
        ui.set_enabled(false);
        ghost.show(ui, button_id);
    });
    // Its label keeps `text`, painted at the disabled region's opacity.
    ImDrawVert faded{};
    // Built as a vertex and read back through kit_color, so the expected colour goes through the
    // same conversion as the drawn ones. The alpha is rounded: 255 at an opacity of 0.5 would give
    // 128.
    faded.col = IM_COL32(f.theme.text.r, f.theme.text.g, f.theme.text.b,
                         static_cast<int>(std::lround(f.theme.text.a * disabled_opacity)));
    EXPECT_TRUE(test::has_color(f.drawn, DrawCapture::kit_color(faded))) << "a disabled Ghost keeps text";
    f.run({}, [&](Ui& ui) { ghost.show(ui, button_id); });
    EXPECT_FALSE(test::has_color(f.drawn, f.theme.subtle_fill));
    for (const ImDrawVert& v : f.drawn.vertices)
        EXPECT_EQ(DrawCapture::kit_color(v), f.theme.text) << "only the label is painted";
    // Focused: the ring in accent, still no fill.
    f.run({}, [&](Ui& ui) { ui.context().request_focus(button_id); ghost.show(ui, button_id); });
    // Two more frames without a request, so the ring has to come from focus that lasted rather
    // than from the request itself.
    for (int i = 0; i < 2; ++i) f.run({}, [&](Ui& ui) { ghost.show(ui, button_id); });
    EXPECT_TRUE(test::has_color(f.drawn, f.theme.accent));
}

TEST(KitButton, PressedIsLighterInLightAndDarkerInDark) {
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ControlFrame f;
        // Assigning a preset replaces the whole theme, so reduce_motion has to be set after it.
        f.theme = dark ? KitTheme::dark_preset() : KitTheme::light_preset();
        f.theme.reduce_motion = true;  // hover jumps to 1
        Button b;
        b.label = "Press";
        auto show = [&](Ui& ui) { return b.show(ui, button_id); };
        // Draws once without events, since the button's centre is not known until it has been laid
        // out.
        f.run({}, show);
        const Vec2 at = f.item.center();
        f.run({PointerMoved{at}}, show);
        const ButtonColors c = button_colors(f.theme, b.variant, false);
        EXPECT_TRUE(test::has_color(f.drawn, c.hover_fill));
        f.run({test::click_at(at, true)}, show);
        // The flag picks the direction: true darkens the hover fill and false lightens it, by
        // 0.08. The luminance checks below confirm the direction, as a colour match alone would
        // not.
        const Color pressed = shade_color(c.hover_fill, dark, 0.08f);
        EXPECT_TRUE(test::has_color(f.drawn, pressed));
        if (dark) EXPECT_LT(relative_luminance(pressed), relative_luminance(c.hover_fill));
        else EXPECT_GT(relative_luminance(pressed), relative_luminance(c.hover_fill));
    }
}

TEST(KitButton, IconButtonSizesAndTextButtonMinimums) {
    // Default follows the comfortable setting, 28 like Medium when it is on and 24 like Small when
    // it is off. Large is the one that is not square, at 30 by 26.
    struct Case {
        ControlSize size;
        bool comfortable;
        float w, h, radius;
    } cases[] = {{ControlSize::Small, true, 24, 24, 6},   {ControlSize::Medium, true, 28, 28, 6},
                 {ControlSize::Large, true, 30, 26, 6},   {ControlSize::ExtraLarge, true, 34, 34, 7},
                 {ControlSize::Default, true, 28, 28, 6}, {ControlSize::Default, false, 24, 24, 6}};
    for (const Case& c : cases) {
        ControlFrame f;
        f.theme.comfortable = c.comfortable;
        IconButton b;
        b.icon = icons::close;
        b.size = c.size;
        f.run({}, [&](Ui& ui) { b.show(ui, button_id); });
        EXPECT_EQ(f.item.width(), c.w);
        EXPECT_EQ(f.item.height(), c.h);
        // The radius comes from the metrics function, while width and height are those of the
        // button as laid out.
        EXPECT_EQ(icon_button_metrics(c.size, c.comfortable).radius(), c.radius);
    }
    ControlFrame f;
    float plain = 0.0f;
    // A minimum of 0 gives the natural width, the yardstick for the unusable minimums that follow.
    f.run({}, [&](Ui& ui) { text_button(ui, button_id, "Retry", 0.0f, Tone::Neutral); });
    plain = f.item.width();
    // A negative, NaN or infinite minimum must count as none, leaving the natural width. Any of
    // them reaching the layout would spoil the button's rectangle.
    for (const float bad : {-50.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        f.run({}, [&](Ui& ui) { text_button(ui, button_id, "Retry", bad, Tone::Neutral); });
        EXPECT_EQ(f.item.width(), plain);
    }
    f.run({}, [&](Ui& ui) { text_button(ui, button_id, "Retry", 120.0f, Tone::Danger); });
    EXPECT_EQ(f.item.width(), 120.0f);
    EXPECT_TRUE(test::has_color(f.drawn, f.theme.danger));
}

TEST(KitButton, CopyButtonCopiesOnlyInTheClickFrame) {
    ControlFrame f;
    const Id feedback = root_id("about").with("copy-info");
    // Wrapped as a function returning bool because `click` hands back the result of the press
    // frame and of the release frame.
    auto copy = std::function<bool(Ui&)>(
        [&](Ui& ui) { return copy_button_show(ui, feedback, "Copy Info", "Copied", "build 42"); });
    f.run({}, copy);
    // The press reports nothing; the copy happens on the release.
    const auto [down, up] = f.click(copy);
    EXPECT_FALSE(down);
    EXPECT_TRUE(up);
    std::string clip;
    bool again = true;
    // The frame after the click must not report a copy again. The clipboard is read inside the
    // frame, through the ImGui context in use there.
    f.run({}, [&](Ui& ui) {
        again = copy(ui);
        clip = ImGui::GetClipboardText();
    });
    EXPECT_FALSE(again);
    EXPECT_EQ(clip, "build 42");
    EXPECT_TRUE(test::has_color(f.drawn, f.theme.accent_strong)) << "the copied look is selected";
    // A second click during the feedback starts it again.
    const double first = *f.kit.context().read_temp<double>(feedback.with("dk-copy-t0"));
    // The start time is kept as temporary state under the feedback id. A later value after the
    // second click shows that the feedback began anew instead of running out its first time.
    EXPECT_TRUE(f.click(copy).second);
    EXPECT_GT(*f.kit.context().read_temp<double>(feedback.with("dk-copy-t0")), first);
}

TEST(KitButton, ACopyTheClipboardRefusedIsNotShownAsCopied) {
    ControlFrame f;
    const Id feedback = root_id("about").with("copy-info");
    // A window system that keeps nothing: the text never reaches its clipboard.
    f.kit.frame({}, [](Context&) {
        // Set inside a frame, so that GetIO refers to the fixture's own ImGui context. The setter
        // drops the text, so a copy cannot be confirmed.
        ImGuiIO& io = ImGui::GetIO();
        io.SetClipboardTextFn = [](void*, const char*) {};
        io.GetClipboardTextFn = [](void*) -> const char* { return ""; };
    });
    auto copy = std::function<bool(Ui&)>(
        [&](Ui& ui) { return copy_button_show(ui, feedback, "Copy Info", "Copied", "build 42"); });
    f.run({}, copy);
    const auto [down, up] = f.click(copy);
    EXPECT_FALSE(down);
    EXPECT_FALSE(up) << "nothing was copied";
    EXPECT_FALSE(copy_feedback_active(f.kit.context(), feedback));
    // One more frame, so a copied look that only begins after the click would be seen.
    f.run({}, copy);
    EXPECT_FALSE(test::has_color(f.drawn, f.theme.accent_strong)) << "no copied look";
}

TEST(KitButton, SpaceOnAFocusedButtonActivatesOnceAndReachesNothingElse) {
    ControlFrame f;
    Button b;
    b.label = "Confirm";
    int activations = 0;
    bool dialog_saw_space = false;
    bool imgui_saw_space = false;
    auto dialog = [&](Ui& ui) {
        // The button is shown before the keys are queried, because it can only withhold a key from
        // code that runs after it.
        if (b.show(ui, button_id).activated()) ++activations;
        // Overwritten on every run, so each check below refers to the last frame. Enter counts as
        // well, which the end of the test relies on.
        dialog_saw_space = ui.context().key_pressed(Key::Space) || ui.context().key_pressed(Key::Enter);
        // ImGui keeps its own key state, so the key has to be withheld there separately from the
        // kit's.
        imgui_saw_space = ImGui::IsKeyPressed(static_cast<int>(Key::Space));
    };
    f.run({}, [&](Ui& ui) { ui.context().request_focus(button_id); dialog(ui); });
    // Focus was requested during the previous frame; this one runs without a request before focus
    // is checked.
    f.run({}, dialog);
    ASSERT_TRUE(f.kit.context().has_focus(button_id));
    f.run({test::press(Key::Space)}, dialog);
    // Activation comes with the key press. The held frame and the release after it must leave the
    // count at 1.
    EXPECT_EQ(activations, 1);
    EXPECT_FALSE(dialog_saw_space);
    EXPECT_FALSE(imgui_saw_space);
    f.run({}, dialog);  // still held
    f.run({test::release(Key::Space)}, dialog);
    EXPECT_EQ(activations, 1);
    // Unfocused, the button leaves the key to the dialog.
    f.run({}, [&](Ui& ui) { ui.context().surrender_focus(button_id); dialog(ui); });
    f.run({}, dialog);
    f.run({test::press(Key::Enter)}, dialog);
    EXPECT_EQ(activations, 1);
    EXPECT_TRUE(dialog_saw_space);
}

TEST(KitButton, PointerClickLeavesTheKeyboardFocusAndSpaceToTheWindow) {
    ControlFrame f;
    Button b;
    b.label = "Demo";
    int activations = 0;
    bool window_saw_space = false;
    // The window asks for Space after the button has been shown, so it sees the key only if the
    // button left it alone.
    auto body = std::function<bool(Ui&)>([&](Ui& ui) {
        const bool on = b.show(ui, button_id).activated();
        activations += on ? 1 : 0;
        window_saw_space = ui.context().key_pressed(Key::Space);
        return on;
    });
    f.run({}, body);
    EXPECT_TRUE(f.click(body).second);
    f.run({}, body);
    EXPECT_FALSE(f.kit.context().has_focus(button_id)) << "a pointer click gives no keyboard focus";
    f.run({test::press(Key::Space)}, body);
    EXPECT_EQ(activations, 1) << "Space after the click does not press the button again";
    EXPECT_TRUE(window_saw_space);
    // Releases Space, so that it is no longer held when Tab is pressed.
    f.run({test::release(Key::Space)}, body);

    // Focused by Tab, it keeps the focus through a click on itself and loses it to a
    // press anywhere else.
    f.run({test::press(Key::Tab)}, body);
    // Runs a frame after the Tab press before the focus is checked.
    f.run({}, body);
    ASSERT_TRUE(f.kit.context().has_focus(button_id));
    EXPECT_TRUE(f.click(body).second);
    f.run({}, body);
    EXPECT_TRUE(f.kit.context().has_focus(button_id));
    // 200 points past the button's lower right corner, well outside its rectangle.
    const Vec2 away{f.item.max.x + 200.0f, f.item.max.y + 200.0f};
    f.run({PointerMoved{away}, test::click_at(away, true)}, body);
    f.run({test::click_at(away, false)}, body);
    EXPECT_FALSE(f.kit.context().has_focus(button_id));
    // The two clicks on the button are the two activations; Space and the press elsewhere added
    // none.
    EXPECT_EQ(activations, 2);
}

TEST(KitButton, DescribesItselfAndReportsSelection) {
    ControlFrame f;
    // The test reads access nodes, so accessibility is switched on before the frame that must
    // produce them.
    f.kit.context().set_accessibility(true);
    Button b;
    b.label = "Bold";
    b.selected = true;
    b.variant = ButtonVariant::Primary;
    // Access nodes belong to the output of one frame, so this run's result is kept.
    const FrameOutput out = f.run({}, [&](Ui& ui) { b.show(ui, button_id); });
    ASSERT_TRUE(out.access_nodes.contains(button_id));
    const AccessNode& node = out.access_nodes.at(button_id);
    EXPECT_EQ(node.role, WidgetKind::Button);
    EXPECT_EQ(node.label, "Bold");
    EXPECT_EQ(node.selected, std::optional<bool>(true));
    EXPECT_EQ(toggle_widget_info(b, true).selected, std::optional<bool>(true));
    EXPECT_EQ(shortcut_text({Modifiers::with_command(), Key::ArrowDown}), "Ctrl+↓");
}

}  // namespace
}  // namespace tv::kit

namespace tv::kit {
namespace {

TEST(KitLastItem, CoversTheWholeButtonAndCarriesTooltipsOfDisabledOnes) {
    test::ControlFrame f;
    Button b;
    b.label = "Record";
    Allocation last;
    f.run({}, [&](Ui& ui) {
        b.show(ui, root_id("last-item").with("b"));
        // Has to follow the button directly, as it describes whichever item was added last.
        last = last_item_allocation(ui);
    });
    EXPECT_EQ(last.rect.min.x, f.item.min.x);
    EXPECT_EQ(last.rect.max.y, f.item.max.y);
    EXPECT_TRUE(last.visible);
    EXPECT_FALSE(last.response.hovered);

    // A disabled button senses no hover; the pointer over its rectangle still shows the tooltip.
    bool shown = false;
    bool hovered = true;
    // The clock moves half a second after each pass, so the passes run at 0, 0.5 and 1 second. The
    // last one decides, by which time the pointer has rested long enough for a tooltip.
    for (int i = 0; i < 3; ++i) {
        f.run({PointerMoved{f.item.center()}}, [&](Ui& ui) {
            ui.set_enabled(false);
            // The response says not hovered because the region is disabled, so the tooltip has to
            // work from the item's rectangle instead.
            hovered = b.show(ui, root_id("last-item").with("b")).hovered;
            shown = tooltip_on_hover(ui, last_item_allocation(ui), "Why it is off");
        });
        f.kit.time += 0.5;
    }
    EXPECT_FALSE(hovered);
    EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace tv::kit
