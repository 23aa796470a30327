/*
 * Measures and paints text straight through Dear ImGui's own wrapping and places it in a region.
 * label_show ties the parts together: it measures, reserves that size at the cursor, then paints
 * in the same rectangle, so measuring and painting must get the same font and wrap width.
 * paint_centered_wrapped breaks lines itself, because each one needs its own left edge. Sizes and
 * positions are in points.
 */
#include "kit/text/label.hpp"

#include "kit/context.hpp"
#include "kit/fonts/font_manager.hpp"
#include "kit/fonts/kit_fonts.hpp"
#include "kit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <string>

namespace tv::kit {

Vec2 wrapped_text_size(FontManager& fonts, std::string_view text, const FontId& font, float wrap_width) {
    // Empty text has no height at all, while text without a usable font below still takes one line
    // of font.size.
    if (text.empty()) return {0.0f, 0.0f};
    fonts.note_characters(fonts.font(font), text);
    ImFont* f = fonts.font(font);  // with them, outside a frame
    if (f == nullptr) return {0.0f, font.size};
    // FLT_MAX leaves the line length unlimited. For ImGui a wrap width of 0 means no wrapping, so
    // negative widths are turned into 0.
    const ImVec2 s = f->CalcTextSizeA(fonts.drawn_size(font), FLT_MAX, wrap_width > 0.0f ? wrap_width : 0.0f, text.data(),
                                      text.data() + text.size());
    return {s.x, s.y};
}

void paint_wrapped_text(const Painter& painter, FontManager& fonts, Vec2 top_left, std::string_view text,
                        const FontId& font, Color color, float wrap_width) {
    if (text.empty() || color.a == 0 || painter.draw_list() == nullptr) return;
    ImFont* f = fonts.font(font);
    if (f == nullptr) return;
    const Vec2 at = fonts.snap_to_pixel(top_left);
    painter.draw_list()->AddText(f, fonts.drawn_size(font), ImVec2(at.x, at.y), to_imgui_color(color), text.data(),
                                 text.data() + text.size(), wrap_width > 0.0f ? wrap_width : 0.0f);
}

Rect label_show(Ui& ui, std::string_view text, const FontId& font, Color color, float wrap_width) {
    FontManager& fonts = ui.context().fonts();
    const Vec2 size = wrapped_text_size(fonts, text, font, wrap_width);
    // The cursor is read before ItemSize, which moves it on to the next item.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::ItemSize(ImVec2(size.x, size.y));
    const Rect r = Rect::from_size({at.x, at.y}, size);
    // Id 0 makes this a passive item: it can be asked about as the last item but takes no input.
    ImGui::ItemAdd(ImRect(r.min.x, r.min.y, r.max.x, r.max.y), 0);
    paint_wrapped_text(Painter::current(), fonts, r.min, text, font, color, wrap_width);
    return r;
}

FontId emphasis_font(const Ui& ui, float size) {
    // An empty family name list entry means the emphasis family is not registered.
    if (!ui.context().fonts().family(family_emphasis).empty()) return {size, family_emphasis};
    return proportional_font(size);
}

FontId proportional_font(float size) { return {size, std::string(family_proportional)}; }
FontId monospace_font(float size) { return {size, std::string(family_monospace)}; }

}  // namespace tv::kit

namespace tv::kit {

float paint_centered_wrapped(const Painter& painter, FontManager& fonts, float center_x, float top,
                             std::string_view text, const FontId& font, Color color, float width) {
    ImFont* f = fonts.font(font);
    if (f == nullptr || text.empty()) return 0.0f;
    fonts.note_characters(f, text);
    const char* s = text.data();
    const char* end = s + text.size();
    float y = top;
    // One fixed line height serves every line, so a line trimmed to nothing still moves y down.
    const float line_h = wrapped_text_size(fonts, "Ag", font, 0.0f).y;
    while (s < end) {
        const char* line_end = f->CalcWordWrapPositionA(fonts.drawn_size(font) / f->FontSize, s, end, std::max(width, 1.0f));
        // At least one byte is consumed per pass; otherwise s would stay put and the loop would
        // not end.
        if (line_end == s) line_end = s + 1;
        std::string_view line(s, static_cast<std::size_t>(line_end - s));
        while (!line.empty() && (line.back() == ' ' || line.back() == '\n')) line.remove_suffix(1);
        // Measured after trimming, since trailing blanks would pull the line left of centre. With
        // center_x 100 and a width of 60 it starts at 70.
        const Vec2 size = wrapped_text_size(fonts, line, font, 0.0f);
        paint_wrapped_text(painter, fonts, {center_x - size.x / 2.0f, y}, line, font, color, 0.0f);
        y += line_h;
        s = line_end;
        while (s < end && (*s == ' ' || *s == '\n')) ++s;
    }
    return y - top;
}

}  // namespace tv::kit
