/*
 * Draws the pieces that structure a page at Dear ImGui's cursor, mostly by painting at computed
 * positions and then submitting an item of the final size, so the layout moves on by what was
 * drawn. Headers and the empty state run inside block, which groups their items and senses hover
 * over the result. Trailing content and the dismiss button go through right_to_left, which places
 * them by the size remembered from their last run, so a new or resized one settles on a later
 * pass.
 */
#include "kit/layout/cards.hpp"

#include "kit/chrome/window_chrome.hpp"
#include "kit/context.hpp"
#include "kit/controls/button.hpp"
#include "kit/controls/interact.hpp"
#include "kit/dialogs/modal.hpp"
#include "kit/fonts/font_manager.hpp"
#include "kit/layout/flow.hpp"
#include "kit/text/label.hpp"
#include "kit/text/text_paint.hpp"
#include "kit/theme/visuals.hpp"
#include "kit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace tv::kit {

namespace {

// A strip of the full width, 1 point high, with a line through its middle.
void rule_strip(Ui& ui, Color color) {
    const float w = std::max(available_width(ui), 0.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(w, 1.0f));
    // The half point centres the line in its strip: with the strip at y 40, the line runs along
    // 40.5 and covers 40 to 41.
    Painter::current().line({at.x, at.y + 0.5f}, {at.x + w, at.y + 0.5f}, 1.0f, color);
}

// The text is part of the id, so a header whose title changes to a new one starts with no
// remembered trailing size.
Id block_id(const Ui& ui, std::string_view what, std::string_view text) {
    return id_from_pair(panel_id(ui), what).with(text);
}

// Runs `content` as one block and reports hover over it.
template <typename F>
Response block(Ui& ui, Id id, F&& content) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    content();
    ImGui::EndGroup();
    // The item rectangle belongs to the last item submitted, so it has to be read straight after
    // EndGroup.
    const Rect r{{at.x, at.y}, {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
    return sense_rect(ui, id, r, Sense::Hover).response;
}

// The sRGB decoding curve, from a byte to linear light in 0 to 1.
float to_linear(std::uint8_t v) {
    const float c = static_cast<float>(v) / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

std::uint8_t from_linear(float l) {
    const float c = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
    return limit_byte(static_cast<double>(c) * 255.0);
}

// The premultiplied colour times `f` in linear light, alpha included.
Color scale_linear(Color c, float f) {
    // Scaling in linear light darkens less than scaling the bytes: a channel of 128 at 0.55 comes
    // out near 97, not 70. Alpha is not gamma coded, so it is scaled directly.
    return {from_linear(to_linear(c.r) * f), from_linear(to_linear(c.g) * f), from_linear(to_linear(c.b) * f),
            limit_byte(static_cast<double>(c.a) * f)};
}

float vspace_after(float gap) { return std::max(gap - ImGui::GetStyle().ItemSpacing.y, 0.0f); }

}  // namespace

Response card_header_show(Ui& ui, const CardHeader& h, const TrailingContent& trailing) {
    const KitTheme theme = current_theme(ui);
    FontManager& fonts = ui.context().fonts();
    const float w = std::max(available_width(ui), 1.0f);
    const Id id = block_id(ui, "card-header", h.title);
    // Only the vertical spacing changes, to hold the header's lines together. The trailing content
    // runs under it too, as it is popped after the block.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, h.hero ? 4.0f : 2.0f));
    const Response r = block(ui, id, [&] {
        if (h.eyebrow)
            label_show(ui, *h.eyebrow, proportional_font(10.5f), h.hero ? theme.text_muted : theme.accent_strong);
        // Taken after the eyebrow, so the title row starts below it when there is one.
        const ImVec2 row = ImGui::GetCursorScreenPos();
        float bottom = row.y;
        if (!h.hero) {
            const FontId title_font = ctx_style_entry(ui, 15.5f);
            // At least 14 high, so the 13.5 point icon, centred on the same height, fits in the
            // row.
            const float title_h = std::max(wrapped_text_size(fonts, h.title, title_font, 0.0f).y, 14.0f);
            float x = row.x;
            if (h.icon != no_icon) {
                const float cy = row.y + title_h / 2.0f;
                paint_icon(h.icon, Painter::current(), {{x + 0.25f, cy - 6.75f}, {x + 13.75f, cy + 6.75f}}, theme.accent_strong);
                // The icon sits a quarter point inside a 14 point column; with the gap of 2 the
                // title starts 16 to the right.
                x += 14.0f + 2.0f;
            }
            ImGui::SetCursorScreenPos(ImVec2(x, row.y));
            label_show(ui, h.title, title_font, theme.text);
            if (trailing) right_to_left(ui, id.with("trailing"), row.x + w, row.y + title_h / 2.0f, trailing);
            bottom = row.y + title_h;
        } else {
            // In a hero header the trailing content runs before the title, because the title wraps
            // in the width left over. This empty rectangle at the right edge stands in when there
            // is none, leaving the title the full width.
            Rect tail{{row.x + w, row.y}, {row.x + w, row.y}};
            const Vec2 known = remembered_extent(ui, id.with("trailing"));
            // right_to_left centres on the y it is given, so half the remembered height puts the
            // content's top level with the title's. Both calls must use the same key.
            if (trailing) tail = right_to_left(ui, id.with("trailing"), row.x + w, row.y + known.y / 2.0f, trailing);
            // With w 600, trailing content 120 wide and a spacing of 8, the title gets 472. Before
            // the first size is remembered the content starts at the right edge, and the title
            // gets 592.
            const float title_w = std::max(tail.min.x - row.x - (trailing ? ImGui::GetStyle().ItemSpacing.x : 0.0f), 1.0f);
            ImGui::SetCursorScreenPos(row);
            const Rect t = label_show(ui, h.title, ctx_style_entry(ui, 22.0f), theme.text, title_w);
            bottom = std::max(t.max.y, tail.max.y);
        }
        if (h.description) {
            ImGui::SetCursorScreenPos(ImVec2(row.x, bottom + ImGui::GetStyle().ItemSpacing.y));
            bottom = label_show(ui, *h.description, proportional_font(12.5f), theme.text_muted, w).max.y;
        }
        if (h.separator) {
            ImGui::SetCursorScreenPos(ImVec2(row.x, bottom + 6.0f));
            rule_strip(ui, theme.border);
            // The gap of 6 plus the 1 point rule.
            bottom += 7.0f;
        }
        ImGui::SetCursorScreenPos(ImVec2(row.x, bottom));
        // Adds no height but stretches the group to the full width, so hover covers the whole row
        // beside a short title.
        ImGui::Dummy(ImVec2(w, 0.0f));
    });
    ImGui::PopStyleVar();
    return r;
}

Response section_header_row(Ui& ui, std::string_view label, bool rule, const TrailingContent& trailing) {
    const KitTheme theme = current_theme(ui);
    const float w = std::max(available_width(ui), 1.0f);
    const float row_h = theme.comfortable ? 30.0f : 26.0f;
    const Id id = block_id(ui, "section-header", label);
    return block(ui, id, [&] {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const Vec2 size = wrapped_text_size(ui.context().fonts(), label, proportional_font(12.5f), 0.0f);
        // The label is painted, not submitted as an item, so it takes no room; the Dummy below
        // claims the row. A label 16 high in a row of 26 gets 5 above it.
        paint_wrapped_text(Painter::current(), ui.context().fonts(), {at.x, at.y + (row_h - size.y) / 2.0f}, label,
                           proportional_font(12.5f), theme.text_muted, 0.0f);
        if (trailing) right_to_left(ui, id.with("trailing"), at.x + w, at.y + row_h / 2.0f, trailing);
        ImGui::SetCursorScreenPos(at);
        ImGui::Dummy(ImVec2(w, row_h));
        // A separate item inside the block: the vertical item spacing parts it from the row, and
        // it counts towards the hover rectangle.
        if (rule) rule_strip(ui, theme.border);
    });
}

Response section_header_show(Ui& ui, std::string_view label, std::string_view count, bool monospace_count, bool rule) {
    const KitTheme theme = current_theme(ui);
    // The count travels as trailing content, which right-aligns it. Capturing by reference is fine
    // because the callback runs before this call returns.
    return section_header_row(ui, label, rule, [&](Ui& inner) {
        label_show(inner, count, monospace_count ? monospace_font(12.5f) : proportional_font(12.5f), theme.text);
    });
}

// A region of 500 gives 360. One of 50 gives 80, so the text may be wider than a very narrow
// region.
float empty_state_text_width(float available) { return std::clamp(available, 80.0f, 360.0f); }

Response empty_state_panel(Ui& ui, const EmptyState& s) {
    const KitTheme theme = current_theme(ui);
    const bool c = s.compact;
    const float badge = c ? 36.0f : 44.0f;
    const float icon = c ? 17.0f : 20.0f;
    // The halo reaches 7 points past the badge on each side (58 around 44), or 4 when compact (44
    // around 36).
    const float halo = badge + (c ? 8.0f : 14.0f);
    const float ml = 18.0f;
    const float mt = c ? 16.0f : 30.0f;
    const float avail = available_width(ui);
    const float inner_w = std::max(avail - 2.0f * ml, 1.0f);
    const Id id = block_id(ui, "empty-state", s.title);
    FontManager& fonts = ui.context().fonts();
    return block(ui, id, [&] {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // For a region 400 wide, inner_w is 364 and the centre lies 18 + 182 = 200 from the left.
        const float cx = at.x + ml + inner_w / 2.0f;
        float y = at.y + mt;
        const Painter p = Painter::current();
        const Rect halo_r{{cx - halo / 2.0f, y}, {cx + halo / 2.0f, y + halo}};
        p.fill_rect(halo_r, CornerRadii::same(c ? 13 : 17), with_alpha(theme.accent, theme.dark ? 18 : 12));
        const Vec2 hc = halo_r.center();
        const Rect badge_r{{hc.x - badge / 2.0f, hc.y - badge / 2.0f}, {hc.x + badge / 2.0f, hc.y + badge / 2.0f}};
        const CornerRadii br = CornerRadii::same(c ? 10 : 13);
        p.fill_rect(badge_r, br, lerp_color(theme.surface, theme.accent, theme.dark ? 0.16f : 0.1f));
        paint_inner_highlight(p, badge_r, br, theme.dark ? Color{0x16, 0x16, 0x16, 0x16} : Color{0x78, 0x78, 0x78, 0x78});
        paint_icon(s.icon, p, {{hc.x - icon / 2.0f, hc.y - icon / 2.0f}, {hc.x + icon / 2.0f, hc.y + icon / 2.0f}},
                   theme.accent_strong);
        y += halo + 7.0f + 4.0f;
        const FontId title_font = ctx_style_entry(ui, c ? 14.0f : 16.5f);
        const Vec2 ts = wrapped_text_size(fonts, s.title, title_font, 0.0f);
        paint_wrapped_text(p, fonts, {cx - ts.x / 2.0f, y}, s.title, title_font, theme.text, 0.0f);
        y += ts.y;
        if (!s.description.empty()) {
            y += 7.0f;
            const float dw = empty_state_text_width(avail);
            const FontId df = proportional_font(12.0f);
            // Measured with the font and wrap width used for painting, so the height added to y
            // agrees with the painted lines.
            const Vec2 ds = wrapped_text_size(fonts, s.description, df, dw);
            paint_centered_wrapped(p, fonts, cx, y, s.description, df, theme.text_muted, dw);
            y += ds.y;
        }
        // Closes the height that the Dummy claims. At full size with a title 20 high and a
        // description 30 high: 30 + 58 + 11 + 20 + 7 + 30 + 13 + 30 = 199.
        y += 7.0f + 6.0f + mt;
        ImGui::SetCursorScreenPos(at);
        ImGui::Dummy(ImVec2(avail, y - at.y));
    });
}

// The 36 is the card's side margins, 20 left and 16 right. A card 400 wide with spacing 8, a
// dismiss button and an icon tile leaves 400 - 36 - 38 - 60 = 266.
float notice_text_width(float card_width, float spacing, bool dismissible, bool icon_tile) {
    return std::max(card_width - 36.0f - (dismissible ? spacing + 30.0f : 0.0f) - (icon_tile ? 2.0f * spacing + 44.0f : 0.0f),
                    32.0f);
}

Response notice_card_show(Ui& ui, const KitTheme& theme, const NoticeCard& card, bool& dismissed, float card_width) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImDrawListSplitter split;
    // The background's height is known only once the content is laid out, yet it must lie
    // underneath. The content therefore goes to channel 1, the background later to channel 0, and
    // Merge puts them in order. No path may leave between Split and Merge.
    split.Split(dl, 2);
    split.SetCurrentChannel(dl, 1);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const bool tile = card.tone != Tone::None;
    const float content_w = std::max(card_width - 36.0f, 40.0f);
    const float text_w = notice_text_width(card_width, spacing, card.dismissible, tile);
    const Id id = block_id(ui, "notice-card", card.title);
    ImGui::SetCursorScreenPos(ImVec2(at.x + 20.0f, at.y + 15.0f));
    ImGui::BeginGroup();
    const ImVec2 row = ImGui::GetCursorScreenPos();
    float x = row.x;
    if (tile) {
        themed_text_block(ui, theme, card.icon, card.tone);
        x += 34.0f + 8.0f;
    }
    ImGui::SetCursorScreenPos(ImVec2(x, row.y));
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing, 2.0f));
    label_show(ui, card.title, proportional_font(15.5f), theme.text, text_w);
    if (card.description) label_show(ui, *card.description, proportional_font(12.0f), theme.text_muted, text_w);
    // Keeps the text column text_w wide even when its lines are short.
    ImGui::Dummy(ImVec2(text_w, 0.0f));
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    // Reads the size of the text group just closed, so no item may come in between. The row is at
    // least as high as the 34 point tile.
    const float row_h = std::max(ImGui::GetItemRectSize().y, tile ? 34.0f : 0.0f);
    if (card.dismissible) {
        right_to_left(ui, id.with("dismiss"), row.x + content_w, row.y + row_h / 2.0f, [&](Ui& inner) {
            IconButton b;
            b.icon = icons::close;
            b.tooltip = card.dismiss_label;
            b.variant = ButtonVariant::Ghost;
            // The flag is only ever raised here; clearing it is up to the caller.
            if (b.show(inner, id.with("dismiss-button")).activated()) dismissed = true;
        });
    }
    ImGui::SetCursorScreenPos(row);
    // Gives the outer group its full content width and row height, since right_to_left has put the
    // cursor back.
    ImGui::Dummy(ImVec2(content_w, row_h));
    ImGui::EndGroup();
    // Margins of 15 above and 13 below: a row 40 high makes a card of 68.
    const float h = 15.0f + ImGui::GetItemRectSize().y + 13.0f;
    const Rect r = Rect::from_size({at.x, at.y}, {card_width, h});
    split.SetCurrentChannel(dl, 0);
    Painter(dl).fill_rect(r, CornerRadii{12, 12, 0, 0}, theme.dark ? lerp_color(theme.raised, theme.surface, 0.24f) : theme.raised);
    split.Merge(dl);
    // Back to the corner, so the card is claimed as one item of its full size instead of following
    // its own content.
    ImGui::SetCursorScreenPos(at);
    return allocate(ui, id, {card_width, h}, Sense::Hover).response;
}

void paint_divider(Ui& ui) {
    const KitTheme theme = current_theme(ui);
    // Fainter than the rules in the headers, which use the border colour at full strength.
    rule_strip(ui, scale_linear(theme.border, 0.55f));
}

Response vertical_divider(Ui& ui) {
    const KitTheme theme = current_theme(ui);
    const Allocation a = allocate(ui, id_from_pair(panel_id(ui), "vertical-divider"), {13.0f, 18.0f}, Sense::Hover);
    // The slot of 13 by 18 is taken either way; only the painting is skipped. The line is 16 long,
    // with 1 point free at both ends.
    if (a.visible) {
        const float x = a.rect.center().x;
        Painter::current().line({x, a.rect.min.y + 1.0f}, {x, a.rect.max.y - 1.0f}, 1.0f, theme.border);
    }
    return a.response;
}

void paint_full_width_rule(Ui& ui, const KitTheme& theme) {
    const float w = std::max(available_width(ui), 1.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(w, 1.0f));
    Painter::current().fill_rect(Rect::from_size({at.x, at.y}, {w, 1.0f}), CornerRadii{}, theme.border);
}

Response status_bar_frame(Ui& ui, const StatusBarOptions& options, const std::function<void(Ui&)>& content) {
    const KitTheme theme = current_theme(ui);
    const WindowStates s = window_is_maximized_or_fullscreen(ui.context());
    // Corners are rounded only while the window is neither maximized nor fullscreen.
    const std::uint8_t r = options.rounded_corners && !s.maximized && !s.fullscreen ? 10 : 0;
    PanelFrame frame{theme.surface, 14.0f, 12.0f, 0.0f, 0.0f, CornerRadii{0, 0, r, r}};
    BottomPanelOptions panel{options.panel_id, 29.0f};
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Worked out before the panel runs, so it does not depend on what showing the panel does to
    // the region. The 29 must equal the height in the panel options: a region ending at 600 puts
    // the border at 571.
    const float top = window->WorkRect.Max.y - 29.0f;
    const float left = window->WorkRect.Min.x;
    const float right = window->WorkRect.Max.x;
    const Response response = status_bar_panel_show(ui, panel, frame, content);
    Painter::current().line({left, top + 0.5f}, {right, top + 0.5f}, 1.0f, theme.border);
    return response;
}

void paint_window_scrim(Context& ctx, const Painter& painter, bool dark, float progress) {
    // The rectangle and corner radius come from the context, so the scrim covers the screen area
    // and not just the current panel.
    paint_scrim(painter, screen_rect(ctx), progress, window_edge_radius(ctx), dark);
}

}  // namespace tv::kit
