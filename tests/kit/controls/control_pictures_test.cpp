/*
 * Draws the kit's controls in many states on a real OpenGL screen, checks that something appeared
 * and saves the result as pictures. draw_column lays out one theme in half the screen's width, top
 * to bottom, and the test body places the dark and light columns side by side. A second pass draws
 * the dark column alone at twice the pixel density and checks that its text stays sharp. The test
 * is registered by hand at program start, and only where an environment variable says a display is
 * there.
 */
#include "../gl_screen.hpp"

#include "kit/controls/button.hpp"
#include "kit/controls/chips.hpp"
#include "kit/controls/metric_strip.hpp"
#include "kit/controls/progress.hpp"
#include "kit/controls/segmented.hpp"
#include "kit/controls/settings_row.hpp"
#include "kit/controls/split_pane.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace tv::kit {
namespace {

using test::GlScreen;
using test::Pixels;

constexpr int screen_w = 1000;
constexpr int screen_h = 760;

// Has a fixed id, unlike the numbered ones, so the test can request its focus from outside
// draw_column.
const Id focused_button = root_id("pictures").with("focused-button");

// Every control of the kit's control set in its states, in one column of a theme.
void draw_column(Context& ctx, float x, const KitTheme& theme) {
    install_theme(theme, ctx);
    Ui ui(ctx);  // after the install, so the region draws with this theme
    Painter::current().fill_rect({{x, 0}, {x + screen_w / 2.0f, static_cast<float>(screen_h)}}, CornerRadii{},
                                 theme.background);
    // Both columns count their ids from 0, so the theme's name keeps the two sets apart.
    const Id base = root_id("pictures").with(theme.dark ? "dark" : "light");
    int n = 0;
    // Numbers restart with every call, so a control keeps its id from frame to frame only as long
    // as the calls come in the same order. The button loop uses 25 numbers in the light column and
    // 24 in the dark one, where the focused button brings its own id.
    auto next = [&] { return base.with(std::to_string(n++)); };
    // Places the cursor in absolute screen coordinates, so the rows depend on `y` alone and not on
    // the height of what was drawn before.
    auto row = [&](float y) { ImGui::SetCursorScreenPos(ImVec2(x + 16.0f, y)); };
    float y = 16.0f;
    for (const ButtonVariant v : {ButtonVariant::Primary, ButtonVariant::Secondary, ButtonVariant::Ghost,
                                  ButtonVariant::DangerSoft, ButtonVariant::Danger}) {
        row(y);
        // One button is changed step by step, and what is set stays set. The disabled button thus
        // still has its leading icon, and the last one adds a shortcut, a trailing icon and a dot
        // to it.
        Button b;
        b.label = "Apply";
        b.variant = v;
        b.show(ui, next());
        ImGui::SameLine();
        b.selected = true;
        b.leading_icon = icons::save;
        b.show(ui, next());
        ImGui::SameLine();
        // A region of its own, so that disabling it leaves `ui` enabled for the buttons that
        // follow.
        Ui off(ui, {});
        off.set_enabled(false);
        b.selected = false;
        b.show(off, next());
        ImGui::SameLine();
        b.shortcut = KeyShortcut{Modifiers::with_command(), Key::S};
        b.trailing_icon = icons::indented_list;
        b.status_dot = Tone::Success;
        // Only the dark column's Secondary row carries the focused id, so one button in the
        // picture shows the ring.
        b.show(ui, v == ButtonVariant::Secondary && theme.dark ? focused_button : next());
        ImGui::SameLine();
        IconButton ib{"Close", icons::close, v == ButtonVariant::Secondary ? Tone::Warning : Tone::None, v, ControlSize::Medium, false};
        ib.show(ui, next());
        y += 36.0f;
    }
    row(y);
    copy_button_show(ui, base.with("copy"), "Copy Info", "Copied", "info");
    ImGui::SameLine();
    text_button(ui, next(), "Retry", 80.0f, Tone::Danger);
    y += 36.0f;
    row(y);
    status_pill_show(ui, next(), theme, icons::check_in_a_circle, "Up to date", Tone::Success, 0.0f, false);
    ImGui::SameLine();
    status_pill_show(ui, next(), theme, no_icon, "Live", Tone::Info, 0.5f, true);
    ImGui::SameLine();
    RemovableChip chip{Color::hex(0x3B82F6), "Clean amp", "Remove", false, true, false, ControlSize::Default, no_icon};
    chip.show(ui, next());
    ImGui::SameLine();
    // The same chip again, now selected, under a new id so that it shares no hover or focus state
    // with the first.
    chip.selected = true;
    chip.show(ui, next());
    y += 36.0f;
    row(y);
    // Static, because the checkbox works on the caller's value, which has to last from frame to
    // frame. Both columns show the same values.
    static bool on = true;
    static bool off_value = false;
    checkbox_show(ui, next(), {"Metronome", on, ControlSize::Default, true});
    ImGui::SameLine();
    checkbox_show(ui, next(), {"Count-in", off_value, ControlSize::Default, true});
    y += 40.0f;
    row(y);
    static std::uint64_t chosen = 0;
    const std::array<SegmentItem, 3> items{{{"Light", icons::house, true}, {"Dark", no_icon, false}, {"System", no_icon, true}}};
    SegmentedControl{std::nullopt, base.with("segments").value(), true, ControlSize::Default}.show(ui, items, chosen);
    y += 40.0f;
    row(y);
    // The child window gives the strip an area 460 wide, which keeps it inside its 500 wide
    // column.
    ImGui::BeginChild(imgui_id(base.with("strip")), ImVec2(460, 29));
    MetricStrip strip;
    strip.text = "Rig saved";
    strip.status = Tone::Success;
    strip.parts = {"48 kHz", "128 frames", "5.3 ms"};
    metric_strip_show(ui, strip, theme);
    ImGui::EndChild();
    y += 40.0f;
    row(y);
    ImGui::BeginChild(imgui_id(base.with("settings")), ImVec2(460, 60));
    SettingsRow::show_with_control(ui, icons::archive_box, "Appearance", "Light, dark or as the system", [&](Ui& inner) {
        text_button(inner, base.with("settings-reset"), "Reset", 0.0f, Tone::Neutral);
    });
    ImGui::EndChild();
    y += 70.0f;
    // A bar that has barely begun, one part way and a full one.
    for (const float p : {0.003f, 0.42f, 1.0f}) {
        row(y);
        ImGui::BeginChild(imgui_id(next()), ImVec2(300, 30));
        ProgressBar bar;
        bar.label = "Downloading";
        bar.progress = p;
        bar.show_percent = true;
        // Gives the three bars separate id sources, from 3 for 0.003 up to 1000 for 1.0.
        bar.id_source = static_cast<std::uint64_t>(p * 1000);
        bar.show(ui);
        ImGui::EndChild();
        y += 34.0f;
    }
    row(y);
    ImGui::BeginChild(imgui_id(next()), ImVec2(300, 30));
    ProgressBar busy;
    busy.busy = true;
    busy.label = "Checking";
    busy.show(ui);
    ImGui::EndChild();
    y += 40.0f;
    // The track is 4 high, from y + 6 to y + 10, so its middle is y + 8, the height at which both
    // thumbs are drawn.
    const Rect track{{x + 16.0f, y + 6.0f}, {x + 316.0f, y + 10.0f}};
    Painter::current().fill_rect(track, CornerRadii::same(2), theme.border);
    // Painted directly without a slider around it; the default Response stands for a thumb nobody
    // is touching.
    paint_slider_thumb(Painter::current(), theme, track, Response{}, false, y + 8.0f, x + 120.0f);
    paint_slider_thumb(Painter::current(), theme, track, Response{}, true, y + 8.0f, x + 250.0f);
    y += 30.0f;
    row(y);
    ImGui::BeginChild(imgui_id(base.with("split-host")), ImVec2(460, 80), true);
    // Local to the call, so the pane starts from 150 in each frame instead of keeping an earlier
    // size.
    float size = 150.0f;
    SplitPane{base.with("split").value(), 150.0f, 60.0f, 60.0f, SplitSide::Left}.show(ui, size, nullptr, nullptr);
    ImGui::EndChild();
}

class ControlPictures : public ::testing::Test {
public:
    // Overridden directly, since the class is registered by hand and not through one of the test
    // macros.
    void TestBody() override {
        std::string why;
        const std::unique_ptr<GlScreen> screen = GlScreen::open(screen_w, screen_h, why);
        ASSERT_TRUE(screen) << "no OpenGL screen on the fixture display: " << why;
        auto ui = [&](Context& ctx) {
            // Focus is asked for in each frame, before either column is drawn.
            ctx.request_focus(focused_button);
            draw_column(ctx, 0.0f, KitTheme::dark_preset());
            draw_column(ctx, screen_w / 2.0f, KitTheme::light_preset());
        };
        // Two frames go unread, so that focus and sizes learned while drawing have settled in the
        // third, which is kept.
        screen->render(0, 0, 0, ui);
        screen->render(0, 0, 0, ui);
        const Pixels p = screen->render(0, 0, 0, ui);
        // Something of each column was drawn over its background.
        int differing = 0;
        // Samples every fourth pixel of the left half and compares its red value with a spot of
        // plain background, 8 from the left, where the rows' 16 point margin leaves nothing drawn.
        // That makes 190 by 125 samples, of which more than 500 must differ.
        for (int y = 0; y < screen_h; y += 4)
            for (int x = 0; x < screen_w / 2; x += 4)
                if (p.at(x, y)[0] != p.at(8, screen_h - 8)[0]) ++differing;
        EXPECT_GT(differing, 500);
        const auto path = test::picture_dir() / "kit-controls.png";
        ASSERT_TRUE(test::write_png(path, p)) << path;
        RecordProperty("pictures", path.string());

        // At 2 pixels per point the same pixels hold the upper half of the dark column, its
        // text baked at twice the size rather than stretched.
        screen->set_pixels_per_point(2.0f);
        // At this density 1000 by 760 pixels cover 500 by 380 points, room for one column's width,
        // so only the dark one is drawn.
        auto dark = [&](Context& ctx) {
            ctx.request_focus(focused_button);
            draw_column(ctx, 0.0f, KitTheme::dark_preset());
        };
        // The change of density calls for frames to settle again before the one that is read.
        for (int i = 0; i < 3; ++i) screen->render(0, 0, 0, dark);
        const Pixels p2 = screen->render(0, 0, 0, dark);
        const auto path2 = test::picture_dir() / "kit-controls-2x.png";
        ASSERT_TRUE(test::write_png(path2, p2)) << path2;
        // The first button's label: crisp strokes reach full ink somewhere (a stretched 1x
        // bitmap would top out grey).
        int brightest = 0;
        // In points this is 18 to 70 across and 18 to 42 down, inside the first button, whose
        // corner is at 16, 16.
        for (int y = 36; y < 84; ++y)
            for (int x = 36; x < 140; ++x) brightest = std::max<int>(brightest, p2.at(x, y)[0]);
        EXPECT_GE(brightest, 250);
    }
};

// The variable exists so that its initializer runs before main, as a test must be registered
// before the run starts. Without the environment variable nothing is registered, so the test is
// absent rather than skipped or failed. GoogleTest deletes the object the factory returns.
const bool registered = [] {
    if (std::getenv("TV_KIT_XVFB_STATE") == nullptr) return false;
    ::testing::RegisterTest("KitControlPictures", "EveryControlDarkAndLight", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new ControlPictures(); });
    return true;
}();

}  // namespace
}  // namespace tv::kit
