/*
 * Presents a sheet: a centred panel over a scrim with an optional header band, a scrolling body
 * and an optional footer. present_sheet gets its limits from sheet_geometry, lets
 * sheet_header_band draw at the cursor and report how much room it took, then places body and
 * footer below it. Content is drawn first into the upper channel, and the shadow and fills follow
 * in the lower one once the panel's rectangle is known. Body, footer and panel sizes are
 * remembered between passes, so a change settles through a requested redraw. The close flag
 * collects the button, Escape and outside clicks, and the caller decides what to do with it.
 */
#include "kit/dialogs/sheet.hpp"

#include "kit/context.hpp"
#include "kit/controls/button.hpp"
#include "kit/controls/interact.hpp"
#include "kit/dialogs/modal.hpp"
#include "kit/layout/flow.hpp"
#include "kit/motion/timeline.hpp"
#include "kit/text/label.hpp"
#include "kit/theme/visuals.hpp"
#include "kit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace tv::kit {

namespace {

constexpr float radius = 12.0f;
// Serves both as the first guess for a footer not yet measured and as the least height that is
// remembered for one.
constexpr float default_footer_height = 58.0f;

struct BodyExtent {
    float content_height = 0.0f;
};

float clamp01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f; }

void rule(const Painter& p, float x0, float x1, float y, Color color) {
    p.line({x0, y + 0.5f}, {x1, y + 0.5f}, 1.0f, color);
}

}  // namespace

SheetGeometry sheet_geometry(Rect screen, float wanted_width, std::optional<float> max_height) {
    SheetGeometry g;
    // The margin is 4% of the screen up to 24 points a side: a screen 500 wide gets 20 and leaves
    // 460, one 1000 wide gets 24 and leaves 952.
    g.inset_x = std::min(0.04f * screen.width(), 24.0f);
    g.inset_y = std::min(0.04f * screen.height(), 24.0f);
    const float aw = screen.width() - 2.0f * g.inset_x;
    const float ah = screen.height() - 2.0f * g.inset_y;
    // NaN asks for the full available width. Otherwise the wanted width is kept between 200 and
    // the available width, and a screen with less than 200 to offer wins over the floor: 472
    // wanted with 460 available gives 460.
    g.panel_width = std::isnan(wanted_width) ? aw : std::max(std::min(aw, wanted_width), std::min(aw, 200.0f));
    const float mh = max_height && !std::isnan(*max_height) ? *max_height : ah;
    g.max_height = std::max(std::min(ah, mh), std::min(ah, 140.0f));
    return g;
}

// Returns the height used and the gap the body should keep below it. The cursor must stand at the
// panel's top-left on entry; with a band it is left just under the rule, without one it does not
// move.
HeaderBand sheet_header_band(Ui& ui, const SheetHeader& header, const KitTheme& theme, float panel_width,
                             std::string_view close_label, bool& close) {
    if (header.kind != 1) return {0.0f, 22.0f};
    FontManager& fonts = ui.context().fonts();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The 88 covers the 22 margin, the 38 badge and the 12 gap, with 16 to spare, and the close
    // button takes 38 more. A panel of 472 leaves 346 for the text.
    const float text_w = std::max(panel_width - 88.0f - (header.show_close ? 38.0f : 0.0f), 60.0f);
    const FontId title_font = ctx_style_entry(ui, 15.5f);
    const FontId sub_font = proportional_font(12.0f);
    const Vec2 title = wrapped_text_size(fonts, header.title, title_font, text_w);
    const Vec2 sub = header.subtitle ? wrapped_text_size(fonts, *header.subtitle, sub_font, text_w) : Vec2{};
    const float text_h = title.y + (header.subtitle ? 2.0f + sub.y : 0.0f);
    const float row_h = std::max(38.0f, text_h);
    // Short text leaves the badge to set the row, so the band is 16 + 38 + 14 = 68, and 69 is
    // returned with the rule.
    const float band_h = 16.0f + row_h + 14.0f;
    const Painter p = Painter::current();
    const Color fill = theme.dark ? lerp_color(theme.raised, theme.surface, 0.24f) : theme.raised;
    const Rect band = Rect::from_size({at.x, at.y}, {panel_width, band_h});
    p.fill_rect(band, CornerRadii{12, 12, 0, 0}, fill);

    const float row_top = at.y + 16.0f;
    const float cy = row_top + row_h / 2.0f;
    ImGui::SetCursorScreenPos(ImVec2(at.x + 22.0f, cy - 19.0f));
    tone_icon_badge(ui, theme, BadgeContent{header.icon, {}}, header.tone, false, 38.0f, 0.0f);
    const float tx = at.x + 22.0f + 38.0f + 12.0f;
    const float ty = cy - text_h / 2.0f;
    paint_wrapped_text(p, fonts, {tx, ty}, header.title, title_font, theme.text, text_w);
    if (header.subtitle)
        paint_wrapped_text(p, fonts, {tx, ty + title.y + 2.0f}, *header.subtitle, sub_font, theme.text_muted, text_w);
    if (header.show_close) {
        const float content_right = at.x + 22.0f + std::max(panel_width - 38.0f, 40.0f);
        // In a panel of 472 both limits give 456, so the button starts at 428, ten points after
        // the text column ends at 418. In a very narrow panel the second limit takes over and
        // keeps the button 16 points inside the edge.
        ImGui::SetCursorScreenPos(ImVec2(std::min(content_right, at.x + panel_width - 16.0f) - 28.0f, cy - 14.0f));
        IconButton button;
        button.tooltip = close_label;
        button.icon = icons::close;
        button.variant = ButtonVariant::Ghost;
        button.size = ControlSize::Medium;
        if (button.show(ui, id_from_pair(panel_id(ui), "zelko-sheet-close")).activated()) close = true;
    }
    rule(p, at.x, at.x + panel_width, at.y + band_h, theme.border);
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + band_h + 1.0f));
    return {band_h + 1.0f, 14.0f};
}

// Sheet::present calls this with a wrapper that stores the content's result. One call is one pass:
// header, body, footer, fills, then the input that may close the sheet.
SheetFrame present_sheet(const Sheet& sheet, Context& ctx, const std::function<void(Ui&)>& content,
                         const std::function<void(Ui&)>& footer) {
    const Rect screen = screen_rect(ctx);
    const SheetGeometry geo = sheet_geometry(screen, sheet.width, sheet.max_height);
    const KitTheme theme = context_theme(ctx);
    const EntranceMotion motion = motion_entrance(ctx, sheet.id, sheet.instant);
    const float shake = sheet.shake_id ? shake_offset(ctx, *sheet.shake_id) : 0.0f;
    const float fade = clamp01(motion.fade_b);

    const Id footer_id = sheet.id.with("dk-footer-h");
    const float footer_h = footer ? ctx.read_temp<float>(footer_id).value_or(default_footer_height) : 0.0f;
    const bool popup_open = any_popup_open(ctx);

    ModalLayer layer(ctx, sheet.id.with("dialog"));
    // An instant sheet has no settled size on its sizing pass, so that pass is discarded instead
    // of being shown.
    if (sheet.instant && layer.sizing_pass())
        ctx.request_discard("measure zelko_kit::dialogs sheet before presenting workspace");
    Ui ui(ctx);
    const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    const float interaction_h = ui.style().kit.interaction_height;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const Painter p(dl);

    ImDrawListSplitter splitter;
    splitter.Split(dl, 2);
    splitter.SetCurrentChannel(dl, 0);
    paint_sheet_chrome(ctx, p, theme, motion.fade_a);
    splitter.SetCurrentChannel(dl, 1);
    // Started after the chrome is painted, because the chrome already takes its own fade_a.
    VertexFade content_fade(dl);

    const float w = geo.panel_width;
    const Vec2 prev = layer.previous_size().value_or(Vec2{w, 0.0f});
    const Vec2 centre = screen.center();
    float x0 = centre.x - w / 2.0f + shake;
    float y0 = centre.y - prev.y / 2.0f + motion.offset_px;
    // Shake and entrance offset are already included here, so neither can push the panel off the
    // screen; a panel as wide as the screen does not shake sideways.
    x0 = std::clamp(x0, screen.min.x, std::max(screen.min.x, screen.max.x - w));
    y0 = std::clamp(y0, screen.min.y, std::max(screen.min.y, screen.max.y - prev.y));

    bool close = false;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing.x, 0.0f));
    ImGui::SetCursorScreenPos(ImVec2(x0, y0));
    // Held in an optional so that it can be ended by reset() once the content is done, before the
    // close button and the backdrop are placed.
    std::optional<RegionRightEdge> edge(std::in_place, x0 + w);
    const HeaderBand band = sheet_header_band(ui, sheet.header, theme, w, sheet.close_label, close);
    float y = y0 + band.height;

    // Body: a vertical scroll region shrinking to its content.
    const float bottom = footer ? 16.0f : 20.0f;
    const float body_w = std::max(w - 44.0f, 60.0f);
    // A limit of 700 with a header of 69, a gap of 14 and a footer of 58 leaves 700 - 69 - 14 - 16
    // - 58 - 4 = 539. The floor of 40 also keeps the bounds of the clamp below in order.
    const float body_max = std::max(geo.max_height - band.height - band.gap - bottom - footer_h - 4.0f, 40.0f);
    const Id scroll_id = sheet.id.with("dk-body-scroll");
    const std::optional<BodyExtent> known = ctx.read_temp<BodyExtent>(scroll_id);
    const float body_h = std::clamp(known ? known->content_height : body_max, 1.0f, body_max);
    ImGui::SetCursorScreenPos(ImVec2(x0 + 22.0f, y + band.gap));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, spacing);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::BeginChild(imgui_id(scroll_id), ImVec2(body_w, body_h), false, ImGuiWindowFlags_NoBackground);
    {
        ImGui::PushItemWidth(body_w);
        ImGui::BeginGroup();
        if (content) content(ui);
        ImGui::EndGroup();
        ImGui::PopItemWidth();
        const float measured = ImGui::GetItemRectSize().y;
        // Only a real change is stored and redrawn; without the half-point tolerance, rounding
        // could keep asking for new passes.
        if (!known || std::fabs(known->content_height - measured) > 0.5f) {
            ctx.write_temp<BodyExtent>(scroll_id, {measured});
            ctx.request_redraw();
        }
        // The body's child window draws into its own list, so it needs a fade separate from
        // content_fade.
        VertexFade::fade_all(ImGui::GetWindowDrawList(), fade);
    }
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    y += band.gap + body_h + bottom;

    // Footer: a rule, then the row on its own fill; its height is remembered.
    float footer_top = 0.0f;
    float footer_frame_h = 0.0f;
    if (footer) {
        footer_top = y + 1.0f;
        // The frame is drawn at the remembered height, less the point for the rule, so a footer
        // that has just changed its height fits only from the next pass on.
        footer_frame_h = std::max(footer_h - 1.0f, 0.0f);
        ImGui::SetCursorScreenPos(ImVec2(x0 + 22.0f, footer_top + 13.0f));
        RegionRightEdge row_edge(x0 + 22.0f + body_w);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, spacing);
        ImGui::BeginGroup();
        const float row_h = std::max(interaction_h, 28.0f);
        const ImVec2 row_at = ImGui::GetCursorScreenPos();
        footer(ui);
        // Going back to the row's start and adding a dummy makes the group at least one full row,
        // even if the footer drew nothing.
        ImGui::SetCursorScreenPos(row_at);
        ImGui::Dummy(ImVec2(body_w, row_h));
        ImGui::EndGroup();
        ImGui::PopStyleVar();
        // A row of 28 measures 13 + 28 + 13 + 1 = 55 and is raised to 58; a row of 40 gives 67.
        const float measured = std::max(13.0f + ImGui::GetItemRectSize().y + 13.0f + 1.0f, default_footer_height);
        if (std::fabs(measured - footer_h) > 0.5f) {
            ctx.write_temp<float>(footer_id, measured);
            ctx.request_redraw();
        }
        y = footer_top + footer_frame_h;
    }
    ImGui::PopStyleVar();
    edge.reset();
    const Rect panel{{x0, y0}, {x0 + w, y}};
    content_fade.fade(fade);

    // Under the content: shadow, panel and footer fills.
    splitter.SetCurrentChannel(dl, 0);
    paint_shadow_shape(p, sheet_shadow(panel, radius, theme.dark, motion.progress));
    // Started after the shadow, which follows motion.progress instead, so that only the fills take
    // the panel's fade.
    VertexFade fill_fade(dl);
    p.fill_rect(panel, CornerRadii::same(12), theme.raised);
    if (footer) {
        rule(p, panel.min.x, panel.max.x, footer_top - 1.0f, theme.border);
        const Color fill = theme.dark ? lerp_color(theme.background, theme.surface, 0.48f) : theme.surface;
        p.fill_rect({{panel.min.x, footer_top}, {panel.max.x, footer_top + footer_frame_h}}, CornerRadii{0, 0, 12, 12},
                    fill);
    }
    fill_fade.fade(fade);
    splitter.Merge(dl);

    paint_surface_edge(p, panel, radius, theme, fade);
    // Without a header band the close button floats over the panel. It is drawn after the
    // content's fade was applied, so the fade is passed in.
    if (sheet.header.kind != 1 && sheet.header.show_close) sheet_close_button(ui, panel, sheet.close_label, close, fade);

    // The backdrop: everything of the screen outside the panel.
    ImGui::SetCursorScreenPos(ImVec2(screen.min.x, screen.min.y));
    const Allocation backdrop =
        allocate(ui, sheet.id.with("dialog").with("backdrop"), {screen.width(), screen.height()}, Sense::Click, &panel);

    // consume_key comes last in the condition, so a sheet that is covered, has a popup open or
    // ignores Escape leaves the key to others.
    if (layer.is_top() && sheet.close_on_escape && !popup_open && ctx.consume_key(Key::Escape)) close = true;
    if (const std::optional<Vec2> before = layer.previous_size()) {
        if (std::fabs(before->x - panel.width()) > 0.5f || std::fabs(before->y - panel.height()) > 0.5f)
            ctx.request_redraw();
        // Outside clicks count only once an earlier size exists: on the first pass the panel was
        // placed with a height of 0 and is not yet where the user will see it.
        if (layer.is_top() && sheet.close_on_click_outside && !popup_open &&
            pointer_outside_rect(ctx, backdrop.response, panel))
            close = true;
    }
    layer.store_size({panel.width(), panel.height()});
    return {panel, close};
}

}  // namespace tv::kit
