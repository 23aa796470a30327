/*
 * Shows a stack of toast cards in a borderless window anchored to a corner or the bottom centre of
 * the screen. show_toasts works out the anchor and the free height, opens the window and hands
 * over to ToastStack::show, which calls draw_toast for one card after another until the next would
 * not fit. Each card's height is remembered under its own id, because the fit has to be decided
 * before the card is drawn. Button presses are collected as events holding the toast's index in
 * the caller's span, and the caller applies them.
 */
#include "kit/dialogs/toasts.hpp"

#include "kit/context.hpp"
#include "kit/controls/button.hpp"
#include "kit/controls/interact.hpp"
#include "kit/dialogs/modal.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/text/label.hpp"
#include "kit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tv::kit {

namespace {

constexpr float toast_gap = 8.0f;

// The pass in which a stack was last shown, used to tell a stack that has just appeared from one
// that was there a pass ago.
struct LayerSeen {
    std::uint64_t pass = 0;
};

// A card's height from an earlier pass; ToastStack::show uses it to test the fit and corrects it
// after drawing.
struct ToastHeight {
    float height = 0.0f;
};

KitIcon tone_icon(Tone tone) {
    switch (tone) {
        case Tone::Success: return icons::check_mark;
        case Tone::Warning: return icons::warning;
        case Tone::Danger: return icons::error;
        default: return icons::information;
    }
}

Color tone_color(const KitTheme& t, Tone tone) {
    switch (tone) {
        case Tone::Info: return t.accent_strong;
        case Tone::Success: return t.success;
        case Tone::Warning: return t.warning;
        case Tone::Danger: return t.danger;
        default: return t.text_muted;
    }
}

// A value above 4 is treated as Neutral, so a tone outside the known range still gets an icon and
// a colour.
Tone known_tone(Tone tone) { return static_cast<std::uint8_t>(tone) > 4 ? Tone::Neutral : tone; }

// Draws one toast at the cursor; returns its height.
float draw_toast(Ui& ui, const ToastStack& stack, const KitTheme& theme, const Toast& toast, std::uint64_t index,
                 float width, std::vector<ToastEvent>& events) {
    Context& ctx = ui.context();
    FontManager& fonts = ctx.fonts();
    const Tone tone = known_tone(toast.tone);
    const Color tc = tone_color(theme, tone);
    const bool dark = theme.dark;
    const Id panel = toast_panel_id(stack, toast.key, index);
    TagMap tags;
    tags.emplace("zelko-panel-id", panel);
    // The buttons of this toast are shown in a region tagged with the toast's own id, and their
    // ids derive from it too, so equal buttons in different toasts stay apart.
    Ui region(ui, std::move(tags));

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const Painter p(dl);
    ImDrawListSplitter split;
    // Text and buttons are drawn first, in the upper channel, because the card's height depends on
    // them; the card goes into the lower channel afterwards.
    split.Split(dl, 2);
    split.SetCurrentChannel(dl, 1);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float row_w = width - 24.0f;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float text_w = toast_text_width(row_w, spacing, toast.dismissible);
    const Vec2 inner{at.x + 12.0f, at.y + 11.0f};

    // Badge.
    const Rect badge = Rect::from_size(inner, {26.0f, 26.0f});
    p.fill_rect(badge, CornerRadii::same(8), lerp_color(theme.raised, tc, dark ? 0.18f : 0.11f));
    p.stroke_rect(badge, CornerRadii::same(8), 1.0f, lerp_color(theme.border, tc, dark ? 0.4f : 0.3f), StrokeKind::Inside);
    const Vec2 bc = badge.center();
    paint_icon(tone_icon(tone), p, {{bc.x - 7.25f, bc.y - 7.25f}, {bc.x + 7.25f, bc.y + 7.25f}}, tc);

    // Text column.
    const float tx = inner.x + 26.0f + spacing;
    ImGui::SetCursorScreenPos(ImVec2(tx, inner.y));
    // The group lets the title, message lines and action be measured as one block, with 3 points
    // between them.
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing, 3.0f));
    label_show(region, toast.title, emphasis_font(region, 12.5f), theme.text, text_w);
    if (toast.message)
        for (std::string_view line : toast_message_lines(*toast.message))
            label_show(region, line, proportional_font(11.5f), theme.text_muted, text_w);
    if (toast.action) {
        // 3 points above the button: the column's own spacing.
        Button b;
        b.label = *toast.action;
        b.variant = ButtonVariant::Secondary;
        b.size = ControlSize::Small;
        if (b.show(region, panel.with("action")).activated()) events.push_back({ToastEventKind::Action, index});
    }
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    const float text_h = ImGui::GetItemRectSize().y;

    if (toast.dismissible) {
        // The 24-point button ends exactly at the right edge of the row, inside the part that
        // toast_text_width keeps free.
        ImGui::SetCursorScreenPos(ImVec2(inner.x + row_w - 24.0f, inner.y));
        IconButton close;
        close.tooltip = stack.dismiss_label;
        close.icon = icons::close;
        close.variant = ButtonVariant::Ghost;
        close.size = ControlSize::Small;
        if (close.show(region, panel.with("dismiss")).activated()) events.push_back({ToastEventKind::Dismiss, index});
    }
    // The badge sets the least height, so a toast with a single short line is 11 + 26 + 11 = 48
    // points high.
    const float content_h = std::max({26.0f, text_h, toast.dismissible ? 24.0f : 0.0f});
    const float height = 11.0f + content_h + 11.0f;
    const Rect card = Rect::from_size({at.x, at.y}, {width, height});

    split.SetCurrentChannel(dl, 0);
    // The card's shadow reaches past the stack's window: not under its clip.
    p.push_clip_replacing({{0.0f, 0.0f}, {ImGui::GetIO().DisplaySize.x, ImGui::GetIO().DisplaySize.y}});
    paint_soft_shadow(p, card, CornerRadii::same(11),
                      dark ? Shadow{{0, 0, 0, 168}, 0, 18, 44, 0} : Shadow{{0, 0, 0, 36}, 0, 14, 36, 0});
    p.fill_rect(card, CornerRadii::same(11), theme.raised);
    p.stroke_rect(card, CornerRadii::same(11), 1.0f, lerp_color(theme.border, tc, dark ? 0.34f : 0.24f), StrokeKind::Inside);
    p.pop_clip();
    split.Merge(dl);
    // Painted after the merge so that the highlight lies over the card's fill and border.
    paint_inner_highlight(p, card, CornerRadii::same(11), dark ? Color{24, 24, 24, 24} : Color{150, 150, 150, 150});

    // The buttons and text have moved the cursor, so the whole card is claimed again from its
    // corner. That makes the next toast start below it, one item spacing further down.
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(width, height));
    return height;
}

}  // namespace

float toast_stack_width(float max_width, float screen_width) {
    // Leaves 32 points of the screen free but asks for at least 160: a limit of 360 on a screen
    // 320 wide gives 288, and on a screen 150 wide gives 160.
    return std::min(max_width, std::max(screen_width - 32.0f, 160.0f));
}

// Splits at newlines, drops empty lines and strips a carriage return only where a newline follows:
// "a\r\n\nb" gives "a" and "b". The results are views into the message, so its text has to outlive
// them.
std::vector<std::string_view> toast_message_lines(std::string_view message) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // Equality is allowed so that an empty message, or the empty rest after a final newline, still
    // reaches the last branch and ends the loop there.
    while (start <= message.size()) {
        std::size_t end = message.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = message.size();
        std::string_view line = message.substr(start, end - start);
        if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) lines.push_back(line);
        if (last) break;
        start = end + 1;
    }
    return lines;
}

float toast_text_width(float row_width, float spacing, bool dismissible) {
    // Takes off the 26-point badge, the spacing after it and 28 for the close button: a row of 336
    // with spacing 8 leaves 274.
    return std::max(row_width - 26.0f - spacing - (dismissible ? 28.0f : 0.0f), 48.0f);
}

Id toast_panel_id(const ToastStack& stack, std::uint64_t key, std::uint64_t index) {
    // The index is mixed in, so two toasts with the same key still differ. It also means that a
    // toast moving to another place gets another id, and its remembered height is looked up anew.
    return id_with_index(id_with_str(stack.id, "toast", key), index);
}

void ToastStack::show(Ui& area, float width, float max_height, std::span<const Toast> toasts,
                      std::vector<ToastEvent>& events) const {
    Context& ctx = area.context();
    const KitTheme theme = context_theme(ctx);
    // The vertical item spacing is the gap between cards, so it has to match the toast_gap added
    // to the sum below.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, toast_gap));
    float used = 0.0f;
    bool any = false;
    for (std::size_t i = 0; i < toasts.size(); ++i) {
        const Toast& toast = toasts[i];
        const Id height_id = toast_panel_id(*this, toast.key, i).with("zelko-toast-height");
        // A card not yet measured is taken to be 64 points high.
        const float known = ctx.read_temp<ToastHeight>(height_id).value_or(ToastHeight{64.0f}).height;
        const float need = (any ? toast_gap : 0.0f) + known;
        // The rest would reach past the window, and its buttons out of reach.
        if (used + need > max_height) break;
        const float h = draw_toast(area, *this, theme, toast, i, width, events);
        if (std::fabs(h - known) > 0.5f) {
            ctx.write_temp<ToastHeight>(height_id, {h});
            ctx.request_redraw();
        }
        // Adds the height just drawn, not the remembered one, so the test for the next card uses
        // the real position.
        used += (any ? toast_gap : 0.0f) + h;
        any = true;
    }
    ImGui::PopStyleVar();
}

std::vector<ToastEvent> show_toasts(const ToastStack& stack, Context& ctx, std::span<const Toast> toasts) {
    std::vector<ToastEvent> events;
    // Returning before the pass is recorded makes the stack count as new when toasts appear again
    // after a break.
    if (toasts.empty()) return events;
    const Rect screen = screen_rect(ctx);
    const float width = toast_stack_width(stack.max_width, screen.width());
    const bool top = stack.placement == ToastPlacement::TopRight;
    const float offset = stack.offset.value_or(top ? 54.0f : 40.0f);
    ImVec2 pos;
    ImVec2 pivot;
    if (stack.placement == ToastPlacement::BottomRight) {
        pos = ImVec2(screen.max.x - 16.0f, screen.max.y - offset);
        // The pivot is the window's lower right corner, so a growing stack extends upwards from
        // the anchor.
        pivot = ImVec2(1.0f, 1.0f);
    } else if (top) {
        const float x = screen.max.x - width - 16.0f;
        // At least 8 points stay free on the left. On a screen 1280 wide starting at 0, a stack of
        // 360 starts at 904.
        pos = ImVec2(std::isnan(x) ? screen.min.x + 8.0f : std::max(screen.min.x + 8.0f, x), screen.min.y + offset);
        pivot = ImVec2(0.0f, 0.0f);
    } else {
        pos = ImVec2(screen.center().x, screen.max.y - offset);
        pivot = ImVec2(0.5f, 1.0f);
    }
    // Room between the anchor and the far edge of the window, 8 points kept free.
    const float max_height = std::max(top ? screen.max.y - pos.y - 8.0f : pos.y - screen.min.y - 8.0f, 0.0f);

    const std::uint64_t pass = ctx.cumulative_pass_number();
    // The lambda returns the record to keep and then the answer. Last seen in pass 10, the stack
    // is not fresh in pass 11 but is in pass 13.
    const bool fresh = ctx.update<LayerSeen>(stack.id.with("zelko-toast-layer"), [&](std::optional<LayerSeen> seen) {
        return std::pair{LayerSeen{pass}, !seen || seen->pass + 1 < pass};
    });
    char name[48];
    // The id in the name gives each stack its own window. Prefix, 16 digits and terminator take 32
    // of the 48 bytes.
    std::snprintf(name, sizeof name, "##zelko-toasts-%016llx", static_cast<unsigned long long>(stack.id.value()));
    ImGui::SetNextWindowPos(pos, ImGuiCond_Always, pivot);
    // Equal minimum and maximum widths fix the width, while the height follows the cards up to the
    // limit, which is kept at 1 or more.
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, std::max(max_height, 1.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin(name, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoMove);
    // ImGui reads padding and border size in Begin, so they can be dropped here and do not affect
    // what the toasts draw.
    ImGui::PopStyleVar(2);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    // On a stack's first pass neither the card heights nor the window size are known, so that pass
    // is discarded to avoid a visible jump.
    if (fresh) ctx.request_discard("measure zelko_kit::ToastStack before presenting");
    {
        Ui area(ctx);
        stack.show(area, width, max_height, toasts, events);
    }
    ImGui::End();
    return events;
}

}  // namespace tv::kit
