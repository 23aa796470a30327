#include "../controls_fixture.hpp"
#include "kit/controls/button.hpp"
#include "kit/controls/interact.hpp"
#include "kit/controls/metric_strip.hpp"
#include "kit/controls/progress.hpp"
#include "kit/fonts/font_assets.hpp"
#include "kit/fonts/font_manager.hpp"
#include "kit/fonts/kit_fonts.hpp"
#include "kit/pointer/tooltip.hpp"
#include "kit/text/label.hpp"
#include "kit/text/text_layout.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>
#include <vector>

namespace tv::kit {
namespace {

using test::ControlFrame;
using test::DrawCapture;

// One glyph quad of a text as Dear ImGui adds it: four textured vertices.
struct Quad {
    Rect pos;
    ImVec2 uv0;
    ImVec2 uv1;
};

std::vector<Quad> glyph_quads(Context& context, const DrawCapture& d) {
    ImVec2 white;
    edit_style_and_fonts(context, [&](ImGuiIO& io, ImGuiStyle&) { white = io.Fonts->TexUvWhitePixel; });
    std::vector<ImDrawVert> textured;
    for (const ImDrawVert& v : d.vertices)
        if (v.uv.x != white.x || v.uv.y != white.y) textured.push_back(v);
    std::vector<Quad> out;
    for (std::size_t i = 0; i + 3 < textured.size(); i += 4) {
        const ImDrawVert& a = textured[i];
        const ImDrawVert& c = textured[i + 2];
        out.push_back({{{a.pos.x, a.pos.y}, {c.pos.x, c.pos.y}}, a.uv, c.uv});
    }
    return out;
}

bool whole(float v) { return std::abs(v - std::round(v)) < 1e-3f; }

// Every visible glyph of `text` in `font`, in order, drawn from that font's own glyph and
// unscaled on whole pixels, so none can fall between pixel centres.
void expect_glyphs_of(const std::vector<Quad>& quads, ImFont* font, std::string_view text) {
    ASSERT_NE(font, nullptr);
    std::vector<const ImFontGlyph*> glyphs;
    const char* s = text.data();
    const char* end = s + text.size();
    while (s < end) {
        unsigned int c = 0;
        s += ImTextCharFromUtf8(&c, s, end);
        const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
        ASSERT_NE(g, nullptr) << "the font lacks U+" << std::hex << c << " of \"" << text << '"';
        if (g->Visible) glyphs.push_back(g);
    }
    ASSERT_EQ(quads.size(), glyphs.size()) << '"' << text << '"';
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const ImFontGlyph& g = *glyphs[i];
        const Quad& q = quads[i];
        SCOPED_TRACE(testing::Message() << '"' << text << "\" glyph " << i);
        EXPECT_FLOAT_EQ(q.uv0.x, g.U0);
        EXPECT_FLOAT_EQ(q.uv0.y, g.V0);
        EXPECT_FLOAT_EQ(q.uv1.x, g.U1);
        EXPECT_FLOAT_EQ(q.uv1.y, g.V1);
        EXPECT_FLOAT_EQ(q.pos.width(), g.X1 - g.X0);
        EXPECT_FLOAT_EQ(q.pos.height(), g.Y1 - g.Y0);
        EXPECT_TRUE(whole(q.pos.min.x) && whole(q.pos.min.y)) << q.pos.min.x << ", " << q.pos.min.y;
    }
}

bool is_interface_font(ImFont* font) {
    return font != nullptr && font->ConfigData != nullptr &&
           std::string_view(font->ConfigData->Name).starts_with("zelko-inter-regular");
}

TEST(KitControlText, HelpersMeasureAndPaintInTheInterfaceFont) {
    ControlFrame f;
    FontManager& fonts = f.kit.context().fonts();
    // Sizes on whole pixels and between them; "l" and "i" are one pixel wide.
    const std::string texts[] = {"Downloading", "Illinois lilly", "Apply", "il|1.l"};
    for (const float size : {11.0f, 11.5f, 12.0f, 12.5f, 13.0f, 13.5f}) {
        for (const std::string& text : texts) {
            SCOPED_TRACE(testing::Message() << text << " at " << size);
            Vec2 measured;
            DrawCapture d;
            f.kit.frame({}, [&](Context&) {
                measured = measure_text(text, size);
                d = test::capture_drawing([&](const Painter& p) {
                    paint_text(p, {40.3f, 20.7f}, text, size, Color::white(), {{0, 0}, {800, 600}});
                });
            });
            const FontId font = proportional_font(size);
            EXPECT_EQ(measured.x, text_width(fonts, text, font));
            ImFont* im = fonts.font(font);
            EXPECT_TRUE(is_interface_font(im));
            expect_glyphs_of(glyph_quads(f.kit.context(), d), im, text);
        }
    }
    // Characters the interface font lacks come from the CJK fallback behind it.
    if (!cjk_font_bytes().empty()) {
        const std::string cjk = "Rig \u4E0B\u8F7D\u4E2D \u97F3\u8272";
        DrawCapture d;
        for (int i = 0; i < 2; ++i)  // characters met first are baked before the next frame
            f.kit.frame({}, [&](Context&) {
                d = test::capture_drawing([&](const Painter& p) {
                    paint_text(p, {10.0f, 10.0f}, cjk, 12.0f, Color::white(), {{0, 0}, {800, 600}});
                });
            });
        expect_glyphs_of(glyph_quads(f.kit.context(), d), fonts.font(proportional_font(12.0f)), cjk);
    }
    // Shortened through the text stack: its "…", at most the width asked.
    f.kit.frame({}, [&](Context&) {
        const std::string cut = elide_text("Reverb and delay", 12.0f, 60.0f);
        EXPECT_EQ(cut, elide_text(fonts, "Reverb and delay", proportional_font(12.0f), 60.0f).galley.text);
        EXPECT_TRUE(cut.ends_with("\u2026"));
    });
}

TEST(KitControlText, ProgressLabelButtonAndStripSummaryDrawEveryGlyph) {
    ControlFrame f;
    FontManager& fonts = f.kit.context().fonts();
    ProgressBar bar;
    bar.label = "Downloading";
    bar.progress = 0.4f;
    f.run({}, [&](Ui& ui) { bar.show(ui); });
    expect_glyphs_of(glyph_quads(f.kit.context(), test::only(f.drawn, f.theme.text)), fonts.font(proportional_font(12.0f)), "Downloading");

    // Button labels take the Button text style's family, the interface font at weight 500.
    Button button;
    button.label = "Install";
    f.run({}, [&](Ui& ui) { button.show(ui, root_id("text-test").with("button")); });
    const FontId label_font{button_metrics(ControlSize::Default, f.theme.comfortable).font_size, family_button};
    ImFont* button_font = fonts.font(label_font);
    ASSERT_NE(button_font, nullptr);
    EXPECT_TRUE(std::string_view(button_font->ConfigData->Name).starts_with("zelko-inter-button"));
    const Color label_color = button_colors(f.theme, ButtonVariant::Secondary, false).text;
    expect_glyphs_of(glyph_quads(f.kit.context(), test::only(f.drawn, label_color)), button_font, "Install");

    // A summary cut to its zone ends in the monospace font's own "…", not a stand-in mark.
    MetricStrip strip;
    strip.text = "Rig saved";
    strip.parts = {"48 kHz", "128 frames", "5.3 ms"};
    float width = 0.0f;
    f.kit.frame({}, [&](Context& ctx) {
        install_theme(f.theme, ctx);
        Ui ui(ctx);
        ImGui::BeginChild("strip-host", {240.0f, 29.0f});
        width = ImGui::GetContentRegionAvail().x;
        f.drawn = test::capture_drawing([&](const Painter&) { metric_strip_show(ui, strip, f.theme); });
        ImGui::EndChild();
    });
    const FontId mono = monospace_font(11.0f);
    const std::string summary = metric_strip_summary_text(strip);
    const ElidedText shown = elide_text(fonts, summary, mono, std::min(width * 0.5f, text_width(fonts, summary, mono)));
    ASSERT_TRUE(shown.shortened);
    expect_glyphs_of(glyph_quads(f.kit.context(), test::only(f.drawn, f.theme.text_muted)), fonts.font(mono), shown.galley.text);
}

// Tooltip texts go through the kit's text stack like every other text: characters met in a
// tooltip only (none of these is in a catalog the atlas starts from) are baked before the
// next frame and drawn from the font's own glyphs, not as the fallback's "?".
TEST(KitControlText, TooltipTextsReachTheGlyphCollectionAfterOneFrame) {
    if (cjk_font_bytes().empty()) GTEST_SKIP() << "no CJK font on this machine (fonts-noto-cjk)";
    ControlFrame f;
    FontManager& fonts = f.kit.context().fonts();
    const std::string texts[] = {
        "鳗鱼饭与蘸酱",            // zh-CN
        "鰻重を温め直す",          // ja
        "잡채와 떡볶이를 데우기",  // ko
        "Écoute · 鹦鹉螺",         // Latin and CJK in one text
    };
    IconButton b;
    b.icon = icons::close;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        b.tooltip = text;
        f.run({}, [&](Ui& ui) { b.show(ui, root_id("tooltip-glyphs")); });
        const Vec2 over = f.item.center();
        DrawCapture shown;
        for (int frame = 0; frame < 2; ++frame) {
            f.run({PointerMoved{over}}, [&](Ui& ui) {
                b.show(ui, root_id("tooltip-glyphs"));
                const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
                ASSERT_TRUE(tip != nullptr && tip->Active);
                shown.vertices.assign(tip->DrawList->VtxBuffer.begin(), tip->DrawList->VtxBuffer.end());
            });
            f.kit.time += 0.02;
        }
        const FontId font = fonts.style_font(TextStyle::Body).value_or(proportional_font(12.5f));
        expect_glyphs_of(glyph_quads(f.kit.context(), test::only(shown, f.theme.text)), fonts.font(font), text);
    }
}

}  // namespace
}  // namespace tv::kit
