/*
 * Draws one knob and turns pointer and key input on it into a new value. The small range functions
 * turn a value into a place on the knob and a drag into a value; draw_drag_value_control ties them
 * together. It takes its space first, then reads input, writes a changed value through the
 * settings' pointer, and only then describes and paints the knob. Text, description and face
 * therefore show the new value in the frame that made it.
 */
#include "ui/rack/drag_value_control.hpp"

#include "kit/context.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/number_text.hpp"
#include "kit/paint/color.hpp"
#include "kit/paint/painter.hpp"
#include "kit/pointer/cursor.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "studio/knob_face.hpp"
#include "ui/access/descriptions.hpp"
#include "ui/input/input_queries.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tv::ui {

namespace {

constexpr float caption_normal = 15.0f;
constexpr float caption_large = 28.0f;
constexpr float extra_height = 21.0f;
// A key step this large, in either direction, jumps to the bound; a smaller one is a share of the
// range.
constexpr double step_to_bound = 5.0;

// Works on its own copy of the theme, so the caller's theme keeps its alpha.
kit::KitTheme faded(kit::KitTheme t, float k) {
    for (kit::Color* c : {&t.background, &t.surface, &t.raised, &t.text, &t.text_muted, &t.border, &t.accent,
                          &t.accent_strong, &t.on_accent, &t.accent_wash, &t.subtle_fill})
        *c = kit::scale_alpha(*c, k);
    return t;
}

}  // namespace

float knob_caption_height(std::uint8_t caption_style) {
    return caption_style == 0 ? 0.0f : caption_style == 2 ? caption_large : caption_normal;
}

// The span is tested too because two finite bounds can overflow: -3e38 to 3e38 has an infinite
// span.
bool knob_range_valid(float min, float max) {
    return std::isfinite(min) && std::isfinite(max) && min <= max &&
           std::isfinite(max - min);
}

// Equal bounds are valid but have no span, so they return 0.5 before the division. A value of 6 in
// -12..12 gives 18 / 24 = 0.75; a value that is not finite sits at the minimum.
float knob_position(float value, float min, float max) {
    if (!knob_range_valid(min, max) || !(max > min)) return 0.5f;
    const float v = std::isfinite(value) ? value : min;
    return std::clamp((v - min) / (max - min), 0.0f, 1.0f);
}

// Zero must lie strictly inside: -10..30 gives 10 / 40 = 0.25, while 0..1 gives 0.5.
float knob_origin(float min, float max) {
    if (knob_range_valid(min, max) && min < 0.0f && max > 0.0f) return knob_position(0.0f, min, max);
    return 0.5f;
}

// Needs a valid range, since std::clamp requires min <= max. Screen y grows downwards, so dy is
// subtracted: over 0..100, 30 points up add 20, or 2 when fine, and 30 points right add 7.
float knob_drag_value(float value, float min, float max, float dx, float dy, bool fine) {
    const float speed = (max - min) / (fine ? knob_fine_drag_points : knob_drag_points);
    return std::clamp(value + speed * (knob_drag_across * dx - dy), min, max);
}

DragValueResponse draw_drag_value_control(kit::Ui& ui, KnobCellSettings& s) {
    kit::Context& ctx = ui.context();
    const float d = s.diameter;
    const float c = knob_caption_height(s.caption.empty() ? 0 : s.caption_style);
    const kit::Vec2 size{std::max(knob_cell_min_width, d + 22.0f), d + c + extra_height};
    const bool valid = knob_range_valid(s.min, s.max);
    const bool live = valid && s.enabled && ui.enabled();
    const kit::Id area = kit::panel_id(ui);
    // Without an id_source the caption tells knobs apart, so two with the same caption in one
    // panel each need an id_source.
    const kit::Id id = s.id_source ? kit::id_with_index(area, *s.id_source) : area.with("drag-value").with(s.caption);

    kit::Ui region(ui, {});
    region.set_enabled(live);
    const kit::Allocation a = kit::allocate(region, id, size, live ? kit::Sense::ClickAndFocus : kit::Sense::Hover);

    DragValueResponse out;
    out.response = a.response;
    out.rect = a.rect;
    const float stored = s.value ? *s.value : 0.0f;
    // Double click, drag and keys build on this in turn, so input of several kinds in one frame
    // adds up. With no input a stored value outside the range stays as it is.
    float next = stored;
    if (live && s.value) {
        // A knob the player takes by the pointer keeps the arrow keys for fine steps.
        if (a.response.clicked || a.drag_started) ctx.request_focus(id);
        out.drag_started = a.drag_started;
        out.drag_stopped = a.drag_stopped;
        if (a.response.double_clicked && s.default_value && std::isfinite(*s.default_value))
            next = std::clamp(*s.default_value, s.min, s.max);
        if (a.dragged || a.drag_started) {
            kit::request_cursor(kit::CursorIcon::ResizeVertical);
            if (a.drag_delta.x != 0.0f || a.drag_delta.y != 0.0f) {
                // std::clamp lets NaN through, so a drag from a value that is not finite starts at
                // the minimum.
                const float from = std::isfinite(next) ? next : s.min;
                next = knob_drag_value(from, s.min, s.max, a.drag_delta.x, a.drag_delta.y, input_shift_held(ctx));
            }
        }
        if (a.focused) {
            focus_lock_arrows(ctx, id);
            if (const auto step = input_value_step(ctx)) {
                const float from = std::isfinite(next) ? next : s.min;
                // A step of 0.01 over -12..12 moves the value by 0.24.
                if (*step <= -step_to_bound) next = s.min;
                else if (*step >= step_to_bound) next = s.max;
                else next = std::clamp(static_cast<float>(from + *step * (s.max - s.min)), s.min, s.max);
            }
        }
        // Compares bits because NaN is unequal to itself: with !=, an untouched NaN would count as
        // a change every frame.
        if (std::bit_cast<std::uint32_t>(next) != std::bit_cast<std::uint32_t>(stored)) {
            *s.value = next;
            out.response.changed = true;
        }
    }

    // Read again after the write above, so it is the new value; a missing pointer shows as zero.
    const float shown = s.value ? *s.value : 0.0f;
    const std::string text = s.format ? s.format(shown) : kit::format_number(shown, 2, {}, false);
    const double accessible = s.accessible_value ? s.accessible_value(shown) : static_cast<double>(shown);
    knob_description(ctx, out.response, live, s.caption, accessible, text);

    if (a.visible) {
        kit::KitTheme theme = kit::current_theme(ui);
        if (!valid) theme = faded(theme, knob_invalid_opacity);
        studio::KnobFace face;
        face.rect = a.rect;
        face.caption = s.caption;
        face.caption_color = s.enabled ? theme.text_muted : theme.text;
        face.caption_band = c;
        face.diameter = d;
        face.value = knob_position(shown, s.min, s.max);
        face.origin = knob_origin(s.min, s.max);
        face.from_origin = s.min < 0.0f && s.max > 0.0f;
        // The caption may use the whole cell the knob stands in, not only the knob's own width.
        face.caption_width = std::isfinite(s.width) ? std::max(size.x, s.width) : size.x;
        // An invalid or disabled knob still has a response but shows no hover, drag or focus.
        face.hovered = live && a.response.hovered;
        face.dragged = live && a.dragged;
        face.focused = live && a.focused;
        face.value_text = text;
        studio::paint_knob(kit::Painter::current(), theme, face);
    }
    return out;
}

}  // namespace tv::ui
