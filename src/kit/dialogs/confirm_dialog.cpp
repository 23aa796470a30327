/*
 * Shows two modal dialogs on top of `Sheet`: a confirmation, optionally guarded by a token the
 * user must type, and a question about unsaved changes. Each call to `show` handles one pass: the
 * sheet runs a body and a footer callback, footer buttons write a small number into a local
 * decision, and keys and close requests are weighed after the sheet returns. Zero means undecided,
 * and `carry_decision` has the last word on what the caller receives. The confirmation keeps its
 * typed text and focus flag in the context between passes, under ids derived from the dialog's id,
 * and drops them on a new opening or a final answer.
 */
#include "kit/dialogs/confirm_dialog.hpp"

#include "kit/context.hpp"
#include "kit/controls/button.hpp"
#include "kit/controls/chips.hpp"
#include "kit/controls/interact.hpp"
#include "kit/dialogs/modal.hpp"
#include "kit/dialogs/sheet.hpp"
#include "kit/fields/text_field.hpp"
#include "kit/fonts/font_manager.hpp"
#include "kit/access/widget_info.hpp"
#include "kit/i18n/catalog.hpp"
#include "kit/layout/flow.hpp"
#include "kit/motion/timeline.hpp"
#include "kit/text/label.hpp"
#include "kit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tv::kit {

namespace {

// Decodes UTF-8 so that matching and counting go by code point, not byte: 0xC3 0xA9 gives (3 << 6)
// | 0x29 = 0xE9, one entry. Malformed input is not rejected: a stray continuation byte becomes an
// entry of its own, and a sequence cut off at the end uses the bytes that are there, after which
// the loop ends.
std::vector<char32_t> code_points(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 1;
        char32_t cp = c;
        if (c >= 0xF0) { len = 4; cp = c & 0x07; }
        else if (c >= 0xE0) { len = 3; cp = c & 0x0F; }
        else if (c >= 0xC0) { len = 2; cp = c & 0x1F; }
        for (std::size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

// The order of the tests matters: a complete match wins, then a mismatch, and only then partial
// progress, since a mismatch may also have matched characters. The muted color is left for a field
// with nothing typed.
Color progress_color(const KitTheme& theme, const TypedMatch& m, Tone tone) {
    if (m.complete) return theme.success;
    if (m.mismatch) return theme.danger;
    if (m.matched > 0) return tone == Tone::Neutral || tone == Tone::Info ? theme.accent_strong : theme.tone_color(tone);
    return theme.text_muted;
}

// The inset box that holds a dialog's message or details.
template <typename F>
void inset_box(const KitTheme& theme, float width, F&& content) {
    // The box's height depends on its contents, so they are drawn first on the upper channel and
    // the box is painted on the lower one afterwards. The contents start 14 points in and 11 down,
    // and are offered the width less both side insets, though never less than 180.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImDrawListSplitter split;
    split.Split(dl, 2);
    split.SetCurrentChannel(dl, 1);
    ImGui::SetCursorScreenPos(ImVec2(at.x + 14.0f, at.y + 11.0f));
    ImGui::BeginGroup();
    content(std::max(width - 28.0f, 180.0f));
    ImGui::EndGroup();
    const float h = ImGui::GetItemRectSize().y + 22.0f;
    split.SetCurrentChannel(dl, 0);
    const Rect box = Rect::from_size({at.x, at.y}, {width, h});
    const Painter p(dl);
    p.fill_rect(box, CornerRadii::same(9), theme.dark ? theme.surface : theme.background);
    p.stroke_rect(box, CornerRadii::same(9), 1.0f, theme.border, StrokeKind::Inside);
    split.Merge(dl);
    // The cursor returns to the corner so that the dummy covers the whole box, insets included;
    // otherwise the next item would start right under the contents and overlap the bottom inset.
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(width, h));
}

// ImGui's own vertical item spacing is added on top of `h`.
void space(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

// The badge and the title beside it.
void title_row(Ui& ui, const KitTheme& theme, KitIcon icon, Tone tone, std::string_view title, float text_w) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    tone_icon_badge(ui, theme, BadgeContent{icon, {}}, tone, false, 42.0f, 0.0f);
    ImGui::SetCursorScreenPos(ImVec2(at.x + 42.0f + 14.0f, at.y + 9.0f));
    ImGui::BeginGroup();
    label_show(ui, title, ctx_style_entry(ui, 16.5f), theme.text, text_w);
    ImGui::EndGroup();
    // A title that wraps can reach below the 42 point badge, so the row ends at whichever is
    // lower.
    const float bottom = std::max(at.y + 42.0f, ImGui::GetItemRectMax().y);
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(42.0f, bottom - at.y));
}

// An open arc of 4.2 radians, drawn through 17 points and turning at 5 radians a second, or one
// turn in about 1.26 seconds. The angle is reduced while still a double, so a long running time
// loses no precision in the float. It moves only if the caller keeps asking for redraws.
void paint_spinner(const Painter& p, Vec2 c, float size, Color color, double time) {
    const float r = size / 2.0f - 1.0f;
    const float start = static_cast<float>(std::fmod(time * 5.0, 6.283185307179586));
    std::vector<Vec2> arc;
    for (int i = 0; i <= 16; ++i) {
        const float a = start + 4.2f * static_cast<float>(i) / 16.0f;
        arc.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    p.polyline(arc, false, 1.75f, color);
}

// `decision` is the number written to the dialog's result when the button is activated. Zero is
// taken as undecided, so a button must carry something else.
struct FooterButton {
    std::string_view label;
    ButtonVariant variant;
    KitIcon icon;
    bool enabled;
    std::uint8_t decision;
};

constexpr float footer_button_gap = 8.0f;
constexpr float detail_line_gap = 4.0f;
// Between the footer's rows when its buttons do not fit on one, and the least room kept
// between a left item and the right-aligned buttons.
constexpr float footer_row_gap = 8.0f;
constexpr float footer_side_gap = 12.0f;

// Used both to measure a button's natural width and to draw it, so the row-fitting test in
// `footer_rows` works with the same label, icon and size that appear on screen.
Button footer_button(const FooterButton& b) {
    Button button;
    button.label = b.label;
    button.variant = b.variant;
    button.size = ControlSize::Medium;
    button.leading_icon = b.icon;
    return button;
}

// Buttons from the right, 8 points apart; the first given sits at the right edge.
void right_buttons(Ui& ui, Id row, float right_x, float center_y, std::span<const FooterButton> buttons,
                   std::uint8_t& decision) {
    // Items inside the region run from left to right while the region as a whole ends at the right
    // edge, hence the reversal: given confirm then cancel, cancel is drawn first and confirm ends
    // up at the edge.
    std::vector<FooterButton> order(buttons.begin(), buttons.end());
    std::reverse(order.begin(), order.end());
    right_to_left(ui, row, right_x, center_y, [&](Ui& inner) {
        bool first = true;
        for (const FooterButton& b : order) {
            if (!first) ImGui::SameLine(0.0f, footer_button_gap);
            first = false;
            // Each button gets its own child region, so disabling one leaves its neighbours alone,
            // while a disabled parent still disables them all. The id is built from the label, so
            // labels within one row must differ.
            Ui region(inner, {});
            region.set_enabled(inner.enabled() && b.enabled);
            if (footer_button(b).show(region, row.with(b.label).with("button")).activated()) decision = b.decision;
        }
    });
}

// A footer: an optional item at the left (`left_w` wide, drawn by `left` at a top-left
// corner) and buttons right-aligned from the right. On one row when all fits the width;
// else the buttons on the first row and the left item on its own row below; and when the
// buttons alone do not fit, each on a row of its own, right-aligned, the first given on top.
// Labels are never cut and no two items overlap.
void footer_rows(Ui& ui, Id row, float row_h, float left_w, const std::function<void(Vec2)>& left,
                 std::initializer_list<FooterButton> buttons, std::uint8_t& decision) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float row_w = std::max(available_width(ui), 0.0f);
    const std::span<const FooterButton> all(buttons.begin(), buttons.size());
    float group_w = 0.0f;
    for (const FooterButton& b : all) group_w += footer_button(b).natural_width(ui);
    // The count is unsigned, so the test for zero keeps `size() - 1` from wrapping around. Buttons
    // of 90 and 70 make a group of 168; with a left item of 120 and the 12 point side gap, one row
    // needs 300.
    group_w += footer_button_gap * static_cast<float>(all.size() > 0 ? all.size() - 1 : 0);
    const float right = at.x + row_w;
    if ((left ? left_w + footer_side_gap : 0.0f) + group_w <= row_w) {
        if (left) left({at.x, at.y});
        right_buttons(ui, row, right, at.y + row_h / 2.0f, all, decision);
        return;
    }
    float y = at.y;
    if (group_w <= row_w) {
        right_buttons(ui, row, right, y + row_h / 2.0f, all, decision);
        y += row_h + footer_row_gap;
    } else {
        for (std::size_t i = 0; i < all.size(); ++i) {
            // Every single-button row adds its index to the id, which keeps the regions distinct.
            right_buttons(ui, row.with(std::to_string(i)), right, y + row_h / 2.0f, all.subspan(i, 1), decision);
            y += row_h + footer_row_gap;
        }
    }
    if (left) {
        left({at.x, y});
        y += row_h + footer_row_gap;
    }
    ImGui::SetCursorScreenPos(at);
    // Each row added a trailing gap to `y`, so one gap is taken off again. With 28 point rows, a
    // button row and a left row move `y` by 72 and claim 64.
    ImGui::Dummy(ImVec2(row_w, y - footer_row_gap - at.y));
}

// Looks at the key state without consuming it, so the sheet and its fields can still handle the
// same Enter.
bool enter_held_plain(const Context& ctx) {
    const InputState input = ctx.read_input();
    return input.key_down(Key::Enter) && !input.modifiers.ctrl && !input.modifiers.command && !input.modifiers.alt &&
           !input.modifiers.shift;
}

// True when the dialog was absent for at least one pass before this one.
bool opened_anew(Context& ctx, Id id) {
    // Stores the current pass number and compares it with the one stored before. After a call in
    // pass 10, pass 11 is a continuation, while pass 12 or later counts as a new opening, as does
    // having no stored number. This works only if `show` is called in every pass while the dialog
    // is up.
    const std::uint64_t pass = ctx.cumulative_pass_number();
    return ctx.update<std::uint64_t>(id, [&](std::optional<std::uint64_t> last) {
        return std::pair{pass, !last || *last + 1 < pass};
    });
}

}  // namespace

ConfirmKindStyle confirm_kind_style(ConfirmKind kind, const DialogTexts& t) {
    switch (kind) {
        case ConfirmKind::Delete: return {Tone::Danger, t.delete_title, t.delete_action, icons::trash_can, icons::trash_can};
        case ConfirmKind::Replace: return {Tone::Warning, t.replace_title, t.replace_action, icons::warning, icons::document_with_text_lines};
        case ConfirmKind::Reset: return {Tone::Warning, t.reset_title, t.reset_action, icons::refresh, icons::vertical_sliders};
        case ConfirmKind::Clear: return {Tone::Warning, t.clear_title, t.clear_action, icons::eraser, icons::eraser};
        default: break;
    }
    // The remaining kinds carry their tone as their numeric value, capped at 4, so the order of
    // `ConfirmKind` must stay in step with that of `Tone`. They share the generic confirm text for
    // title and button, and only the icons vary.
    const auto tone = static_cast<Tone>(std::min<std::uint8_t>(static_cast<std::uint8_t>(kind), 4));
    KitIcon title_icon = icons::information;
    if (tone == Tone::Success) title_icon = icons::check_in_a_circle;
    if (tone == Tone::Warning) title_icon = icons::warning;
    if (tone == Tone::Danger) title_icon = icons::error;
    KitIcon message_icon = icons::tag;
    if (tone == Tone::Danger) message_icon = icons::error;
    if (tone == Tone::Warning) message_icon = icons::warning;
    return {tone, t.confirm, t.confirm, title_icon, message_icon};
}

// Counts the common prefix in code points, case-sensitively. For the token DELETE, typing DEL
// matches 3 of 6 and is neither complete nor wrong; DEX matches 2 but has 3 typed, a mismatch;
// DELETE plus a trailing space is a mismatch too. An empty token is complete as long as nothing is
// typed.
TypedMatch typed_match(std::string_view token, std::string_view typed) {
    const std::vector<char32_t> a = code_points(token);
    const std::vector<char32_t> b = code_points(typed);
    TypedMatch m;
    m.total = a.size();
    m.typed = b.size();
    while (m.matched < a.size() && m.matched < b.size() && a[m.matched] == b[m.matched]) ++m.matched;
    m.mismatch = m.typed > m.matched;
    m.complete = m.typed <= m.matched && m.matched == m.total;
    return m;
}

// Draws prompt, counter, editor and progress meter, and edits `typed` in place. The match is
// worked out twice: the counter and the field's validation use the text as it was before this
// pass's edit, while the meter and the returned completeness use the text after it.
TypedConfirmField typed_confirm_field(Ui& ui, const KitTheme& theme, Id dialog_id, Tone tone, const DialogTexts& texts,
                                      std::string_view token, std::string& typed) {
    Context& ctx = ui.context();
    FontManager& fonts = ctx.fonts();
    const std::string prompt = fill_placeholder(texts.typed_confirm_prompt, "token", token);
    TypedMatch m = typed_match(token, typed);
    const float avail = available_width(ui);
    const float row_w = std::max(avail, 60.0f);

    // Prompt and counter.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const std::string counter = std::to_string(m.matched) + " / " + std::to_string(m.total);
    const FontId counter_font = proportional_font(11.0f);
    const Vec2 counter_size = wrapped_text_size(fonts, counter, counter_font, 0.0f);
    // The prompt wraps in what the counter leaves free, and the counter is then centred against
    // the prompt's actual height, so the prompt has to be drawn first.
    const Rect prompt_rect = label_show(ui, prompt, proportional_font(12.0f), lerp_color(theme.text, theme.text_muted, 0.14f),
                                        std::max(row_w - counter_size.x - 8.0f, 40.0f));
    paint_wrapped_text(Painter::current(), fonts, {at.x + row_w - counter_size.x, prompt_rect.center().y - counter_size.y / 2.0f},
                       counter, counter_font, progress_color(theme, m, tone), 0.0f);
    space(5.0f);

    TextField field(dialog_id.with("confirm-typed").value(), typed);
    field.width = std::max(avail, 64.0f);
    field.hint = token;
    field.label = prompt;
    field.monospace = true;
    field.size = ControlSize::Medium;
    // A correct but unfinished prefix sets neither state, so the field is not marked as an error
    // while the user is still on the right track.
    if (m.complete) field.validation.kind = FieldValidation::Kind::Valid;
    else if (m.mismatch) field.validation.kind = FieldValidation::Kind::Error;
    const Id editor_id = field.show(ui).id;
    // Focus moves land at the end of a pass, so a loss shows as held before and not now.
    const bool focused = ctx.has_focus(editor_id);
    // Stores the present focus and reports the change from held to not held. The caller receives
    // it as `submitted`, yet a click elsewhere causes it as well, so it must be combined with the
    // state of Enter before it counts as a submission.
    const bool lost_focus = ctx.update<bool>(dialog_id.with("dk-confirm-field-focus"), [&](std::optional<bool> before) {
        return std::pair{focused, before.value_or(false) && !focused};
    });

    m = typed_match(token, typed);
    space(5.0f);
    const Allocation strip = allocate(ui, dialog_id.with("dk-confirm-meter"), {std::max(avail, 60.0f), 4.0f}, Sense::Hover);
    if (strip.visible) {
        const Painter p = Painter::current();
        const float cy = strip.rect.center().y;
        const Rect track{{strip.rect.min.x, cy - 1.5f}, {strip.rect.max.x, cy + 1.5f}};
        p.fill_rect(track, CornerRadii::same(1), lerp_color(theme.surface, theme.border, theme.dark ? 0.42f : 0.54f));
        // At least 1, so an empty token cannot cause a division by zero.
        const float total = static_cast<float>(std::max<std::size_t>(m.total, 1));
        // A mismatch fills by the number of characters typed, with a floor of 14 percent so the
        // error color stays visible: one wrong character against a token of 20 would give only 5
        // percent. Typing more than the token holds would exceed the track, so the target is
        // capped at 1 below.
        const float target = m.mismatch ? std::max(0.14f, static_cast<float>(m.typed) / total)
                                        : static_cast<float>(m.matched) / total;
        const float v = motion_smooth_value(ctx, dialog_id.with("dk-confirm-match"), std::min(target, 1.0f), 20.0f);
        const float fill_w = track.width() * std::clamp(v, 0.0f, 1.0f);
        if (fill_w > 0.5f)
            p.fill_rect({track.min, {track.min.x + fill_w, track.max.y}}, CornerRadii::same(1), progress_color(theme, m, tone));
    }
    return {editor_id, m.complete, lost_focus};
}

// Local decisions are 1 for confirm and 2 for cancel, and the final cast relies on
// `ConfirmDecision` using the same numbers. `dont_ask_again` may be null, which leaves the
// checkbox out; otherwise the checkbox works on the caller's flag.
ConfirmDecision ConfirmDialog::show(Context& ctx, bool* dont_ask_again) const {
    const DialogTexts& texts = dialog_texts(ctx);
    const ConfirmKindStyle style = confirm_kind_style(kind, texts);
    const std::string_view title_text = title.value_or(style.title);
    const std::string_view confirm_text = confirm_label.value_or(style.confirm_label);
    const std::string_view cancel_text = cancel_label.value_or(texts.cancel);
    const ButtonVariant confirm_look = style.tone == Tone::Danger ? ButtonVariant::Danger : ButtonVariant::Primary;
    const Id typed_id = id.with("dk-confirm-typed");
    const Id focused_id = id.with("dk-confirm-focused");
    // Sampled before the sheet runs, because the typed field may take Enter during the pass and
    // `consume_key` would then not see it afterwards.
    const bool enter_at_start = enter_held_plain(ctx);

    // A new opening starts with nothing typed, whatever an earlier one left behind.
    if (opened_anew(ctx, id.with("dk-confirm-seen"))) {
        ctx.remove<std::string>(typed_id);
        ctx.remove<bool>(focused_id);
    }

    Sheet sheet;
    sheet.header.kind = 0;
    sheet.header.tone = style.tone;
    sheet.header.show_close = true;
    sheet.id = id;
    // The close button bears the cancel text because a close request ends in the same decision as
    // Cancel.
    sheet.close_label = cancel_text;
    sheet.shake_id = id;
    sheet.width = 472.0f;
    // Without a token the confirm button is enabled from the start. With one it stays disabled
    // until the body callback reports a complete match.
    bool matched = !token.has_value();
    std::uint8_t decision = 0;

    const KitTheme theme = context_theme(ctx);
    const auto response = sheet.present(
        ctx,
        [&](Ui& ui) {
            const float avail = available_width(ui);
            title_row(ui, theme, style.title_icon, style.tone, title_text, std::max(avail - 42.0f - 14.0f - 32.0f, 80.0f));
            space(12.0f);
            if (message && !message->empty()) {
                inset_box(theme, avail, [&](float inner_w) {
                    const ImVec2 at = ImGui::GetCursorScreenPos();
                    // The icon takes a 15 point column and 9 more separate it from the text, so an
                    // inner width of 400 leaves 376 for wrapping. The text is measured beforehand
                    // since both are painted directly, and the dummy below then reserves the row.
                    const float text_w = std::max(inner_w - 15.0f - 9.0f, 80.0f);
                    const Vec2 size = wrapped_text_size(ctx.fonts(), *message, proportional_font(12.5f), text_w);
                    const float row_h = std::max(17.0f, size.y);
                    const Vec2 cell_c{at.x + 7.5f, at.y + 8.5f + 0.5f};
                    paint_icon(style.message_icon, Painter::current(),
                               {{cell_c.x - 7.25f, cell_c.y - 7.25f}, {cell_c.x + 7.25f, cell_c.y + 7.25f}},
                               theme.tone_color(style.tone));
                    paint_wrapped_text(Painter::current(), ctx.fonts(), {at.x + 15.0f + 9.0f, at.y}, *message,
                                       proportional_font(12.5f), theme.text, text_w);
                    ImGui::Dummy(ImVec2(inner_w, row_h));
                });
                space(12.0f);
            }
            label_show(ui, body, proportional_font(13.0f), lerp_color(theme.text, theme.text_muted, 0.25f), avail);
            bool submitted = false;
            if (token) {
                space(14.0f);
                // The text lives in the context between passes: it is read into a local string,
                // edited by the field and written back.
                std::string typed = ctx.read_temp<std::string>(typed_id).value_or(std::string());
                const TypedConfirmField field =
                    typed_confirm_field(ui, theme, id, style.tone, texts, *token, typed);
                ctx.write_temp<std::string>(typed_id, typed);
                // Focus is requested once per opening, not in every pass, so the user can move it
                // elsewhere. Removing the flag makes the next pass request it again.
                if (!ctx.read_temp<bool>(focused_id).value_or(false)) {
                    ctx.request_focus(field.field_id);
                    ctx.write_temp<bool>(focused_id, true);
                }
                matched = field.complete;
                submitted = field.submitted;
            }
            return submitted;
        },
        [&](Ui& ui) {
            const float row_h = std::max(ui.style().kit.interaction_height, 28.0f);
            const Id check_id = id.with("dk-dont-ask");
            // The checkbox's width is known only after it has been drawn, so the footer is laid
            // out with the width from an earlier pass, or zero at first.
            const float check_w = ctx.read_temp<float>(check_id.with("width")).value_or(0.0f);
            std::function<void(Vec2)> left;
            if (dont_ask_again != nullptr) {
                left = [&](Vec2 top_left) {
                    const Vec2 known = remembered_extent(ui, check_id);
                    ImGui::SetCursorScreenPos(ImVec2(top_left.x, top_left.y + (row_h - known.y) / 2.0f));
                    const Response r = checkbox_show(ui, check_id, Checkbox{texts.dont_ask_again, *dont_ask_again});
                    // A changed width is stored and a redraw requested, so the choice between one
                    // row and several is soon made again with the right number. Without a change
                    // nothing is requested, which lets the redraws stop.
                    if (r.rect.width() != check_w) {
                        ctx.write_temp<float>(check_id.with("width"), r.rect.width());
                        ctx.request_redraw();
                    }
                };
            }
            // Confirm comes first and so takes the right edge, or the top when the buttons are
            // stacked.
            footer_rows(ui, id.with("dk-confirm-footer"), row_h, check_w, left,
                        {{confirm_text, confirm_look, no_icon, matched, 1},
                         {cancel_text, ButtonVariant::Secondary, no_icon, true, 2}},
                        decision);
        });

    // Enter counts when it is still unclaimed, or when it was held at the start and the field lost
    // focus in this pass. The second test covers an Enter handled by the field itself.
    const bool enter = ctx.consume_key(Key::Enter) || (response.value && enter_at_start);
    if (enter) {
        // A button pressed in the same pass outranks the key. After that a close request or
        // `enter_cancels` turns Enter into cancel, even with a complete match, and only then can
        // it confirm. An incomplete token gives a shake and leaves the dialog open.
        if (decision == 0) {
            if (response.close_requested) decision = 2;
            else if (enter_cancels) decision = 2;
            else if (!token || matched) decision = 1;
            else {
                start_shake(ctx, id);
                // Enter took the field's focus; give it back so typing goes on.
                ctx.remove<bool>(focused_id);
            }
        }
    } else if (decision == 0 && response.close_requested) {
        decision = 2;
    }
    const auto result = carry_decision<std::uint8_t>(ctx, id.with("dk-confirm-decision"), 0, decision);
    // Cleanup follows the value from `carry_decision`, the one the caller gets, and not the local
    // `decision`.
    if (result != 0) {
        ctx.remove<std::string>(typed_id);
        ctx.remove<bool>(focused_id);
    }
    return static_cast<ConfirmDecision>(result);
}

// Explicit labels win over the computed ones. Without them the primary text is the save-as wording
// if `save_as` is set, then save-and-close for Closing and save-and-continue for the rest. A
// Custom subject supplies its own title and body; for the others the body depends on whether
// saving is offered.
UnsavedTexts unsaved_changes_texts(const DialogTexts& t, const UnsavedSubject& subject, bool save_offered, bool save_as,
                                   std::optional<std::string_view> primary, std::optional<std::string_view> discard,
                                   std::optional<std::string_view> keep) {
    UnsavedTexts out;
    switch (subject.kind) {
        case UnsavedSubject::Kind::Closing: out.title = fill_placeholder(t.save_before_quit, "product", subject.name); break;
        case UnsavedSubject::Kind::OpeningFile: out.title = std::string(t.save_before_open); break;
        case UnsavedSubject::Kind::NewDocument: out.title = std::string(t.save_before_new); break;
        case UnsavedSubject::Kind::Switching: out.title = fill_placeholder(t.save_before_switch, "target", subject.name); break;
        case UnsavedSubject::Kind::Custom: out.title = std::string(subject.title); break;
    }
    out.body = subject.kind == UnsavedSubject::Kind::Custom ? subject.body
               : save_offered                               ? t.unsaved_warning
                                                            : t.workspace_unsaved_warning;
    if (primary) out.primary = *primary;
    else if (save_as) out.primary = t.save_as;
    else out.primary = subject.kind == UnsavedSubject::Kind::Closing ? t.save_and_close : t.save_and_continue;
    out.discard = discard.value_or(t.discard_changes);
    out.keep = keep.value_or(t.keep_editing);
    return out;
}

// Decisions are 1 for the primary action, 2 for discard and 3 for keep editing, and must agree
// with `UnsavedDecision`. While `busy` is set the close button, Escape, outside clicks and footer
// buttons are all turned off, so the dialog stays up until the caller clears it.
UnsavedDecision UnsavedChangesDialog::show(Context& ctx) const {
    const DialogTexts& texts = dialog_texts(ctx);
    const UnsavedTexts words =
        unsaved_changes_texts(texts, subject, save_offered, save_as, primary_label, discard_label, keep_label);
    const KitTheme theme = context_theme(ctx);
    // Read before the sheet is presented, so the key handling below goes by the popups open at the
    // start of the pass.
    const bool popup_open = any_popup_open(ctx);

    Sheet sheet;
    sheet.header.tone = Tone::Warning;
    sheet.header.show_close = !busy;
    sheet.id = id;
    sheet.close_label = words.keep;
    sheet.width = 496.0f;
    sheet.close_on_click_outside = !busy;
    sheet.close_on_escape = !busy;
    std::uint8_t decision = 0;

    const auto response = sheet.present(
        ctx,
        [&](Ui& ui) {
            const float avail = available_width(ui);
            const ImVec2 at = ImGui::GetCursorScreenPos();
            tone_icon_badge(ui, theme, BadgeContent{icons::warning, {}}, Tone::Warning, false, 42.0f, 0.0f);
            // The 88 is the 42 point badge, the 14 point gap and 32 points left free at the right.
            const float text_w = std::max(avail - 88.0f, 160.0f);
            ImGui::SetCursorScreenPos(ImVec2(at.x + 42.0f + 14.0f, at.y + 9.0f));
            ImGui::BeginGroup();
            label_show(ui, words.title, ctx_style_entry(ui, 16.5f), theme.text, text_w);
            space(6.0f);
            label_show(ui, words.body, proportional_font(13.0f), lerp_color(theme.text, theme.text_muted, 0.25f), text_w);
            ImGui::EndGroup();
            const float bottom = std::max(at.y + 42.0f, ImGui::GetItemRectMax().y);
            ImGui::SetCursorScreenPos(at);
            ImGui::Dummy(ImVec2(avail, bottom - at.y));
            if (detail || second_detail) {
                space(14.0f);
                inset_box(theme, avail, [&](float inner_w) {
                    // The lines stand the given 4 points apart, not the body's item spacing.
                    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
                    if (detail) label_show(ui, *detail, proportional_font(12.5f), theme.text, inner_w);
                    if (detail && second_detail) space(detail_line_gap);
                    if (second_detail)
                        label_show(ui, *second_detail, proportional_font(12.0f), theme.text_muted, inner_w);
                    ImGui::PopStyleVar();
                });
            }
            if (busy) {
                space(12.0f);
                const ImVec2 row = ImGui::GetCursorScreenPos();
                paint_spinner(Painter::current(), {row.x + 7.0f, row.y + 8.0f}, 14.0f, theme.accent_strong, ctx.input_time());
                // Asks for another pass as long as the dialog is busy; without it the spinner
                // would stand still when no input arrives.
                ctx.request_redraw();
                ImGui::SetCursorScreenPos(ImVec2(row.x + 14.0f + 8.0f, row.y + 1.0f));
                label_show(ui, texts.saving_changes, proportional_font(12.0f), theme.text_muted);
            }
            // Only the sheet's close request is used afterwards, so the body's value carries no
            // meaning here.
            return 0;
        },
        [&](Ui& ui) {
            // A child region lets `busy` disable the whole footer at once, since `right_buttons`
            // combines its parent's enabled state with each button's own.
            Ui row(ui, {});
            row.set_enabled(!busy);
            const float row_h = std::max(ui.style().kit.interaction_height, 28.0f);
            const Id footer = id.with("dk-unsaved-footer");
            if (save_offered) {
                Button discard;
                discard.label = words.discard;
                discard.variant = ButtonVariant::DangerSoft;
                discard.size = ControlSize::Medium;
                const ButtonMetrics m = button_metrics(discard.size, theme.comfortable);
                // Discard is the left item, apart from the save and keep buttons, and moves to a
                // row below them when the width runs short. It reports its own decision from the
                // callback and is centred in the row by its metric height.
                footer_rows(
                    row, footer, row_h, discard.natural_width(row),
                    [&](Vec2 top_left) {
                        ImGui::SetCursorScreenPos(ImVec2(top_left.x, top_left.y + (row_h - m.height) / 2.0f));
                        if (discard.show(row, footer.with("discard")).activated()) decision = 2;
                    },
                    {{words.primary, ButtonVariant::Primary, icons::save, true, 1},
                     {words.keep, ButtonVariant::Secondary, no_icon, true, 3}},
                    decision);
            } else {
                // With no save on offer, keep takes the right edge and discard stands beside it,
                // so there is no left item and its width is zero.
                footer_rows(row, footer, row_h, 0.0f, {},
                            {{words.keep, ButtonVariant::Secondary, no_icon, true, 3},
                             {words.discard, ButtonVariant::Danger, no_icon, true, 2}},
                            decision);
            }
        });

    if (decision == 0 && !busy) {
        // With a popup open, Enter and the save shortcut are left unconsumed and only a close
        // request is honoured. Otherwise Enter saves when saving is offered and keeps editing when
        // it is not, so no key handled here discards changes.
        if (popup_open) {
            if (response.close_requested) decision = 3;
        } else if (save_offered) {
            if (ctx.consume_key(Key::S, Modifiers::with_command()) || ctx.consume_key(Key::Enter)) decision = 1;
            else if (response.close_requested) decision = 3;
        } else if (ctx.consume_key(Key::Enter) || response.close_requested) {
            decision = 3;
        }
    }
    // Drops anything gathered in a busy pass before it is handed to `carry_decision`.
    if (busy) decision = 0;
    return static_cast<UnsavedDecision>(carry_decision<std::uint8_t>(ctx, id.with("decision"), 0, decision));
}

}  // namespace tv::kit
