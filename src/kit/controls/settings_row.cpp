/*
 * Lays out a settings row: icon, title and description on the left, a caller-drawn control on the
 * right or, in a narrow panel, underneath. The control's size is unknown until it has run, so it
 * is placed from the size remembered under the row's id, and the pass is repeated when the real
 * size differs. In both layouts the space is reserved first and the control is then drawn into it
 * with the cursor moved by hand. The label part uses the same text measuring for its height and
 * its painting, which keeps the two in step.
 */
#include "kit/controls/settings_row.hpp"

#include "kit/context.hpp"
#include "kit/fonts/font_manager.hpp"
#include "kit/layout/flow.hpp"
#include "kit/text/label.hpp"
#include "kit/theme/visuals.hpp"
#include "kit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace tv::kit {

namespace {

// The panel's body font, at the size the row gives its title or description.
FontId body_font(Context& ctx, float size) {
    // Only the family comes from the body style; without such a style the proportional family is
    // used.
    const std::optional<FontId> body = ctx.fonts().style_font(TextStyle::Body);
    return FontId{size, body ? body->family : std::string(family_proportional)};
}

float wrapped_height(Context& ctx, std::string_view text, float size, float wrap) {
    if (text.empty()) return 0.0f;
    return wrapped_text_size(ctx.fonts(), text, body_font(ctx, size), wrap).y;
}

void paint_wrapped(Context& ctx, const Painter& p, Vec2 at, std::string_view text, float size, float wrap, Color color) {
    paint_wrapped_text(p, ctx.fonts(), at, text, body_font(ctx, size), color, wrap);
}

// The icon column takes 26 points, the same step `show` moves the text by. The floor of 40 keeps a
// usable wrap width: 60 with an icon leaves 34, which is raised to 40.
float text_width(KitIcon icon, float width) { return std::max(icon != no_icon ? width - 26.0f : width, 40.0f); }

float interactive_height(const Ui& ui) { return ui.style().kit.interaction_height; }

// The control's size from the last time it was drawn, so it can be placed from the right.
struct ControlExtent {
    float width = 0.0f;
    float height = 0.0f;
};

// `room`: the width the control may take, the same in every pass; it must not follow where
// the control was placed from its last size, or a shrunk control could never grow back.
void run_control_at(Ui& ui, Id row, Vec2 right_centre, float room, const std::function<void(Ui&)>& control) {
    Context& ctx = ui.context();
    const Id key = row.with("zelko-settings-control");
    // Nothing is remembered on the first pass, so the control starts at the right edge itself and
    // is moved by the repeated pass.
    const ControlExtent known = ctx.read_temp<ControlExtent>(key).value_or(ControlExtent{});
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Cursor and content extent are both put back after the group, since the caller has already
    // reserved the space.
    const ImVec2 keep = window->DC.CursorPos;
    const ImVec2 keep_max = window->DC.CursorMaxPos;
    // For a right edge at 400, centre 50 and a known size of 80 by 24, the control starts at 320,
    // 38.
    window->DC.CursorPos = ImVec2(right_centre.x - known.width, right_centre.y - known.height / 2.0f);
    ImGui::BeginGroup();
    {
        // Left side plus `room`: starting at 320 with 300 of room, the edge is 620, even if that
        // lies beyond the row.
        const RegionRightEdge edge(right_centre.x - known.width + room);
        if (control) control(ui);
    }
    ImGui::EndGroup();
    const ImVec2 size = ImGui::GetItemRectSize();
    window->DC.CursorPos = keep;
    window->DC.CursorMaxPos = keep_max;
    // Asking only on a difference lets a control of steady size settle after one extra pass; one
    // that changes size every time would keep asking.
    if (size.x != known.width || size.y != known.height) {
        ctx.write_temp<ControlExtent>(key, {size.x, size.y});
        // Drawn at a guessed place: draw the pass again where it belongs.
        ctx.request_discard("settings row control size");
    }
}

}  // namespace

// Rows with a description stack sooner: at 400 points a bare title keeps its control beside it, a
// described one does not.
float settings_narrow_threshold(std::string_view description) { return description.empty() ? 300.0f : 440.0f; }

// Rounded to 1/32 of a point and never negative: spacing 8 gives 4, spacing 14 gives 0.
float settings_control_gap(float item_spacing) { return std::round(std::max(0.0f, 12.0f - item_spacing) * 32.0f) / 32.0f; }

float SettingsRow::measure(const Ui& ui, const KitTheme&, KitIcon icon, std::string_view title,
                           std::string_view description, float width) {
    Context& ctx = ui.context();
    const float w = text_width(icon, width);
    // The text sizes and the 2-point gap are repeated in `show`; change them together, or the text
    // no longer fits the height allocated for it.
    float h = wrapped_height(ctx, title, 13.0f, w);
    if (!description.empty()) h += wrapped_height(ctx, description, 11.0f, w) + 2.0f;
    return std::max(h, icon != no_icon ? 24.0f : 0.0f);
}

Response SettingsRow::show(Ui& ui, const KitTheme& theme, KitIcon icon, std::string_view title,
                           std::string_view description, float width) {
    const float h = measure(ui, theme, icon, title, description, width);
    const Id id = id_from_pair(panel_id(ui), title);
    const Allocation a = allocate(ui, id, {width, h}, Sense::Hover);
    if (!a.visible) return a.response;
    const Painter p = Painter::current();
    const float cy = a.rect.center().y;
    float x = a.rect.min.x;
    if (icon != no_icon) {
        paint_icon(icon, p, {{x + 0.5f, cy - 7.5f}, {x + 15.5f, cy + 7.5f}}, theme.accent_strong);
        x += 26.0f;
    }
    const float w = text_width(icon, width);
    Context& ctx = ui.context();
    const float th = wrapped_height(ctx, title, 13.0f, w);
    const float dh = description.empty() ? 0.0f : wrapped_height(ctx, description, 11.0f, w) + 2.0f;
    const float top = cy - (th + dh) / 2.0f;
    p.push_clip(a.rect);
    paint_wrapped(ctx, p, {x, top}, title, 13.0f, w, theme.text);
    paint_wrapped(ctx, p, {x, top + th + 2.0f}, description, 11.0f, w, theme.text_muted);
    p.pop_clip();
    return a.response;
}

Response SettingsRow::show_with_control(Ui& ui, KitIcon icon, std::string_view title, std::string_view description,
                                        const std::function<void(Ui&)>& control) {
    const KitTheme theme = current_theme(ui);
    // Built from panel and title, so two rows of equal title in one panel would share one
    // remembered control size.
    const Id row = id_from_pair(panel_id(ui), title).with("row");
    const float avail = available_width(ui);
    const float spacing = ui.style().imgui.ItemSpacing.x;
    if (avail < settings_narrow_threshold(description)) {
        const ImVec2 keep_spacing = ImGui::GetStyle().ItemSpacing;
        // This is the global style: label, control and strip all run without vertical spacing,
        // leaving the 8-point dummy as the only gap, until it is restored below.
        ImGui::GetStyle().ItemSpacing.y = 0.0f;
        ImGui::BeginGroup();
        const Response label = show(ui, theme, icon, title, description, avail);
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        const float ch = std::max(interactive_height(ui), 32.0f);
        const Allocation strip = allocate(ui, row, {avail, ch}, Sense::Hover);
        run_control_at(ui, row, {strip.rect.max.x, strip.rect.center().y}, strip.rect.width(), control);
        ImGui::EndGroup();
        ImGui::GetStyle().ItemSpacing = keep_spacing;
        Response out = strip.response;
        out.hovered |= label.hovered;
        return out;
    }
    const float width = std::max(avail, 120.0f);
    // The row height is fixed before the label's final width is known, so it is measured for 48%
    // of the row: 240 of 500.
    const float column = std::max(0.48f * width, 120.0f);
    const float h = std::max({measure(ui, theme, icon, title, description, column), interactive_height(ui), 28.0f});
    const Allocation a = allocate(ui, row, {width, h}, Sense::Hover);
    // Read before the control runs, as that may store a new size; the label has to match the place
    // the control gets in this pass.
    const ControlExtent known = ui.context().read_temp<ControlExtent>(row.with("zelko-settings-control")).value_or(ControlExtent{});
    run_control_at(ui, row, {a.rect.max.x, a.rect.center().y}, a.rect.width(), control);
    // With width 500, a control of 80 and spacing 8, the label gets 500 - 80 - 8 - 4 = 408.
    const float label_w = std::max(width - known.width - spacing - settings_control_gap(spacing), 60.0f);
    // The label part is drawn over the row at its own height, centred.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 keep = window->DC.CursorPos;
    const float lh = measure(ui, theme, icon, title, description, label_w);
    window->DC.CursorPos = ImVec2(a.rect.min.x, a.rect.center().y - lh / 2.0f);
    show(ui, theme, icon, title, description, label_w);
    window->DC.CursorPos = keep;
    // Control and label have replaced ImGui's last item; this makes it the whole row again for
    // item queries after the call.
    ImGui::SetLastItemData(imgui_id(row), ImGuiItemFlags_None, ImGuiItemStatusFlags_None,
                           ImRect(a.rect.min.x, a.rect.min.y, a.rect.max.x, a.rect.max.y));
    return a.response;
}

}  // namespace tv::kit
