/*
 * Checks how numbers become text in two stages: format_number writes a fixed-point text with a
 * decimal point, and localize_decimal_separator then swaps in a comma for the languages that use
 * one. Percent texts have a function of their own. The language rules are compared with ICU as an
 * independent source, and a last test switches the process locale to show that the number text
 * does not follow it. That test changes global state, so it restores the locale and LOCPATH before
 * it checks anything.
 */
#include "kit/i18n/number_text.hpp"
#include "tv_test/temp_dir.hpp"

#include <gtest/gtest.h>
#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace tv::kit {
namespace {

// Rounding works on the stored double: 2.675 lies slightly below its decimal form and gives 2.67,
// while 0.5 is an exact tie and goes to the even digit, 0. An empty unit also leaves out the space
// before it, so 2.0 gives "+2".
TEST(KitNumberText, FixedPointWithSignAndUnit) {
    const struct {
        double value;
        std::uint16_t decimals;
        const char* unit;
        bool plus;
        const char* expected;
    } cases[] = {
        {0.0004, 1, "dB", true, "0.0 dB"},  // no plus: 0.0004 is not above 0.0005
        {0.001, 1, "dB", true, "+0.0 dB"},  // the sign follows the value, not the rounded text
        {-3.0, 1, "dB", true, "-3.0 dB"},
        {2.0, 0, "", true, "+2"},
        {1.5, 1, "dB", true, "+1.5 dB"},
        {1.25, 2, "", false, "1.25"},
        {2.675, 2, "ms", false, "2.67 ms"},  // nearest to the double actually stored
        {1234567.0, 0, "Hz", false, "1234567 Hz"},
        {0.5, 0, "", false, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(format_number(c.value, c.decimals, c.unit, c.plus), c.expected);
    }
    // A custom formatter replaces the whole result: neither the two decimals nor the unit dB show
    // up in "custom 1".
    EXPECT_EQ(format_number(1.0, 2, "dB", false, [](double v) { return "custom " + std::to_string(int(v)); }),
              "custom 1");
    // One digit, the point and 300 decimals make 302 characters, so a long result must not be cut
    // to a fixed buffer.
    EXPECT_EQ(format_number(1.0, 300, "", false).size(), 302u);
}

TEST(KitNumberText, NonFiniteValuesAreWrittenAsZero) {
    for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
        // Positive infinity gets no plus either, although the sign was asked for: the value counts
        // as zero before the sign is chosen.
        EXPECT_EQ(format_number(v, 1, "dB", true), "0.0 dB");
    }
}

TEST(KitNumberText, DecimalCommaOnlyForNumbers) {
    // The point is swapped only if the whole text reads as one number: an optional sign, ASCII or
    // U+2212, digits with a single point, and an optional exponent. "1.5 dB" and "1.2.3" therefore
    // stay as they are, and a lone "." has no digit. A digit on one side is enough, so ".5"
    // becomes ",5" and "5." becomes "5,".
    const struct {
        Language language;
        const char* text;
        const char* expected;
    } cases[] = {
        {Language::German, "1.25", "1,25"},
        {Language::German, "\u22120.5", "\u22120,5"},
        {Language::German, "-0.5", "-0,5"},
        {Language::German, "1.2.3", "1.2.3"},
        {Language::German, "1.5 dB", "1.5 dB"},
        {Language::German, "x1.5", "x1.5"},
        {Language::German, "1e5", "1e5"},
        {Language::Russian, "+2.5e-3", "+2,5e-3"},
        {Language::French, ".5", ",5"},
        {Language::Spanish, "5.", "5,"},
        {Language::Portuguese, ".", "."},
        {Language::Japanese, "1.25", "1.25"},
        {Language::English, "1.25", "1.25"},
        {Language::ChineseTraditional, "1.25", "1.25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(localize_decimal_separator(c.language, c.text), c.expected);
    }
}

TEST(KitNumberText, PercentSigns) {
    EXPECT_EQ(format_percent(Language::English, 7), "7%");
    EXPECT_EQ(format_percent(Language::Portuguese, 42), "42%");
    for (Language l : {Language::German, Language::French, Language::Spanish, Language::Russian}) {
        // These four languages put a no-break space before the sign, so a line break cannot part
        // it from the number.
        EXPECT_EQ(format_percent(l, 7), "7\u00a0%");
    }
}

// The table of decimal and percent rules agrees with ICU's formats for the ten languages.
TEST(KitNumberText, RulesAgreeWithIcu) {
    // The index is cast to Language, so this list must keep the order of the enum; a language
    // added elsewhere than at the end shifts the pairs.
    const char* icu_locales[language_count] = {"en", "zh_CN", "zh_Hant", "ja", "ko", "de", "fr", "es", "pt", "ru"};
    for (int i = 0; i < language_count; ++i) {
        const auto language = static_cast<Language>(i);
        SCOPED_TRACE(icu_locales[i]);
        const icu::Locale locale(icu_locales[i]);
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::NumberFormat> decimal(icu::NumberFormat::createInstance(locale, status));
        ASSERT_TRUE(U_SUCCESS(status));
        // Pins ICU to two decimals, the same count that format_number is given below.
        decimal->setMinimumFractionDigits(2);
        decimal->setMaximumFractionDigits(2);
        icu::UnicodeString decimal_text;
        decimal->format(1.25, decimal_text);
        std::string icu_decimal;
        decimal_text.toUTF8String(icu_decimal);
        EXPECT_EQ(localize_decimal_separator(language, format_number(1.25, 2, "", false)), icu_decimal);

        std::unique_ptr<icu::NumberFormat> percent(icu::NumberFormat::createPercentInstance(locale, status));
        ASSERT_TRUE(U_SUCCESS(status));
        icu::UnicodeString percent_text;
        // ICU's percent format multiplies by 100, so 0.42 stands against the 42 that
        // format_percent takes.
        percent->format(0.42, percent_text);
        std::string icu_percent;
        percent_text.toUTF8String(icu_percent);
        EXPECT_EQ(format_percent(language, 42), icu_percent);
    }
}

// printf would write "1,5" under a German process locale; the kit never does.
TEST(KitNumberText, ProcessLocaleDoesNotChangeNumbers) {
    tv::test::TempDir dir("kit-locale");
    const std::string command = "localedef -i de_DE -f UTF-8 '" + dir.file("de_DE.UTF-8") + "' >/dev/null 2>&1";
    // The German locale is built in the scratch directory because the machine may not have it
    // installed; without a working localedef the test is skipped, not failed.
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here";
    const char* old_locpath = std::getenv("LOCPATH");
    // The value is copied because setenv may invalidate the pointer getenv returned. From here on
    // old_locpath only tells whether the variable was set.
    const std::string saved_locpath = old_locpath ? old_locpath : "";
    ::setenv("LOCPATH", dir.file("").c_str(), 1);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        // GTEST_SKIP returns from the test, so LOCPATH has to be restored before it.
        old_locpath ? ::setenv("LOCPATH", saved_locpath.c_str(), 1) : ::unsetenv("LOCPATH");
        GTEST_SKIP() << "de_DE.UTF-8 cannot be selected";
    }
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.1f", 1.5);
    const std::string kit_text = format_number(1.5, 1, "dB", false);
    // Both texts are already taken, so the locale goes back to "C" before the checks and does not
    // leak into later tests.
    std::setlocale(LC_ALL, "C");
    old_locpath ? ::setenv("LOCPATH", saved_locpath.c_str(), 1) : ::unsetenv("LOCPATH");
    // Without this control the next check would prove nothing, since "1.5 dB" is also what an
    // unchanged locale would give.
    EXPECT_STREQ(printed, "1,5") << "the German locale is in force";
    EXPECT_EQ(kit_text, "1.5 dB");
}

}  // namespace
}  // namespace tv::kit
