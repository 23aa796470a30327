/*
 * Paints text, key badges, tags and icon tiles in a headless kit and checks the captured vertices
 * against the sizes and theme colours expected. Drawing happens inside a frame, and the capture
 * and measurements are copied to locals that the assertions read once the frame has ended.
 * Expected colours are computed from the theme with the same mixing helpers the kit offers, so a
 * change to a preset's palette carries over by itself, while a change to a mixing fraction has to
 * be made here too.
 */
#include "../draw_capture.hpp"
#include "../kit_fixture.hpp"

#include "kit/context.hpp"
#include "kit/fonts/font_manager.hpp"
#include "kit/fonts/kit_fonts.hpp"
#include "kit/text/text_paint.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>

namespace tv::kit {
namespace {

using test::DrawCapture;
using test::HeadlessKit;

class TextPaint : public ::testing::Test {
protected:
    // Fonts are defined before the first frame, and that empty frame has run before a test
    // measures text.
    TextPaint() {
        kit_font_definitions(kit.context());
        kit.frame({}, [](Context&) {});
    }
    FontManager& fonts() { return kit.context().fonts(); }

    // The callback runs inside kit.frame(), before paint() returns, so callers can capture locals
    // by reference and read them right after the call.
    DrawCapture paint(const std::function<void(Context&, const Painter&)>& f) {
        DrawCapture out;
        kit.frame({}, [&](Context& ctx) { out = test::capture_drawing([&](const Painter& p) { f(ctx, p); }); });
        return out;
    }
    // One vertex with exactly this colour is enough, so this shows that a colour was used but not
    // where or how much.
    static bool has_color(const DrawCapture& d, Color c) {
        for (const ImDrawVert& v : d.vertices)
            if (DrawCapture::kit_color(v) == c) return true;
        return false;
    }

    HeadlessKit kit;
};

TEST_F(TextPaint, TextIsPlacedByItsAnchor) {
    const FontId font{12.5f, std::string(family_proportional)};
    const Galley g = layout_text(fonts(), "Drive", font);
    struct Case {
        Anchor anchor;
        Vec2 top_left;
    };
    // The anchor names the point of the text that lands on this position, horizontal part first.
    // Max, Min therefore moves the text left by its full width and leaves its top at 100.
    const Vec2 at{200.0f, 100.0f};
    const Case cases[] = {
        {{Align::Min, Align::Min}, at},
        {{Align::Center, Align::Center}, {at.x - g.width() / 2, at.y - g.height() / 2}},
        {{Align::Max, Align::Max}, {at.x - g.width(), at.y - g.height()}},
        {{Align::Max, Align::Min}, {at.x - g.width(), at.y}},
    };
    const Color red = Color::hex(0xE02020);
    for (const Case& c : cases) {
        Rect placed;
        const DrawCapture d = paint([&](Context&, const Painter& p) {
            placed = paint_text(p, fonts(), at, c.anchor, "Drive", font, red);
        });
        EXPECT_FLOAT_EQ(placed.min.x, c.top_left.x);
        EXPECT_FLOAT_EQ(placed.min.y, c.top_left.y);
        EXPECT_FLOAT_EQ(placed.width(), g.width());
        // Stops here when nothing was drawn, as the bounds of an empty capture would say nothing
        // about placement.
        ASSERT_FALSE(d.empty());
        const Rect ink = d.bounds();
        EXPECT_GE(ink.min.x, placed.min.x - 1.0f);
        EXPECT_LE(ink.max.x, placed.max.x + 1.0f);
        EXPECT_GE(ink.min.y, placed.min.y - 1.0f);
        EXPECT_LE(ink.max.y, placed.max.y + 1.0f);
        for (const ImDrawVert& v : d.vertices) EXPECT_EQ(DrawCapture::kit_color(v), red);
    }
    // A translucent colour enters the list as straight alpha, once.
    const Color half = premultiply({250, 100, 50, 51});
    const DrawCapture d = paint([&](Context&, const Painter& p) { paint_galley(p, fonts(), g, {10, 10}, half); });
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(DrawCapture::straight_color(d.vertices[0]), (Color{250, 100, 50, 51}));
}

TEST_F(TextPaint, KeyBadgeWidthAndColours) {
    for (const KitTheme& theme : {KitTheme::dark_preset(), KitTheme::light_preset()}) {
        const bool d = theme.dark;
        float empty_width = 0.0f;
        const DrawCapture empty = paint([&](Context&, const Painter& p) {
            empty_width = paint_faded_text(p, fonts(), theme, "", 300.0f, 50.0f);
        });
        // A badge with no text still takes 22 points, more than the 12 of padding alone. It ends
        // at x = 300 and so starts at 278.
        EXPECT_FLOAT_EQ(empty_width, 22.0f);
        // Within the anti-aliasing fringe of 1 point.
        const Rect r = empty.bounds();
        // The badge is placed by its right edge and vertical centre: 50 plus and minus 9.5 gives
        // the 40.5 and 59.5 below.
        EXPECT_NEAR(r.min.x, 278.0f, 1.1f);
        EXPECT_NEAR(r.max.x, 300.0f, 1.1f);
        EXPECT_NEAR(r.min.y, 40.5f, 1.1f);
        EXPECT_NEAR(r.max.y, 59.5f, 1.1f);  // the 19-point shadow
        const Color face = d ? lerp_color(theme.raised, theme.subtle_fill, 0.42f) : theme.raised;
        const Color shadow = d ? premultiply({0, 0, 0, 125}) : lerp_color(theme.border, theme.text_muted, 0.32f);
        const Color outline =
            d ? lerp_color(theme.border, Color::white(), 0.14f) : lerp_color(theme.border, theme.text_muted, 0.28f);
        EXPECT_TRUE(has_color(empty, face)) << d;
        EXPECT_TRUE(has_color(empty, shadow)) << d;
        EXPECT_TRUE(has_color(empty, outline)) << d;
        const Color ink = lerp_color(theme.text, theme.text_muted, 0.28f);
        // Proves that the ink colour is not used by the badge's own shapes, so finding it in the
        // second capture means text was drawn.
        EXPECT_FALSE(has_color(empty, ink)) << d;  // no text

        float width = 0.0f;
        const DrawCapture key = paint([&](Context&, const Painter& p) {
            width = paint_faded_text(p, fonts(), theme, "Ctrl K", 300.0f, 50.0f);
        });
        const float text = text_width(fonts(), "Ctrl K", FontId{10.5f, std::string(family_monospace)});
        EXPECT_FLOAT_EQ(width, text + 12.0f);
        EXPECT_GT(width, 22.0f);
        EXPECT_TRUE(has_color(key, ink)) << d;
    }
}

TEST_F(TextPaint, TagLabelSizeToneAndDescription) {
    struct Case {
        Tone tone;
        // A function rather than a colour, because each tone is looked up in both themes. Lambdas
        // without captures convert to this pointer type.
        Color (*color)(const KitTheme&);
    };
    const Case cases[] = {
        {Tone::Neutral, [](const KitTheme& t) { return t.text_muted; }},
        {Tone::Info, [](const KitTheme& t) { return t.accent_strong; }},
        {Tone::Success, [](const KitTheme& t) { return t.success; }},
        {Tone::Warning, [](const KitTheme& t) { return t.warning; }},
        {Tone::Danger, [](const KitTheme& t) { return t.danger; }},
        {static_cast<Tone>(9), [](const KitTheme& t) { return t.text_muted; }},
    };
    const Galley g = layout_text(fonts(), "Bypassed", FontId{11.0f, std::string(family_proportional)});
    // Switched on before the frames run, since the access nodes checked below are taken from each
    // frame's output.
    kit.context().set_accessibility(true);
    for (const KitTheme& theme : {KitTheme::dark_preset(), KitTheme::light_preset()}) {
        for (const Case& c : cases) {
            Vec2 cursor_before, item_size;
            Response response;
            DrawCapture drawn;
            const FrameOutput out = kit.frame({}, [&](Context& ctx) {
                // themed_label() is given no theme, so the theme has to be installed in the
                // context before the call.
                install_theme(theme, ctx);
                Ui ui(ctx);
                // Taken before the label is added, because adding an item moves the cursor.
                const ImVec2 at = ImGui::GetCursorScreenPos();
                cursor_before = {at.x, at.y};
                drawn = test::capture_drawing([&](const Painter&) { response = themed_label(ui, "Bypassed", c.tone); });
                // ImGui reports the most recent item here, so nothing else may be added between
                // the label and this call.
                const ImVec2 size = ImGui::GetItemRectSize();
                item_size = {size.x, size.y};
            });
            EXPECT_FLOAT_EQ(item_size.x, g.width() + 14.0f);
            EXPECT_FLOAT_EQ(item_size.y, g.height() + 6.0f);
            const Color tone = c.color(theme);
            // The tag uses its tone twice: as a faint fill at alpha 20 and at full strength.
            EXPECT_TRUE(has_color(drawn, with_alpha(tone, 20))) << int(c.tone);
            EXPECT_TRUE(has_color(drawn, tone)) << int(c.tone);
            const Rect fill = drawn.bounds();
            EXPECT_NEAR(fill.min.x, cursor_before.x, 0.6f);
            EXPECT_NEAR(fill.max.x, cursor_before.x + item_size.x, 0.6f);
            // The response id links the widget to its access node; at() throws if no node was
            // recorded for it.
            const AccessNode& node = out.access_nodes.at(response.id);
            EXPECT_EQ(node.role, WidgetKind::Label);
            EXPECT_EQ(node.label, "Bypassed");
        }
    }
}

TEST_F(TextPaint, IconTileSizeAndToneColours) {
    struct Case {
        Tone tone;
        bool dark;
        TileColors expected;
    };
    const KitTheme dark = KitTheme::dark_preset();
    const KitTheme light = KitTheme::light_preset();
    // Coloured tones are mixed in more strongly on dark (0.15 fill, 0.34 outline) than on light
    // (0.09 and 0.24). Neutral mixes in no tone colour, and None is expected to look the same as
    // Neutral on light.
    const Case cases[] = {
        {Tone::Warning, true,
         {lerp_color(dark.surface, dark.warning, 0.15f), lerp_color(dark.border, dark.warning, 0.34f), dark.warning}},
        {Tone::Info, false,
         {lerp_color(light.surface, light.accent_strong, 0.09f), lerp_color(light.border, light.accent_strong, 0.24f),
          light.accent_strong}},
        {Tone::Neutral, true, {lerp_color(dark.surface, dark.raised, 0.55f), dark.border, dark.text_muted}},
        {Tone::Neutral, false, {light.surface, light.border, light.text_muted}},
        {Tone::None, false, {light.surface, light.border, light.text_muted}},
    };
    for (const Case& c : cases) {
        const KitTheme& theme = c.dark ? dark : light;
        // The colours are checked by value first, so a failure further down points to the drawing
        // and not to the choice of colours.
        const TileColors got = text_block_colors(theme, c.tone);
        EXPECT_EQ(got.fill, c.expected.fill) << int(c.tone) << c.dark;
        EXPECT_EQ(got.outline, c.expected.outline) << int(c.tone) << c.dark;
        EXPECT_EQ(got.icon, c.expected.icon) << int(c.tone) << c.dark;

        Vec2 at, size;
        DrawCapture drawn;
        kit.frame({}, [&](Context& ctx) {
            Ui ui(ctx);
            drawn = test::capture_drawing([&](const Painter&) { themed_text_block(ui, theme, icons::information, c.tone); });
            const ImVec2 min = ImGui::GetItemRectMin();
            const ImVec2 s = ImGui::GetItemRectSize();
            at = {min.x, min.y};
            size = {s.x, s.y};
        });
        EXPECT_FLOAT_EQ(size.x, 34.0f);
        EXPECT_FLOAT_EQ(size.y, 34.0f);
        EXPECT_TRUE(has_color(drawn, c.expected.fill));
        EXPECT_TRUE(has_color(drawn, c.expected.outline));
        // The icon stays within its centred 16.5-point square.
        Rect icon{{1e9f, 1e9f}, {-1e9f, -1e9f}};
        for (const ImDrawVert& v : drawn.vertices) {
            // Fill and outline vertices are skipped, so the box grows around the icon alone.
            if (DrawCapture::kit_color(v) != c.expected.icon) continue;
            icon.min = {std::min(icon.min.x, v.pos.x), std::min(icon.min.y, v.pos.y)};
            icon.max = {std::max(icon.max.x, v.pos.x), std::max(icon.max.y, v.pos.y)};
        }
        // The box starts inside out, with its minimum above its maximum, so this fails when no
        // vertex had the icon's colour.
        ASSERT_LT(icon.min.x, icon.max.x);
        // 17 is the middle of the 34-point tile and 8.25 is half of 16.5. With 1 point of slack
        // the icon must stay between 7.75 and 26.25 from the tile's edge, on both axes.
        EXPECT_GE(icon.min.x, at.x + 17.0f - 8.25f - 1.0f);
        EXPECT_LE(icon.max.x, at.x + 17.0f + 8.25f + 1.0f);
        EXPECT_GE(icon.min.y, at.y + 17.0f - 8.25f - 1.0f);
        EXPECT_LE(icon.max.y, at.y + 17.0f + 8.25f + 1.0f);
    }
}

}  // namespace
}  // namespace tv::kit
