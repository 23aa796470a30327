/*
 * Turns the stored preferences into a kit theme and installs it in the context. Both the start-up
 * and the per-frame path convert through the same function and build the theme with the kit; only
 * the start-up path then overwrites some of the colours and registers fonts.
 */
#include "ui/theme/app_theme.hpp"

#include "kit/fonts/kit_fonts.hpp"

namespace tv::ui {

kit::ThemePrefs kit_theme_prefs(const app::ThemePrefs& prefs) {
    kit::ThemePrefs out;
    out.density = prefs.comfortable_density ? 1 : 0;
    out.motion = prefs.reduce_motion ? 1 : 0;
    // The casts carry over the bare number, so the stored enums and the kit's enums must keep
    // matching values.
    out.appearance = static_cast<kit::AppearanceMode>(prefs.appearance);
    out.accent = static_cast<kit::ThemeAccent>(prefs.accent);
    return out;
}

kit::KitTheme app_start_theme(const app::ThemePrefs& prefs, kit::Context& context) {
    kit::KitTheme theme = kit::KitTheme::from_prefs(kit_theme_prefs(prefs), context);
    using kit::Color;
    // Tests the theme the kit built, not the preference. The light branch leaves subtle_fill as
    // the kit set it.
    if (theme.dark) {
        theme.background = Color::hex(0x0B0D13);
        theme.surface = Color::hex(0x12141C);
        theme.raised = Color::hex(0x1A1D28);
        theme.border = Color::hex(0x2A2F3E);
        theme.subtle_fill = Color::hex(0x232735);
    } else {
        theme.background = Color::hex(0xF6F8FB);
        theme.surface = Color::hex(0xEEF1F7);
        theme.raised = Color::hex(0xFFFFFF);
        theme.border = Color::hex(0xD8DDE8);
    }
    // Other accents keep the kit's own accent colours.
    if (prefs.accent == app::ThemeAccent::Teal) {
        theme.accent = Color::hex(theme.dark ? 0x0F865C : 0x0C764E);
        theme.accent_strong = Color::hex(theme.dark ? 0x6AE698 : 0x0A6644);
        theme.on_accent = Color::hex(0xFFFFFF);
        theme.accent_wash = Color::hex(theme.dark ? 0x162824 : 0xE0F2EA);
    }
    return theme;
}

void apply_app_theme(kit::Context& context, const app::ThemePrefs& prefs) {
    kit::kit_font_definitions(context);
    kit::install_theme(app_start_theme(prefs, context), context);
}

kit::KitTheme install_frame_theme(kit::Context& context, const app::ThemePrefs& prefs) {
    const kit::KitTheme theme = kit::KitTheme::from_prefs(kit_theme_prefs(prefs), context);
    kit::install_theme(theme, context);
    return theme;
}

}  // namespace tv::ui
