/*
 * Checks the colour helpers of the theme against worked values: parsing hex texts, mixing, lifting
 * contrast, dimming for bypass and colouring lamps. The helpers are called directly, with no frame
 * or context. Most expectations are exact bytes, so a change in rounding shows up here as well as
 * a change in the formula.
 */
#include "kit/theme/theme.hpp"
#include "ui/theme/palette.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tv::ui {
namespace {

using kit::Color;

TEST(UiPalette, HexTextsParseOrFallBack) {
    const Color green{0x6A, 0xD4, 0x76, 255};
    // Either letter case parses, with no leading hash, one or several.
    for (const char* text : {"#6ad476", "6AD476", "##6AD476"}) EXPECT_EQ(parse_hex_colour(text), green) << text;
    EXPECT_EQ(parse_hex_colour("#0F865C"), (Color{0x0F, 0x86, 0x5C, 255}));
    // Five digits, letters outside hex, no digits, seven digits and a leading space each give the
    // fallback colour.
    for (const char* text : {"#6AD47", "#GGGGGG", "", "#", "#6AD4761", " #6AD476"})
        EXPECT_EQ(parse_hex_colour(text), fallback_colour) << '"' << text << '"';
}

TEST(UiPalette, MixTruncatesClampsAndTreatsNanAsZero) {
    // The weight is the share of the first colour: 255 * 0.5 = 127.5, cut down to 127 and not
    // rounded up.
    EXPECT_EQ(mix_colour(Color::white(), Color::black(), 0.5f), (Color{127, 127, 127, 255}));
    EXPECT_EQ(mix_colour(Color::white(), Color::black(), 1.0f), Color::white());
    EXPECT_EQ(mix_colour(Color::white(), Color::black(), 0.0f), Color::black());
    EXPECT_EQ(mix_colour(Color::white(), Color::black(), 2.0f), Color::white());   // clamped high
    EXPECT_EQ(mix_colour(Color::white(), Color::black(), -1.0f), Color::black());  // clamped low
    const Color nan_mix = mix_colour(Color::white(), Color{40, 40, 40, 255}, std::numeric_limits<float>::quiet_NaN());
    // The NaN zeroes the channels themselves. If it only counted as a weight of 0, the result
    // would be the second colour, 40 in each channel.
    EXPECT_EQ(nan_mix, (Color{0, 0, 0, 255}));
}

TEST(UiPalette, EnsureContrastStepsTowardTheFarEnd) {
    const Color bg = Color::hex(0x0D0E12);
    const Color grey{90, 90, 90, 255};
    // 90 -> 115 -> 136, where the ratio first reaches 4.5.
    EXPECT_LT(palette_contrast_ratio(Color{115, 115, 115, 255}, bg), 4.5);
    const Color lifted = palette_ensure_contrast(grey, bg);
    EXPECT_EQ(lifted, (Color{136, 136, 136, 255}));
    EXPECT_NEAR(palette_contrast_ratio(lifted, bg), 5.44, 0.01);

    // On a light background the steps go toward black instead: red falls from 106 to 65.
    EXPECT_EQ(palette_ensure_contrast(Color::hex(0x6AD476), Color::white()), (Color{65, 130, 72, 255}));
    // Already legible: unchanged, its own alpha kept.
    EXPECT_EQ(palette_ensure_contrast(Color{0, 0, 0, 200}, Color::white()), (Color{0, 0, 0, 200}));
    EXPECT_NEAR(palette_contrast_ratio(Color::black(), Color::white()), 21.0, 1e-6);
}

TEST(UiPalette, BypassDimOpacityFollowsTheMutedText) {
    kit::KitTheme legible = kit::KitTheme::dark_preset();
    legible.text_muted = Color::white();
    legible.surface = Color::black();
    // Strong contrast gives the lowest opacity tested, 0.4; the weaker pairs below need more, up
    // to 1.
    EXPECT_FLOAT_EQ(bypass_dim_opacity(legible), 0.4f);

    kit::KitTheme dim = legible;
    dim.text_muted = Color::hex(0x707070);
    dim.surface = Color::hex(0x15171E);
    EXPECT_NEAR(bypass_dim_opacity(dim), 0.64f, 1e-5f);

    // A muted text equal to its surface never contrasts: full opacity.
    kit::KitTheme flat = legible;
    flat.text_muted = flat.surface;
    EXPECT_FLOAT_EQ(bypass_dim_opacity(flat), 1.0f);
}

TEST(UiPalette, LampsAreGreyWhenUnlitAndDarkerWhenLit) {
    // Unlit lamps ignore their own colour, and the last flag picks the darker of two greys. It
    // darkens lit lamps too, as the final check shows.
    EXPECT_EQ(led_colour(Color::hex(0x6AD476), false, true), Color::hex(0x222734));
    EXPECT_EQ(led_colour(Color::hex(0x6AD476), false, false), Color::hex(0x323848));
    const Color lit = led_colour(Color::white(), true, true);
    EXPECT_EQ(lit.a, kit::limit_byte(255 * 0.36));
    // Linear 0.36 of white is sRGB about 0.63.
    EXPECT_NEAR(lit.r, 161, 1);
    EXPECT_EQ(lit.r, lit.g);
    EXPECT_LT(led_colour(Color::white(), true, true).r, led_colour(Color::white(), true, false).r);
}

}  // namespace
}  // namespace tv::ui
