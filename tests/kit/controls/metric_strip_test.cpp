/*
 * Draws metric strips of chosen widths and checks the summary text, the height, and which colours
 * appear where. StripFrame shows one strip per call in a child region and keeps the captured
 * drawing and the item rectangle, which the tests then filter by theme colour. Positions are
 * compared relative to that rectangle, so they do not depend on where the child region lies.
 */
#include "../controls_fixture.hpp"
#include "kit/controls/metric_strip.hpp"

#include <gtest/gtest.h>

namespace tv::kit {
namespace {

using test::ControlFrame;
using test::DrawCapture;

// Draws the strip in a child region `width` wide.
struct StripFrame : ControlFrame {
    bool tooltip = false;
    void show(const MetricStrip& strip, float width) {
        kit.frame({}, [&](Context& ctx) {
            install_theme(theme, ctx);
            Ui ui(ctx);
            ImGui::BeginChild("strip-host", {width, 100.0f});
            drawn = test::capture_drawing([&](const Painter&) { metric_strip_show(ui, strip, theme); });
            // Read before EndChild, which makes the child window itself the last item.
            item = {{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                    {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
            ImGui::EndChild();
        });
    }
};

TEST(KitMetricStrip, SummaryTakesAtMostHalfAndSkipsEmptyParts) {
    MetricStrip s;
    s.parts = {"48 kHz", "", "2.1 ms"};
    EXPECT_EQ(metric_strip_summary_text(s), "48 kHz \u00B7 2.1 ms");
    s.parts = {"", ""};
    EXPECT_EQ(metric_strip_summary_text(s), "");

    StripFrame f;
    s.text = "Ready";
    s.summary = "CPU 12 % · buffer 128 frames · latency 5.3 ms · xruns 0 · sample rate 48000";
    // The long summary cannot fit in half of a strip about 200 wide, so this exercises the cut.
    f.show(s, 200.0f);
    EXPECT_EQ(f.item.height(), 29.0f) << "never taller than 29";
    const DrawCapture summary = test::only(f.drawn, f.theme.text_muted);
    ASSERT_FALSE(summary.empty());
    // The neutral dot is text_muted too; only look at the right half's vertices.
    float leftmost = f.item.max.x;
    for (const ImDrawVert& v : summary.vertices)
        if (v.pos.x > f.item.min.x + 20.0f) leftmost = std::min(leftmost, v.pos.x);
    EXPECT_GE(leftmost, f.item.center().x - 0.5f);
}

TEST(KitMetricStrip, NarrowDangerHidesTheBadgeButKeepsTheTextStart) {
    StripFrame f;
    MetricStrip s;
    s.text = "Device lost";
    s.status = Tone::Danger;
    // All four channels are scaled by 0.14, alpha included, as for a premultiplied colour. The
    // search needs this same colour, so a new badge opacity has to be changed here too.
    const Color badge_fill{limit_byte(f.theme.danger.r * 0.14), limit_byte(f.theme.danger.g * 0.14),
                           limit_byte(f.theme.danger.b * 0.14), limit_byte(f.theme.danger.a * 0.14)};
    f.show(s, 400.0f);
    EXPECT_TRUE(test::has_color(f.drawn, badge_fill));
    const Color text = lerp_color(f.theme.text, f.theme.danger, 0.36f);
    const DrawCapture label = test::only(f.drawn, text);
    ASSERT_FALSE(label.empty());
    EXPECT_NEAR(label.bounds().min.x - f.item.min.x, 26.0f, 1.5f);

    // 20 is less than the 26 pixels at which the text starts in the wide strip.
    f.show(s, 20.0f);
    EXPECT_FALSE(test::has_color(f.drawn, badge_fill));
    EXPECT_FALSE(test::has_color(f.drawn, f.theme.danger)) << "no badge icon";
}

}  // namespace
}  // namespace tv::kit
