#include "studio/value_text.hpp"

#include "kit/context.hpp"
#include "kit/i18n/catalog.hpp"
#include "kit/i18n/language.hpp"
#include "kit/i18n/studio_catalog.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace tv::studio {
namespace {

using kit::Language;

std::string filled(Language language, std::string_view key, std::string_view value) {
    const std::array<kit::TemplateArg, 1> args{{{"value", value}}};
    return kit::format_message(kit::catalog_text(kit::studio_catalog(language), key), args);
}

TEST(LocalizeValueText, NumbersUnitsAndPhrases) {
    struct Case {
        Language language;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {Language::German, "12.5 dB", "12,5 dB"},
        {Language::English, "12.5 dB", "12.5 dB"},
        {Language::Japanese, "12.5 dB", "12.5 dB"},
        // The two meter suffixes are appended, never translated.
        {Language::French, "-3.0 dBFS", "-3,0 dBFS"},
        {Language::Russian, "-1.5 dBTP", "-1,5 dBTP"},
        {Language::Russian, "440 Hz", filled(Language::Russian, "{value} Hz", "440")},
        // U+2212 stays, the separator still changes.
        {Language::German, "\u22126.0 dB", "\u22126,0 dB"},
        // A comma ends the number; the rest is no unit, the whole text no phrase.
        {Language::German, "1,5 kHz", "1,5 kHz"},
        {Language::German, "-inf dB", "-inf dB"},
        // Not a decimal number: the points stay, the unit is still translated.
        {Language::German, "1.2.3 s", filled(Language::German, "{value} s", "1.2.3")},
        {Language::Russian, "2.5 s", filled(Language::Russian, "{value} s", "2,5")},
        {Language::German, "Off", "Aus"},
        {Language::German, "", ""},
        {Language::German, "12 dB/oct", std::string(kit::catalog_text(kit::studio_catalog(Language::German), "12 dB/oct"))},
        {Language::German, "42", "42"},
        {Language::German, "0.5", "0,5"},
        // A suffix outside the table is looked up whole and comes back as it was.
        {Language::German, "3 apples", "3 apples"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(localize_value_text(kit::studio_catalog(c.language), c.input), c.expected);
    }
    // The fixtures themselves are real translations, not the English rows.
    EXPECT_NE(filled(Language::Russian, "{value} Hz", "440"), "440 Hz");
    EXPECT_NE(localize_value_text(kit::studio_catalog(Language::German), "12 dB/oct"), "12 dB/oct");
}

TEST(LocalizeValueText, EveryUnitSuffixReachesItsTemplate) {
    // Korean writes seconds without a space; the table must hand over the number alone.
    const kit::Catalog ko = kit::studio_catalog(Language::Korean);
    for (const char* unit : {"%", "\u00D7", " m", " s", ":1", "\u00B0", " ms", " Hz", " dB", " st", " ct", " kHz",
                             " oct", " BPM"}) {
        SCOPED_TRACE(unit);
        const std::string key = std::string("{value}") + unit;
        EXPECT_EQ(localize_value_text(ko, std::string("7") + unit), filled(Language::Korean, key, "7"));
    }
}

TEST(StudioText, NoLanguageStoredGivesEnglish) {
    kit::Context context;
    EXPECT_EQ(kit::read_active_language(context), Language::None);
    EXPECT_EQ(kit::studio_text(context, "Off"), "Off");
    EXPECT_EQ(kit::studio_text(context, "no such phrase"), "no such phrase");
    kit::write_active_language(context, Language::German);
    EXPECT_EQ(kit::studio_text(context, "Off"), "Aus");
}

}  // namespace
}  // namespace tv::studio
