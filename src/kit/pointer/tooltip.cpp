/*
 * Shows text in a kit-painted box near the pointer or a control. tooltip_on_hover decides whether
 * to show it, and both show_tooltip forms lead to draw_tooltip, which wraps and measures the text,
 * asks place_tooltip for a position, and then opens a Dear ImGui tooltip window of exactly that
 * size and paints into it. Measuring and placing come first because the window's position and size
 * must be set before it begins.
 */
#include "kit/pointer/tooltip.hpp"

#include "kit/context.hpp"
#include "kit/controls/interact.hpp"
#include "kit/fonts/font_manager.hpp"
#include "kit/text/label.hpp"
#include "kit/text/text_paint.hpp"
#include "kit/theme/theme.hpp"
#include "kit/theme/visuals.hpp"
#include "kit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tv::kit {

namespace {

constexpr float max_text_width = 320.0f;  // the style's tooltip width; longer texts wrap
constexpr float screen_margin = 4.0f;     // kept free along the window's edges
constexpr float pointer_clearance = 20.0f;  // below the pointer: the arrow's height
constexpr float pointer_offset = 10.0f;     // right of the pointer's tip
constexpr float line_gap_factor = 0.3f;     // between wrapped lines, of the font size
constexpr std::uint8_t box_radius = 6;

// The text's lines: its own line breaks, and each paragraph wrapped at `width` points.
std::vector<std::string> wrap_lines(FontManager& fonts, std::string_view text, const FontId& id, float width) {
    std::vector<std::string> lines;
    ImFont* font = fonts.font(id);
    fonts.note_characters(font, text);
    std::size_t start = 0;
    // `<=` lets a final line break produce an empty last line: "a\n" gives "a" and "". Any text
    // therefore yields at least one line.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view paragraph = text.substr(start, end - start);
        if (paragraph.empty() || font == nullptr) {
            lines.emplace_back(paragraph);
        } else {
            // The wrap function takes a scale relative to the font's own size, not a size in
            // points: drawing a 13 point font at 26 gives 2.
            const float scale = fonts.drawn_size(id) / font->FontSize;
            const char* s = paragraph.data();
            const char* stop = s + paragraph.size();
            while (s < stop) {
                // The width is kept at 1 or more. A cut that makes no progress is handled below,
                // since otherwise this loop would never end.
                const char* cut = font->CalcWordWrapPositionA(scale, s, stop, std::max(width, 1.0f));
                if (cut <= s) {
                    // Not even one character fits: take one whole character anyway.
                    cut = s + 1;
                    while (cut < stop && (static_cast<unsigned char>(*cut) & 0xC0) == 0x80) ++cut;
                }
                std::string_view line(s, static_cast<std::size_t>(cut - s));
                while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
                lines.emplace_back(line);
                // The spaces at the break are skipped, so that the next wrapped line starts with a
                // word.
                s = cut;
                while (s < stop && *s == ' ') ++s;
            }
        }
        start = end + 1;
    }
    return lines;
}

FontId tooltip_font(FontManager& fonts) { return fonts.style_font(TextStyle::Body).value_or(proportional_font(12.5f)); }

// The last item's rectangle when the pointer is over it: the control being hovered.
std::optional<TooltipAnchor> last_item_anchor(Vec2 pointer) {
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 b = ImGui::GetItemRectMax();
    const Rect r{{a.x, a.y}, {b.x, b.y}};
    // An empty rectangle is rejected as well, so a last item without a size leaves the tooltip
    // placed by the pointer alone.
    if (!(r.width() > 0.0f && r.height() > 0.0f) || !(pointer.x >= r.min.x && pointer.x <= r.max.x && pointer.y >= r.min.y && pointer.y <= r.max.y)) return std::nullopt;
    return TooltipAnchor{r};
}

void draw_tooltip(Ui& ui, std::string_view text, std::optional<TooltipAnchor> anchor) {
    if (text.empty()) return;
    Context& ctx = ui.context();
    ctx.note_tooltip(std::string(text));
    FontManager& fonts = ctx.fonts();
    const ImGuiIO& io = ImGui::GetIO();
    const Vec2 pointer = ctx.pointer_position().value_or(Vec2{io.MousePos.x, io.MousePos.y});
    // Has to run before the tooltip window opens, because items submitted there replace Dear
    // ImGui's last item.
    if (!anchor) anchor = last_item_anchor(pointer);
    const Rect screen{{0.0f, 0.0f}, {io.DisplaySize.x, io.DisplaySize.y}};

    const FontId font = tooltip_font(fonts);
    const float pad = ui.style().kit.menu_margin;
    // Keeps the margin and padding free on both sides: a 200 point window with a padding of 6
    // leaves 180 for text. The floor of 16 keeps a tiny window from giving a negative width.
    const float room = std::max(screen.width() - 2.0f * (screen_margin + pad), 16.0f);
    const std::vector<std::string> lines = wrap_lines(fonts, text, font, std::min(max_text_width, room));
    const float line_height = layout_text(fonts, "Ag", font).height();
    // Rounded to whole points so that lines are evenly spaced. A line height of 15 with a 12.5
    // point font gives 18.75, so a step of 19.
    const float line_step = std::round(line_height + font.size * line_gap_factor);
    float text_w = 0.0f;
    for (const std::string& line : lines) text_w = std::max(text_w, layout_text(fonts, line, font).width());
    // The last line adds its height but no gap. The subtraction cannot wrap, because wrap_lines
    // returns at least one line.
    const float text_h = line_height + line_step * static_cast<float>(lines.size() - 1);
    const Vec2 size{std::ceil(text_w + 2.0f * pad), std::ceil(text_h + 2.0f * pad)};
    const Rect box = place_tooltip(size, pointer, anchor, screen);

    const KitTheme theme = current_theme(ui);
    ImGui::SetNextWindowPos(ImVec2(box.min.x, box.min.y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(box.width(), box.height()), ImGuiCond_Always);
    // The box is painted by the kit: the toolkit's window adds no padding, frame or fill, and
    // a faded region (a disabled control) does not fade its tooltip.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, IM_COL32(0, 0, 0, 0));
    // The override flag makes this tooltip replace one already submitted in the frame instead of
    // being appended to it.
    ImGui::BeginTooltipEx(ImGuiTooltipFlags_OverridePreviousTooltip, ImGuiWindowFlags_None);
    // Taken after the window begins, so that it refers to the tooltip's own draw list.
    const Painter p = Painter::current();
    Color fill = theme.raised;
    // The window has no background of its own, so a translucent fill is first composited onto an
    // opaque base; otherwise the page would show through the text.
    if (fill.a < 255) fill = over(fill, theme.dark ? Color::hex(0x0D0E12) : Color::hex(0xF1F3F7));
    const CornerRadii radii = CornerRadii::same(box_radius);
    p.fill_rect(box, radii, fill);
    p.stroke_rect(box, radii, 1.0f, theme.border, StrokeKind::Inside);
    float y = box.min.y + pad;
    for (const std::string& line : lines) {
        paint_text(p, fonts, fonts.snap_to_pixel({box.min.x + pad, y}), Anchor{}, line, font, theme.text);
        y += line_step;
    }
    // Painting into the draw list takes up no layout space, so a Dummy of the box's size gives the
    // window its content.
    ImGui::Dummy(ImVec2(box.width(), box.height()));
    ImGui::EndTooltip();
    ImGui::PopStyleColor();
    // Must match the five style variables pushed above; a wrong count would leak into or damage
    // the style of later widgets.
    ImGui::PopStyleVar(5);
}

}  // namespace

// The window test rules out a rectangle covered by another window, and the rectangle test also
// respects the current clip, so a scrolled-off part does not count.
bool pointer_over(const Ui&, Rect rect) {
    return ImGui::IsWindowHovered() &&
           ImGui::IsMouseHoveringRect(ImVec2(rect.min.x, rect.min.y), ImVec2(rect.max.x, rect.max.y));
}

Rect place_tooltip(Vec2 size, Vec2 pointer, const std::optional<TooltipAnchor>& anchor, Rect screen) {
    const float left_limit = screen.min.x + screen_margin;
    const float right_limit = screen.max.x - screen_margin;
    const float top_limit = screen.min.y + screen_margin;
    const float bottom_limit = screen.max.y - screen_margin;

    float x = anchor && anchor->centred ? anchor->control.center().x - size.x / 2.0f : pointer.x + pointer_offset;
    // The left limit is applied last, so a box wider than the window keeps its start visible and
    // runs over on the right.
    x = std::max(std::min(x, right_limit - size.x), left_limit);

    // Below the control and clear of the pointer's arrow; else above both.
    float below = pointer.y + pointer_clearance;
    float above = pointer.y - screen_margin - size.y;
    if (anchor) {
        below = anchor->centred ? anchor->control.max.y + anchor->gap
                                : std::max(anchor->control.max.y + anchor->gap, below);
        above = std::min(anchor->control.min.y, pointer.y) - anchor->gap - size.y;
    }
    float y = below;
    // In a window 600 high, a 30 point box for a pointer at 580 would end at 630, past the limit
    // of 596, so it goes above at 546. When neither side fits, it is pushed up from the bottom
    // edge but not past the top limit.
    if (below + size.y > bottom_limit) y = above >= top_limit ? above : std::max(top_limit, bottom_limit - size.y);
    return Rect::from_size({std::round(x), std::round(y)}, size);
}

void show_tooltip(Ui& ui, std::string_view text) { draw_tooltip(ui, text, std::nullopt); }

void show_tooltip(Ui& ui, std::string_view text, const TooltipAnchor& anchor) { draw_tooltip(ui, text, anchor); }

bool tooltip_on_hover(Ui& ui, const Allocation& allocation, std::string_view text) {
    if (text.empty() || !allocation.visible) return false;
    // The rectangle is tested as well, so a control whose response does not report a hover can
    // still show its tooltip.
    if (!allocation.response.hovered && !pointer_over(ui, allocation.rect)) return false;
    show_tooltip(ui, text, TooltipAnchor{allocation.rect});
    return true;
}

}  // namespace tv::kit
