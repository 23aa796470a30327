/*
 * Paints laid-out text and builds the kit's small badge, tag and tile from it. Each piece lays out
 * its text first, derives its rectangle from the measured size, fills the background and then
 * paints the text or icon on top. Text goes through paint_galley, which passes it to the draw list
 * in ImGui's colour form. The tag and the tile also reserve space in the current ImGui window,
 * while the badge only paints where it is told.
 */
#include "kit/text/text_paint.hpp"

#include "kit/access/widget_info.hpp"
#include "kit/fonts/font_manager.hpp"
#include "kit/text/galley_draw.hpp"
#include "kit/ui.hpp"

#include <imgui.h>

#include <algorithm>

namespace tv::kit {
namespace {

// Gives the start of a span of the given size whose anchor lies at `at`. For 100 and a size of 40:
// Min gives 100, Center 80, Max 60.
float anchored(float at, float size, Align align) {
    switch (align) {
        case Align::Center: return at - size * 0.5f;
        case Align::Max: return at - size;
        default: return at;
    }
}

// Paints a galley centred in `rect`.
void paint_centered(const Painter& painter, FontManager& fonts, const Galley& galley, Rect rect, Color color) {
    // Subtracting galley.min keeps the text centred even if the galley's rectangle does not begin
    // at the origin.
    const Vec2 c = rect.center();
    paint_galley(painter, fonts, galley, {c.x - galley.width() * 0.5f - galley.min.x, c.y - galley.height() * 0.5f - galley.min.y},
                 color);
}

// Tones outside these four get the plain theme colours in text_block_colors instead of a tint.
bool is_toned(Tone tone) {
    return tone == Tone::Info || tone == Tone::Success || tone == Tone::Warning || tone == Tone::Danger;
}

}  // namespace

void paint_galley(const Painter& painter, FontManager& fonts, const Galley& galley, Vec2 position, Color color) {
    // A painter may have no draw list; painting is then skipped, but callers such as paint_text
    // still return their measurements.
    if (painter.draw_list() == nullptr) return;
    add_galley_to_draw_list(*painter.draw_list(), fonts, galley, position, to_imgui_color(color));
}

Rect paint_text(const Painter& painter, FontManager& fonts, Vec2 position, Anchor anchor, std::string_view text,
                const FontId& font, Color color) {
    const Galley galley = layout_text(fonts, text, font);
    const Vec2 top_left{anchored(position.x, galley.width(), anchor.x), anchored(position.y, galley.height(), anchor.y)};
    paint_galley(painter, fonts, galley, top_left, color);
    // This is the exact layout rectangle; the glyphs themselves may sit a fraction of a point
    // away, because drawing snaps them to a pixel corner.
    return Rect::from_size(top_left, {galley.width(), galley.height()});
}

float paint_faded_text(const Painter& painter, FontManager& fonts, const KitTheme& theme, std::string_view text,
                       float right_x, float center_y) {
    const Galley galley = layout_text(fonts, text, FontId{10.5f, std::string(family_monospace)});
    const Color text_color = lerp_color(theme.text, theme.text_muted, 0.28f);
    // Six points of padding on each side, with a lower limit for short keys: a text 20 wide gives
    // 32, one 6 wide gives 22 instead of 18.
    const float width = std::max(galley.width() + 12.0f, 22.0f);
    const float left = right_x - width;
    // Half of the 19-point total height, so the badge is centred with its lower edge included.
    const float top = center_y - 9.5f;

    const bool d = theme.dark;
    const Color shadow = d ? premultiply({0, 0, 0, 125}) : lerp_color(theme.border, theme.text_muted, 0.32f);
    const Color face = d ? lerp_color(theme.raised, theme.subtle_fill, 0.42f) : theme.raised;
    const Color outline = d ? lerp_color(theme.border, Color::white(), 0.14f) : lerp_color(theme.border, theme.text_muted, 0.28f);
    const Color highlight = premultiply({255, 255, 255, static_cast<std::uint8_t>(d ? 26 : 200)});

    const CornerRadii radii = CornerRadii::same(5);
    const Rect face_rect{{left, top}, {right_x, top + 17.5f}};
    // The shadow shares the face's top and is 1.5 points taller, so only a strip below the face
    // stays visible. It must be painted first, and the highlight after the face and outline.
    painter.fill_rect(Rect{{left, top}, {right_x, top + 19.0f}}, radii, shadow);
    painter.fill_rect(face_rect, radii, face);
    painter.stroke_rect(face_rect, radii, 1.0f, outline, StrokeKind::Inside);
    painter.line({left + 4.0f, top + 1.0f}, {right_x - 4.0f, top + 1.0f}, 1.0f, highlight);
    // The text is centred in the face, not in the taller shadow. An empty text still leaves a
    // blank badge of minimum width.
    if (!galley.text.empty()) paint_centered(painter, fonts, galley, face_rect, text_color);
    return width;
}

Response themed_label(const Ui& ui, std::string_view text, Tone tone) {
    const KitTheme theme = current_theme(ui);
    FontManager& fonts = ui.context().fonts();
    const Galley galley = layout_text(fonts, text, FontId{11.0f, std::string(family_proportional)});
    const Color color = theme.tone_color(tone);

    // Read before Dummy, which advances the cursor.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Seven points of padding at the sides and three above and below.
    const Vec2 size{galley.width() + 14.0f, galley.height() + 6.0f};
    ImGui::Dummy(ImVec2(size.x, size.y));
    Response response;
    // Labels have no id of their own; the text under the window's id stack names the node.
    response.id = Id::from_hash(ImGui::GetID(text.data(), text.data() + text.size()));
    // IsItemHovered asks about the last item, so no other item may be added between Dummy and this
    // call.
    response.hovered = ImGui::IsItemHovered();
    // The access node is created under the same id that label_widget_info reports further down.
    ui.context().create_access_node(response.id);

    const Rect rect = Rect::from_size({at.x, at.y}, size);
    const Painter painter = Painter::current();
    painter.fill_rect(rect, CornerRadii::same(6), with_alpha(color, 20));
    paint_centered(painter, fonts, galley, rect, color);
    label_widget_info(ui, response, text);
    return response;
}

TileColors text_block_colors(const KitTheme& theme, Tone tone) {
    const bool d = theme.dark;
    // A toned tile mixes a little of the tone into the surface and more into the border, with
    // larger shares in dark themes: 15 and 34 percent against 9 and 24. The icon takes the tone at
    // full strength.
    if (is_toned(tone)) {
        const Color c = theme.tone_color(tone);
        return {lerp_color(theme.surface, c, d ? 0.15f : 0.09f), lerp_color(theme.border, c, d ? 0.34f : 0.24f), c};
    }
    return {d ? lerp_color(theme.surface, theme.raised, 0.55f) : theme.surface, theme.border, theme.text_muted};
}

void themed_text_block(const Ui& ui, const KitTheme& theme, KitIcon icon, Tone tone) {
    (void)ui;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Reserves the tile's place in the layout; the painting below uses the position saved before
    // it.
    ImGui::Dummy(ImVec2(34.0f, 34.0f));
    const Rect tile = Rect::from_size({at.x, at.y}, {34.0f, 34.0f});
    const TileColors colors = text_block_colors(theme, tone);
    const Painter painter = Painter::current();
    const CornerRadii radii = CornerRadii::same(8);
    painter.fill_rect(tile, radii, colors.fill);
    painter.stroke_rect(tile, radii, 1.0f, colors.outline, StrokeKind::Inside);
    const Vec2 c = tile.center();
    // The icon is a 16.5-point square, which leaves 8.75 points free on each side of the 34-point
    // tile.
    const float half = 16.5f * 0.5f;
    paint_icon(icon, painter, Rect{{c.x - half, c.y - half}, {c.x + half, c.y + half}}, colors.icon);
}

}  // namespace tv::kit
