#include "kit/i18n/studio_catalog.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>

namespace tv::kit {
namespace {

using L = Language;

constexpr L translations[] = {L::ChineseSimplified, L::ChineseTraditional, L::Japanese, L::Korean, L::German,
                              L::French,            L::Spanish,            L::Portuguese, L::Russian};

std::string_view text(L language, std::string_view phrase) {
    return catalog_text(studio_catalog(language), phrase);
}

std::multiset<std::string> placeholders(std::string_view message, bool& stray_brace) {
    static const std::regex placeholder(R"(\{([a-z]+)\})");
    std::multiset<std::string> names;
    const std::string s(message);
    for (auto it = std::sregex_iterator(s.begin(), s.end(), placeholder); it != std::sregex_iterator(); ++it) {
        names.insert((*it)[1]);
    }
    stray_brace = std::regex_replace(s, placeholder, "").find_first_of("{}") != std::string::npos;
    return names;
}

TEST(StudioCatalog, EnglishHoldsEveryPhraseOnceAsItsOwnMessage) {
    const auto rows = studio_catalog_rows(L::English);
    ASSERT_EQ(rows.size(), studio_phrase_count);
    std::set<std::string_view> keys;
    std::map<std::string, int> names;
    for (const CatalogEntry& row : rows) {
        EXPECT_TRUE(keys.insert(row.key).second) << row.key;
        EXPECT_EQ(row.message, row.key);
        bool stray = false;
        for (const std::string& name : placeholders(row.key, stray)) ++names[name];
        EXPECT_FALSE(stray) << row.key;
    }
    const std::map<std::string, int> expected = {{"value", 16}, {"summary", 8}, {"effect", 7}, {"count", 3},
                                                 {"active", 2}, {"total", 2},   {"time", 1},   {"name", 1},
                                                 {"label", 1},  {"delay", 1},   {"rate", 1},   {"tap", 1}};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(studio_catalog_rows(L::None).data(), rows.data());
}

TEST(StudioCatalog, EveryTranslationHoldsExactlyTheEnglishKeysWithTheirPlaceholders) {
    std::set<std::string_view> english;
    for (const CatalogEntry& row : studio_catalog_rows(L::English)) english.insert(row.key);
    for (L language : translations) {
        SCOPED_TRACE(language_code(language));
        const auto rows = studio_catalog_rows(language);
        if (rows.empty()) continue;  // not yet translated
        std::set<std::string_view> keys;
        for (const CatalogEntry& row : rows) {
            EXPECT_TRUE(keys.insert(row.key).second) << "repeated: " << row.key;
            EXPECT_FALSE(row.message.empty()) << row.key;
            bool key_stray = false;
            bool stray = false;
            EXPECT_EQ(placeholders(row.message, stray), placeholders(row.key, key_stray)) << row.key;
            EXPECT_FALSE(stray) << row.key << " -> " << row.message;
        }
        EXPECT_EQ(keys, english);
    }
}

TEST(StudioCatalog, UnknownPhrasesShowAsPassedInEveryLanguage) {
    for (int i = 0; i <= language_count; ++i) {
        const auto language = static_cast<L>(i);
        SCOPED_TRACE(i);
        for (std::string_view phrase : {"No such phrase", "Load IR...", "Delay ", ""}) {
            EXPECT_EQ(text(language, phrase), phrase);
        }
    }
    EXPECT_EQ(text(L::English, "Pre-delay"), "Pre-delay");
    EXPECT_EQ(text(L::English, "Pre-Delay"), "Pre-Delay");
}

}  // namespace
}  // namespace tv::kit

// Spanish, Portuguese and Russian: the rows whose form differs from a word-for-word translation.
#include "kit/i18n/number_text.hpp"

namespace tv::kit {
namespace {

TEST(StudioCatalog, SpanishPortugueseAndRussianTellingRows) {
    const auto text = [](Language language, std::string_view phrase) {
        return std::string(catalog_text(studio_catalog(language), phrase));
    };
    const auto fill = [&](Language language, std::string_view phrase, std::string_view value) {
        const TemplateArg args[] = {{"value", value}};
        return format_message(text(language, phrase), args);
    };
    const std::string nbsp = "\u00a0";

    EXPECT_EQ(text(Language::Russian, "{value} dB"), "{value} дБ");
    EXPECT_EQ(fill(Language::Russian, "{value} dB", "3.0"), "3.0 дБ");
    EXPECT_EQ(text(Language::Russian, "{value} Hz"), "{value} Гц");
    EXPECT_EQ(text(Language::Russian, "{value} kHz"), "{value} кГц");
    EXPECT_EQ(text(Language::Russian, "{value} m"), "{value} м");
    EXPECT_EQ(text(Language::Russian, "{value} BPM"), "{value} уд/мин");
    for (Language language : {Language::Spanish, Language::Portuguese}) {
        for (std::string_view unit : {"{value} Hz", "{value} kHz", "{value} dB", "{value} m", "{value} BPM"}) {
            EXPECT_EQ(text(language, unit), unit);
        }
    }

    // The percent row agrees with the number text of each language.
    EXPECT_EQ(text(Language::Spanish, "{value}%"), "{value}" + nbsp + "%");
    EXPECT_EQ(text(Language::Russian, "{value}%"), "{value}" + nbsp + "%");
    EXPECT_EQ(text(Language::Portuguese, "{value}%"), "{value}%");
    for (Language language : {Language::Spanish, Language::Portuguese, Language::Russian}) {
        SCOPED_TRACE(language_code(language));
        EXPECT_EQ(fill(language, "{value}%", "42"), format_percent(language, 42));
        EXPECT_NE(text(language, "{value} st"), "{value} st");
        EXPECT_NE(text(language, "{value} oct"), "{value} oct");
        EXPECT_EQ(text(language, "{label}: {value} (Drag fader · Double-click=Reset)").rfind("{label} {value} (", 0),
                  0u);
        EXPECT_NE(text(language, "pluck an open string (B1–E6)").find("(B1–E6)"), std::string::npos);
        const std::string filter = text(language, "Low-pass at −100%, band-pass at 0%, high-pass at +100%.");
        EXPECT_NE(filter.find("−100"), std::string::npos) << filter;
        EXPECT_EQ(filter.find("-100"), std::string::npos) << filter;

        // Every "{summary} — hint" row joins the hint with a middle dot instead of the dash.
        int joined = 0;
        for (const CatalogEntry& row : studio_catalog_rows(language)) {
            if (row.key.rfind("{summary} — ", 0) != 0) continue;
            ++joined;
            EXPECT_EQ(row.message.rfind("{summary} · ", 0), 0u) << row.message;
            EXPECT_EQ(row.message.find("—"), std::string_view::npos) << row.message;
        }
        EXPECT_EQ(joined, 7);
    }

    // Russian is written in Cyrillic; only model names, ratios and the like stay in Latin letters.
    std::size_t cyrillic = 0;
    const auto rows = studio_catalog_rows(Language::Russian);
    for (const CatalogEntry& row : rows) {
        const std::string_view m = row.message;
        for (std::size_t i = 0; i + 1 < m.size(); ++i) {
            const auto lead = static_cast<unsigned char>(m[i]);
            if (lead == 0xD0 || lead == 0xD1) {
                ++cyrillic;
                break;
            }
        }
    }
    EXPECT_GE(cyrillic * 100, rows.size() * 95) << cyrillic << " of " << rows.size();
}

}  // namespace
}  // namespace tv::kit
