#pragma once

// The toolkit's visual style as the kit sees it: Dear ImGui's style record plus the
// settings Dear ImGui 1.86 has no field for (shadows, link colour, animation time, the
// interaction height, ...), which kit painters and controls read from here.

#include "kit/paint/color.hpp"
#include "kit/paint/painter.hpp"

#include <imgui.h>

#include <optional>
#include <string>

namespace tv::kit {

class Context;

struct VisualsExtras {
    Color hyperlink;
    Color selection_stroke;
    Color error_text;
    Color warning_text;
    Color text_cursor;
    float text_cursor_width = 2.0f;
    Shadow window_shadow;
    Shadow popup_shadow;
    float animation_time = 1.0f / 12.0f;
    float scroll_speed = 1000.0f;  // points per second; infinite = instant
    float scroll_duration_min = 0.1f;
    float scroll_duration_max = 0.3f;
    float interaction_height = 18.0f;
    float tooltip_delay = 0.5f;
    float slider_rail_height = 8.0f;
    bool slider_trailing_fill = false;
    bool interact_cursor = false;
    float menu_margin = 6.0f;
    float icon_width = 14.0f;
    float icon_width_inner = 8.0f;
    float icon_spacing = 4.0f;
    bool scroll_floating = true;
    float scroll_bar_width = 10.0f;
    float scroll_floating_width = 2.0f;
    float scroll_allocated = 6.0f;
    float scroll_inner_margin = 4.0f;
    float scroll_outer_margin = 0.0f;
    float scroll_rest_opacity = 1.0f;
    float scroll_active_opacity = 1.0f;
    float scroll_interact_opacity = 0.6f;
    bool scroll_in_widget_colours = false;
    // The font a style forces on all text, and the families of its text styles.
    std::optional<std::string> override_font_family;
    std::optional<std::string> heading_family;
    std::optional<std::string> body_family;
    friend bool operator==(const VisualsExtras&, const VisualsExtras&) = default;
};

struct Visuals {
    ImGuiStyle imgui;
    VisualsExtras kit;
};

// Whole-record comparison: the kit's "same style object" test.
bool same_visuals(const Visuals& a, const Visuals& b);
// A style is dark when its panel fill is dark.
bool visuals_dark(const Visuals& style);
// The toolkit's built-in presets.
Visuals preset_visuals(bool dark);
void apply_preset_visuals(Visuals& style, bool dark);

// Kit colour of a Dear ImGui colour slot and back (ImGui keeps straight float alpha).
Color from_imgui(const ImVec4& straight);
ImVec4 to_imgui(Color premultiplied);

// The context's style now (Dear ImGui's record and the kit's extras), and setting it.
Visuals read_visuals(Context& context);
void write_visuals(Context& context, const Visuals& style);

// The toolkit's dark or light preference and the desktop's reported theme.
enum class ThemePreference : std::uint8_t { FollowDesktop, Light, Dark };
ThemePreference theme_preference(Context& context);
void set_theme_preference(Context& context, ThemePreference preference);
std::optional<bool> desktop_reports_dark(Context& context);
void set_desktop_theme(Context& context, std::optional<bool> dark);

}  // namespace tv::kit
