/*
 * Lays out and paints a modal dialog in one pass, carrying sizes it cannot know in advance over
 * from the pass before. show_modal_dialog takes its limits from modal_sizes, draws the header
 * through header_band, then the body and the footer, moving y down as it goes. The panel's height
 * is known only at the end, so the content goes into the upper draw channel first and the shadow
 * and fills are put under it afterwards. Measured body, footer and panel sizes are stored for the
 * next pass, and a change of more than half a point asks for a redraw. Closing is only reported to
 * the caller.
 */
#include "kit/dialogs/modal_dialog.hpp"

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

// The shadow and the surface edge take this radius, while the header, panel and footer fills write
// 12 directly; change them together or the fills no longer match the rounded edge.
constexpr float radius = 12.0f;
constexpr float tile_size = 44.0f;
constexpr float close_size = 30.0f;

// Height of the body's content as last measured, kept in the context under the scroll id so the
// next pass can shrink the scroll area to it.
struct BodyExtent {
    float content_height = 0.0f;
};

float number_or(std::optional<float> v, float fallback) { return v && !std::isnan(*v) ? *v : fallback; }

// A value that is not finite counts as fully opaque, so a broken animation value cannot hide the
// dialog: NaN gives 1, while -0.2 gives 0.
float clamp01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f; }

Color card_edge(const KitTheme& theme) { return theme.dark ? lerp_color(theme.border, theme.raised, 0.30f) : theme.border; }
Color card_fill(const KitTheme& theme) {
    return theme.dark ? lerp_color(theme.background, theme.surface, 0.48f) : theme.surface;
}

// The half point centres the one-point line in its row, so it covers y to y + 1; callers count it
// as one point of height.
void separator(const Painter& p, float x0, float x1, float y, Color color) {
    p.line({x0, y + 0.5f}, {x1, y + 0.5f}, 1.0f, color);
}

// The header band at the cursor; returns its height (the separator under it included).
float header_band(Ui& ui, const ModalSpec& spec, const KitTheme& theme, float width, bool& close) {
    FontManager& fonts = ui.context().fonts();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const bool tile = spec.icon_tone != Tone::None;
    const float row_w = std::max(width - 36.0f, 40.0f);
    // What the close button and the icon tile leave over for wrapping. At width 420 and spacing 8
    // the row is 384, less 38 for the button and 60 for the tile: 286. The floor of 32 keeps the
    // wrap width positive on very narrow panels.
    const float text_w = std::max(row_w - (spec.show_close ? close_size + spacing : 0.0f) -
                                      (tile ? tile_size + 2.0f * spacing : 0.0f),
                                  32.0f);
    const FontId title_font = ctx_style_entry(ui, 15.5f);
    const FontId sub_font = proportional_font(12.0f);
    const Vec2 title = wrapped_text_size(fonts, spec.title, title_font, text_w);
    const bool has_sub = !spec.subtitle.empty();
    const Vec2 sub = has_sub ? wrapped_text_size(fonts, spec.subtitle, sub_font, text_w) : Vec2{};
    const float text_h = title.y + (has_sub ? 2.0f + sub.y : 0.0f);
    // The text grows the band only when it is taller than the tile, or than the close button if
    // there is no tile. With a tile and short text the band is 15 + 44 + 13 = 72, and 73 is
    // returned.
    const float row_h = std::max(tile ? tile_size : close_size, text_h);
    const float band_h = 15.0f + row_h + 13.0f;

    const Painter p = Painter::current();
    const Color fill = theme.dark ? lerp_color(theme.raised, theme.surface, 0.24f) : theme.raised;
    p.fill_rect(Rect::from_size({at.x, at.y}, {width, band_h}), CornerRadii{12, 12, 0, 0}, fill);

    const float x0 = at.x + 20.0f;
    const float cy = at.y + 15.0f + row_h / 2.0f;
    float tx = x0;
    if (tile) {
        ImGui::SetCursorScreenPos(ImVec2(x0, cy - tile_size / 2.0f));
        tone_icon_badge(ui, theme, BadgeContent{spec.icon, {}}, spec.icon_tone, false, tile_size, 0.0f);
        tx += tile_size + 2.0f * spacing;
    }
    const float ty = cy - text_h / 2.0f;
    paint_wrapped_text(p, fonts, {tx, ty}, spec.title, title_font, theme.text, text_w);
    if (has_sub) paint_wrapped_text(p, fonts, {tx, ty + title.y + 2.0f}, spec.subtitle, sub_font, theme.text_muted, text_w);
    if (spec.show_close) {
        ImGui::SetCursorScreenPos(ImVec2(at.x + width - 16.0f - close_size, cy - close_size / 2.0f));
        IconButton button;
        button.tooltip = spec.close_label;
        button.icon = icons::close;
        button.variant = ButtonVariant::Ghost;
        button.size = ControlSize::Medium;
        // The flag is only ever set here, never cleared, so the caller has to start it at false.
        if (button.show(ui, spec.id.with("close")).activated()) close = true;
    }
    separator(p, at.x, at.x + width, at.y + band_h, card_edge(theme));
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + band_h + 1.0f));
    return band_h + 1.0f;
}

}  // namespace

ModalSizes modal_sizes(Rect safe, float width, std::optional<float> max_height) {
    const float sw = safe.width();
    const float sh = safe.height();
    ModalSizes s;
    const float wanted = std::isnan(width) ? sw : width;
    // The floor of 180 is itself cut to the safe width, so the panel never outgrows the safe area:
    // 420 wanted in 360 gives 360, 100 wanted in 800 gives 180, and 100 wanted in 150 gives 150.
    s.width = std::max(std::min(wanted, sw), std::min(sw, 180.0f));
    s.max_height = std::max(std::min(number_or(max_height, sh), sh), std::min(sh, 120.0f));
    s.content_width = std::max(s.width - 40.0f, 40.0f);
    return s;
}

ModalFrame show_modal_dialog(const ModalSpec& spec, Context& ctx, const std::function<void(Ui&)>& content,
                             const std::function<void(Ui&, Rect)>& footer) {
    const KitTheme theme = context_theme(ctx);
    const Rect screen = screen_rect(ctx);
    const ModalSizes sizes = modal_sizes(modal_safe_area(ctx), spec.width, spec.max_height);
    // Read before the content runs, so a popup that the content closes during this pass still
    // counts as open for the Escape and scrim checks at the end.
    const bool popup_open = any_popup_open(ctx);
    const Id footer_id = spec.id.with("footer-height");
    // The body's limit needs the footer's height before the footer is drawn, hence the value
    // remembered from an earlier pass, or the minimum when there is none.
    const float footer_h = footer ? ctx.read_temp<float>(footer_id).value_or(modal_min_footer_height) : 0.0f;

    ModalLayer layer(ctx, spec.id.with("dialog"));
    if (spec.startup && layer.sizing_pass()) ctx.request_discard("measure startup dialog before presenting the workspace");
    const ModalEnter enter = modal_enter_motion(ctx, spec.id, spec.startup);
    const float fade = clamp01(enter.panel_alpha);

    Ui ui(ctx);
    const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const Painter p(dl);
    ImDrawListSplitter splitter;
    // Channel 0 ends up under channel 1 after the merge, whatever the order of drawing. The chrome
    // goes in first, before content_fade starts, because it has its own scrim_alpha.
    splitter.Split(dl, 2);
    splitter.SetCurrentChannel(dl, 0);
    paint_sheet_chrome(ctx, p, theme, enter.scrim_alpha);
    splitter.SetCurrentChannel(dl, 1);
    VertexFade content_fade(dl);

    // Centred at the size of the previous pass, moved down by the entrance.
    const float w = sizes.width;
    const Vec2 prev = layer.previous_size().value_or(Vec2{w, 0.0f});
    const Vec2 centre = screen.center();
    // The upper bound is raised to the screen's left edge when the panel is wider than the screen,
    // since std::clamp needs its bounds in order.
    const float x0 = std::clamp(centre.x - w / 2.0f, screen.min.x, std::max(screen.min.x, screen.max.x - w));
    // With a height of 300 on an 800 point screen the top is at 250. The entrance offset is added
    // after the clamp, so the motion is not cut off at the screen's edge.
    const float y0 = std::clamp(centre.y - prev.y / 2.0f, screen.min.y, std::max(screen.min.y, screen.max.y - prev.y)) +
                     enter.offset_y;

    bool closed = false;
    // Vertical spacing is zero while the parts are placed by explicit coordinates; the body and
    // the footer push the normal spacing back for their own items.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing.x, 0.0f));
    ImGui::SetCursorScreenPos(ImVec2(x0, y0));
    const float header_h = header_band(ui, spec, theme, w, closed);
    float y = y0 + header_h;

    // Body: a scroll area shrinking to its content, inside margins 20, 16 top, 14 (20) bottom.
    const float body_top = 16.0f;
    const float body_bottom = footer ? 14.0f : 20.0f;
    // The 30 or 36 is the sum of the body's top and bottom margins. A limit of 600 with a header
    // of 73 and a footer of 54 leaves 600 - 73 - 30 - 54 - 3 = 440.
    const float body_max =
        std::max(sizes.max_height - header_h - (footer ? 30.0f : 36.0f) - footer_h - 3.0f, 0.0f);
    const Id scroll_id = id_from_pair(spec.id, "modal-body");
    const std::optional<BodyExtent> known = ctx.read_temp<BodyExtent>(scroll_id);
    // Without a measurement the body takes its full limit. With a limit of 440, content of 120
    // gives 120 and content of 900 gives 440 and scrolls.
    const float body_h = std::clamp(known ? known->content_height : body_max, 1.0f, std::max(body_max, 1.0f));
    // An accent on a capital of the body's first line rises above its line box: the scroll
    // area (and so its clip) starts that much higher, its content where it was.
    constexpr float accent_room = 4.0f;
    ImGui::SetCursorScreenPos(ImVec2(x0 + 20.0f, y + body_top - accent_room));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, spacing);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::BeginChild(imgui_id(scroll_id), ImVec2(sizes.content_width, body_h + accent_room), false,
                      ImGuiWindowFlags_NoBackground);
    {
        ImGui::SetCursorPosY(accent_room);
        ImGui::PushItemWidth(sizes.content_width);
        ImGui::BeginGroup();
        if (content) content(ui);
        ImGui::EndGroup();
        ImGui::PopItemWidth();
        // The last item is still the group closed above, so this is the content's full height,
        // including what is scrolled out of view.
        const float measured = ImGui::GetItemRectSize().y;
        if (!known || std::fabs(known->content_height - measured) > 0.5f) {
            ctx.write_temp<BodyExtent>(scroll_id, {measured});
            ctx.request_redraw();
        }
        // A child window has a draw list of its own, which content_fade on the dialog's list does
        // not reach.
        VertexFade::fade_all(ImGui::GetWindowDrawList(), fade);
    }
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    y += body_top + body_h + body_bottom;

    // Footer: a separator, then the frame (margins 20, 12) holding one row.
    float footer_top = 0.0f;
    float footer_frame_h = 0.0f;
    if (footer) {
        separator(p, x0, x0 + w, y, card_edge(theme));
        footer_top = y + 1.0f;
        const float row_h = std::max(ui.style().kit.interaction_height, 28.0f);
        const Rect row = Rect::from_size({x0 + 20.0f, footer_top + 12.0f}, {sizes.content_width, row_h});
        ImGui::SetCursorScreenPos(ImVec2(row.min.x, row.min.y));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, spacing);
        ImGui::BeginGroup();
        footer(ui, row);
        // The footer may have placed items anywhere in the row, so the cursor goes back and a
        // dummy of the row's size keeps the group at least one row high.
        ImGui::SetCursorScreenPos(ImVec2(row.min.x, row.min.y));
        ImGui::Dummy(ImVec2(row.width(), row_h));
        ImGui::EndGroup();
        ImGui::PopStyleVar();
        footer_frame_h = 12.0f + ImGui::GetItemRectSize().y + 12.0f;
        // The extra point is the separator. A row of 28 gives 12 + 28 + 12 + 1 = 53, which the
        // minimum raises to 54.
        const float measured = std::max(footer_frame_h + 1.0f, modal_min_footer_height);
        if (std::fabs(measured - footer_h) > 0.5f) {
            ctx.write_temp<float>(footer_id, measured);
            ctx.request_redraw();
        }
        y = footer_top + footer_frame_h;
    }
    ImGui::PopStyleVar();
    const Rect panel{{x0, y0}, {x0 + w, y}};
    // Fade the content before the fills are added; they get their own fade below and must not be
    // faded twice.
    content_fade.fade(fade);

    // Under the content: the shadow, the panel and the footer fill.
    splitter.SetCurrentChannel(dl, 0);
    paint_shadow_shape(p, sheet_shadow(panel, radius, theme.dark, enter.settle));
    VertexFade fill_fade(dl);
    p.fill_rect(panel, CornerRadii::same(12), theme.raised);
    if (footer)
        p.fill_rect({{panel.min.x, footer_top}, {panel.max.x, footer_top + footer_frame_h}}, CornerRadii{0, 0, 12, 12},
                    card_fill(theme));
    fill_fade.fade(fade);
    splitter.Merge(dl);
    // Drawn after the merge, so the edge lies over the header and footer fills.
    paint_surface_edge(p, panel, radius, theme, fade);

    ImGui::SetCursorScreenPos(ImVec2(screen.min.x, screen.min.y));
    const Allocation backdrop =
        allocate(ui, spec.id.with("dialog").with("backdrop"), {screen.width(), screen.height()}, Sense::Click, &panel);

    const bool top = layer.is_top() && !popup_open;
    // The key is consumed only when this dialog may act on it; otherwise it stays available to
    // whatever is above.
    if (spec.close_on_escape && top && ctx.consume_key(Key::Escape)) closed = true;
    if (const std::optional<Vec2> before = layer.previous_size()) {
        // The panel was centred with the old size, so a changed size needs another pass to put it
        // in the right place.
        if (std::fabs(before->x - panel.width()) > 0.5f || std::fabs(before->y - panel.height()) > 0.5f)
            ctx.request_redraw();
    }
    if (spec.close_on_scrim && top && scrim_dismiss_check(ctx, spec.id, backdrop.response, panel)) closed = true;
    layer.store_size({panel.width(), panel.height()});
    return {panel, closed};
}

}  // namespace tv::kit
