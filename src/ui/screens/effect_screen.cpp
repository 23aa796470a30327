/*
 * Draws an effect's small screen: a frame with glows, border, sheen and grid, and inside it the
 * figure of the module's kind. Live cards enter through draw_effect_screen, which advances the
 * animation, maps the meter readings to ScreenInputs, reserves the layout space and adds help
 * text; thumbnails enter through paint_screen_thumbnail with fixed inputs. Both build a
 * ScreenStyle and end in paint_screen_frame, which calls effect_screen_canvas to reach the figure
 * function in the kind's view traits.
 */
#include "ui/screens/effect_screen.hpp"

#include "engine/live/meter_values.hpp"
#include "engine/catalogue/module_catalogue.hpp"
#include "kit/animation/cycle.hpp"
#include "kit/context.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "studio/glow_effects.hpp"
#include "studio/hover_hints.hpp"
#include "studio/studio_color.hpp"
#include "ui/access/descriptions.hpp"
#include "ui/kinds/module_view_traits.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tv::ui {

using studio::gamma_multiply;
using studio::linear_multiply;
using studio::white_alpha;

namespace {

using engine::ModuleKind;

// Used before clamp01, since std::clamp hands a NaN through unchanged.
float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

constexpr float largest_radius = 255.0f;

kit::CornerRadii frame_radii(float radius) {
    // Rounding and limiting to 0..255 come before the cast, because converting an out-of-range
    // float to uint8_t is undefined. A radius of 3.6 becomes 4, and 300 becomes 255.
    const float r = std::isfinite(radius) ? std::clamp(std::round(radius), 0.0f, largest_radius) : 0.0f;
    return kit::CornerRadii::same(static_cast<std::uint8_t>(r));
}

// What the figures see: at rest, and how the meters map to it.
namespace inputs_look {
constexpr float rest_phase = 0.85f, rest_glow = 0.25f;
constexpr float quietest_db = -56.0f, level_span_db = 48.0f;  // the input level from here over this span
constexpr float reduction_scale = 0.0625f;                     // 16 dB of reduction fill the figure
// The values are positional and follow the field order of ScreenInputs, so reordering that struct
// changes their meaning.
constexpr ScreenInputs thumbnail_off{0.75f, 0.25f, 0.0f, 0.0f, 0.0f, 0.0f};
constexpr float thumbnail_level = 0.52f, thumbnail_reduction = 0.22f, thumbnail_gating = 0.35f, thumbnail_glow = 0.65f;
constexpr float fallback_glow = 0.25f;
}  // namespace inputs_look

// The frame: two glows in opposite corners, the border, the sheen and the grid.
namespace frame_look {
constexpr float glow_inset = 1.0f;
constexpr float glow_base = 0.24f, glow_gain = 0.28f;
constexpr float accent_at = 0.24f, accent_reach = 0.95f;
constexpr float second_at = 0.22f, second_reach = 0.78f, second_strength = 0.65f;
constexpr float border_dark = 0.44f, border_light = 0.5f, border_width = 1.0f;
constexpr float sheen_lit = 0.45f, sheen_unlit = 0.08f;
constexpr float least_inner = 2.0f;
constexpr std::uint8_t grid_lit = 9, grid_unlit = 5;
constexpr float grid_width = 0.75f;
constexpr float thumbnail_pad_x = 4.0f, thumbnail_pad_y = 3.0f, thumbnail_glow = 0.35f;
}  // namespace frame_look

}  // namespace

ModuleActivity module_activity(const engine::MeterValues& m) {
    return {.input_db = m.input_db,
            .output_db = m.output_db,
            .peak_db = m.peak_db,
            .reduction_db = m.gain_reduction_db,
            .gate = m.gate,
            .drive = m.drive,
            .clip = m.clip ? 1.0f : 0.0f};
}

// A number past the kinds takes the last kind's accent.
Color screen_accent(ModuleKind kind) {
    const ModuleViewTraits* view = find_module_view(kind);
    return view ? view->screen_accent : module_view(engine::last_module_kind).screen_accent;
}

// At rest only cycle, phase and glow are set and the meter readings are ignored; level, reduction
// and gating keep the defaults of ScreenInputs. The fixed phase gives the figures the same pose
// each time they stop.
ScreenInputs card_screen_inputs(const ModuleActivity& activity, bool animating, float cycle) {
    using namespace inputs_look;
    ScreenInputs in;
    in.cycle = cycle;
    if (!animating) {
        in.phase = rest_phase;
        in.glow = rest_glow;
        return in;
    }
    in.phase = 2.0f * std::numbers::pi_v<float> * cycle;
    // An input of -32 dB gives (-32 + 56) / 48 = 0.5, and -8 dB or more gives 1.
    in.level = clamp01((finite_or_zero(activity.input_db) - quietest_db) / level_span_db);
    // 8 dB of reduction gives 0.5. Negative readings count as none.
    in.reduction = clamp01(std::max(finite_or_zero(activity.reduction_db), 0.0f) * reduction_scale);
    in.gating = clamp01(finite_or_zero(activity.gate));
    in.glow = clamp01(finite_or_zero(activity.drive));
    return in;
}

ScreenInputs thumbnail_screen_inputs(bool enabled) {
    using namespace inputs_look;
    // When enabled, four fields are replaced and the others, phase among them, stay as they are,
    // so a thumbnail is a still picture in both states.
    ScreenInputs in = thumbnail_off;
    if (enabled) {
        in.level = thumbnail_level;
        in.reduction = thumbnail_reduction;
        in.gating = thumbnail_gating;
        in.glow = thumbnail_glow;
    }
    return in;
}

float card_screen_height(float requested) {
    // Without this test a NaN or infinite request would reach the layout. Finite heights have a
    // lower limit but no upper one.
    if (!std::isfinite(requested)) return screen_default_height;
    return std::max(requested, screen_min_height);
}

float screen_frame_glow(const ScreenInputs& in) {
    // The louder of level and half the glow wins: glow 0.8 and level 0.3 give 0.4.
    const float g = std::clamp(std::max(0.5f * in.glow, in.level), 0.0f, 1.0f);
    // The clamp has already brought infinities to 0 or 1, so this catches a NaN glow.
    return std::isfinite(g) ? g : inputs_look::fallback_glow;
}

ScreenStyle card_screen_style(ModuleKind kind, const engine::ModuleState& module, Color accent,
                              const ScreenInputs& inputs, float height) {
    ScreenStyle st;
    st.height = card_screen_height(height);
    st.secondary = screen_accent(kind);
    st.accent = accent;
    st.glow = screen_frame_glow(inputs);
    st.lit = module.enabled;
    return st;
}

std::optional<std::string_view> screen_help_text(ModuleKind kind, const engine::ModuleState& m) {
    const ModuleViewTraits* view = find_module_view(kind);
    if (view == nullptr || !view->caption) return std::nullopt;
    const ScreenCaption* caption = &*view->caption;
    // A caption marked studio_engine_only needs the engine parameter at 0.5 or more. A missing
    // parameter counts as 0 and hides it, and the negated comparison hides it for NaN as well.
    if (caption->studio_engine_only &&
        !(m.get_param(engine::module_kind_info(kind), "engine").value_or(0.0f) >= 0.5f))
        return std::nullopt;
    return caption->text;
}

Rect screen_inner_rect(Rect frame, const ScreenStyle& st) {
    // Padding wider than the frame gives a rectangle with negative size. paint_screen_frame tests
    // for that before it draws inside.
    return {{frame.min.x + st.pad_x, frame.min.y + st.pad_y}, {frame.max.x - st.pad_x, frame.max.y - st.pad_y}};
}

// Paints from back to front: background, glows, border, sheen, grid, figure. The border comes
// after the glows so that they do not tint it, and the figure comes last so that the grid stays
// behind it.
void paint_screen_frame(const kit::Painter& p, Rect r, const ScreenStyle& st, bool dark, ModuleKind kind,
                        const engine::ModuleState& module, std::uint32_t sample_rate, const ScreenInputs& inputs) {
    using namespace frame_look;
    const kit::CornerRadii radii = frame_radii(st.corner_radius);
    // A style without a second colour uses the accent for both glows and for the figure's
    // secondary colour.
    const Color secondary = st.secondary.value_or(st.accent);
    const float w = r.width();
    const float h = r.height();
    p.fill_rect(r, radii, dark ? screen_background_dark : screen_background_light);
    if (st.lit && st.glows) {
        // The glows are placed on the frame's bottom and top edges, so the clip keeps them from
        // spilling outside.
        p.push_clip(r.expand(-glow_inset));
        // The strength runs from 0.24 without glow to 0.52 at glow 1, and the second glow gets 65%
        // of it.
        const float i = glow_base + glow_gain * st.glow;
        studio::paint_radial_glow(p, st.accent, r.min.x + accent_at * w, r.max.y, accent_reach * h, i);
        studio::paint_radial_glow(p, secondary, r.max.x - second_at * w, r.min.y, second_reach * h, second_strength * i);
        p.pop_clip();
    }
    const Color border = st.lit ? linear_multiply(st.accent, dark ? border_dark : border_light)
                                : (dark ? screen_border_unlit_dark : screen_border_unlit_light);
    p.stroke_rect(r, radii, border_width, border, kit::StrokeKind::Inside);
    if (st.sheen) {
        if (st.lit) studio::paint_glass_sheen(p, r, st.accent, sheen_lit);
        else studio::paint_glass_sheen(p, r, Color::white(), sheen_unlit);
    }
    const Rect inner = screen_inner_rect(r, st);
    const float iw = inner.width();
    const float ih = inner.height();
    // Also true for NaN sizes. The frame stays painted without grid or figure, and returning here
    // leaves the clip stack balanced because the next push comes later.
    if (!(iw > least_inner) || !(ih > least_inner)) return;
    if (st.grid && st.grid_rows >= 2 && st.grid_columns >= 2) {
        const Color line = white_alpha(st.lit ? grid_lit : grid_unlit);
        // Only inner lines are drawn: 4 rows give three lines, at 1/4, 1/2 and 3/4 of the height.
        for (int i = 1; i < st.grid_rows; ++i) {
            const float y = inner.min.y + static_cast<float>(i) / st.grid_rows * ih;
            p.line({inner.min.x, y}, {inner.max.x, y}, grid_width, line);
        }
        for (int i = 1; i < st.grid_columns; ++i) {
            const float x = inner.min.x + static_cast<float>(i) / st.grid_columns * iw;
            p.line({x, inner.min.y}, {x, inner.max.y}, grid_width, line);
        }
    }
    p.push_clip(inner);
    // The unlit colours are chosen here, so a figure that paints with the screen's primary and
    // secondary dims without a test of its own.
    const studio::OledScreen screen{p, inner, st.lit ? st.accent : screen_unlit_primary,
                                    st.lit ? secondary : screen_unlit_secondary, st.lit};
    effect_screen_canvas(kind, screen, module, sample_rate, inputs);
    p.pop_clip();
}

kit::Response draw_effect_screen(kit::Ui& ui, ModuleKind kind, const engine::ModuleState& module, Color accent,
                                 const ModuleActivity& activity, bool animate, float height, bool reduce_motion,
                                 std::uint32_t sample_rate) {
    kit::Context& context = ui.context();
    const kit::Id parent = kit::panel_id(ui);
    const ModuleViewTraits* view = find_module_view(kind);
    // A kind without view traits is treated as one that animates, but the caller's flag and an
    // enabled module are still required.
    const bool animating = (view == nullptr || view->screen_animates) && animate && module.enabled;
    // Called while at rest too, with animating passed in. The id combines panel and kind, so two
    // screens of one kind in the same panel share a cycle.
    const float cycle =
        kit::cycle_value(context, kit::id_with_str(parent, screen_cycle_id, engine::kind_index(kind)), reduce_motion, animating,
                         screen_cycle_seconds);
    const ScreenInputs inputs = card_screen_inputs(activity, animating, cycle);

    const ScreenStyle st = card_screen_style(kind, module, accent, inputs, height);
    const Vec2 size = st.size.value_or(Vec2{std::max(kit::available_width(ui), screen_min_width), st.height});
    // Space is reserved before visibility is checked, so a screen scrolled out of view skips its
    // painting but keeps its place in the layout.
    const kit::Allocation a = kit::allocate(ui, kit::id_with_str(parent, screen_area_id, engine::kind_index(kind)), size, kit::Sense::Hover);
    if (a.visible)
        paint_screen_frame(kit::Painter::current(), a.rect, st, kit::current_theme(ui).dark, kind, module, sample_rate,
                           inputs);
    if (const auto help = screen_help_text(kind, module)) {
        // The same translated text serves the accessibility description and the hover hint, so the
        // two cannot differ.
        const std::string_view text = kit::studio_text(context, *help);
        effect_screen_description(context, a.response, module.enabled, text);
        studio::hover_text(ui, a.response, text);
    }
    return a.response;
}

// Needs no Ui or context: it paints straight into the given rectangle, reserves no layout space
// and returns no response. The enabled flag sets both the lit style and the choice of inputs, and
// the two have to agree.
void paint_screen_thumbnail(const kit::Painter& painter, Rect rect, ModuleKind kind,
                            const engine::ModuleState& module, Color accent, bool dark, std::uint32_t sample_rate) {
    ScreenStyle st;
    st.pad_x = frame_look::thumbnail_pad_x;
    st.pad_y = frame_look::thumbnail_pad_y;
    st.secondary = screen_accent(kind);
    st.accent = accent;
    st.glow = frame_look::thumbnail_glow;
    st.lit = module.enabled;
    st.grid = false;
    paint_screen_frame(painter, rect, st, dark, kind, module, sample_rate, thumbnail_screen_inputs(module.enabled));
}

void effect_screen_canvas(ModuleKind kind, const studio::OledScreen& s, const engine::ModuleState& m,
                          std::uint32_t sample_rate, const ScreenInputs& in) {
    // A number past the kinds has no figure.
    if (const ModuleViewTraits* view = find_module_view(kind)) view->figure(s, m, sample_rate, in);
}

void draw_screen_curve(const studio::OledScreen& screen, std::vector<Vec2> points, Color color, float width,
                       float intensity) {
    // A second screen on the same painter and rectangle, with the given colour in both roles and
    // lit set to true, so neither the palette nor the unlit state of the caller's screen affects
    // the curve.
    const studio::OledScreen single{screen.painter, screen.rect, color, color, true};
    single.glow_polyline(points, color, color, width, intensity);
}

}  // namespace tv::ui
