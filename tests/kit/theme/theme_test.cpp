/*
 * Checks how a theme is chosen from preferences, written into a context's style and read back.
 * Preferences resolve to a KitTheme, installing writes it to the style, and later lookups combine
 * that theme with whatever the style has become since. The nearest scoped theme takes precedence
 * over the installed one, and with neither the theme is derived from the style alone. Tests that
 * need a context build their own HeadlessKit, so an installed theme or desktop report does not
 * carry over between them; the others work on plain Visuals values.
 */
#include "../kit_fixture.hpp"

#include "kit/theme/theme.hpp"

#include <gtest/gtest.h>

namespace tv::kit {
namespace {

using test::HeadlessKit;

// Takes the appearance first because each test varies it, while ThemePrefs itself is filled in the
// order density, motion, appearance, accent. The defaults give the comfortable density with motion
// left on.
ThemePrefs prefs(AppearanceMode appearance, ThemeAccent accent = ThemeAccent::Blue, std::uint8_t density = 1,
                 std::uint8_t motion = 0) {
    return ThemePrefs{density, motion, appearance, accent};
}

void edit_style(Context& ctx, const std::function<void(ImGuiStyle&)>& edit) {
    edit_style_and_fonts(ctx, [&](ImGuiIO&, ImGuiStyle& style) { edit(style); });
}

TEST(KitTheme, SystemAppearanceFollowsTheDesktopAndIsLightWithoutAReport) {
    HeadlessKit kit;
    Context& ctx = kit.context();
    EXPECT_FALSE(KitTheme::from_prefs(prefs(AppearanceMode::System), ctx).dark);
    EXPECT_EQ(KitTheme::from_prefs(prefs(AppearanceMode::System), ctx), KitTheme::light_preset());
    set_desktop_theme(ctx, true);
    EXPECT_TRUE(KitTheme::from_prefs(prefs(AppearanceMode::System), ctx).dark);
    // An explicit mode beats the desktop's report: Light stays light under a dark desktop, and
    // below Dark stays dark under a light one.
    EXPECT_FALSE(KitTheme::from_prefs(prefs(AppearanceMode::Light), ctx).dark);
    set_desktop_theme(ctx, false);
    EXPECT_TRUE(KitTheme::from_prefs(prefs(AppearanceMode::Dark), ctx).dark);

    const KitTheme t = KitTheme::from_prefs(prefs(AppearanceMode::Dark, ThemeAccent::Blue, 0, 1), ctx);
    EXPECT_TRUE(t.reduce_motion);
    EXPECT_FALSE(t.comfortable);
    // The word form keeps density in the lowest byte.
    EXPECT_EQ(ThemePrefs::from_word(0x02010001u), prefs(AppearanceMode::Light, ThemeAccent::Amber, 1, 0));
    // Packing and unpacking must return all four fields. The values here differ from the helper's
    // defaults in motion, so a dropped motion byte would show.
    EXPECT_EQ(ThemePrefs::from_word(prefs(AppearanceMode::Dark, ThemeAccent::Teal, 1, 1).word()),
              prefs(AppearanceMode::Dark, ThemeAccent::Teal, 1, 1));
}

TEST(KitTheme, AccentsChangeOnlyTheAccentFields) {
    struct Case {
        bool dark;
        ThemeAccent accent;
        std::uint32_t accent_hex, strong_hex, wash_hex;
    };
    const Case cases[] = {
        {true, ThemeAccent::Teal, 0x0F847C, 0x5EEAD4, 0x14262B},
        {true, ThemeAccent::Amber, 0xCC4E12, 0xFDBA74, 0x2F1F1C},
        {true, ThemeAccent::Graphite, 0x4C505E, 0xD6DAE4, 0x1D1F27},
        {true, ThemeAccent::Blue, 0x4F5DF0, 0x94A3FF, 0x1D213B},
        {false, ThemeAccent::Teal, 0x0B7872, 0x085C58, 0xDEE8EC},
        {false, ThemeAccent::Amber, 0xC6480E, 0x9C3608, 0xEDE4E4},
        {false, ThemeAccent::Graphite, 0x2C2F38, 0x282B34, 0xE0E2E8},
        {false, ThemeAccent::Blue, 0x4353FF, 0x3442D4, 0xE2E5F8},
    };
    for (const Case& c : cases) {
        const KitTheme base = c.dark ? KitTheme::dark_preset() : KitTheme::light_preset();
        const KitTheme t = KitTheme::with_accent(base, c.accent);
        EXPECT_EQ(t.accent, Color::hex(c.accent_hex));
        EXPECT_EQ(t.accent_strong, Color::hex(c.strong_hex));
        EXPECT_EQ(t.accent_wash, Color::hex(c.wash_hex)) << static_cast<int>(c.accent) << c.dark;
        EXPECT_EQ(t.on_accent, Color::white());
        // Putting the three accent fields back must give the base theme again. Comparing whole
        // themes also catches a change to a field that this test does not name.
        KitTheme rest = t;
        rest.accent = base.accent;
        rest.accent_strong = base.accent_strong;
        rest.accent_wash = base.accent_wash;
        EXPECT_EQ(rest, base);
    }
}

TEST(KitTheme, ApplyingTheSamePrefsTwiceInstallsOnceUntilTheStyleIsReplaced) {
    HeadlessKit kit;
    Context& ctx = kit.context();
    const KitTheme theme = KitTheme::from_prefs(prefs(AppearanceMode::Dark, ThemeAccent::Teal), ctx);
    // The result tells whether the style was written: true the first time, false when the same
    // theme is already in place.
    EXPECT_TRUE(install_theme(theme, ctx));
    EXPECT_FALSE(install_theme(theme, ctx));
    EXPECT_EQ(theme_preference(ctx), ThemePreference::Dark);

    Ui ui(ctx);
    EXPECT_EQ(apply_theme_prefs(prefs(AppearanceMode::Dark, ThemeAccent::Teal), ui), theme);
    // False here shows that applying the preferences arrived at the same installed theme and left
    // nothing to write.
    EXPECT_FALSE(install_theme(theme, ctx));
    // The style the ui draws with is the installed one.
    EXPECT_EQ(from_imgui(ui.style().imgui.Colors[ImGuiCol_WindowBg]), theme.background);
    EXPECT_FLOAT_EQ(ui.style().kit.interaction_height, 28.0f);

    // Some other code writes the style: the next install writes the theme again.
    edit_style(ctx, [](ImGuiStyle& s) { s.ItemSpacing = ImVec2(1, 1); });
    EXPECT_TRUE(install_theme(theme, ctx));
    EXPECT_FALSE(install_theme(theme, ctx));
    // A different theme installs.
    EXPECT_TRUE(install_theme(KitTheme::light_preset(), ctx));
    EXPECT_EQ(theme_preference(ctx), ThemePreference::Light);
}

TEST(KitTheme, CurrentThemeFollowsStyleChangesWithoutInstalling) {
    HeadlessKit kit;
    Context& ctx = kit.context();
    const KitTheme theme = KitTheme::dark_preset();
    install_theme(theme, ctx);
    {
        Ui ui(ctx);
        EXPECT_EQ(current_theme(ui), theme);
        EXPECT_EQ(context_theme(ctx), theme);
    }
    // The selection background is the style colour the accent is read from. Changing it alone must
    // move the accent and remix the wash as 14 percent of the new accent over the unchanged
    // surface, while the background stays as installed.
    const Color fill = Color::hex(0x22AA44);
    edit_style(ctx, [&](ImGuiStyle& s) { s.Colors[ImGuiCol_TextSelectedBg] = to_imgui(fill); });
    {
        Ui ui(ctx);
        const KitTheme now = current_theme(ui);
        EXPECT_EQ(now.accent, fill);
        EXPECT_EQ(now.accent_wash, mix_colors(theme.surface, fill, 0.14f));
        EXPECT_EQ(now.background, theme.background);
        EXPECT_TRUE(now.dark);
    }
    // This replaces the whole palette, not one colour, and the result must equal a theme derived
    // from the style with no trace of the installed dark one.
    edit_style(ctx, [](ImGuiStyle& s) { ImGui::StyleColorsLight(&s); });
    {
        Ui ui(ctx);
        const KitTheme now = current_theme(ui);
        EXPECT_FALSE(now.dark);
        EXPECT_EQ(now, KitTheme::from_style(ui.style()));
    }
}

TEST(KitTheme, FollowStyleTakesWhatChangedSinceTheBinding) {
    const KitTheme theme = KitTheme::dark_preset();
    // The snapshot is the style just as the theme wrote it. follow_style compares the current
    // style with it and takes over only what differs, so each case below starts again from a copy
    // of the snapshot.
    Visuals snap = preset_visuals(true);
    KitTheme::apply_to_visuals(theme, snap);
    const Color panel = Color::hex(0x202020);
    const Color faint = Color::hex(0x303030);
    // Alpha 51 of 255 is one fifth coverage, which makes this faint colour translucent, unlike the
    // opaque one above.
    const Color faint_glass = premultiply({255, 255, 255, 51});

    Visuals v = snap;
    v.imgui.Colors[ImGuiCol_WindowBg] = to_imgui(panel);
    KitTheme t = KitTheme::follow_style(theme, snap, v);
    EXPECT_EQ(t.background, panel);
    EXPECT_EQ(t.surface, theme.surface);  // unchanged opaque faint colour
    EXPECT_EQ(t.accent_wash, theme.accent_wash);

    v = snap;
    v.imgui.Colors[ImGuiCol_TableRowBgAlt] = to_imgui(faint);
    t = KitTheme::follow_style(theme, snap, v);
    EXPECT_EQ(t.surface, faint);
    // The accent did not change, but the wash is mixed over the surface, so a new surface needs a
    // new wash.
    EXPECT_EQ(t.accent_wash, mix_colors(faint, theme.accent, 0.14f));

    v = snap;
    v.imgui.Colors[ImGuiCol_WindowBg] = to_imgui(panel);
    v.imgui.Colors[ImGuiCol_TableRowBgAlt] = to_imgui(faint_glass);
    t = KitTheme::follow_style(theme, snap, v);
    // A translucent faint colour is composited over the new background to get an opaque surface.
    // The expected value takes the same trip through ImGui's float colours, so both sides round
    // alike.
    EXPECT_EQ(t.surface, over(from_imgui(to_imgui(faint_glass)), panel));
    EXPECT_EQ(t.accent_wash, mix_colors(t.surface, theme.accent, 0.14f));

    v = snap;
    v.kit.animation_time = 0.0f;
    v.kit.hyperlink = Color::hex(0x00FF00);
    // A height of 20 would read as compact in from_style, yet following a style leaves the density
    // alone.
    v.kit.interaction_height = 20.0f;
    t = KitTheme::follow_style(theme, snap, v);
    EXPECT_TRUE(t.reduce_motion);
    EXPECT_EQ(t.accent_strong, Color::hex(0x00FF00));
    EXPECT_TRUE(t.comfortable);  // never changed here
    // With no difference from the snapshot, the theme comes back unchanged in every field.
    EXPECT_EQ(KitTheme::follow_style(theme, snap, snap), theme);
}

TEST(KitTheme, InnermostScopedThemeWins) {
    HeadlessKit kit;
    Context& ctx = kit.context();
    install_theme(KitTheme::light_preset(), ctx);
    Ui root(ctx);
    const KitTheme outer = KitTheme::with_accent(KitTheme::light_preset(), ThemeAccent::Amber);
    const KitTheme inner = KitTheme::with_accent(KitTheme::light_preset(), ThemeAccent::Teal);
    KitTheme seen_outer, seen_plain_child, seen_inner, seen_root;
    with_scoped_theme(outer, root, root.style(), [&](Ui& a) {
        seen_outer = current_theme(a);
        // This child has no tags of its own, so its theme has to be found by searching up through
        // its parent.
        Ui plain(a, {});
        seen_plain_child = current_theme(plain);
        with_scoped_theme(inner, plain, plain.style(), [&](Ui& b) { seen_inner = current_theme(b); });
        // The context theme never looks at scoped tags.
        EXPECT_EQ(context_theme(ctx), KitTheme::light_preset());
    });
    // Read after the scopes have ended: the tags belong to the child uis, so the root still sees
    // the installed theme.
    seen_root = current_theme(root);
    EXPECT_EQ(seen_outer, outer);
    EXPECT_EQ(seen_plain_child, outer);
    EXPECT_EQ(seen_inner, inner);
    EXPECT_EQ(seen_root, KitTheme::light_preset());

    // A tag of another type counts as absent.
    TagMap tags;
    // An int is stored under the name where a ThemeBinding is expected. The typed lookup finds no
    // binding and the theme falls back to the installed one, while asking for an int still returns
    // 42.
    tags.emplace(std::string(scoped_theme_tag), 42);
    Ui wrong(root, std::move(tags));
    EXPECT_EQ(current_theme(wrong), KitTheme::light_preset());
    EXPECT_FALSE(ui_tags_get<ThemeBinding>(wrong, scoped_theme_tag));
    EXPECT_EQ(ui_tags_get<int>(wrong, scoped_theme_tag), 42);
    EXPECT_FALSE(ui_tags_get<int>(wrong, "missing"));
}

TEST(KitTheme, DerivedFromTheStyleWhenNothingIsInstalled) {
    HeadlessKit kit;
    Context& ctx = kit.context();
    // The stock Dear ImGui dark style.
    EXPECT_TRUE(context_theme(ctx).dark);

    Visuals style = preset_visuals(true);
    style.kit.animation_time = 0.0f;
    // The compact height is 24 and the comfortable one 28, so this style reads back as not
    // comfortable.
    style.kit.interaction_height = 24.0f;
    KitTheme t = KitTheme::from_style(style);
    EXPECT_TRUE(t.reduce_motion);
    EXPECT_FALSE(t.comfortable);
    EXPECT_EQ(t.success, KitTheme::dark_preset().success);

    // A theme written into a style reads back from it, except the two derived the
    // style's way: the quiet fill is the hovered weak fill, and the wash is the
    // accent's share composited (within a unit of the theme's mix).
    for (const KitTheme& theme : {KitTheme::dark_preset(), KitTheme::light_preset(),
                                  KitTheme::with_accent(KitTheme::dark_preset(), ThemeAccent::Teal)}) {
        // Starting from the opposite preset means a field that apply_to_visuals failed to write
        // would keep the wrong mode's value and fail the comparison.
        Visuals written = preset_visuals(!theme.dark);
        KitTheme::apply_to_visuals(theme, written);
        KitTheme back = KitTheme::from_style(written);
        EXPECT_EQ(back.subtle_fill, mix_colors(theme.raised, theme.accent, theme.dark ? 0.14f : 0.07f));
        EXPECT_NEAR(back.accent_wash.g, theme.accent_wash.g, 1);
        EXPECT_NEAR(back.accent_wash.b, theme.accent_wash.b, 1);
        // Once the two derived fields have been checked, they are overwritten so that the final
        // comparison can demand exact equality of everything else.
        back.subtle_fill = theme.subtle_fill;
        back.accent_wash = theme.accent_wash;
        EXPECT_EQ(back, theme);
    }
    // Reduced motion zeroes the animation time and makes scrolling instant.
    KitTheme calm = KitTheme::light_preset();
    calm.reduce_motion = true;
    calm.comfortable = false;
    Visuals written = preset_visuals(false);
    KitTheme::apply_to_visuals(calm, written);
    EXPECT_FLOAT_EQ(written.kit.animation_time, 0.0f);
    EXPECT_FLOAT_EQ(written.kit.scroll_duration_max, 0.0f);
    EXPECT_FLOAT_EQ(written.kit.interaction_height, 24.0f);
    EXPECT_FLOAT_EQ(written.imgui.ItemSpacing.x, 6.0f);
}

TEST(KitTheme, WritingTheStyleKeepsRasterisationOptions) {
    Visuals style = preset_visuals(true);
    // Both options get distinctive values first, so a reset to defaults would show. The light
    // palette and rounding checked at the end prove that the style was written at all.
    style.imgui.AntiAliasedLinesUseTex = false;
    style.imgui.CurveTessellationTol = 3.0f;
    KitTheme::apply_to_visuals(KitTheme::light_preset(), style);
    EXPECT_FALSE(style.imgui.AntiAliasedLinesUseTex);
    EXPECT_FLOAT_EQ(style.imgui.CurveTessellationTol, 3.0f);
    EXPECT_FALSE(visuals_dark(style));
    EXPECT_FLOAT_EQ(style.imgui.WindowRounding, 10.0f);
}

TEST(KitTheme, StyleEntryFontFallsBackThroughTheStyle) {
    HeadlessKit kit;
    Ui ui(kit.context());
    EXPECT_EQ(ctx_style_entry(ui, 13.0f), (FontId{13.0f, "Proportional"}));
    // The ui shares its style as const, so each step edits this copy and hands over a new one.
    // Families set earlier stay in the copy, which shows the precedence: the override beats the
    // heading family, which beats the body family. The size is always the one asked for.
    Visuals style = ui.style();
    style.kit.body_family = "Body";
    ui.set_style(std::make_shared<const Visuals>(style));
    EXPECT_EQ(ctx_style_entry(ui, 15.0f).family, "Body");
    style.kit.heading_family = "Heading";
    ui.set_style(std::make_shared<const Visuals>(style));
    EXPECT_EQ(ctx_style_entry(ui, 15.0f).family, "Heading");
    style.kit.override_font_family = "Forced";
    ui.set_style(std::make_shared<const Visuals>(style));
    EXPECT_EQ(ctx_style_entry(ui, 11.0f), (FontId{11.0f, "Forced"}));
}

}  // namespace
}  // namespace tv::kit
