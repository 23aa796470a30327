/*
 * Pictures the shell's tooltips in three languages and checks where they land and that they are
 * opaque. For each look it builds a fresh app on the shared screen, opens a compressor section by
 * a click, then rests the pointer on three controls in turn. The ui callback refills the list of
 * drawn rectangles and the tooltip seen in every frame, and controls are found by matching those
 * rectangles with their accessible labels. Accessibility therefore has to be on, and a frame
 * drawn, before a lookup.
 */
#include "../../kit/picture_shot.hpp"
#include "shell_fixture.hpp"

#include "kit/i18n/language.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "kit/theme/theme.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <vector>

namespace tv::ui {
namespace {

using kit::Rect;
using kit::test::Pixels;

// These are the screen's size and also the bounds a tooltip has to stay within.
constexpr int tip_shot_w = 1180;
constexpr int tip_shot_h = 760;

using TipRects = std::vector<std::pair<kit::Id, Rect>>;

// The rectangle of the control whose accessible label starts with `label`.
std::optional<Rect> tip_control_labelled(const kit::Context& context, const TipRects& rects, std::string_view label) {
    // Ids without an access node or a label are passed over, and the first match in drawing order
    // wins. A prefix is enough, so a label may carry more text after the name.
    for (const auto& [id, r] : rects) {
        const std::optional<kit::AccessNode> node = context.read_access_node(id);
        if (node && node->label && node->label->starts_with(label)) return r;
    }
    return std::nullopt;
}

// Taken inside the frame, where the theme and the tooltip's window are at hand, and compared with
// the pixels after it.
struct TipShown {
    Rect box;
    kit::Color fill;
};

// Tooltips of the whole shell: over a knob (one with help text, in the compressor's
// "Envelope & Stereo" section), over Add FX and over the demo button at the window's right
// edge; in English, Japanese and Simplified Chinese, dark and light.
class UiTooltipPictures : public kit::test::PictureTest<app::test::TempDataHome> {
public:
    UiTooltipPictures() : PictureTest(tip_shot_w, tip_shot_h) {}
    void pictures(kit::test::GlScreen& screen) override {
        const kit::test::PictureLook shots[] = {
            {"en-dark", true, kit::Language::English},
            {"ja-light", false, kit::Language::Japanese},
            {"zh-dark", true, kit::Language::ChineseSimplified},
        };
        // Labels are read back from access nodes, so this comes before the first frame; it is
        // switched off again after the last look because the context is shared.
        screen.context().set_accessibility(true);
        for (const kit::test::PictureLook& shot : shots) {
            SCOPED_TRACE(shot.name);
            test::ShellToolkit toolkit;
            toolkit.context = &screen.context();
            auto port = std::make_shared<app::test::FakeAudioPort>();
            std::unique_ptr<app::AppState> app;
            screen.render(0, 0, 0, [&](kit::Context&) {
                app = app::create_app_state(toolkit, app::AppDependencies{port, nullptr, {}});
            });
            ASSERT_TRUE(app);
            app->theme.appearance = shot.dark ? app::AppearanceMode::Dark : app::AppearanceMode::Light;
            app->theme.reduce_motion = true;
            // Has to precede the calls to phrase below, which translate into the context's active
            // language.
            kit::write_active_language(screen.context(), shot.language);
            toolkit.language = std::string(kit::language_code(shot.language));

            TipRects rects;
            std::optional<TipShown> tip;
            auto ui = [&](kit::Context& ctx) {
                rects.clear();
                // The log points at a local list, so it is set just around the app's drawing and
                // cleared straight after; left set, it would outlive the list.
                kit::detail::allocation_rect_log = &rects;
                app::app_ui(*app, toolkit);
                kit::detail::allocation_rect_log = nullptr;
                tip.reset();
                const ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
                // ImGui keeps a window after it was last shown, so finding it by name is not
                // enough: Active tells whether this frame submitted it.
                if (w != nullptr && w->Active)
                    tip = TipShown{{{w->Pos.x, w->Pos.y}, {w->Pos.x + w->Size.x, w->Pos.y + w->Size.y}},
                                       kit::current_theme(kit::Ui(ctx)).raised};
            };
            // Turns an English phrase into the shot's language, since the labels on screen are
            // translated and the English would not match them.
            const auto phrase = [&](std::string_view english) {
                return std::string(kit::studio_text(screen.context(), english));
            };
            // The first frames fill rects; before them there is nothing to look up.
            kit::test::settled_pixels(screen, ui, {.settle = 6, .clear = 0.03f});
            // Open the compressor's section that holds the knobs with help texts.
            const std::optional<Rect> section = tip_control_labelled(screen.context(), rects, phrase("Envelope & Stereo"));
            ASSERT_TRUE(section) << "the compressor's Envelope & Stereo section";
            const kit::Vec2 s = section->center();
            // Press and release go in separate frames to make a click. The centre was copied out
            // beforehand, as each frame rebuilds rects.
            screen.render(0.03f, 0.03f, 0.03f, {kit::PointerMoved{s}, kit::PointerButtonEvent{s, kit::PointerButton::Primary, true, {}}}, ui);
            screen.render(0.03f, 0.03f, 0.03f, {kit::PointerButtonEvent{s, kit::PointerButton::Primary, false, {}}}, ui);
            // Opening the section brings in new controls, so frames are drawn again before their
            // rectangles are looked up.
            kit::test::settled_pixels(screen, ui, {.settle = 4, .clear = 0.03f});

            const struct Spot {
                const char* name;
                std::string label;
            } spots[] = {
                {"knob", phrase("Knee Scale")},
                {"add-fx", phrase("Add FX")},
                {"right-edge", phrase("Demo")},
            };
            for (const Spot& spot : spots) {
                SCOPED_TRACE(spot.name);
                const std::optional<Rect> control = tip_control_labelled(screen.context(), rects, spot.label);
                ASSERT_TRUE(control) << spot.label;
                const kit::Vec2 over = control->center();
                Pixels p;
                // The pointer rests for four frames to bring the tooltip up. The picture and tip
                // both come from the last of them, so they belong together.
                for (int i = 0; i < 4; ++i) p = screen.render(0.03f, 0.03f, 0.03f, {kit::PointerMoved{over}}, ui);
                ASSERT_TRUE(kit::test::save_picture(p, "ui-tooltip-" + std::string(spot.name) + "-" + shot.name + ".png"));
                ASSERT_TRUE(tip) << "a tooltip shows";
                // Refers into tip, which the next ui call resets, so it is good only until another
                // frame is rendered.
                const Rect& b = tip->box;
                EXPECT_GE(b.min.x, 0.0f);
                EXPECT_GE(b.min.y, 0.0f);
                EXPECT_LE(b.max.x, static_cast<float>(tip_shot_w));
                EXPECT_LE(b.max.y, static_cast<float>(tip_shot_h));
                // The comparisons are strict, so a tooltip that just touches the control's edge
                // does not count as covering it.
                const bool covers = b.min.x < control->max.x && b.max.x > control->min.x && b.min.y < control->max.y &&
                                    b.max.y > control->min.y;
                EXPECT_FALSE(covers) << "the tooltip leaves its control (and its label) readable";
                // Opaque: the padding shows the fill, not what lies beneath.
                const std::uint8_t* px = p.at(static_cast<int>(b.min.x) + 3, static_cast<int>(b.center().y));
                EXPECT_TRUE(kit::test::near(px, tip->fill, 2)) << kit::test::rgb(px);
            }
            app.reset();
        }
        screen.context().set_accessibility(false);
    }
};

// Initialising this constant registers the test, which has no TEST macro of its own.
const bool tooltips_registered = kit::test::register_picture_test<UiTooltipPictures>(
    "UiTooltipPictures", "KnobAddFxAndRightEdgeInThreeLanguages", __FILE__, __LINE__);

}  // namespace
}  // namespace tv::ui
