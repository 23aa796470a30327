/*
 * Checks the rack's phrase tables, in which the English phrase itself is the key. The English
 * table is first tied to the phrase list on disk, then each translation is tied to the English
 * keys and their placeholders, and the later tests judge the wording per language. Two allow lists
 * name the phrases that may stay as in English, and they are checked against the English table in
 * turn. Adding or renaming a phrase therefore touches the list, the tables, the placeholder counts
 * and perhaps the allow lists.
 */
#include "kit/i18n/studio_catalog.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace tv::kit {
namespace {

using L = Language;

// English is left out because its messages equal their keys, which the tests for copied phrases
// would reject.
constexpr L translations[] = {L::ChineseSimplified, L::ChineseTraditional, L::Japanese, L::Korean, L::German,
                              L::French,            L::Spanish,            L::Portuguese, L::Russian};

// Looks a phrase up by its exact English wording. An unknown phrase comes back as passed, so a
// misspelt phrase in a test shows up as an untranslated text, not as an error.
std::string_view text(L language, std::string_view phrase) {
    return catalog_text(studio_catalog(language), phrase);
}

// Phrases that every language may keep as written: model names, note and tuning names,
// abbreviations read as letters, numbers with units, and pure notation.
const std::set<std::string_view> kept_everywhere = {
    "Twin Clean", "Tweed Blues", "Brit Plexi", "5150 Lead", "Modern Djent", "Recto Heavy", "Solo Liquid",
    "Acoustic Air", "TS808 Tight", "Precision", "Klon Gold", "Muff Fuzz", "V30 4×12", "Greenback 4×12",
    "Recto OS 4×12", "British 2×12", "Twin 2×12", "Tweed 4×10", "Doom 1×15", "Vintage SVT", "Tube 610", "Neve 73",
    "Mesa V", "Dimension", "Drop D", "Drop C", "Q", "FET", "VCA", "ADT", "EQ", "HPF", "LPF", "SC HPF",
    "IR: {name}.wav · {summary}", "1.2 kHz", "10 kHz", "160 Hz", "2.5 kHz", "320 Hz", "5 kHz", "640 Hz", "80 Hz",
    "1/16", "{active}/{total}", "{value} ms", "{value} Hz", "{value} kHz", "{value} dB", "{value}%", "{value}:1",
    "{value}°", "{value}×", "{value} m", "{value} BPM", "{value} s", "{value} ct", "VST3 / AU",
};

// Words each language's players use as in English (loanwords, or the same word).
const std::map<L, std::set<std::string_view>> kept_in_language = {
    {L::ChineseSimplified, {"Shimmer"}},
    {L::ChineseTraditional, {"Shimmer"}},
    {L::German,
     {"Delay", "Gate", "Chorus", "Flanger", "Phaser", "Tremolo", "Limiter", "Sidechain", "Studio", "Modulation",
      "Drift", "Feedback", "Mix", "Sync", "Routing", "Ducking", "Freeze", "Ratio", "Attack", "Release", "Mono",
      "Stereo", "Digital", "Ping-Pong", "Slapback", "Shimmer", "Opto", "Modern", "Band", "Bass", "Crunch", "Gain",
      "Master", "Rate", "Sweep", "De-Esser", "Drive", "Formant", "Harmonizer", "Overdrive", "Analog", "Clean",
      "Ensemble", "Fuzz", "Lo-Fi", "Transparent", "Tri-Chorus", "Vintage", "Vintage 4×10", "Vinyl", "Warm",
      "Bypass", "Tempo", "Rack", "Demo", "Loop", "Tenor", "Diffusion", "Audio", "Pre-Delay", "Tap {tap}"}},
    {L::French,
     {"Delay", "Gate", "Chorus", "Flanger", "Phaser", "Sidechain", "Studio", "Modulation", "Excursion", "Mix",
      "Mode", "Division", "Ducking", "Ratio", "Circuit", "Mono", "Slapback", "Shimmer", "Opto", "Air", "Air 11k",
      "Console", "Crunch", "Gain", "Master", "Style", "Drive", "Formant", "Octave", "Overdrive", "-1 octave",
      "-2 octaves", "Ensemble", "Fuzz", "Robot", "Transparent", "Tri-Chorus", "Vintage", "Vintage 4×10", "Bypass",
      "Tempo", "Rack", "Alto", "Soprano", "Macros", "Positive", "Diffusion", "Tap {tap}", "Audio", "Accent",
      "Graphite"}},
    {L::Spanish,
     {"Delay", "Reverb", "Chorus", "Flanger", "Phaser", "Sidechain", "Ducking", "Ratio", "Mono", "Digital",
      "Slapback", "Shimmer", "Crunch", "Overdrive", "Ensemble", "Fuzz", "Natural", "Robot", "Vintage",
      "Vintage 4×10", "Bypass", "Tempo", "Rack", "Demo", "Tenor", "Soprano", "Macros", "Crossover", "Audio", "REC",
      "Gate"}},
    {L::Portuguese,
     {"Compressor", "Delay", "Reverb", "Chorus", "Flanger", "Phaser", "Tremolo", "Sidechain", "Ducking", "Release", "Mono",
      "Digital", "Slapback", "Shimmer", "Console", "Crunch", "Master", "Drive", "Envelope", "Overdrive", "Ensemble",
      "Fuzz", "Natural", "Vintage", "Vintage 4×10", "Buffer", "Bypass", "Rack", "Loop", "Tenor", "Soprano", "Macros",
      "Crossover", "REC", "Gate"}},
};

// Collects the names in braces and reports through stray_brace whether any brace is left once the
// well-formed placeholders are removed. "{active}/{total}" gives active and total with only "/"
// left over, while "{Value}" gives no name and a stray brace, since only lower-case letters count.
// The multiset keeps repeats, so a translation that uses a placeholder twice differs from one that
// uses it once.
std::multiset<std::string> placeholders(std::string_view message, bool& stray_brace) {
    static const std::regex placeholder(R"(\{([a-z]+)\})");
    std::multiset<std::string> names;
    // The regex iterators point into this string, so it has to be a named copy that lives through
    // the loop.
    const std::string s(message);
    for (auto it = std::sregex_iterator(s.begin(), s.end(), placeholder); it != std::sregex_iterator(); ++it) {
        names.insert((*it)[1]);
    }
    stray_brace = std::regex_replace(s, placeholder, "").find_first_of("{}") != std::string::npos;
    return names;
}

// The English table holds exactly the phrases of the rack's list, one a line in the file.
TEST(StudioCatalog, EnglishHoldsExactlyThePhraseList) {
    std::ifstream in(TV_KIT_STUDIO_PHRASE_LIST);
    // Stops at once with the path in the message; an unreadable list would otherwise report each
    // phrase as not listed.
    ASSERT_TRUE(in) << TV_KIT_STUDIO_PHRASE_LIST;
    std::set<std::string> listed;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) EXPECT_TRUE(listed.insert(line).second) << "listed twice: " << line;
    std::set<std::string> held;
    for (const CatalogEntry& row : studio_catalog_rows(L::English)) held.insert(std::string(row.key));
    // Comparing in both directions names each phrase that is missing or surplus, where a
    // comparison of the sizes would only say that something differs.
    for (const std::string& phrase : listed) EXPECT_TRUE(held.contains(phrase)) << "missing: " << phrase;
    for (const std::string& phrase : held) EXPECT_TRUE(listed.contains(phrase)) << "not listed: " << phrase;
    EXPECT_EQ(held.size(), listed.size());
    // Ties the compiled-in count to the list, because other tests use studio_phrase_count as the
    // expected number of rows.
    EXPECT_EQ(studio_phrase_count, listed.size());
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
    // Counts placeholders over all English keys, so a new phrase with a placeholder needs its
    // number raised here. The 8 for summary, for instance, are the seven "{summary} — " hints plus
    // the phrase that begins with "IR: {name}.wav".
    const std::map<std::string, int> expected = {{"value", 16}, {"summary", 8}, {"effect", 7}, {"count", 3},
                                                 {"active", 2}, {"total", 2},   {"time", 1},   {"name", 1},
                                                 {"label", 1},  {"delay", 1},   {"rate", 1},   {"tap", 1}};
    EXPECT_EQ(names, expected);
    // Comparing the data pointers shows that None uses the very same English table, not an equal
    // copy.
    EXPECT_EQ(studio_catalog_rows(L::None).data(), rows.data());
}

TEST(StudioCatalog, EveryTranslationHoldsExactlyTheEnglishKeysWithTheirPlaceholders) {
    std::set<std::string_view> english;
    for (const CatalogEntry& row : studio_catalog_rows(L::English)) english.insert(row.key);
    for (L language : translations) {
        SCOPED_TRACE(language_code(language));
        const auto rows = studio_catalog_rows(language);
        ASSERT_FALSE(rows.empty());
        std::set<std::string_view> keys;
        for (const CatalogEntry& row : rows) {
            EXPECT_TRUE(keys.insert(row.key).second) << "repeated: " << row.key;
            EXPECT_FALSE(row.message.empty()) << row.key;
            bool key_stray = false;
            bool stray = false;
            // Compared as multisets, so a translation may reorder its placeholders but not drop,
            // add or rename one. A renamed one would never be filled in and would show with its
            // braces.
            EXPECT_EQ(placeholders(row.message, stray), placeholders(row.key, key_stray)) << row.key;
            EXPECT_FALSE(stray) << row.key << " -> " << row.message;
        }
        EXPECT_EQ(keys, english);
    }
}

TEST(StudioCatalog, UnknownPhrasesShowAsPassedInEveryLanguage) {
    // The loop runs one step past the last language on purpose, so that a value which is no
    // language must also give the phrase back.
    for (int i = 0; i <= language_count; ++i) {
        const auto language = static_cast<L>(i);
        SCOPED_TRACE(i);
        // Lookup is exact: "Delay " with its trailing blank is not the known phrase "Delay" and
        // comes back with the blank, even where "Delay" has a translation.
        for (std::string_view phrase : {"No such phrase", "Load IR...", "Delay ", ""}) {
            EXPECT_EQ(text(language, phrase), phrase);
        }
    }
    // Two separate phrases that differ only in case; neither may be folded into the other.
    EXPECT_EQ(text(L::English, "Pre-delay"), "Pre-delay");
    EXPECT_EQ(text(L::English, "Pre-Delay"), "Pre-Delay");
}


// zh-CN, zh-Hant and ja: the rows whose form the translations must keep.
struct CjkTelling {
    // The four text fields are the expected messages for the "{value} st", "ct", "oct" and "s"
    // rows. The flag tells whether the fader row uses a full-width colon and brackets or has no
    // colon at all.
    L language;
    std::string_view semitones, cents, octaves, seconds;
    bool full_width_colon;
};

// Works on raw UTF-8 bytes: E3 81 starts at U+3040, leads E4 to E9 cover U+4000 to U+9FFF, and EF
// BC to EF BF hold the full-width forms. "秒" is E7 A7 92 and matches, while "×" (C3 97) and "—"
// (E2 80 94) do not. Stepping byte by byte does no harm, since continuation bytes stay below C0
// and cannot pass for a lead. Writing the bound as i + 2 < size also keeps texts shorter than
// three bytes from underflowing.
bool has_cjk(std::string_view s) {
    // Any code point from U+3040 (kana) up to U+9FFF (CJK ideographs), or full-width forms.
    for (std::size_t i = 0; i + 2 < s.size(); ++i) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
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
        EXPECT_EQ(text(t.language, "{value} st"), t.semitones);
        EXPECT_EQ(text(t.language, "{value} ct"), t.cents);
        EXPECT_EQ(text(t.language, "{value} oct"), t.octaves);
        EXPECT_EQ(text(t.language, "{value} s"), t.seconds);
        for (std::string_view same : {"{value}%", "{value} Hz", "{value} kHz", "{value} dB", "{value} m", "{value} BPM"}) {
            EXPECT_EQ(text(t.language, same), same);
        }

        const std::string fader(text(t.language, "{label}: {value} (Drag fader · Double-click=Reset)"));
        if (t.full_width_colon) {
            // rfind with position 0 can only match at the very start, so a result of 0 means that
            // the text has this prefix.
            EXPECT_EQ(fader.rfind("{label}：{value}（", 0), 0u) << fader;
            EXPECT_TRUE(fader.ends_with("）")) << fader;
        } else {
            EXPECT_EQ(fader.rfind("{label} {value}", 0), 0u) << fader;
            EXPECT_EQ(fader.find_first_of(":"), std::string::npos) << fader;
            // The full-width colon takes three bytes, so it is searched as a string; find_first_of
            // would match any one of its bytes inside other characters.
            EXPECT_EQ(fader.find("："), std::string::npos) << fader;
        }

        const std::string filter(text(t.language, "Low-pass at −100%, band-pass at 0%, high-pass at +100%."));
        EXPECT_NE(filter.find("−100%"), std::string::npos) << filter;
        // Stricter than a check for "-100%": no ASCII hyphen may occur anywhere in the message, so
        // the minus has to be U+2212.
        EXPECT_EQ(filter.find('-'), std::string::npos) << filter;
        EXPECT_NE(std::string(text(t.language, "pluck an open string (B1–E6)")).find("B1–E6"), std::string::npos);

        // Japanese has no entry in kept_in_language, so own is end() there and only the shared
        // list can excuse a text in Latin script. The test before own->second guards against
        // following that end iterator.
        const auto own = kept_in_language.find(t.language);
        for (const CatalogEntry& row : studio_catalog_rows(t.language)) {
            if (row.key.starts_with("{summary} — ")) {
                EXPECT_TRUE(row.message.starts_with("{summary} · ")) << row.message;
                EXPECT_EQ(row.message.find("—"), std::string::npos) << row.message;
            }
            // Only the listed model names, units, note names and abbreviations such as Q or FET
            // stay in Latin script.
            if (has_cjk(row.message)) continue;
            EXPECT_TRUE(kept_everywhere.contains(row.key) ||
                        (own != kept_in_language.end() && own->second.contains(row.key)))
                << row.key << " -> " << row.message;
        }
    }
}

}  // namespace
}  // namespace tv::kit

// Spanish, Portuguese and Russian: the rows whose form differs from a word-for-word translation.
#include "kit/i18n/number_text.hpp"

namespace tv::kit {
namespace {

TEST(StudioCatalog, SpanishPortugueseAndRussianTellingRows) {
    // Hides the namespace-level text inside this test and returns a std::string, so the results
    // can be searched and passed on without a conversion each time.
    const auto text = [](Language language, std::string_view phrase) {
        return std::string(catalog_text(studio_catalog(language), phrase));
    };
    // Translates first and fills in the value afterwards: "{value} dB" becomes "{value} дБ" in
    // Russian and, with 3.0, "3.0 дБ".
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
        // The percent form exists twice, as a catalog row and in format_percent. Filling the row
        // with 42 must give the same text, no-break space included, so a change to one side needs
        // the other changed too.
        EXPECT_EQ(fill(language, "{value}%", "42"), format_percent(language, 42));
        // Only demands that the unit is translated; the exact wording is left open here.
        EXPECT_NE(text(language, "{value} st"), "{value} st");
        EXPECT_NE(text(language, "{value} oct"), "{value} oct");
        EXPECT_EQ(text(language, "{label}: {value} (Drag fader · Double-click=Reset)").rfind("{label} {value} (", 0),
                  0u);
        EXPECT_NE(text(language, "pluck an open string (B1–E6)").find("(B1–E6)"), std::string::npos);
        const std::string filter = text(language, "Low-pass at −100%, band-pass at 0%, high-pass at +100%.");
        EXPECT_NE(filter.find("−100"), std::string::npos) << filter;
        // Only the number is checked, so an ordinary hyphen in a word such as "band-pass" remains
        // allowed in these languages.
        EXPECT_EQ(filter.find("-100"), std::string::npos) << filter;

        // Every "{summary} — hint" row joins the hint with a middle dot instead of the dash.
        int joined = 0;
        for (const CatalogEntry& row : studio_catalog_rows(language)) {
            if (row.key.rfind("{summary} — ", 0) != 0) continue;
            ++joined;
            EXPECT_EQ(row.message.rfind("{summary} · ", 0), 0u) << row.message;
            EXPECT_EQ(row.message.find("—"), std::string_view::npos) << row.message;
        }
        // A fixed count keeps the loop from passing without having matched any row, which would
        // happen if the English keys lost their dash. Another "{summary} — " phrase raises this
        // number.
        EXPECT_EQ(joined, 7);
    }

    // Russian is written in Cyrillic; only model names, ratios and the like stay in Latin letters.
    std::size_t cyrillic = 0;
    const auto rows = studio_catalog_rows(Language::Russian);
    for (const CatalogEntry& row : rows) {
        const std::string_view m = row.message;
        for (std::size_t i = 0; i + 1 < m.size(); ++i) {
            const auto lead = static_cast<unsigned char>(m[i]);
            // D0 and D1 are the UTF-8 lead bytes for U+0400 to U+047F, which holds the Russian
            // alphabet. The break counts a row once however many Cyrillic letters it has.
            if (lead == 0xD0 || lead == 0xD1) {
                ++cyrillic;
                break;
            }
        }
    }
    // Multiplying both sides avoids a division that would round: with 200 rows at least 190 must
    // contain Cyrillic.
    EXPECT_GE(cyrillic * 100, rows.size() * 95) << cyrillic << " of " << rows.size();
}

}  // namespace
}  // namespace tv::kit

namespace tv::kit {
namespace {

// Code points of the Hangul syllable block in a UTF-8 text.
bool has_hangul(std::string_view s) {
    for (std::size_t i = 0; i + 2 < s.size(); ++i) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        // Hangul syllables take three bytes in UTF-8, so other lead bytes and all continuation
        // bytes are passed over.
        if ((b0 & 0xF0) != 0xE0) continue;
        // Joins four, six and six payload bits into the code point. "초" is EC B4 88, which gives
        // C000 + 0D00 + 08 = CD08 and lies between AC00 and D7A3.
        const char32_t cp = (char32_t(b0 & 0x0F) << 12) | (char32_t(static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
                            char32_t(static_cast<unsigned char>(s[i + 2]) & 0x3F);
        if (cp >= 0xAC00 && cp <= 0xD7A3) return true;
    }
    return false;
}

TEST(StudioCatalogKoDeFr, TellingRowsFollowEachLanguagesRules) {
    const std::string nbsp = "\u00a0";
    for (L language : {L::Korean, L::German, L::French}) {
        SCOPED_TRACE(language_code(language));
        const auto rows = studio_catalog_rows(language);
        ASSERT_EQ(rows.size(), studio_phrase_count);
        for (const CatalogEntry& row : rows) {
            if (row.key.starts_with("{summary} — ")) {
                EXPECT_TRUE(row.message.starts_with("{summary} · ")) << row.message;
            }
        }
        EXPECT_TRUE(text(language, "{label}: {value} (Drag fader · Double-click=Reset)").starts_with("{label} {value} ("));
        EXPECT_NE(text(language, "Low-pass at −100%, band-pass at 0%, high-pass at +100%.").find("−100"),
                  std::string_view::npos);
        const std::string_view pluck = text(language, "pluck an open string (B1–E6)");
        // German calls the note B by the letter H, so B1 turns into H1 here while the other
        // languages keep the English range.
        if (language == L::German) {
            EXPECT_EQ(pluck, "Leere Saite anschlagen (H1–E6)");
        } else {
            EXPECT_NE(pluck.find("(B1–E6)"), std::string_view::npos) << pluck;
        }
        // Korean sets the sign right after the number; German and French put a no-break space
        // between, as format_percent does for them.
        const std::string percent = language == L::Korean ? "{value}%" : "{value}" + nbsp + "%";
        EXPECT_EQ(text(language, "{value}%"), percent);
    }

    EXPECT_EQ(text(L::German, "{value} st"), "{value} Ht.");
    EXPECT_EQ(text(L::German, "{value} ct"), "{value} ct");
    EXPECT_EQ(text(L::German, "{value} oct"), "{value} Okt.");
    EXPECT_EQ(text(L::German, "{value} s"), "{value} s");
    EXPECT_EQ(text(L::German, "{summary} — Click to insert into chain"), "{summary} · Zum Einfügen in die Kette klicken");
    EXPECT_EQ(text(L::German, "{label}: {value} (Drag fader · Double-click=Reset)"),
              "{label} {value} (Fader ziehen, Doppelklick zum Zurücksetzen)");

    // Korean keeps Latin only for model names, note names, numbers and units.
    std::size_t latin_only = 0;
    for (const CatalogEntry& row : studio_catalog_rows(L::Korean)) latin_only += has_hangul(row.message) ? 0 : 1;
    // Allows fewer than one row in eight without any Hangul. The division rounds down, so the
    // limit is slightly stricter when the count is not a multiple of eight.
    EXPECT_LT(latin_only, studio_phrase_count / 8);
}

}  // namespace
}  // namespace tv::kit

namespace tv::kit {
namespace {

TEST(StudioCatalogReview, NoTranslationCopiesTheEnglishOutsideTheListedPhrases) {
    for (L language : translations) {
        SCOPED_TRACE(language_code(language));
        const auto own = kept_in_language.find(language);
        for (const CatalogEntry& row : studio_catalog_rows(language)) {
            // The allow lists permit a copy but do not demand one: "{value} dB" is in
            // kept_everywhere, yet Russian may still write "{value} дБ", since a row that differs
            // from its key is passed over first.
            if (row.message != row.key || kept_everywhere.contains(row.key)) continue;
            // Japanese, Korean and Russian have no list of their own, so for them a copied row
            // outside the shared list fails.
            EXPECT_TRUE(own != kept_in_language.end() && own->second.contains(row.key)) << "copied: " << row.key;
        }
    }
    // Every listed phrase is a phrase, so a renamed key cannot leave a stale entry behind.
    std::set<std::string_view> english;
    for (const CatalogEntry& row : studio_catalog_rows(L::English)) english.insert(row.key);
    for (std::string_view phrase : kept_everywhere) EXPECT_TRUE(english.contains(phrase)) << phrase;
    for (const auto& [language, phrases] : kept_in_language) {
        for (std::string_view phrase : phrases) EXPECT_TRUE(english.contains(phrase)) << phrase;
    }
}

TEST(StudioCatalogReview, ModelNamesStayInLatinLettersInEveryLanguage) {
    // Here the names must stay unchanged in each translation, which is stronger than their place
    // in kept_everywhere, where staying is only permitted.
    const std::string_view models[] = {"Twin Clean", "Tweed Blues",  "Brit Plexi",    "5150 Lead", "Modern Djent",
                                       "Recto Heavy", "Solo Liquid", "Acoustic Air",  "TS808 Tight", "Klon Gold",
                                       "Muff Fuzz",  "Doom 1×15",    "British 2×12",  "Vintage SVT", "Tube 610"};
    for (L language : translations) {
        SCOPED_TRACE(language_code(language));
        for (std::string_view model : models) EXPECT_EQ(text(language, model), model);
        EXPECT_EQ(text(language, "Dimension"), "Dimension");
        // The effect word may be translated as long as the name survives, as in "Dimension 合唱".
        EXPECT_NE(text(language, "Dimension Chorus").find("Dimension"), std::string_view::npos);
    }
}

// Texts read as players of each language say them, and words that had a wrong sense.
TEST(StudioCatalogReview, ReviewedTexts) {
    struct Row {
        L language;
        std::string_view phrase, expected;
    };
    // Exact messages, so rewording one of these rows in a catalog has to be repeated here. Some
    // pairs hold different uses apart: French keeps "Bypass" for the control but says "En bypass"
    // for the state "Bypassed".
    const Row rows[] = {
        {L::ChineseSimplified, "Drop D", "Drop D"},
        {L::ChineseTraditional, "Drop C", "Drop C"},
        {L::ChineseSimplified, "Breath Gate", "呼吸噪声门"},
        {L::ChineseSimplified, "Drive", "失真"},
        {L::ChineseSimplified, "Drive & Amp", "失真与音箱"},
        {L::ChineseTraditional, "Drive & Amp", "失真與音箱"},
        {L::ChineseSimplified, "Dimension Chorus", "Dimension 合唱"},
        {L::ChineseTraditional, "Side Shelf Gain", "側邊擱架增益"},
        {L::ChineseTraditional, "Mid Solo · Centered", "中間獨聽 · 置中"},
        {L::ChineseSimplified, "Lookahead {time}", "前瞻 {time}"},
        {L::Korean, "Knee", "니(Knee)"},
        {L::German, "Bypassed", "Bypass aktiv"},
        {L::German, "Pre-delay", "Pre-Delay"},
        {L::French, "Bypass", "Bypass"},
        {L::French, "Bypassed", "En bypass"},
        {L::French, "{value} st", "{value} demi-t."},
        {L::French, "Key", "Tonalité"},
        {L::Spanish, "IN", "ENTRADA"},
        {L::Spanish, "OUT", "SALIDA"},
        {L::Spanish, "REC", "REC"},
        {L::Spanish, "BASS IN", "ENTRADA DE BAJO"},
        {L::Portuguese, "OUT", "SAÍDA"},
        {L::Portuguese, "BASS IN", "ENTRADA DO BAIXO"},
        {L::Portuguese, "Brightness", "Brilho"},
        {L::Portuguese, "Tone", "Timbre"},
        {L::Portuguese, "12 dB/oct", "12 dB/oitava"},
        {L::Russian, "Plate ambience", "Атмосфера плейта"},
        {L::Russian, "Tank Diff.", "Диффуз. хвоста"},
        {L::Russian, "Gain reduction", "Уменьшение усиления"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(text(row.language, row.phrase), row.expected) << language_code(row.language) << ": " << row.phrase;
    }
    // One word for bypass per language: the old verbs are gone from every row.
    for (const auto& [language, gone] : {std::pair{L::French, "contourn"}, std::pair{L::French, "Contourn"},
                                         std::pair{L::German, "umgeh"}, std::pair{L::German, "Umgeh"},
                                         std::pair{L::German, "umgang"}, std::pair{L::German, "Umgang"}}) {
        // The search is case-sensitive, which is why each stem is listed with a small and a
        // capital first letter. Stems rather than whole words also catch inflected forms.
        for (const CatalogEntry& row : studio_catalog_rows(language)) {
            EXPECT_EQ(row.message.find(gone), std::string_view::npos) << row.message;
        }
    }
}

// Words a guitarist reads as wrong: each thing has one word in a language, units are written
// as audio software writes them, and the old words are gone from every row.
TEST(StudioCatalogReview, OneWordPerThingAndTheUnitsAudioSoftwareWrites) {
    struct Row {
        L language;
        std::string_view phrase, expected;
    };
    // Units are settled per language: the Chinese and Japanese tables keep "ms" in Latin letters,
    // while Korean writes seconds as "초" without a space before it.
    const Row rows[] = {
        {L::French, "Tone", "Timbre"},
        {L::Russian, "Tight", "Чёткий"},
        {L::German, "Hard Chug", "Hartes Chugging"},
        {L::Spanish, "Knee Scale", "Escala de rodilla"},
        {L::Portuguese, "Release", "Release"},
        {L::Korean, "Dub", "오버더브"},
        {L::ChineseSimplified, "Tone", "音调"},
        {L::ChineseSimplified, "Previous rig", "上一个音色"},
        {L::Japanese, "{value} ms", "{value} ms"},
        {L::ChineseSimplified, "{value} ms", "{value} ms"},
        {L::ChineseTraditional, "{value} ms", "{value} ms"},
        {L::Korean, "{value} s", "{value}초"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(text(row.language, row.phrase), row.expected) << language_code(row.language) << ": " << row.phrase;
    }
    // Starts at 1 to skip English: its messages are the keys, so "Previous voice" and "Previous
    // rig" would differ there.
    for (int l = 1; l < language_count; ++l) {
        const auto language = static_cast<L>(l);
        SCOPED_TRACE(language_code(language));
        // The deck's arrows step through rigs, whichever English word names them.
        EXPECT_EQ(text(language, "Previous voice"), text(language, "Previous rig"));
        EXPECT_EQ(text(language, "Next voice"), text(language, "Next rig"));
        // A tone control is not named like a musical key.
        EXPECT_NE(text(language, "Tone"), text(language, "Key"));
    }
    for (const auto& [language, gone] : {std::pair{L::Spanish, "codo"}, std::pair{L::Portuguese, "Liberação"},
                                         std::pair{L::ChineseSimplified, "效果组"}, std::pair{L::ChineseTraditional, "效果組"},
                                         std::pair{L::Russian, "Плотность"},
                                         std::pair{L::Korean, "더빙"}}) {
        // Searches the messages of the whole table, so a retired word is also found inside a
        // longer text and not just in the row it once stood for.
        for (const CatalogEntry& row : studio_catalog_rows(language)) {
            EXPECT_EQ(row.message.find(gone), std::string_view::npos) << row.message;
        }
    }
}

}  // namespace
}  // namespace tv::kit
