/*
 * Builds the kit's theme from stored preferences or from a live style, writes it into the visuals
 * and finds the theme in force for a region. install_theme stores a binding: the theme together
 * with the exact visuals it produced. Later lookups compare that snapshot with the current style
 * and take over only what has changed since, because a style alone cannot give back every theme
 * field. Lookup goes from scoped bindings on the region's ancestors to the context's binding and
 * finally to the bare style.
 */
#include "kit/theme/theme.hpp"

#include "kit/context.hpp"
#include "kit/imgui_bridge.hpp"

#include <cmath>
#include <limits>

namespace tv::kit {

namespace {

// The one slot in the context's temporary store that holds the installed binding; install_theme
// writes it, current_theme and context_theme read it.
constexpr Id theme_id = root_id("zelko-theme");

struct AccentRow {
    Color light_accent, light_strong, dark_accent, dark_strong;
};
// Indexed by the numeric value of ThemeAccent, so the row order must follow the enum. Row 0 is
// also the fallback and repeats the accent pairs of the two presets.
constexpr AccentRow accent_rows[] = {
    {Color::hex(0x4353FF), Color::hex(0x3442D4), Color::hex(0x4F5DF0), Color::hex(0x94A3FF)},
    {Color::hex(0x0B7872), Color::hex(0x085C58), Color::hex(0x0F847C), Color::hex(0x5EEAD4)},
    {Color::hex(0xC6480E), Color::hex(0x9C3608), Color::hex(0xCC4E12), Color::hex(0xFDBA74)},
    {Color::hex(0x2C2F38), Color::hex(0x282B34), Color::hex(0x4C505E), Color::hex(0xD6DAE4)},
};

// How much accent goes into accent_wash. Presets with an accent, themes read from a style and
// followed themes all use it, so their washes stay alike.
float wash_share(bool dark) { return dark ? 0.14f : 0.08f; }

// Each channel times `k`, plus 0.5, truncated and limited.
Color scaled(Color c, float k) {
    // Alpha is scaled along with the colour channels. A channel of 255 at 0.08 gives 20.4, plus
    // 0.5 is 20.9, hence 20.
    const auto s = [&](std::uint8_t v) {
        const double x = std::floor(v * static_cast<double>(k) + 0.5);
        return static_cast<std::uint8_t>(std::clamp(x, 0.0, 255.0));
    };
    return {s(c.r), s(c.g), s(c.b), s(c.a)};
}

Color col(const Visuals& v, ImGuiCol slot) { return from_imgui(v.imgui.Colors[slot]); }

// These readers name the slots that apply_to_visuals fills from the matching theme fields, so both
// sides must change together. hovered_weak_fill differs: its slot holds raised mixed with accent,
// not subtle_fill itself.
Color panel_fill(const Visuals& v) { return col(v, ImGuiCol_WindowBg); }
Color faint_fill(const Visuals& v) { return col(v, ImGuiCol_TableRowBgAlt); }
Color window_fill(const Visuals& v) { return col(v, ImGuiCol_PopupBg); }
Color text_of(const Visuals& v) { return col(v, ImGuiCol_Text); }
Color weak_text_of(const Visuals& v) { return col(v, ImGuiCol_TextDisabled); }
Color border_of(const Visuals& v) { return col(v, ImGuiCol_Border); }
Color selection_fill(const Visuals& v) { return col(v, ImGuiCol_TextSelectedBg); }
Color hovered_weak_fill(const Visuals& v) { return col(v, ImGuiCol_FrameBgHovered); }

void set(Visuals& v, ImGuiCol slot, Color c) { v.imgui.Colors[slot] = to_imgui(c); }

}  // namespace

// One byte per setting, from the lowest: density, motion, appearance, accent. 0x02010001 gives
// accent 2, appearance 1, motion 0 and density 1. Values are not checked here; with_accent and
// from_prefs cope with unknown ones.
ThemePrefs ThemePrefs::from_word(std::uint32_t word) {
    ThemePrefs p;
    p.density = static_cast<std::uint8_t>(word);
    p.motion = static_cast<std::uint8_t>(word >> 8);
    p.appearance = static_cast<AppearanceMode>(static_cast<std::uint8_t>(word >> 16));
    p.accent = static_cast<ThemeAccent>(static_cast<std::uint8_t>(word >> 24));
    return p;
}

std::uint32_t ThemePrefs::word() const {
    // Each byte is widened to 32 unsigned bits before its shift; as a plain int, a large accent
    // value moved up by 24 would overflow the sign bit.
    return density | (std::uint32_t{motion} << 8) | (std::uint32_t{static_cast<std::uint8_t>(appearance)} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(accent)} << 24);
}

// The values are matched to the fields by position, and most share one type, so reordering
// KitTheme's members would swap colours without a compile error.
KitTheme KitTheme::dark_preset() {
    return {Color::hex(0x0E0F14), Color::hex(0x15171E), Color::hex(0x1D202A), Color::hex(0xF4F5FA),
            Color::hex(0x9CA2B2), Color::hex(0x2D313F), Color::hex(0x4F5DF0), Color::hex(0x94A3FF),
            Color::hex(0xFFFFFF), Color::hex(0x1D213B), Color::hex(0x262A36), Color::hex(0xFA786C),
            Color::hex(0x34D399), Color::hex(0xFBBF24), false, true, true};
}

KitTheme KitTheme::light_preset() {
    return {Color::hex(0xF8F9FC), Color::hex(0xF0F2F7), Color::hex(0xFFFFFF), Color::hex(0x17191F),
            Color::hex(0x5C616E), Color::hex(0xDFE3EC), Color::hex(0x4353FF), Color::hex(0x3442D4),
            Color::hex(0xFFFFFF), Color::hex(0xE2E5F8), Color::hex(0xE8EBF3), Color::hex(0xB91C1C),
            Color::hex(0x0A7248), Color::hex(0xA44800), false, false, true};
}

// Needs theme.dark and theme.surface to be final: the first picks the column of the row, the
// second is what the wash is mixed with.
KitTheme KitTheme::with_accent(KitTheme theme, ThemeAccent accent) {
    const auto index = static_cast<std::size_t>(accent);
    // An accent number beyond the table, for example from a stored word, falls back to the first
    // row.
    const AccentRow& row = accent_rows[index < std::size(accent_rows) ? index : 0];
    theme.accent = theme.dark ? row.dark_accent : row.light_accent;
    theme.accent_strong = theme.dark ? row.dark_strong : row.light_strong;
    theme.on_accent = Color::white();
    theme.accent_wash = mix_colors(theme.surface, theme.accent, wash_share(theme.dark));
    return theme;
}

KitTheme KitTheme::from_prefs(ThemePrefs prefs, Context& context) {
    bool dark = prefs.appearance == AppearanceMode::Dark;
    // A desktop that reports nothing counts as light. An appearance that is neither Dark nor
    // System also ends up light.
    if (prefs.appearance == AppearanceMode::System) dark = desktop_reports_dark(context).value_or(false);
    KitTheme theme = dark ? dark_preset() : light_preset();
    theme.dark = dark;
    // Only the lowest bit counts for motion and density, so a value of 2 reads as off.
    theme.reduce_motion = (prefs.motion & 1) != 0;
    theme.comfortable = (prefs.density & 1) != 0;
    return with_accent(theme, prefs.accent);
}

KitTheme KitTheme::from_style(const Visuals& style) {
    // The preset supplies what the style has no slot for, such as the success colour; the rest is
    // overwritten below.
    KitTheme t = visuals_dark(style) ? dark_preset() : light_preset();
    t.background = panel_fill(style);
    // The faint fill may be translucent, so it is laid over the background, which has to be set
    // first.
    t.surface = over(faint_fill(style), t.background);
    t.raised = window_fill(style);
    t.text = text_of(style);
    t.text_muted = weak_text_of(style);
    t.border = border_of(style);
    t.accent = selection_fill(style);
    t.accent_strong = style.kit.hyperlink;
    t.on_accent = style.kit.selection_stroke;
    // Scaling the alpha too turns the accent into a thin film over the surface; an opaque accent
    // in a light theme gets alpha 20.
    t.accent_wash = over(scaled(t.accent, wash_share(t.dark)), t.surface);
    t.subtle_fill = hovered_weak_fill(style);
    t.danger = style.kit.error_text;
    t.warning = style.kit.warning_text;
    t.reduce_motion = style.kit.animation_time <= 0.0f;
    // 28 is the height apply_to_visuals writes for comfortable themes, against 24 for compact
    // ones.
    t.comfortable = style.kit.interaction_height >= 28.0f;
    return t;
}

// Carries a theme along with later style edits. snap is the style as it was when the theme was
// bound and cur the style now; a field whose slot is equal in both keeps the theme's value.
KitTheme KitTheme::follow_style(const KitTheme& theme, const Visuals& snap, const Visuals& cur) {
    // After a switch between light and dark the old theme says nothing useful about the new style,
    // so all of it is read afresh.
    if (visuals_dark(snap) != visuals_dark(cur)) return from_style(cur);
    KitTheme t = theme;
    const bool panel_changed = panel_fill(snap) != panel_fill(cur);
    const bool faint_changed = faint_fill(snap) != faint_fill(cur);
    const bool faint_opaque = faint_fill(cur).a == 255;
    bool surface_from_faint = false;
    if (panel_changed) {
        t.background = panel_fill(cur);
        // With a new panel colour, an unchanged opaque faint fill hides the panel, so the surface
        // stays. A translucent one lets the panel through and must be composed again.
        if (faint_changed || !faint_opaque) {
            t.surface = over(faint_fill(cur), t.background);
            surface_from_faint = faint_changed;
        }
    } else if (faint_changed) {
        t.surface = over(faint_fill(cur), panel_fill(cur));
        surface_from_faint = true;
    }
    // Compares slot with slot, not slot with field: a slot may hold a derived colour, as for
    // subtle_fill, and would then look changed when nobody touched it.
    const auto take = [](Color& field, Color before, Color now) {
        if (before != now) field = now;
    };
    take(t.raised, window_fill(snap), window_fill(cur));
    take(t.text, text_of(snap), text_of(cur));
    take(t.text_muted, weak_text_of(snap), weak_text_of(cur));
    take(t.border, border_of(snap), border_of(cur));
    take(t.accent_strong, snap.kit.hyperlink, cur.kit.hyperlink);
    take(t.on_accent, snap.kit.selection_stroke, cur.kit.selection_stroke);
    take(t.subtle_fill, hovered_weak_fill(snap), hovered_weak_fill(cur));
    take(t.danger, snap.kit.error_text, cur.kit.error_text);
    take(t.warning, snap.kit.warning_text, cur.kit.warning_text);
    // The wash depends on both accent and surface, so it is mixed again when either has moved. The
    // last condition covers a surface recomposed only because the panel changed beneath a
    // translucent faint fill.
    if (selection_fill(snap) != selection_fill(cur) || surface_from_faint || (panel_changed && !faint_opaque)) {
        t.accent = selection_fill(cur);
        t.accent_wash = mix_colors(t.surface, t.accent, wash_share(t.dark));
    }
    const float before = snap.kit.animation_time;
    const float now = cur.kit.animation_time;
    // NaN fails the comparison with zero, so such a time leaves motion on.
    if (before != now || std::isnan(before) || std::isnan(now)) t.reduce_motion = now <= 0.0f;
    return t;
}

void KitTheme::apply_to_visuals(const KitTheme& t, Visuals& v) {
    const bool d = t.dark;
    // The preset replaces the visual part; rasterisation options stay the style's.
    const ImGuiStyle kept = v.imgui;
    // Everything set from here on overrides the preset, so this call has to stay ahead of the
    // assignments and after the copy.
    apply_preset_visuals(v, d);
    v.imgui.AntiAliasedLines = kept.AntiAliasedLines;
    v.imgui.AntiAliasedLinesUseTex = kept.AntiAliasedLinesUseTex;
    v.imgui.AntiAliasedFill = kept.AntiAliasedFill;
    v.imgui.CurveTessellationTol = kept.CurveTessellationTol;
    v.imgui.CircleTessellationMaxError = kept.CircleTessellationMaxError;

    VisualsExtras& x = v.kit;
    set(v, ImGuiCol_Text, t.text);
    set(v, ImGuiCol_TextDisabled, t.text_muted);
    set(v, ImGuiCol_FrameBg, t.raised);  // text-edit and deepest background
    set(v, ImGuiCol_Border, t.border);
    set(v, ImGuiCol_Separator, t.border);
    set(v, ImGuiCol_Button, t.surface);
    set(v, ImGuiCol_ScrollbarBg, t.surface);
    const Color inactive_weak = mix_colors(t.surface, t.subtle_fill, 0.35f);
    set(v, ImGuiCol_ScrollbarGrab, inactive_weak);
    v.imgui.FrameBorderSize = 1.0f;
    v.imgui.FrameRounding = 6.0f;
    v.imgui.GrabRounding = 6.0f;
    // The accent share of hovered controls is larger in dark themes: 14 percent, against 6 or 7 in
    // light ones.
    const Color hovered_fill = mix_colors(t.surface, t.accent, d ? 0.14f : 0.06f);
    const Color hovered_weak = mix_colors(t.raised, t.accent, d ? 0.14f : 0.07f);
    set(v, ImGuiCol_ButtonHovered, hovered_fill);
    set(v, ImGuiCol_HeaderHovered, hovered_fill);
    set(v, ImGuiCol_FrameBgHovered, hovered_weak);
    set(v, ImGuiCol_ScrollbarGrabHovered, scale_alpha(hovered_weak, 0.6f));
    set(v, ImGuiCol_SeparatorHovered, mix_colors(t.border, t.accent, 0.55f));
    set(v, ImGuiCol_ButtonActive, t.accent_wash);
    set(v, ImGuiCol_FrameBgActive, t.accent_wash);
    set(v, ImGuiCol_Header, t.accent_wash);
    set(v, ImGuiCol_HeaderActive, t.accent_wash);
    set(v, ImGuiCol_ScrollbarGrabActive, t.accent_wash);
    set(v, ImGuiCol_SeparatorActive, t.accent);
    set(v, ImGuiCol_CheckMark, t.accent_strong);
    set(v, ImGuiCol_SliderGrab, t.accent);
    set(v, ImGuiCol_SliderGrabActive, t.accent_strong);
    x.window_shadow = {{0, 0, 0, static_cast<std::uint8_t>(d ? 150 : 38)}, 0, 10, static_cast<std::uint8_t>(d ? 36 : 30), 0};
    x.popup_shadow = {{0, 0, 0, static_cast<std::uint8_t>(d ? 150 : 38)}, 0, static_cast<std::int8_t>(d ? 14 : 10),
                      static_cast<std::uint8_t>(d ? 36 : 30), 0};
    v.imgui.WindowBorderSize = 1.0f;
    v.imgui.PopupBorderSize = 1.0f;
    x.text_cursor = t.accent_strong;
    x.text_cursor_width = 1.5f;
    set(v, ImGuiCol_NavHighlight, t.accent_strong);
    set(v, ImGuiCol_NavWindowingHighlight, t.text_muted);
    set(v, ImGuiCol_TextSelectedBg, t.accent);
    // Goes with the accent written to TextSelectedBg above; from_style reads the pair back as
    // accent and on_accent.
    x.selection_stroke = t.on_accent;
    x.hyperlink = t.accent_strong;
    set(v, ImGuiCol_TableRowBgAlt, t.surface);
    x.warning_text = t.warning;
    x.error_text = t.danger;
    v.imgui.WindowRounding = 10.0f;
    v.imgui.PopupRounding = 10.0f;
    set(v, ImGuiCol_PopupBg, t.raised);
    set(v, ImGuiCol_WindowBg, t.background);
    x.slider_trailing_fill = true;
    x.interact_cursor = false;
    x.tooltip_delay = 0.45f;
    x.slider_rail_height = 3.0f;
    x.menu_margin = 5.0f;
    const bool c = t.comfortable;
    v.imgui.ItemSpacing = c ? ImVec2(8, 8) : ImVec2(6, 4);
    v.imgui.FramePadding = c ? ImVec2(10, 5) : ImVec2(8, 3);
    // from_style recognises a comfortable theme by this height, so its limit must remain above the
    // compact value and no higher than the comfortable one.
    x.interaction_height = c ? 28.0f : 24.0f;
    x.icon_width = c ? 16.0f : 14.0f;
    x.icon_width_inner = c ? 10.0f : 8.0f;
    x.icon_spacing = c ? 8.0f : 6.0f;
    x.scroll_floating = true;
    x.scroll_bar_width = 10.0f;
    // The same width as the kit's own scroll_bar_width, written for ImGui's scrollbars; change
    // both together.
    v.imgui.ScrollbarSize = 10.0f;
    x.scroll_floating_width = 2.0f;
    x.scroll_allocated = 6.0f;
    x.scroll_inner_margin = 4.0f;
    x.scroll_outer_margin = 0.0f;
    x.scroll_rest_opacity = 1.0f;
    x.scroll_active_opacity = 1.0f;
    x.scroll_interact_opacity = 0.6f;
    x.scroll_in_widget_colours = true;
    v.imgui.GrabMinSize = 12.0f;
    // Zero is also the mark by which from_style and follow_style recognise reduced motion.
    x.animation_time = t.reduce_motion ? 0.0f : 0.14f;
    if (t.reduce_motion) {
        // Unlimited speed with both duration limits at zero leaves a scroll no time to animate.
        x.scroll_speed = std::numeric_limits<float>::infinity();
        x.scroll_duration_min = 0.0f;
        x.scroll_duration_max = 0.0f;
    } else {
        x.scroll_speed = 1000.0f;
        x.scroll_duration_min = 0.1f;
        x.scroll_duration_max = 0.3f;
    }
}

// Info uses the strong accent; a tone without a case of its own gets the muted text colour.
Color KitTheme::tone_color(Tone tone) const {
    switch (tone) {
        case Tone::Info: return accent_strong;
        case Tone::Success: return success;
        case Tone::Warning: return warning;
        case Tone::Danger: return danger;
        default: return text_muted;
    }
}

// Returns true when it wrote the style. Calling it every frame with the same theme is cheap in
// writes: nothing is stored while theme, mode and visuals all still match the binding.
bool install_theme(const KitTheme& theme, Context& context) {
    const Visuals current = read_visuals(context);
    const std::optional<ThemeBinding> binding = context.read_temp<ThemeBinding>(theme_id);
    // The binding is tested before it is dereferenced. Comparing the visuals as well means that a
    // style edited since the last install is overwritten again, even for an unchanged theme.
    if (visuals_dark(current) == theme.dark && binding && binding->theme == theme &&
        same_visuals(binding->style, current)) {
        return false;
    }
    Visuals next = current;
    KitTheme::apply_to_visuals(theme, next);
    set_theme_preference(context, theme.dark ? ThemePreference::Dark : ThemePreference::Light);
    write_visuals(context, next);
    // The snapshot must be exactly what was written, since later calls compare it with the
    // context's visuals; any difference would look like an edit.
    context.write_temp<ThemeBinding>(theme_id, ThemeBinding{next, theme});
    return true;
}

KitTheme apply_theme_prefs(ThemePrefs prefs, Ui& ui) {
    const KitTheme theme = KitTheme::from_prefs(prefs, ui.context());
    // The result is not needed: the region can hold an older style even when nothing was installed
    // now, so the styles are compared below in either case.
    install_theme(theme, ui.context());
    // The region draws with the style now in force; a new copy only when it changed.
    Visuals current = read_visuals(ui.context());
    if (!same_visuals(ui.style(), current)) ui.set_style(std::make_shared<const Visuals>(std::move(current)));
    return theme;
}

// The nearest region with a binding wins, starting with ui itself. Changes are measured against
// ui's own style, not that of the ancestor carrying the tag.
KitTheme current_theme(const Ui& ui) {
    for (const Ui* region = &ui; region != nullptr; region = region->parent()) {
        const auto it = region->tags().find(scoped_theme_tag);
        if (it == region->tags().end()) continue;
        // The pointer form of any_cast gives null for another type instead of throwing, and the
        // walk then goes on to the parent.
        if (const auto* binding = std::any_cast<ThemeBinding>(&it->second)) {
            return KitTheme::follow_style(binding->theme, binding->style, ui.style());
        }
    }
    if (auto binding = ui.context().read_temp<ThemeBinding>(theme_id)) {
        return KitTheme::follow_style(binding->theme, binding->style, ui.style());
    }
    return KitTheme::from_style(ui.style());
}

// The lookup for callers without a region: scoped bindings are not considered, and the context's
// own visuals take the place of the region's style.
KitTheme context_theme(Context& context) {
    const Visuals current = read_visuals(context);
    if (auto binding = context.read_temp<ThemeBinding>(theme_id)) {
        return KitTheme::follow_style(binding->theme, binding->style, current);
    }
    return KitTheme::from_style(current);
}

// The first family that is set wins, in the order override, heading, body, then the proportional
// default. The size is always the caller's.
FontId ctx_style_entry(const Ui& ui, float size) {
    const VisualsExtras& x = ui.style().kit;
    if (x.override_font_family) return {size, *x.override_font_family};
    if (x.heading_family) return {size, *x.heading_family};
    if (x.body_family) return {size, *x.body_family};
    return {size, std::string(proportional_family)};
}

}  // namespace tv::kit
