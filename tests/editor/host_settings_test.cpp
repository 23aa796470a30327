/*
 * Checks how a host's language and appearance reach the editor and how they share it with the
 * player's own choices. The store functions in ui leave the host's report in the kit context, and
 * the apply functions act on it only when it differs from the report they applied last, which
 * HostSettings remembers. A player's choice made in between therefore survives repeated reports.
 * Theme preferences also pass through the settings file, whose other contents must survive.
 */
#include "editor/host_settings.hpp"

#include "../app/temp_data_home.hpp"
#include "app/storage/settings_store.hpp"
#include "kit/context.hpp"
#include "kit/i18n/language.hpp"
#include "kit/theme/theme.hpp"
#include "ui/memory/host_flags.hpp"
#include "ui/memory/ui_memory.hpp"

#include <gtest/gtest.h>

namespace tv::editor {
namespace {

// GoogleTest builds a new fixture for each test, so every test starts with no host report stored
// or applied.
class HostSettingsTest : public app::test::TempDataHome {
protected:
    kit::Context context;
    HostSettings settings;
    // Starts as the default English text, the one status that a language switch may replace.
    std::string status{hosted_status_english};
};

TEST_F(HostSettingsTest, AHostLanguageSwitchesLocksAndRelocalisesOnlyTheDefaultStatus) {
    apply_host_language(settings, context, status);
    EXPECT_FALSE(ui::host_language_locked(context)) << "no host language yet";

    ui::store_host_language(context, 1);  // Simplified Chinese
    apply_host_language(settings, context, status);
    EXPECT_EQ(kit::read_active_language(context), kit::Language::ChineseSimplified);
    EXPECT_TRUE(ui::host_language_locked(context));
    EXPECT_EQ(status, hosted_status_chinese);

    // No longer the default text, so the switch back to English must leave it alone.
    status = "Saved Clean";
    ui::store_host_language(context, 0);
    apply_host_language(settings, context, status);
    EXPECT_EQ(kit::read_active_language(context), kit::Language::English);
    EXPECT_EQ(status, "Saved Clean");

    // The same language again changes nothing, even after the player picked another.
    kit::apply_language_choice(context, kit::Language::German);
    // The stored index is still 0, which was already applied, so German stays.
    apply_host_language(settings, context, status);
    EXPECT_EQ(kit::read_active_language(context), kit::Language::German);
}

TEST_F(HostSettingsTest, FirstHostLanguageIsAppliedEvenWhenEnglish) {
    kit::apply_language_choice(context, kit::Language::Russian);
    // Index 0 is a real report, distinct from no_host_language; treating it as "none" would leave
    // Russian active.
    ui::store_host_language(context, 0);
    apply_host_language(settings, context, status);
    EXPECT_EQ(kit::read_active_language(context), kit::Language::English);
}

TEST_F(HostSettingsTest, HostAppearanceInstallsOnceAndLastReportWins) {
    ASSERT_TRUE(app::save_settings(app::StoredSettings{}));
    // Without a host report the stored preferences are loaded and installed, which is the first
    // install.
    apply_host_appearance(settings, context);
    ASSERT_TRUE(settings.theme_prefs);
    EXPECT_EQ(settings.theme_prefs->appearance, app::AppearanceMode::Dark) << "the stored default";
    EXPECT_EQ(settings.installs, 1u);

    // The theme is already dark, but the first report from the host still counts as a change and
    // installs once more.
    ui::store_host_dark(context, true);
    apply_host_appearance(settings, context);
    apply_host_appearance(settings, context);
    EXPECT_EQ(settings.installs, 2u) << "dark twice installs once";

    // Dark then light in one poll: only the light one was stored.
    ui::store_host_dark(context, true);
    ui::store_host_dark(context, false);
    apply_host_appearance(settings, context);
    EXPECT_EQ(settings.theme_prefs->appearance, app::AppearanceMode::Light);
    EXPECT_FALSE(kit::context_theme(context).dark);

    // The player's choice stays until the host reports a different appearance.
    app::ThemePrefs chosen = *settings.theme_prefs;
    chosen.appearance = app::AppearanceMode::Dark;
    chosen.accent = app::ThemeAccent::Amber;
    // Installs the choice and also writes it to the settings file, as the last check of this test
    // reads back.
    set_theme_prefs(settings, context, chosen);
    // The host repeats light, its last applied report, so the player's dark stays.
    ui::store_host_dark(context, false);
    apply_host_appearance(settings, context);
    EXPECT_EQ(settings.theme_prefs->appearance, app::AppearanceMode::Dark);
    EXPECT_EQ(app::load_theme_prefs().accent, app::ThemeAccent::Amber) << "the choice was stored";
}

TEST_F(HostSettingsTest, HostFlagsAreTypedEntries) {
    EXPECT_FALSE(ui::read_host_dark(context));
    EXPECT_EQ(ui::read_host_language(context), ui::no_host_language);
    // A value of another type under the same id reads as absent.
    context.write_temp<std::uint8_t>(kit::root_id("zenvik-host-dark"), 1);
    context.write_temp<std::uint8_t>(kit::root_id("zenvik-host-language"), 3);
    EXPECT_FALSE(ui::read_host_dark(context));
    EXPECT_EQ(ui::read_host_language(context), ui::no_host_language);
    ui::store_host_dark(context, false);
    // A stored false is a report of light, unlike the empty result above, which means that the
    // host has said nothing.
    EXPECT_EQ(ui::read_host_dark(context), false);
}

TEST_F(HostSettingsTest, ThemePrefsKeepTheRestOfTheSettingsFile) {
    EXPECT_EQ(app::load_theme_prefs(), app::ThemePrefs{}) << "no file: dark, teal";
    app::StoredSettings stored;
    // A value outside the theme, to show that storing the preferences rewrites only their own part
    // of the file.
    stored.audio.buffer_frames = 512;
    ASSERT_TRUE(app::save_settings(stored));
    app::ThemePrefs prefs;
    prefs.appearance = app::AppearanceMode::Light;
    prefs.accent = app::ThemeAccent::Graphite;
    EXPECT_TRUE(app::store_theme_prefs(prefs));
    const auto back = app::load_settings();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->audio.buffer_frames, 512u);
    EXPECT_EQ(app::load_theme_prefs().accent, app::ThemeAccent::Graphite);

    // An unreadable file is not replaced by one holding only the appearance.
    write_file(app::settings_path(), "{ not json");
    // Storing has to read the old file first to keep its other settings; when that fails it writes
    // nothing and returns false, while loading falls back to the defaults.
    EXPECT_FALSE(app::store_theme_prefs(prefs));
    EXPECT_EQ(read_file(app::settings_path()), "{ not json");
    EXPECT_EQ(app::load_theme_prefs(), app::ThemePrefs{});
}

}  // namespace
}  // namespace tv::editor
