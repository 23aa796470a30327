#pragma once

#include "app/storage/theme_prefs.hpp"
#include "kit/theme/theme.hpp"

namespace tv::ui {

// The stored preferences in the kit's form.
kit::ThemePrefs kit_theme_prefs(const app::ThemePrefs& prefs);
// The kit theme of the preferences with the application's start-up colours.
kit::KitTheme app_start_theme(const app::ThemePrefs& prefs, kit::Context& context);
// Once, when the application state is built: registers the kit's fonts and installs the
// start-up theme. The first frame's own theme install replaces its colours.
void apply_app_theme(kit::Context& context, const app::ThemePrefs& prefs);
// At the start of every interface pass: the kit theme of the preferences, kit colours.
kit::KitTheme install_frame_theme(kit::Context& context, const app::ThemePrefs& prefs);

}  // namespace tv::ui
