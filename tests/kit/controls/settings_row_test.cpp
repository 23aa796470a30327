/*
 * Draws a settings row in a headless frame to check where its control lands, then checks the row's
 * measured height and the gap beside the control. RowFrame puts a row with one text button into a
 * child region of a chosen width and keeps the button's position relative to that region, which
 * the stacking test reads after drawing. Measuring needs a frame too, because it uses the
 * context's fonts, while the gap is a plain function of one number.
 */
#include "../controls_fixture.hpp"
#include "kit/context.hpp"
#include "kit/controls/button.hpp"
#include "kit/controls/settings_row.hpp"
#include "kit/text/label.hpp"

#include <gtest/gtest.h>

namespace tv::kit {
namespace {

using test::HeadlessKit;

struct RowFrame {
    HeadlessKit kit;
    float control_top = 0.0f;  // from the host's top
    float control_right = 0.0f;
    Response clicked;

    void draw(float width, std::string_view description) {
        kit.frame({}, [&](Context& ctx) {
            Ui ui(ctx);
            ImGui::BeginChild("host", {width, 400.0f});
            const float top = ImGui::GetCursorScreenPos().y;
            const float left = ImGui::GetCursorScreenPos().x;
            const auto [row, result] = SettingsRow::show_with_control_result(
                ui, icons::archive_box, "Appearance", description, [&](Ui& inner) {
                    // Read before the button is drawn, so this is where the row put its control:
                    // near 0 beside the text, at least a text line lower when stacked.
                    control_top = ImGui::GetCursorScreenPos().y - top;
                    Response r = text_button(inner, root_id("row-test").with("reset"), "Reset", 0.0f, Tone::Neutral);
                    // The item rectangle belongs to the last item, so it must be read straight
                    // after the button.
                    control_right = ImGui::GetItemRectMax().x - left;
                    return r;
                });
            if (result) clicked = *result;
            ImGui::EndChild();
        });
    }
};

TEST(KitSettingsRow, StacksBelowTheNarrowThreshold) {
    // The width at which a row stacks depends on the description: between 439 and 441 with one,
    // between 299 and 439 without.
    struct Case {
        float width;
        bool description;
        bool stacked;
    } cases[] = {{439, true, true}, {439, false, false}, {441, true, false}, {299, true, true}, {299, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << (c.description ? " with description" : " without"));
        RowFrame f;
        const std::string_view description = c.description ? "Light, dark or as the system" : "";
        f.draw(c.width, description);
        // The second draw overwrites the recorded positions, so the checks see a row that was
        // already laid out once.
        f.draw(c.width, description);
        if (c.stacked) EXPECT_GT(f.control_top, 20.0f);
        else EXPECT_LT(f.control_top, 10.0f);
        EXPECT_NEAR(f.control_right, c.width, 0.5f) << "the control sits at the right edge";
    }
}

TEST(KitSettingsRow, MeasureAndControlGap) {
    HeadlessKit kit;
    kit.frame({}, [&](Context& ctx) {
        Ui ui(ctx);
        const KitTheme theme = current_theme(ui);
        // The title's height in the body font at 13 points, as the text stack lays it out.
        const float title = wrapped_text_size(ctx.fonts(), "Buffer", proportional_font(13.0f), 300.0f).y;
        EXPECT_EQ(SettingsRow::measure(ui, theme, no_icon, "Buffer", "", 300.0f), title);
        EXPECT_GE(SettingsRow::measure(ui, theme, icons::archive_box, "Buffer", "", 300.0f), 24.0f);
        const float one = SettingsRow::measure(ui, theme, no_icon, "A title that is long enough to wrap", "", 60.0f);
        EXPECT_GT(one, title * 1.5f) << "a long title wraps and makes the row taller";
        // 10 is raised to the floor of 40, so both calls wrap the title in the same column and
        // must agree exactly.
        EXPECT_EQ(SettingsRow::measure(ui, theme, no_icon, "A title", "", 10.0f),
                  SettingsRow::measure(ui, theme, no_icon, "A title", "", 40.0f))
            << "the text column is never narrower than 40";
    });
    // The gap is what the argument lacks to 12, and 0 from there on: 12 - 8 = 4. For 7.99 the
    // remaining 4.01 is 128.32 steps of 1/32, which rounds to 128 steps, again 4.
    EXPECT_EQ(settings_control_gap(8.0f), 4.0f);
    EXPECT_EQ(settings_control_gap(12.0f), 0.0f);
    EXPECT_EQ(settings_control_gap(20.0f), 0.0f);
    EXPECT_EQ(settings_control_gap(7.99f), 4.0f) << "rounded to 1/32 point";
}

}  // namespace
}  // namespace tv::kit
