/*
 * Keeps one editor's language and theme in step with what its host reports. The two apply
 * functions compare the host's value with the one last recorded in HostSettings and act only on a
 * difference, so they are cheap to repeat. Theme changes pass through install, which also updates
 * the record that later comparisons start from. The base theme is shared by the whole process and
 * guarded by its own mutex.
 */
#include "editor/host_settings.hpp"

#include "kit/context.hpp"
#include "kit/i18n/language.hpp"
#include "kit/theme/theme.hpp"
#include "ui/memory/host_flags.hpp"
#include "ui/theme/app_theme.hpp"

#include <mutex>

namespace tv::editor {

namespace {

struct BaseThemeSlot {
    std::mutex m;
    std::optional<app::ThemePrefs> prefs;
};

BaseThemeSlot& base_slot() {
    static BaseThemeSlot slot;
    return slot;
}

void install(HostSettings& settings, kit::Context& context, const app::ThemePrefs& prefs) {
    // An empty theme_prefs also means that no theme has been installed yet, so it must be tested
    // before the assignment below fills it.
    if (!settings.theme_prefs) {
        ui::apply_app_theme(context, prefs);  // registers the fonts on the first install
    } else {
        kit::install_theme(ui::app_start_theme(prefs, context), context);
    }
    settings.theme_prefs = prefs;
    ++settings.installs;
}

}  // namespace

void set_base_theme_prefs(app::ThemePrefs prefs) {
    BaseThemeSlot& slot = base_slot();
    std::lock_guard lock(slot.m);
    // The first value wins; later calls leave it as it is.
    if (!slot.prefs) slot.prefs = prefs;
}

std::optional<app::ThemePrefs> base_theme_prefs() {
    BaseThemeSlot& slot = base_slot();
    std::lock_guard lock(slot.m);
    return slot.prefs;
}

bool uses_chinese_text(const kit::Context& context) {
    return kit::language_code(kit::read_active_language(context)).starts_with("zh");
}

void apply_host_language(HostSettings& settings, kit::Context& context, std::string& status) {
    if (!settings.language_ready) {
        kit::init_ui_language(context);
        settings.language_ready = true;
    }
    const std::uint32_t host = ui::read_host_language(context);
    if (host == ui::no_host_language || host == settings.last_language) return;
    settings.last_language = host;
    kit::apply_language_choice(context, static_cast<kit::Language>(host));
    ui::mark_host_language_locked(context);
    // Only the two initial texts are swapped, so any other message in the status line survives a
    // language change.
    if (status == hosted_status_english || status == hosted_status_chinese) {
        status = uses_chinese_text(context) ? hosted_status_chinese : hosted_status_english;
    }
}

void apply_host_appearance(HostSettings& settings, kit::Context& context) {
    const std::optional<bool> host_dark = ui::read_host_dark(context);
    const auto host_mode = [&] { return *host_dark ? app::AppearanceMode::Dark : app::AppearanceMode::Light; };
    if (!settings.theme_prefs) {
        app::ThemePrefs prefs = base_theme_prefs().value_or(app::load_theme_prefs());
        if (host_dark) {
            prefs.appearance = host_mode();
            settings.last_dark = *host_dark ? 1 : 0;
        }
        install(settings, context, prefs);
        return;
    }
    // The starting value 2 equals neither 0 nor 1, so the first appearance reported after a theme
    // was installed without one is applied.
    if (!host_dark || (*host_dark ? 1 : 0) == settings.last_dark) return;
    settings.last_dark = *host_dark ? 1 : 0;
    app::ThemePrefs prefs = *settings.theme_prefs;
    prefs.appearance = host_mode();
    install(settings, context, prefs);
}

void set_theme_prefs(HostSettings& settings, kit::Context& context, const app::ThemePrefs& prefs) {
    // last_dark stays untouched, so the choice holds while the host repeats itself: with last_dark
    // 1 and a light theme chosen here, another dark report changes nothing.
    install(settings, context, prefs);
    // A failed write is not reported: the choice still holds for this editor.
    (void)app::store_theme_prefs(prefs);
    context.request_redraw();
}

}  // namespace tv::editor
