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
