/*
 * Checks how the application's theme preferences become kit themes. One test covers the
 * field-by-field conversion; the other covers the start-up palette, which apply_app_theme() puts
 * in the context and install_frame_theme() later replaces with the kit's own theme.
 */
#include "../kit/kit_fixture.hpp"
#include "ui/theme/app_theme.hpp"

#include <gtest/gtest.h>

namespace tv::ui {
namespace {

using kit::Color;

// The two flags differ, so swapped fields would show: false becomes density 0 and true becomes
// motion 1.
TEST(UiAppTheme, PrefsConvertByteForByte) {
    const app::ThemePrefs prefs{false, true, app::AppearanceMode::Light, app::ThemeAccent::Graphite};
    const kit::ThemePrefs k = kit_theme_prefs(prefs);
    EXPECT_EQ(k.density, 0);
    EXPECT_EQ(k.motion, 1);
    EXPECT_EQ(k.appearance, kit::AppearanceMode::Light);
    EXPECT_EQ(k.accent, kit::ThemeAccent::Graphite);
}

TEST(UiAppTheme, StartUpColoursShowUntilTheFirstFramesInstallReplacesThem) {
    kit::test::HeadlessKit kit;
    const app::ThemePrefs dark_teal{true, false, app::AppearanceMode::Dark, app::ThemeAccent::Teal};
    kit::KitTheme started;
    kit::KitTheme framed;
    kit.frame({}, [&](kit::Context& ctx) {
        apply_app_theme(ctx, dark_teal);
        // Read back within the same frame, before any install can replace the start-up colours.
        started = kit::context_theme(ctx);
    });
    EXPECT_EQ(started.background, Color::hex(0x0B0D13));
    EXPECT_EQ(started.subtle_fill, Color::hex(0x232735));
    EXPECT_EQ(started.accent, Color::hex(0x0F865C));
    kit.frame({}, [&](kit::Context& ctx) { framed = install_frame_theme(ctx, dark_teal); });
    EXPECT_EQ(framed, kit::KitTheme::from_prefs(kit_theme_prefs(dark_teal), kit.context()));
    // Proves the install changed something: the start-up background must not survive it.
    EXPECT_NE(framed.background, Color::hex(0x0B0D13));

    // The light start-up palette keeps the kit's subtle fill; other accents keep theirs.
    const app::ThemePrefs light_blue{true, false, app::AppearanceMode::Light, app::ThemeAccent::Blue};
    // Light with Blue is the contrast to dark with Teal above, where the subtle fill and accent
    // have start-up values of their own.
    const kit::KitTheme light = app_start_theme(light_blue, kit.context());
    const kit::KitTheme kit_light = kit::KitTheme::from_prefs(kit_theme_prefs(light_blue), kit.context());
    EXPECT_EQ(light.surface, Color::hex(0xEEF1F7));
    EXPECT_EQ(light.subtle_fill, kit_light.subtle_fill);
    EXPECT_EQ(light.accent, kit_light.accent);
}

}  // namespace
}  // namespace tv::ui
