/*
 * Checks the studio's phrase catalogues, in which the English text of a phrase is also its key.
 * Single lookups go through text(), which resolves a language to its catalogue and gives back the
 * translation, or the phrase itself when no row matches. The English rows are pinned first,
 * translations are then compared with them key by key and placeholder by placeholder, and Chinese
 * and Japanese also have their typography fixed. The tests share no mutable state, so they can run
 * in any order.
 */
#include "kit/i18n/studio_catalog.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>

namespace tv::kit {
namespace {

using L = Language;

// A language listed here is held to the full English key set as soon as its catalogue has one row;
// a partial translation fails.
constexpr L translations[] = {L::ChineseSimplified, L::ChineseTraditional, L::Japanese, L::Korean, L::German,
                              L::French,            L::Spanish,            L::Portuguese, L::Russian};

std::string_view text(L language, std::string_view phrase) {
    return catalog_text(studio_catalog(language), phrase);
}

// Returns a multiset so that repeats count: "{value}/{value}" does not match a translation with a
// single {value}. Order is ignored, since a translation may need to move its placeholders.
std::multiset<std::string> placeholders(std::string_view message, bool& stray_brace) {
    static const std::regex placeholder(R"(\{([a-z]+)\})");
    std::multiset<std::string> names;
    const std::string s(message);
    for (auto it = std::sregex_iterator(s.begin(), s.end(), placeholder); it != std::sregex_iterator(); ++it) {
        names.insert((*it)[1]);
    }
    // Well-formed placeholders are removed first, so a brace that remains is a malformed one.
    // "{value} {Rate}" yields just "value" and sets the flag, because the pattern takes lowercase
    // letters only.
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
    // Totals over all English keys, so adding or removing a phrase with a placeholder means
    // updating this table as well as studio_phrase_count.
    const std::map<std::string, int> expected = {{"value", 16}, {"summary", 8}, {"effect", 7}, {"count", 3},
                                                 {"active", 2}, {"total", 2},   {"time", 1},   {"name", 1},
                                                 {"label", 1},  {"delay", 1},   {"rate", 1},   {"tap", 1}};
    EXPECT_EQ(names, expected);
    // Comparing the data pointers shows that None shares the English rows themselves, not an equal
    // copy.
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
            // The flag for the key goes unchecked here because the English test already rejects
            // stray braces in keys.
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
        // The trailing space in "Delay " must survive the lookup, and an empty phrase must come
        // back empty.
        for (std::string_view phrase : {"No such phrase", "Load IR...", "Delay ", ""}) {
            EXPECT_EQ(text(language, phrase), phrase);
        }
    }
    // Two spellings that differ only in case must each come back unchanged; a lookup that ignored
    // case would return the same text for both.
    EXPECT_EQ(text(L::English, "Pre-delay"), "Pre-delay");
    EXPECT_EQ(text(L::English, "Pre-Delay"), "Pre-Delay");
}


// zh-CN, zh-Hant and ja: the rows whose form the translations must keep.
struct CjkTelling {
    L language;
    std::string_view semitones, cents, octaves, seconds;
    bool full_width_colon;
};

bool has_cjk(std::string_view s) {
    // Any code point from U+3040 (kana) up to U+9FFF (CJK ideographs), or full-width forms.
    for (std::size_t i = 0; i + 2 < s.size(); ++i) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        // U+3040 is encoded E3 81 80, hence the 0x81 bound, which leaves out CJK punctuation such
        // as "、" (E3 80 81). EF BC to EF BF covers U+FF00 to U+FFFF.
        if ((b0 == 0xE3 && b1 >= 0x81) || (b0 >= 0xE4 && b0 <= 0xE9) || (b0 == 0xEF && b1 >= 0xBC && b1 <= 0xBF)) {
            return true;
        }
    }
    return false;
}

TEST(StudioCatalogChineseJapanese, TellingRowsKeepTheirForm) {
    const CjkTelling languages[] = {
        {L::ChineseSimplified, "{value} 半音", "{value} 音分", "{value} 八度", "{value} 秒", true},
        {L::ChineseTraditional, "{value} 半音", "{value} 音分", "{value} 八度", "{value} 秒", true},
        {L::Japanese, "{value} 半音", "{value} セント", "{value} オクターブ", "{value} 秒", false},
    };
    for (const CjkTelling& t : languages) {
        SCOPED_TRACE(language_code(t.language));
        // A missing row would come back as its English key and fail here, so these three
        // catalogues cannot be empty.
        EXPECT_EQ(text(t.language, "{value} st"), t.semitones);
        EXPECT_EQ(text(t.language, "{value} ct"), t.cents);
        EXPECT_EQ(text(t.language, "{value} oct"), t.octaves);
        EXPECT_EQ(text(t.language, "{value} s"), t.seconds);
        for (std::string_view same : {"{value}%", "{value} Hz", "{value} kHz", "{value} dB", "{value} m", "{value} BPM"}) {
            EXPECT_EQ(text(t.language, same), same);
        }

        const std::string fader(text(t.language, "{label}: {value} (Drag fader · Double-click=Reset)"));
        if (t.full_width_colon) {
            EXPECT_EQ(fader.rfind("{label}：{value}（", 0), 0u) << fader;
            EXPECT_TRUE(fader.ends_with("）")) << fader;
        } else {
            EXPECT_EQ(fader.rfind("{label} {value}", 0), 0u) << fader;
            EXPECT_EQ(fader.find_first_of(":"), std::string::npos) << fader;
            // This needs find() on the whole sequence: find_first_of() would match any one of the
            // colon's three bytes, which other full-width characters share.
            EXPECT_EQ(fader.find("："), std::string::npos) << fader;
        }

        const std::string filter(text(t.language, "Low-pass at −100%, band-pass at 0%, high-pass at +100%."));
        EXPECT_NE(filter.find("−100%"), std::string::npos) << filter;
        // The true minus sign is a multi-byte character, so this catches just the ASCII hyphen,
        // including one carried over from "Low-pass".
        EXPECT_EQ(filter.find('-'), std::string::npos) << filter;
        EXPECT_NE(std::string(text(t.language, "pluck an open string (B1–E6)")).find("B1–E6"), std::string::npos);

        std::size_t latin_only = 0;
        for (const CatalogEntry& row : studio_catalog_rows(t.language)) {
            if (row.key.starts_with("{summary} — ")) {
                EXPECT_TRUE(row.message.starts_with("{summary} · ")) << row.message;
                EXPECT_EQ(row.message.find("—"), std::string::npos) << row.message;
            }
            if (!has_cjk(row.message)) ++latin_only;
        }
        // Only model names, units, note names and abbreviations such as Q or FET stay in Latin script.
        EXPECT_LE(latin_only, 40u);
    }
}

}  // namespace
}  // namespace tv::kit
