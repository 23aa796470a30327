/*
 * Lays out, runs and paints a one-line search input with a leading icon, a clear button and an
 * optional shortcut badge. Escape is settled before the editor runs, the layout then follows from
 * the query and focus, and the frame is painted last but into a lower draw channel, so it lies
 * behind the text. The query string belongs to the caller and is edited in place. The composition
 * flag and the focus transition are kept in the context under ids derived from the field's id, so
 * that id must stay the same from frame to frame.
 */
#include "kit/fields/search_field.hpp"

#include "kit/access/widget_info.hpp"
#include "kit/animation/transition.hpp"
#include "kit/context.hpp"
#include "kit/controls/interact.hpp"
#include "kit/fields/paint_log.hpp"
#include "kit/fields/text_editor.hpp"
#include "kit/fields/text_field.hpp"
#include "kit/pointer/tooltip.hpp"
#include "kit/text/label.hpp"
#include "kit/text/text_paint.hpp"
#include "kit/ui.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tv::kit {

namespace {

// Rounds to a whole number, so 5.4 gives 5; the radius must stay within 0 to 255 to fit the byte.
CornerRadii radii_of(float r) { return CornerRadii::same(static_cast<std::uint8_t>(std::lround(r))); }

Rect square_at(Vec2 c, float side) { return {{c.x - side / 2, c.y - side / 2}, {c.x + side / 2, c.y + side / 2}}; }

void stroke_circle(const Painter& p, Vec2 c, float radius, float width, Color color) {
    std::vector<Vec2> points;
    constexpr int n = 32;
    for (int i = 0; i < n; ++i) {
        // The points stop one step short of a full turn, at 348.75 degrees, so the first point is
        // not repeated.
        const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / n;
        points.push_back({c.x + radius * std::cos(a), c.y + radius * std::sin(a)});
    }
    p.polyline(points, true, width, color);
}

// Whether an input-method composition runs in the field, from the stored flag and this
// frame's composition events; `seen` when a composition was running or reported now.
struct Composition {
    bool tracking = false;
    bool active = false;
    bool seen = false;
};

Composition track_composition(Context& ctx, Id input, Id composition_id) {
    const InputState in = ctx.read_input();
    bool tracking = ctx.has_focus(input);
    for (const InputEvent& e : in.events) {
        // A pointer press or Tab may move the focus in this frame, so tracking ends at once. The
        // stored flag then becomes false below, and a composition that was cut short cannot hold
        // back a later Escape.
        if (const auto* b = std::get_if<PointerButtonEvent>(&e); b != nullptr && b->pressed) tracking = false;
        if (const auto* k = std::get_if<KeyEvent>(&e); k != nullptr && k->pressed && k->key == Key::Tab) tracking = false;
    }
    Composition c;
    c.tracking = tracking;
    if (tracking) {
        c.active = ctx.read_temp<bool>(composition_id).value_or(false);
        c.seen = c.active;
        for (const InputEvent& e : in.events) {
            const auto* ime = std::get_if<CompositionEvent>(&e);
            if (ime == nullptr) continue;
            c.seen = true;
            // Events apply in order and the last one decides. An update with text followed by an
            // event of another kind leaves `active` false but `seen` true, so an Escape that ended
            // the composition in this frame does not also clear the query.
            c.active = (ime->kind == CompositionEvent::Kind::Update || ime->kind == CompositionEvent::Kind::Start) &&
                       !ime->text.empty();
        }
    }
    ctx.write_temp<bool>(composition_id, c.active);
    return c;
}

}  // namespace

// For a field from 0 to 280 with an empty query, no focus and a badge 30 wide, the reserve is
// max(40, 20) + 12 = 52 and the text runs from 28 to 228. Once there is a query, the clear
// button's reserve of 28 moves the right end to 252.
SearchLayout search_field_layout(float l, float r, bool query_empty, bool focused, float badge_width) {
    const float w = r - l;
    SearchLayout s{};
    s.clear_button = !query_empty && w >= 52.0f;
    s.leading_icon = w >= 64.0f;
    const bool has_shortcut = badge_width >= 0.0f;
    // Focus hides the badge, but its reserve below depends on the shortcut alone, so the text area
    // keeps its width when an empty field gains focus.
    s.key_badge = has_shortcut && w >= 96.0f && !focused && query_empty;
    if (s.clear_button) s.right_reserve = 28.0f;
    else if (has_shortcut) s.right_reserve = std::max(badge_width + 10.0f, 20.0f) + 12.0f;
    else s.right_reserve = 8.0f;
    // The left end stops 24 short of the right edge, which leaves room for the 24 wide minimum
    // applied to the right end. At width 72 with a query, the text runs from 28 to max(44, 52) =
    // 52.
    s.text_left = std::min(s.leading_icon ? l + 28.0f : l + 4.0f, r - 24.0f);
    s.text_right = std::min(r, std::max(r - s.right_reserve, s.text_left + 24.0f));
    return s;
}

void search_field_paint(Ui& ui, const KitTheme& theme, const SearchPaint& f) {
    const Painter p = Painter::current();
    const Rect r = f.rect;
    const bool enabled = ui.enabled();
    const Color fill = !enabled ? theme.surface : theme.dark ? lerp_color(theme.background, theme.surface, 0.34f) : theme.raised;
    const Color base = lerp_color(fill, theme.border, theme.dark ? 0.45f : 0.55f);
    const Color border = lerp_color(base, theme.accent, f.focus_t);
    const CornerRadii radii = radii_of(f.radius);
    // The halo fades in with the focus: at half way its alpha is 38 * 0.5 = 19. Below the
    // threshold it would hardly show, so it is skipped.
    if (enabled && f.focus_t > 0.02f)
        p.stroke_rect(r.expand(1.5f), radii_of(f.radius + 2.0f), 3.0f,
                      with_alpha(border, limit_byte(std::round(38.0 * f.focus_t))), StrokeKind::Outside);
    p.fill_rect(r, radii, fill);
    if (theme.dark && enabled)
        p.line({r.min.x + f.radius, r.max.y - 0.5f}, {r.max.x - f.radius, r.max.y - 0.5f}, 1.0f, Color{12, 12, 12, 12});
    p.stroke_rect(r, radii, 1.0f + 0.5f * f.focus_t, border, StrokeKind::Inside);
    const float cy = r.center().y;
    if (f.leading_icon) {
        Color c = lerp_color(theme.text_muted, theme.accent_strong, f.focus_t);
        if (!enabled) c = scale_channels(c, 0.45f);
        paint_logged_icon(icons::search, p, square_at({r.min.x + 15.0f, cy}, 14.5f), c);
    }
    if (f.key_badge && f.shortcut) {
        p.push_clip(r);
        paint_faded_text(p, ui.context().fonts(), theme, *f.shortcut, r.max.x - 6.0f, cy);
        p.pop_clip();
    }
}

void clear_search_query(Context& context, Id input, std::string& query) { clear_editor_text(context, input, query); }

SearchFieldResult search_field_show(const SearchField& field, Ui& ui) {
    Context& ctx = ui.context();
    std::string& query = *field.query;
    // Copied before Escape or the button can empty the query, because the report at the end needs
    // the old text.
    const std::string previous = query;
    const KitTheme theme = current_theme(ui);
    const Id field_id = id_with_index(panel_id(ui), field.id_salt);
    const Id input = field_id.with("input");
    const FieldMetrics m = field_metrics(field.size, theme.comfortable);
    const float w = field_width(ui, field.width.value_or(280.0f), 72.0f);
    const bool enabled = ui.enabled();
    SearchFieldResult out;

    const Composition ime = track_composition(ctx, input, input.with("ime-composition"));
    if (ime.tracking && enabled) {
        // While a composition runs, Escape belongs to the input method. The key is left unconsumed
        // and focus is requested again, so that cancelling a composition does not leave the field.
        if (ime.seen) {
            if (ctx.key_pressed(Key::Escape)) ctx.request_focus(input);
        } else if (ctx.consume_key(Key::Escape)) {
            // The first Escape empties the query and the next one, on an empty field, gives up the
            // focus. Both are consumed, so a popup around the field sees neither.
            if (!query.empty()) {
                clear_search_query(ctx, input, query);
                ctx.request_focus(input);
                out.cleared = true;
            } else {
                ctx.surrender_focus(input);
            }
        }
    }

    const Allocation a = allocate(ui, field_id, {w, m.height}, Sense::Hover);
    const Rect r = a.rect;
    // Measured in the font the key badge paints it in.
    const float badge = field.shortcut ? measure_text(*field.shortcut, monospace_font(10.5f)).x : -1.0f;
    // The query is read after the Escape handling, so one cleared by that key is laid out as empty
    // at once. Text typed into the editor below affects the layout from the next frame.
    const SearchLayout lay = search_field_layout(r.min.x, r.max.x, query.empty(), ctx.has_focus(input), badge);
    ImDrawList* list = Painter::current().draw_list();
    ImDrawListSplitter slot;
    // Channel 1 takes the text and the clear button, channel 0 the frame. The merge at the end
    // must be reached even when the frame is not painted, or the split would be left open.
    slot.Split(list, 2);
    slot.SetCurrentChannel(list, 1);

    TextEditor editor;
    editor.id = input;
    editor.rect = {{lay.text_left, r.min.y}, {lay.text_right, r.max.y}};
    editor.font = FontId{m.text_size, std::string(family_proportional)};
    editor.vertical_margin = theme.comfortable ? 4.0f : 2.0f;
    editor.hint = field.placeholder;
    editor.hint_color = theme.text_muted;
    editor.text_color = theme.text;
    editor.interactive = enabled;
    out.response = editor.show(ui, query);

    if (lay.clear_button) {
        // The square spans 24 to 4 from the right edge, inside the 28 that the layout reserves.
        const Rect cb = square_at({r.max.x - 14.0f, r.center().y}, 20.0f);
        const Allocation c = sense_rect(ui, field_id.with("clear"), cb, Sense::ClickAndFocus);
        search_clear_widget_info(ui, c.response, field.clear_label);
        if (c.response.activated() && enabled) {
            // The editor has already run with the old text in this frame, hence the redraw. Focus
            // goes back to the input so that typing can continue.
            clear_search_query(ctx, input, query);
            ctx.request_focus(input);
            ctx.request_redraw();
            out.cleared = true;
        }
        if (c.visible) {
            const Painter p = Painter::current();
            if (c.response.hovered || c.focused) p.fill_circle(cb.center(), 8.5f, theme.subtle_fill);
            if (c.focused) stroke_circle(p, cb.center(), 8.5f, 1.25f, theme.accent);
            paint_logged_icon(icons::close, p, square_at(cb.center(), 12.0f), c.response.hovered ? theme.text : theme.text_muted);
        }
        if (c.response.hovered && !field.clear_label.empty()) {
            const std::string tip(field.clear_label);
            show_tooltip(ui, tip, TooltipAnchor{c.rect});
        }
        consume_activation_keys(ui, c.response);
    }

    // The strip left of the text, where the icon sits, lies outside the editor, so a click there
    // has to pass the focus on.
    const Allocation lead = sense_rect(ui, field_id.with("lead"), {r.min, {lay.text_left, r.max.y}}, Sense::Click);
    if (lead.response.activated() && enabled) ctx.request_focus(input);

    slot.SetCurrentChannel(list, 0);
    if (a.visible) {
        // The input may keep its focus while the window is inactive; the frame then fades to its
        // resting look.
        const bool focused = ctx.has_focus(input) && ctx.window_focused();
        SearchPaint paint;
        paint.rect = r;
        paint.radius = field.size == ControlSize::Large ? 6.0f : 5.0f;
        paint.focused = focused;
        paint.focus_t = transition_value(Easing::EaseOutCubic, ctx, field_id.with("focus"), theme.reduce_motion, false,
                                         0.14f, focused ? 1.0f : 0.0f)
                            .value;
        paint.leading_icon = lay.leading_icon;
        paint.key_badge = lay.key_badge;
        paint.shortcut = field.shortcut;
        search_field_paint(ui, theme, paint);
    }
    slot.Merge(list);

    // The editor's response does not cover a clear made before or after it ran, so the change is
    // marked and reported here.
    if (out.cleared) {
        out.response.changed = true;
        search_field_widget_info(ctx, out.response, field.label, field.placeholder, enabled, previous, query);
    }
    if (enabled && ctx.has_focus(input)) ctx.set_focus_lock_filter(input, FocusLockFilter{false, true, true, true});
    text_field_widget_info(ctx, input, field.label, field.placeholder, FieldValidation{});
    return out;
}

}  // namespace tv::kit
