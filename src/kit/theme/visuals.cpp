/*
 * Joins Dear ImGui's style record and the kit's extras into one Visuals value. read_visuals
 * gathers the two halves from a context and write_visuals stores them back, the ImGui half in the
 * ImGui style itself and the extras under an id in the context's temp store. The presets fill both
 * halves from a dark or light choice, and the colour converters bridge ImGui's straight float
 * colours and the kit's premultiplied bytes. The theme preference and the desktop's reported theme
 * live in the same temp store under ids of their own.
 */
#include "kit/theme/visuals.hpp"

#include "kit/context.hpp"
#include "kit/imgui_bridge.hpp"

#include <cmath>
#include <cstring>

namespace tv::kit {

namespace {

constexpr Id extras_id = root_id("zelko-style-extras");
constexpr Id preference_id = root_id("zelko-theme-preference");
constexpr Id desktop_id = root_id("zelko-desktop-theme");

bool eq(const ImVec2& a, const ImVec2& b) { return a.x == b.x && a.y == b.y; }
bool eq(const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

// Compares field by field with exact float equality, so the smallest change counts as a different
// style. A field added to ImGuiStyle has to be added here too, or same_visuals will miss changes
// to it.
bool same_imgui_style(const ImGuiStyle& a, const ImGuiStyle& b) {
    for (int i = 0; i < ImGuiCol_COUNT; ++i) {
        if (!eq(a.Colors[i], b.Colors[i])) return false;
    }
    return a.Alpha == b.Alpha && a.DisabledAlpha == b.DisabledAlpha && eq(a.WindowPadding, b.WindowPadding) &&
           a.WindowRounding == b.WindowRounding && a.WindowBorderSize == b.WindowBorderSize &&
           eq(a.WindowMinSize, b.WindowMinSize) && eq(a.WindowTitleAlign, b.WindowTitleAlign) &&
           a.WindowMenuButtonPosition == b.WindowMenuButtonPosition && a.ChildRounding == b.ChildRounding &&
           a.ChildBorderSize == b.ChildBorderSize && a.PopupRounding == b.PopupRounding &&
           a.PopupBorderSize == b.PopupBorderSize && eq(a.FramePadding, b.FramePadding) &&
           a.FrameRounding == b.FrameRounding && a.FrameBorderSize == b.FrameBorderSize &&
           eq(a.ItemSpacing, b.ItemSpacing) && eq(a.ItemInnerSpacing, b.ItemInnerSpacing) &&
           eq(a.CellPadding, b.CellPadding) && eq(a.TouchExtraPadding, b.TouchExtraPadding) &&
           a.IndentSpacing == b.IndentSpacing && a.ColumnsMinSpacing == b.ColumnsMinSpacing &&
           a.ScrollbarSize == b.ScrollbarSize && a.ScrollbarRounding == b.ScrollbarRounding &&
           a.GrabMinSize == b.GrabMinSize && a.GrabRounding == b.GrabRounding &&
           a.LogSliderDeadzone == b.LogSliderDeadzone && a.TabRounding == b.TabRounding &&
           a.TabBorderSize == b.TabBorderSize && a.TabMinWidthForCloseButton == b.TabMinWidthForCloseButton &&
           a.ColorButtonPosition == b.ColorButtonPosition && eq(a.ButtonTextAlign, b.ButtonTextAlign) &&
           eq(a.SelectableTextAlign, b.SelectableTextAlign) && eq(a.DisplayWindowPadding, b.DisplayWindowPadding) &&
           eq(a.DisplaySafeAreaPadding, b.DisplaySafeAreaPadding) && a.MouseCursorScale == b.MouseCursorScale &&
           a.AntiAliasedLines == b.AntiAliasedLines && a.AntiAliasedLinesUseTex == b.AntiAliasedLinesUseTex &&
           a.AntiAliasedFill == b.AntiAliasedFill && a.CurveTessellationTol == b.CurveTessellationTol &&
           a.CircleTessellationMaxError == b.CircleTessellationMaxError;
}

// Sets the colours and shadows that differ between dark and light; the sizes, timings and scroll
// settings keep the defaults of VisualsExtras in both presets.
VisualsExtras preset_extras(bool dark) {
    VisualsExtras x;
    if (dark) {
        x.hyperlink = Color::hex(0x5AAAFF);
        x.selection_stroke = Color::hex(0xC0DEFF);
        x.error_text = Color::hex(0xFF0000);
        x.warning_text = Color::hex(0xFF8F00);
        x.window_shadow = {{0, 0, 0, 96}, 10, 20, 15, 0};
        x.popup_shadow = {{0, 0, 0, 96}, 6, 10, 8, 0};
    } else {
        x.hyperlink = Color::hex(0x009BFF);
        x.selection_stroke = Color::hex(0x00537D);
        x.error_text = Color::hex(0xFF0000);
        x.warning_text = Color::hex(0xFF6400);
        x.window_shadow = {{0, 0, 0, 25}, 10, 20, 15, 0};
        x.popup_shadow = {{0, 0, 0, 25}, 6, 10, 8, 0};
    }
    x.text_cursor = x.selection_stroke;
    return x;
}

}  // namespace

bool same_visuals(const Visuals& a, const Visuals& b) { return a.kit == b.kit && same_imgui_style(a.imgui, b.imgui); }

bool visuals_dark(const Visuals& style) {
    // The slot is turned into a kit colour and then unpremultiplied, so a translucent fill is
    // judged by its own colour and not by one darkened by its alpha.
    return relative_luminance(unpremultiply(from_imgui(style.imgui.Colors[ImGuiCol_WindowBg]))) < 0.5f;
}

void apply_preset_visuals(Visuals& style, bool dark) {
    if (dark) ImGui::StyleColorsDark(&style.imgui);
    else ImGui::StyleColorsLight(&style.imgui);
    // StyleColorsDark and StyleColorsLight write colours alone, so ImGui's paddings and roundings
    // survive a preset. The extras are rebuilt whole, which resets their metrics, so the three
    // font choices are carried over by hand.
    VisualsExtras extras = preset_extras(dark);
    extras.override_font_family = style.kit.override_font_family;
    extras.heading_family = style.kit.heading_family;
    extras.body_family = style.kit.body_family;
    style.kit = std::move(extras);
}

Visuals preset_visuals(bool dark) {
    Visuals v;
    apply_preset_visuals(v, dark);
    return v;
}

Color from_imgui(const ImVec4& c) {
    // Scales 0..1 to 0..255, so 1.0 gives 255; limit_byte takes the result to a byte before the
    // colour is premultiplied.
    const auto byte = [](float v) { return limit_byte(static_cast<double>(v) * 255.0); };
    return premultiply({byte(c.x), byte(c.y), byte(c.z), byte(c.w)});
}

ImVec4 to_imgui(Color c) {
    // Undoes the premultiplying first, because ImGui blends with straight alpha and would
    // otherwise apply alpha twice.
    const Color s = unpremultiply(c);
    return {s.r / 255.0f, s.g / 255.0f, s.b / 255.0f, s.a / 255.0f};
}

Visuals read_visuals(Context& context) {
    Visuals v;
    {
        // GetStyle answers for whichever ImGui context is current, so the copy is made inside the
        // scope.
        ImGuiScope scope(context);
        v.imgui = ImGui::GetStyle();
    }
    // Until write_visuals has stored extras, they are derived from the ImGui colours. This has to
    // follow the copy of v.imgui, which visuals_dark reads.
    if (auto extras = context.read_temp<VisualsExtras>(extras_id)) v.kit = std::move(*extras);
    else v.kit = preset_extras(visuals_dark(v));
    return v;
}

void write_visuals(Context& context, const Visuals& style) {
    {
        ImGuiScope scope(context);
        ImGui::GetStyle() = style.imgui;
    }
    context.write_temp<VisualsExtras>(extras_id, style.kit);
}

ThemePreference theme_preference(Context& context) {
    return context.read_temp<ThemePreference>(preference_id).value_or(ThemePreference::FollowDesktop);
}
void set_theme_preference(Context& context, ThemePreference preference) {
    context.write_temp<ThemePreference>(preference_id, preference);
}
std::optional<bool> desktop_reports_dark(Context& context) {
    // The stored value is itself optional. Nothing stored yet and a stored "unknown" both come
    // back as nullopt.
    return context.read_temp<std::optional<bool>>(desktop_id).value_or(std::nullopt);
}
void set_desktop_theme(Context& context, std::optional<bool> dark) {
    context.write_temp<std::optional<bool>>(desktop_id, dark);
}

}  // namespace tv::kit
