/*
 * Shows a select box and, while it is open, a popup with an optional search field above a
 * scrolling list of options. SelectBox::show runs the box first, then the search field, the
 * filter, the keyboard and the rows, and paints the box last so that it shows whether the popup is
 * still open. Rows and keyboard write to the same selection, which holds an index into the
 * caller's full option list, not into the filtered one. The open state lives in the context under
 * the box's "popup" id, which the rows rebuild to close the popup.
 */
#include "kit/fields/select_box.hpp"

#include "kit/access/widget_info.hpp"
#include "kit/animation/transition.hpp"
#include "kit/context.hpp"
#include "kit/controls/interact.hpp"
#include "kit/fields/paint_log.hpp"
#include "kit/fields/search_field.hpp"
#include "kit/fields/text_field.hpp"
#include "kit/i18n/kit_catalog.hpp"
#include "kit/i18n/language.hpp"
#include "kit/menus/popup_area.hpp"
#include "kit/pointer/tooltip.hpp"
#include "kit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

namespace tv::kit {

namespace {

CornerRadii radii_of(float r) { return CornerRadii::same(static_cast<std::uint8_t>(std::lround(r))); }

Rect square_at(Vec2 c, float side) { return {{c.x - side / 2, c.y - side / 2}, {c.x + side / 2, c.y + side / 2}}; }

// Uses the root locale so that matching does not depend on the user's language: "I" becomes "i"
// even where Turkish rules would give a dotless letter.
std::string lower(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

// The range from U+2000 stops at U+200A, so a zero-width space, U+200B, does not count and stays
// in the text.
bool is_space(char32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Moves both ends by whole code points, so a surrogate pair is never split. Text of nothing but
// spaces ends with both positions equal and gives an empty string.
std::string trim(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    std::int32_t start = 0;
    std::int32_t end = u.length();
    while (start < end && is_space(static_cast<char32_t>(u.char32At(start)))) start = u.moveIndex32(start, 1);
    while (end > start && is_space(static_cast<char32_t>(u.char32At(u.moveIndex32(end, -1))))) end = u.moveIndex32(end, -1);
    std::string out;
    u.tempSubStringBetween(start, end).toUTF8String(out);
    return out;
}

std::string_view kit_text(const Context& ctx, std::string_view key) {
    return builtin_catalog_text(read_active_language(ctx), key);
}

PopupFrame select_popup_frame(const KitTheme& theme) { return popup_frame(theme); }

}  // namespace

// "  Blue " becomes "blue", and a query of spaces becomes empty and so matches every option.
std::string normalize_query(std::string_view query) { return lower(trim(query)); }

// Looks for the query anywhere in the label or the detail, so "lu" finds "Blue". Only the option's
// side is lowered here; the query must already have gone through normalize_query, or a capital in
// it would find nothing.
bool option_matches_query(std::string_view query, const SelectOption& option) {
    if (query.empty()) return true;
    if (lower(option.label).find(query) != std::string::npos) return true;
    return option.detail && lower(*option.detail).find(query) != std::string::npos;
}

// Each match pairs the option's index in the full list with a pointer into `options`, so the
// result must not outlive that storage. The original order is kept.
std::vector<SelectMatch> collect_matching_option_indices(std::span<const SelectOption> options, std::string_view query) {
    std::vector<SelectMatch> out;
    for (std::size_t i = 0; i < options.size(); ++i)
        if (option_matches_query(query, options[i])) out.emplace_back(i, &options[i]);
    return out;
}

// Applies Enter or one arrow step to the selection. Disabled options are left out of `rows`, so
// the arrows pass over them and Enter cannot pick them.
SelectKeys select_popup_keyboard(Ui& ui, std::span<const SelectMatch> matches, std::optional<std::size_t>& selection) {
    Context& ctx = ui.context();
    std::vector<std::size_t> rows;
    for (const SelectMatch& m : matches)
        if (m.second->enabled) rows.push_back(m.first);
    SelectKeys keys;
    // Without a row to act on, the keys are left unconsumed for others.
    if (rows.empty()) return keys;
    const std::optional<std::size_t> before = selection;
    // The selection may be filtered out, disabled or out of range; `at` is then the end and the
    // keys start afresh from the first or last row.
    const auto at = selection ? std::find(rows.begin(), rows.end(), *selection) : rows.end();
    if (ctx.consume_key(Key::Enter)) {
        // Enter keeps a selection that is among the rows and otherwise takes the first row, so
        // typing a query and pressing Enter picks the top match.
        if (at == rows.end()) selection = rows.front();
        keys.activate = true;
    } else {
        int step = 0;
        if (ctx.consume_key(Key::ArrowDown)) step = 1;
        else if (ctx.consume_key(Key::ArrowUp)) step = -1;
        if (step == 0) return keys;
        // The arrow steps the selection; it must not also move the keyboard focus.
        ctx.cancel_focus_move();
        const auto n = static_cast<std::ptrdiff_t>(rows.size());
        if (at == rows.end()) {
            selection = step > 0 ? rows.front() : rows.back();
        } else {
            const std::ptrdiff_t i = at - rows.begin();
            // Wraps at both ends. With three rows, Up from position 0 gives -1 % 3 = -1, then (-1
            // + 3) % 3 = 2; the added n is needed because the remainder of a negative number is
            // negative in C++.
            selection = rows[static_cast<std::size_t>(((i + step) % n + n) % n)];
        }
        keys.moved = true;
    }
    // Enter on the row already selected, or an arrow in a list of one, reports no change although
    // `activate` or `moved` is set.
    keys.changed = selection != before || !before;
    return keys;
}

// Lays out, paints and handles one option, and returns whether a press on it changed the
// selection. `index` counts in the full list, so a row keeps its id while the filter changes
// around it.
bool select_option_row(Ui& ui, std::size_t index, const SelectOption& option, std::optional<std::size_t>& selection,
                       const KitTheme& theme, bool moved, Id box_id) {
    Context& ctx = ui.context();
    // These heights must match the sum that SelectBox::show uses to size the scrolling list.
    const float h = option.detail ? 40.0f : 28.0f;
    const float w = std::max(1.0f, available_width(ui));
    const Id row_id = id_with_index(box_id.with("row"), index);
    // A Ui of its own lets the row be disabled without disabling the rows after it.
    Ui region(ui, {});
    if (!option.enabled) region.set_enabled(false);
    const Allocation a = allocate(region, row_id, {w, h}, Sense::ClickAndFocus);
    const bool selected = selection && *selection == index;
    // Scrolls only after an arrow key moved the selection. Doing so in every frame would pull the
    // list back whenever the user scrolled the selected row out of view.
    if (moved && selected) ImGui::ScrollToBringRectIntoView(ImGui::GetCurrentWindow(), ImRect(a.rect.min.x, a.rect.min.y, a.rect.max.x, a.rect.max.y));
    select_option_widget_info_emit(ctx, a.response, option.label, option.enabled, selected);
    const Rect r = a.rect;
    // Keeps 24 free for the check mark. In a row 200 wide with an icon, the text starts at 30 and
    // ends at 176, which leaves 146.
    const float right_text = r.max.x - 24.0f;
    float x = r.min.x + 8.0f;
    if (option.icon != no_icon) x += 22.0f;
    const float text_w = std::max(right_text - x, 8.0f);
    if (a.visible) {
        const Painter p = Painter::current();
        p.push_clip(r);
        const float fade = option.enabled ? 1.0f : 0.45f;
        auto faded = [&](Color c) { return scale_channels(c, fade); };
        const float cy = r.center().y;
        // Hover and keyboard focus take precedence over the selected look; a selected row under
        // the pointer still shows its check mark and accent text.
        if (a.response.hovered || a.focused) {
            p.fill_rect(r, CornerRadii::same(6), faded(theme.accent_wash));
        } else if (selected) {
            p.fill_rect(r, CornerRadii::same(6), faded(scale_channels(theme.accent_wash, 0.55f)));
            // The bar is 18 high in a plain row and 30 in one with a detail line.
            const float bar_h = std::max(h - 10.0f, 8.0f);
            p.fill_rect({{r.min.x + 1.25f, cy - bar_h / 2}, {r.min.x + 3.75f, cy + bar_h / 2}}, CornerRadii::same(2),
                        faded(theme.accent));
        }
        if (a.focused) p.stroke_rect(r.expand(-0.5f), CornerRadii::same(5), 1.0f, faded(theme.accent), StrokeKind::Inside);
        const Color content = faded(selected ? theme.accent_strong : theme.text);
        if (option.icon != no_icon) paint_logged_icon(option.icon, p, square_at({r.min.x + 8.0f + 7.5f, cy}, 15.0f), content);
        const Rect band{{x, r.min.y}, {std::max(x, right_text), r.max.y}};
        const Vec2 ls = measure_text(option.label, 13.0f);
        if (option.detail) {
            paint_logged_text(p, {x, r.min.y + 5.0f}, option.label, 13.0f, content, band);
            paint_logged_text(p, {x, r.min.y + 22.0f}, *option.detail, 11.0f, faded(theme.text_muted), band);
        } else {
            paint_logged_text(p, {x, cy - ls.y / 2}, option.label, 13.0f, content, band);
        }
        if (selected) paint_logged_icon(icons::check_mark, p, square_at({r.max.x - 13.0f, cy}, 14.5f), faded(theme.accent_strong));
        p.pop_clip();
    }
    bool changed = false;
    if (option.enabled && a.response.activated()) {
        // Compared before the selection is overwritten. Pressing the row already selected reports
        // no change but still closes the popup.
        changed = !selection || *selection != index;
        selection = index;
        set_popup_open(ctx, box_id.with("popup"), false);
        consume_activation_keys(region, a.response);
    }
    // Either line being wider than its space is enough for a tooltip, which then shows both in
    // full.
    const bool long_label = measure_text(option.label, 13.0f).x > text_w ||
                            (option.detail && measure_text(*option.detail, 11.0f).x > text_w);
    if (long_label && a.response.hovered) {
        const std::string tip = option.detail ? option.label + "\n" + *option.detail : option.label;
        show_tooltip(ui, tip, TooltipAnchor{a.rect});
    }
    return changed;
}

// A box 180 wide asks for 220. A window of 200 cuts that to 176, while one of 100 still gives 140,
// since the limit never falls below that.
float select_popup_width(std::optional<float> requested, float box_width, float window_width) {
    const float wanted = requested.value_or(std::max(box_width, 220.0f));
    return std::min(wanted, std::max(window_width - 24.0f, 140.0f));
}

void select_field_show(Ui& ui, const KitTheme& theme, const SelectFieldLook& f) {
    Context& ctx = ui.context();
    const bool enabled = ui.enabled();
    // An open box counts as hovered, so its fill does not fade back when the pointer moves into
    // the popup.
    const float h = transition_value(Easing::EaseOutCubic, ctx, f.box_id.with("hover"), theme.reduce_motion, false, 0.1f,
                                     enabled && (f.open || f.hovered) ? 1.0f : 0.0f)
                        .value;
    const Painter p = Painter::current();
    const Rect r = f.rect;
    // The clip reaches past the box to leave room for the shadow and the focus ring.
    p.push_clip(r.expand(4.0f));
    const float fade = enabled ? 1.0f : 0.45f;
    auto faded = [&](Color c) { return scale_channels(c, fade); };
    const Color base = theme.dark ? lerp_color(theme.raised, theme.subtle_fill, 0.72f) : theme.raised;
    const Color fill = lerp_color(base, theme.subtle_fill, 0.7f * h);
    const bool ring = f.focused || f.open;
    const Color border = ring ? theme.accent : lerp_color(base, theme.border, theme.dark ? 0.36f : 0.48f);
    const CornerRadii radii = radii_of(f.radius);
    if (enabled) {
        paint_soft_shadow(p, r, radii,
                          theme.dark ? Shadow{with_alpha(Color::black(), 64), 0, 1, 4, 0}
                                     : Shadow{with_alpha(Color::black(), 13), 0, 1, 3, 0});
        if (ring) paint_focus_ring(p, r, radii, theme.accent);
    }
    if (theme.dark) {
        paint_gradient_rect(p, r, radii, faded(fill), faded(fill));
        paint_inner_highlight(p, r, radii, faded(with_alpha(Color::white(), 14)));
    } else {
        p.fill_rect(r, radii, faded(fill));
        paint_inner_highlight(p, r, radii, faded(with_alpha(Color::white(), 80)));
    }
    p.stroke_rect(r, radii, ring ? 1.5f : 1.0f, faded(border), StrokeKind::Inside);
    const float cy = r.center().y;
    float x = r.min.x + 10.0f;
    const Color content = faded(f.chosen ? theme.text : theme.text_muted);
    if (f.icon != no_icon) {
        paint_logged_icon(f.icon, p, square_at({x + 7.0f, cy}, 15.0f), content);
        x += 21.0f;
    }
    const Vec2 ts = measure_text(f.text, f.text_size);
    // The text is cut 26 before the right edge, clear of the arrow, which spans 21 to 7 from that
    // edge.
    paint_logged_text(p, {x, cy - ts.y / 2}, f.text, f.text_size, content, {{x, r.min.y}, {std::max(x, r.max.x - 26.0f), r.max.y}});
    paint_logged_icon(f.open ? icons::chevron_up : icons::chevron_down, p, square_at({r.max.x - 14.0f, cy}, 14.0f), faded(theme.text_muted));
    p.pop_clip();
}

// Runs the box and its popup for one frame. `changed` in the result covers picks by pointer and by
// keyboard; the selection itself is written through the reference.
Response SelectBox::show(Ui& ui, std::optional<std::size_t>& selection, std::span<const SelectOption> options) const {
    Context& ctx = ui.context();
    const KitTheme theme = current_theme(ui);
    const Id box_id = id_with_index(panel_id(ui), id_salt);
    const Id popup_id = box_id.with("popup");
    // Closing here keeps the popup of a box disabled while open from coming back when the box is
    // enabled again.
    if (!ui.enabled()) set_popup_open(ctx, popup_id, false);
    const FieldMetrics m = field_metrics(size, theme.comfortable);
    const float avail = available_width(ui);
    float w = width.value_or(180.0f);
    // NaN asks for the full available width. It must be replaced before std::min, whose comparison
    // with NaN is false and would return the NaN.
    if (std::isnan(w)) w = avail;
    w = std::min(w, avail);
    const Allocation a = allocate(ui, box_id, {std::max(w, 72.0f), m.height}, Sense::ClickAndFocus);
    // An index past the end, as after the options shrank, is shown as no choice; the selection
    // itself is left as it is.
    const bool valid = selection && *selection < options.size();
    const SelectOption* chosen = valid ? &options[*selection] : nullptr;
    // Taken before the popup runs, so a pick made in this frame appears in the box in the next
    // one.
    std::string shown = chosen ? chosen->label : std::string(placeholder.value_or(kit_text(ctx, "select.prompt")));
    const KitIcon shown_icon = chosen && chosen->icon != no_icon ? chosen->icon : icon;
    select_box_widget_info(ui, a.response, shown);

    bool just_opened = false;
    if (ui.enabled() && a.response.activated()) {
        // A clicked box keeps the keyboard, as desktop combo boxes do: arrows and Enter
        // go on working on it once its list is closed.
        if (a.response.clicked) ctx.request_focus(box_id);
        const bool open = !popup_is_open(ctx, popup_id);
        set_popup_open(ctx, popup_id, open);
        if (open) {
            // Each opening starts with the full list, not with what was typed last time.
            if (search) search->query->clear();
            just_opened = true;
        }
        consume_activation_keys(ui, a.response);
    }
    const float popup_w = select_popup_width(popup_width, w, ImGui::GetIO().DisplaySize.x);
    bool changed = false;
    if (ui.enabled()) {
        PopupArea area;
        area.popup = popup_id;
        area.anchor = a.rect;
        area.width = popup_w;
        area.frame = select_popup_frame(theme);
        const Visuals snapshot = ui.style();
        show_popup_area(ui, area, [&](Ui& popup) {
            with_scoped_theme(theme, popup, snapshot, [&](Ui& list) {
                const float content_w = std::max(popup_w - 14.0f, 80.0f);
                ImGui::PushItemWidth(content_w);
                // Stays empty without a search field, so the filter below lets every option
                // through.
                std::string query;
                if (search) {
                    ImGui::Dummy(ImVec2(0, 2.0f - ImGui::GetStyle().ItemSpacing.y));
                    // Rebuilds the id that search_field_show derives from its panel, salt and
                    // "input". The two must stay in step, or the focus request would go to an id
                    // that no editor has.
                    const Id search_input = id_with_index(id_from_pair(popup_id, "panel"), box_id.with("search").value()).with("input");
                    // Asked for in the opening frame alone; repeating it would keep taking the
                    // focus back from the rows.
                    if (just_opened) ctx.request_focus(search_input);
                    SearchField sf(box_id.with("search").value(), *search->query);
                    sf.size = ControlSize::Small;
                    sf.width = std::max(content_w - 4.0f, 72.0f);
                    sf.placeholder = search->placeholder;
                    sf.clear_label = clear_label.value_or(kit_text(ctx, "search.clear"));
                    search_field_show(sf, list);
                    ImGui::Dummy(ImVec2(0, 3.0f - ImGui::GetStyle().ItemSpacing.y));
                    const ImVec2 at = ImGui::GetCursorScreenPos();
                    Painter::current().line({at.x, at.y}, {at.x + content_w, at.y}, 1.0f, theme.border);
                    ImGui::Dummy(ImVec2(content_w, 2.0f));
                    // Read after the field has run, so a keystroke filters the list in the same
                    // frame. The caller's string keeps the text as typed.
                    query = normalize_query(*search->query);
                }
                const std::vector<SelectMatch> matches = collect_matching_option_indices(options, query);
                // Runs after the search field, which gets the first chance at the keys, and before
                // the rows, so that they paint and scroll to the new selection in this frame.
                const SelectKeys keys = select_popup_keyboard(list, matches, selection);
                changed = changed || keys.changed;
                if (keys.activate) set_popup_open(ctx, popup_id, false);
                if (!matches.empty()) {
                    float total = 0.0f;
                    for (const SelectMatch& mt : matches) total += mt.second->detail ? 40.0f : 28.0f;
                    // Adds the gaps between rows: three plain options need 3 * 28 + 2 * 2 = 88.
                    // Ten with details need 418, so the list stops at 256 and scrolls. The
                    // subtraction relies on the check for an empty list above.
                    total += 2.0f * static_cast<float>(matches.size() - 1);
                    // The spacing must equal the gap counted in `total`, or the list would scroll
                    // too early or end in blank space.
                    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2.0f));
                    // NoNav keeps ImGui's own navigation out of the list, since the arrows are
                    // handled above. EndChild is due whatever BeginChild returns.
                    ImGui::BeginChild(imgui_id(id_from_pair(box_id, "options-scroll")), ImVec2(content_w, std::min(total, 256.0f)),
                                      false, ImGuiWindowFlags_NoNav);
                    for (const SelectMatch& mt : matches)
                        if (select_option_row(list, mt.first, *mt.second, selection, theme, keys.moved, box_id)) changed = true;
                    ImGui::EndChild();
                    ImGui::PopStyleVar();
                } else {
                    // The message is painted directly and takes no room of its own, so the empty
                    // items around it reserve the space.
                    ImGui::Dummy(ImVec2(content_w, 8.0f));
                    const std::string_view empty = empty_text.value_or(kit_text(ctx, "select.empty"));
                    const Vec2 es = measure_text(empty, 13.0f);
                    const ImVec2 at = ImGui::GetCursorScreenPos();
                    paint_logged_text(Painter::current(), {at.x, at.y}, empty, 13.0f, theme.text_muted,
                                      {{at.x, at.y}, {at.x + content_w, at.y + es.y}});
                    ImGui::Dummy(ImVec2(content_w, es.y));
                    ImGui::Dummy(ImVec2(content_w, 8.0f));
                }
                ImGui::PopItemWidth();
            });
            // An Escape the search field left closes the popup.
            if (ctx.consume_key(Key::Escape)) set_popup_open(ctx, popup_id, false);
        });
    }
    // Read again because a press, Enter, Escape or a picked row may have changed it since the box
    // was handled.
    const bool open = popup_is_open(ctx, popup_id);
    if (a.visible) {
        SelectFieldLook look;
        look.rect = a.rect;
        look.box_id = box_id;
        look.radius = size == ControlSize::Large ? 6.0f : 5.0f;
        look.open = open;
        look.hovered = a.response.hovered;
        look.focused = a.focused;
        look.chosen = valid;
        look.icon = shown_icon;
        look.text = shown;
        look.text_size = m.text_size;
        select_field_show(ui, theme, look);
    }
    Response out = a.response;
    if (changed) out.changed = true;
    return out;
}

// Wraps SelectBox::show for callers that keep a plain index. An index of 5 with three options is
// clamped to 2, written back and reported as changed even without a press.
Response select_index_show(const SelectBox& box, Ui& ui, std::size_t& index, std::span<const SelectOption> options) {
    std::optional<std::size_t> selection;
    // With no options the selection stays empty and `index` is left alone; the check also keeps
    // size() - 1 from wrapping round.
    if (!options.empty()) selection = std::min(index, options.size() - 1);
    Response r = box.show(ui, selection, options);
    if (selection && *selection != index) {
        index = *selection;
        r.changed = true;
    }
    return r;
}

}  // namespace tv::kit
