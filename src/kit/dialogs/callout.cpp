/*
 * Draws a tinted notice block with immediate-mode ImGui calls. `Callout::show` measures first:
 * `callout_measure` sizes the action label and `callout_layout` turns the widths into a choice of
 * row or stacked form. It then draws the contents, and only afterwards the frame behind them,
 * because the height is unknown until the text has wrapped. The action button is drawn by
 * `callout_row` when it fits beside the text, otherwise by `show` below the contents. Clicks are
 * gathered in one `CalloutResult` passed down by reference.
 */
#include "kit/dialogs/callout.hpp"

#include "kit/context.hpp"
#include "kit/controls/button.hpp"
#include "kit/controls/interact.hpp"
#include "kit/layout/flow.hpp"
#include "kit/pointer/tooltip.hpp"
#include "kit/text/label.hpp"
#include "kit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace tv::kit {

namespace {

struct CalloutColors {
    Color tone;
    Color fill;
    Color stroke;
    Color message;
    KitIcon icon;
};

// The tone gives a default icon, which an icon set on the callout replaces. Toned blocks mix a
// little of the tone into the raised color and derive the stroke from that fill, so both follow
// the theme. Neutral and None use the plain surface and border colors instead.
CalloutColors colors_of(const KitTheme& t, const Callout& c) {
    CalloutColors out;
    switch (c.tone) {
        case Tone::Info: out.tone = t.accent_strong; out.icon = icons::information; break;
        case Tone::Success: out.tone = t.success; out.icon = icons::check_mark; break;
        case Tone::Warning: out.tone = t.warning; out.icon = icons::warning; break;
        case Tone::Danger: out.tone = t.danger; out.icon = icons::error; break;
        default: out.tone = t.text_muted; out.icon = icons::information; break;
    }
    if (c.icon != no_icon) out.icon = c.icon;
    const bool neutral = c.tone == Tone::Neutral || c.tone == Tone::None;
    if (neutral) {
        out.fill = t.surface;
        out.stroke = lerp_color(t.surface, t.border, 0.35f);
    } else {
        out.fill = lerp_color(t.raised, out.tone, t.dark ? 0.09f : 0.055f);
        out.stroke = lerp_color(out.fill, out.tone, t.dark ? 0.18f : 0.14f);
    }
    out.message = lerp_color(t.text, t.text_muted, 0.62f);
    return out;
}

// The id comes from the enclosing panel and the salt alone, so two callouts in one panel need
// different `id_salt` values or their buttons and hover areas share ids.
Id block_id(const Ui& ui, const Callout& c) { return id_with_index(panel_id(ui), c.id_salt); }

bool neutral(const Callout& c) { return c.tone == Tone::Neutral || c.tone == Tone::None; }

// Wrapped in a group so that the caller can read the bottom of title and message together from the
// last item's rectangle. The message is placed by hand at `title_gap` below the title, which keeps
// ImGui's item spacing out of that distance.
void text_column(Ui& ui, const Callout& c, const CalloutColors& colors, const KitTheme& theme, float width,
                 float title_gap) {
    ImGui::BeginGroup();
    const Rect title = label_show(ui, c.title, proportional_font(13.0f), theme.text, width);
    if (!c.message.empty()) {
        ImGui::SetCursorScreenPos(ImVec2(title.min.x, title.max.y + title_gap));
        label_show(ui, c.message, proportional_font(12.0f), colors.message, width);
    }
    ImGui::EndGroup();
}

// Dereferences `action_label`, so callers must check first that it is set. The result flag is only
// ever raised here, never cleared.
void action_button(Ui& ui, const Callout& c, float min_width, CalloutResult& result) {
    if (text_button(ui, block_id(ui, c).with("action"), *c.action_label, min_width, c.tone).activated())
        result.action_clicked = true;
}

void dismiss_button(Ui& ui, const Callout& c, CalloutResult& result) {
    if (icon_button_clicked(ui, block_id(ui, c).with("dismiss"), c.dismissible, c.dismiss_label)) result.dismissed = true;
}

}  // namespace

CalloutLayout callout_layout(float width, const Callout& c, float action_label_width) {
    CalloutLayout l;
    l.width = std::max(width, 1.0f);
    l.dismiss_width = c.dismissible ? 30.0f : 0.0f;
    l.action_width = c.action_label ? std::max(action_label_width + 22.0f, 76.0f) : 0.0f;
    // Room for the text: the width less the 20 point icon column, a 10 point gap and the dismiss
    // button. With width 300, a dismiss button and a 50 point label, the action is 76 wide and
    // `tw` is 240; 240 - 86 = 154 is under 170, so the action moves below, while 240 >= 88 keeps
    // the icon and text in a row.
    const float tw = l.width - 20.0f - 10.0f - l.dismiss_width;
    l.action_inline = !c.action_label || tw - (10.0f + l.action_width) >= 170.0f;
    l.row = tw >= 88.0f;
    return l;
}

CalloutLayout callout_measure(const Ui& ui, const Callout& c, float width) {
    const float label_w = c.action_label ? wrapped_text_size(ui.context().fonts(), *c.action_label, proportional_font(12.0f), 0.0f).x
                                         : 0.0f;
    return callout_layout(width, c, label_w);
}

void callout_row(Ui& ui, const Callout& c, const CalloutLayout& l, CalloutResult& result) {
    const KitTheme theme = current_theme(ui);
    const CalloutColors colors = colors_of(theme, c);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The horizontal spacing is what separates the icon's cell from the text in the `SameLine`
    // below; the vertical spacing stays as it was.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(l.gap, ImGui::GetStyle().ItemSpacing.y));
    const Painter p = Painter::current();
    const Vec2 cell_c{at.x + 12.0f, at.y + 11.0f};
    if (!neutral(c)) p.fill_circle(cell_c, 11.0f, with_alpha(colors.tone, theme.dark ? 28 : 22));
    paint_icon(colors.icon, p, {{cell_c.x - 7.75f, cell_c.y - 7.75f}, {cell_c.x + 7.75f, cell_c.y + 7.75f}}, colors.tone);
    ImGui::Dummy(ImVec2(24.0f, 22.0f));
    ImGui::SameLine();
    const bool inline_action = c.action_label && l.action_inline;
    // The 20 and 4 add up to the 24 point icon cell and the 10 matches the default gap. The inline
    // action takes its width plus 10 more, and the floor of 1 keeps the wrap width positive.
    const float text_w = std::max(l.width - 20.0f - 4.0f - 10.0f - l.dismiss_width - (inline_action ? l.action_width + 10.0f : 0.0f), 1.0f);
    text_column(ui, c, colors, theme, text_w, 3.0f);
    if (c.dismissible || inline_action) {
        const Rect row{{at.x, at.y}, {at.x + l.width, ImGui::GetItemRectMax().y}};
        right_to_left(ui, block_id(ui, c).with("trailing"), row.max.x, at.y + 12.0f, [&](Ui& inner) {
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, 0.0f));
            if (inline_action) action_button(inner, c, l.action_width, result);
            if (inline_action && c.dismissible) ImGui::SameLine();
            dismiss_button(inner, c, result);
            ImGui::PopStyleVar();
        });
    }
    ImGui::PopStyleVar();
}

void callout_stacked(Ui& ui, const Callout& c, const CalloutLayout& l, CalloutResult& result) {
    const KitTheme theme = current_theme(ui);
    const CalloutColors colors = colors_of(theme, c);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    paint_icon(colors.icon, Painter::current(), Rect::from_size({at.x, at.y}, {18.0f, 18.0f}), colors.tone);
    ImGui::Dummy(ImVec2(18.0f, 18.0f));
    if (c.dismissible) {
        const ImVec2 after = ImGui::GetCursorScreenPos();
        right_to_left(ui, block_id(ui, c).with("trailing"), at.x + l.width, at.y + 9.0f,
                      [&](Ui& inner) { dismiss_button(inner, c, result); });
        // The dismiss button sits level with the icon at the right edge; putting the cursor back
        // keeps it from shifting what follows.
        ImGui::SetCursorScreenPos(after);
    }
    ImGui::SetCursorScreenPos(ImVec2(at.x, std::max(at.y + 18.0f, ImGui::GetItemRectMax().y) + 4.0f));
    text_column(ui, c, colors, theme, l.width, 2.0f);
}

CalloutResult Callout::show(Ui& ui) const {
    const KitTheme theme = current_theme(ui);
    const CalloutColors colors = colors_of(theme, *this);
    CalloutResult result;
    const float avail = available_width(ui);
    const float inner_w = std::max(avail - 26.0f, 1.0f);
    const CalloutLayout layout = callout_measure(ui, *this, inner_w);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Contents go to channel 1 and the frame to channel 0, so the frame can be painted later yet
    // lie underneath once the channels are merged.
    ImDrawListSplitter split;
    split.Split(dl, 2);
    split.SetCurrentChannel(dl, 1);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x + 13.0f, at.y + 10.0f));
    ImGui::BeginGroup();
    ImGui::BeginGroup();
    if (layout.row) callout_row(ui, *this, layout, result);
    else callout_stacked(ui, *this, layout, result);
    ImGui::EndGroup();
    if (action_label && !layout.action_inline) {
        // The inner group has just ended, so the last item's rectangle is the whole row or stack,
        // and the action lands 8 points below its lowest edge.
        ImGui::SetCursorScreenPos(ImVec2(at.x + 13.0f, ImGui::GetItemRectMax().y + 8.0f));
        action_button(ui, *this, std::min(layout.action_width, std::max(inner_w, 1.0f)), result);
    }
    ImGui::EndGroup();
    const float h = ImGui::GetItemRectSize().y + 20.0f;
    const Rect block = Rect::from_size({at.x, at.y}, {avail, h});
    split.SetCurrentChannel(dl, 0);
    const Painter p(dl);
    p.fill_rect(block, CornerRadii::same(8), colors.fill);
    p.stroke_rect(block, CornerRadii::same(8), 1.0f, colors.stroke, StrokeKind::Inside);
    split.Merge(dl);
    paint_inner_highlight(p, block, CornerRadii::same(8), with_alpha(Color::white(), theme.dark ? 12 : 95));
    // Goes back to the corner and claims the full block as one hover item, so the caller's layout
    // advances by the padded height and not by the contents alone. The insets are 13 points at the
    // sides and 10 at top and bottom.
    ImGui::SetCursorScreenPos(at);
    const Allocation a = allocate(ui, block_id(ui, *this), {avail, h}, Sense::Hover);
    result.response = a.response;
    if (hover_text && !hover_text->empty() && a.response.hovered)
        show_tooltip(ui, *hover_text, TooltipAnchor{a.rect});
    return result;
}

}  // namespace tv::kit
