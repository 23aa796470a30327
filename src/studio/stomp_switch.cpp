/*
 * Paints a footswitch from the caller's `on` flag and reports the interaction; `show` is const, so
 * flipping the flag after a click is the caller's job. Hover and lit transitions and the pulse
 * cycle are keyed by ids derived from the switch id. The lit value times the pulse factor then
 * drives halo, LED colour and highlight together, so they fade and pulse in step.
 */
#include "studio/stomp_switch.hpp"

#include "kit/access/widget_info.hpp"
#include "kit/animation/cycle.hpp"
#include "kit/animation/transition.hpp"
#include "kit/context.hpp"
#include "kit/ui.hpp"
#include "studio/hover_hints.hpp"
#include "studio/studio_color.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tv::studio {

using kit::CornerRadii;
using kit::Rect;

// The factor is 0.84 at cycle 0, peaks at 1 at 0.25 and drops to 0.68 at 0.75, so a pulsing LED
// dims but never goes dark.
float stomp_pulse_factor(const StompSwitch& sw, bool reduce_motion, float cycle) {
    if (reduce_motion || !sw.on || !sw.strong_glow || !sw.pulse) return 1.0f;
    return std::sin(2.0f * std::numbers::pi_v<float> * cycle) * 0.16f + 0.84f;
}

// The LED keeps 4 free on the left and right and 3 above and below: a 20 wide body cuts an 18 wide
// LED to 12. The floors of 4 and 2 apply to the room left by the body, so a tiny body can be
// overhung, while a smaller `led_size` still wins.
Rect stomp_led_rect(const StompSwitch& sw, Rect body) {
    const float w = std::min(sw.led_size.x, std::max(body.width() - 8.0f, 4.0f));
    const float h = std::min(sw.led_size.y, std::max(body.height() - 6.0f, 2.0f));
    const kit::Vec2 c = body.center();
    return {{c.x - w / 2.0f, c.y - h / 2.0f}, {c.x + w / 2.0f, c.y + h / 2.0f}};
}

// Switches in one panel need different `id_source` values, or they would share an id and with it
// their animation state.
kit::Id StompSwitch::switch_id(const kit::Ui& ui) const { return kit::id_with_index(kit::panel_id(ui), id_source); }

kit::Response StompSwitch::show(kit::Ui& ui) const {
    kit::Context& ctx = ui.context();
    const kit::KitTheme t = kit::current_theme(ui);
    const kit::Id id = switch_id(ui);
    const kit::Allocation a = kit::allocate(ui, id, size, kit::Sense::ClickAndFocus);
    kit::button_widget_info(ui, a.response, label, on);
    if (a.visible) {
        const float hover_t = kit::transition_value(kit::Easing::EaseOutCubic, ctx, id.with("hover"), t.reduce_motion,
                                                    false, stomp_hover_seconds, a.response.hovered ? 1.0f : 0.0f)
                                  .value;
        // Only the LED fades with this value; fill and outline follow `on` at once.
        const float lit_t = kit::transition_value(kit::Easing::EaseOutCubic, ctx, id.with("lit"), t.reduce_motion, false,
                                                  stomp_lit_seconds, on ? 1.0f : 0.0f)
                                .value;
        // This repeats the condition in `stomp_pulse_factor`; change both together, or the cycle
        // runs without effect or the factor reads a stopped cycle.
        const bool pulsing = !t.reduce_motion && on && strong_glow && pulse;
        const float cycle = kit::cycle_value(ctx, id.with("led"), false, pulsing, pulse_period);
        const float pulse_k = stomp_pulse_factor(*this, t.reduce_motion, cycle);
        const kit::Painter p = kit::Painter::current();
        const Color led = led_color.value_or(t.accent);
        // Only the painted body moves down on a press; the allocated rectangle stays put.
        const Rect body = a.rect.translate({0.0f, a.pressed ? stomp_press_offset : 0.0f});
        const CornerRadii radius = CornerRadii::same(corner_radius);
        const Color fill = on ? gamma_blend(t.raised, led, t.dark ? 0.18f : 0.11f) : t.raised;
        const Color outline = a.response.hovered || a.focused ? linear_multiply(led, 0.88f)
                              : on                            ? linear_multiply(led, 0.52f)
                                                              : t.border;
        p.fill_rect(body, radius, fill);
        p.stroke_rect(body, radius, 1.0f, outline, kit::StrokeKind::Inside);
        // The highlight starts past the rounded corners. With radius 6 a 44 wide body gets a line
        // of 32, and a body too narrow for both insets gets none.
        const float m = std::max(static_cast<float>(corner_radius), 5.0f);
        if (body.width() > 2.0f * m) {
            const float y = body.min.y + 1.0f;
            p.line({body.min.x + m, y}, {body.max.x - m, y}, 1.0f, white_alpha(t.dark ? 24 : 125));
        }
        const Rect lr = stomp_led_rect(*this, body);
        if (lit_t > 0.02f) {
            const float s = lit_t * pulse_k;
            // Fully lit, a strong glow moves between 0.58 and about 0.39 as the pulse goes from 1
            // to 0.68; without strong glow it stays at 0.26.
            const float glow = std::clamp((strong_glow ? 0.58f : 0.26f) * s, 0.0f, 0.68f);
            // Painted from the outside in: wide halo, tighter halo, LED, then the bright core, so
            // each smaller shape lies on top.
            p.fill_rect(lr.expand(4.0f), CornerRadii::same(5), linear_multiply(led, 0.22f * glow));
            p.fill_rect(lr.expand(1.8f), CornerRadii::same(3), linear_multiply(led, 0.52f * glow));
            p.fill_rect(lr, CornerRadii::same(2), gamma_blend(t.border, led, s));
            const float cw = std::max(0.56f * lr.width(), 3.0f);
            const float ch = std::max(0.36f * lr.height(), 1.2f);
            const kit::Vec2 c = lr.center();
            // One byte for all four channels makes premultiplied white; at s = 1 it is 0.72 × 255,
            // about 184.
            const std::uint8_t v = kit::limit_byte(0.72 * s * 255.0);
            p.fill_rect({{c.x - cw / 2.0f, c.y - ch / 2.0f}, {c.x + cw / 2.0f, c.y + ch / 2.0f}}, CornerRadii::same(1),
                        Color{v, v, v, v});
        } else {
            // Hover tints the LED only while it is dark, by at most 42 percent of the LED colour.
            p.fill_rect(lr, CornerRadii::same(2), hover_t > 0.0f ? gamma_blend(t.border, led, hover_t * 0.42f) : t.border);
        }
    }
    if (a.response.hovered) request_cursor(ui, PointerCursor::Hand);
    hover_text(ui, a.response, tooltip ? std::string_view(*tooltip) : std::string_view(label));
    return a.response;
}

}  // namespace tv::studio
