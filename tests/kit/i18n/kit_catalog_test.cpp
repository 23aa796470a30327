/*
 * Checks the built-in translations against the English messages: same keys in the same order, same
 * placeholders, the expected script, and no repeated key in the JSON files. The helpers gather the
 * catalog rows and dialog fields of a language into one map and take messages apart into
 * placeholder names and code points. A list of reviewed exceptions names the texts that may equal
 * the English. The last tests pin exact wordings, the lookup of status lines, and how dialog texts
 * follow the active language.
 */
#include "kit/i18n/kit_catalog.hpp"
#include "../kit_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace tv::kit {
namespace {

using L = Language;

// The languages compared with English, which is itself left out.
constexpr L translations[] = {L::ChineseSimplified, L::ChineseTraditional, L::Japanese, L::Korean, L::German,
                              L::French,            L::Spanish,            L::Portuguese, L::Russian};

std::string_view text(L language, std::string_view key) { return builtin_catalog_text(language, key); }

// The placeholder names of a message, and whether any other brace is in it.
std::multiset<std::string> placeholders(std::string_view message, bool& stray_brace) {
    static const std::regex placeholder(R"(\{([A-Za-z_][A-Za-z0-9_]*)\})");
    std::multiset<std::string> names;
    // The regex iterators point into this string, so it has to live through the loop.
    const std::string s(message);
    for (auto it = std::sregex_iterator(s.begin(), s.end(), placeholder); it != std::sregex_iterator(); ++it) {
        names.insert((*it)[1]);
    }
    // Whatever braces are left once the well-formed placeholders are gone are stray:
    // "{start}–{end} von {total}" leaves none, while "{1}" stays whole and is reported.
    const std::string rest = std::regex_replace(s, placeholder, "");
    stray_brace = rest.find_first_of("{}") != std::string::npos;
    return names;
}

// Decodes UTF-8 (the files are valid UTF-8, checked by the build's JSON reader).
std::u32string code_points(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length of the sequence: below 0x80 one byte, below 0xe0 two,
        // below 0xf0 three, otherwise four.
        const int n = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
        // The mask drops the length bits of the lead byte, and each following byte adds six bits.
        // For "關" (e9 97 9c) the mask is 0x0f, so c goes from 0x9 to 0x257 to 0x95dc.
        char32_t c = n == 1 ? b : b & (0x7f >> n);
        for (int k = 1; k < n && i + static_cast<std::size_t>(k) < s.size(); ++k) c = (c << 6) | (s[i + k] & 0x3f);
        out.push_back(c);
        i += static_cast<std::size_t>(n);
    }
    return out;
}

bool has_cjk(std::string_view s) {
    for (char32_t c : code_points(s)) {
        // Kana, Han characters and Hangul syllables count. CJK punctuation such as "「" (U+300C)
        // lies outside the ranges, so a message with nothing else from these scripts is not taken
        // as translated.
        if ((c >= 0x3040 && c <= 0x30ff) || (c >= 0x3400 && c <= 0x9fff) || (c >= 0xac00 && c <= 0xd7af)) return true;
    }
    return false;
}

bool has_cyrillic(std::string_view s) {
    for (char32_t c : code_points(s)) {
        if (c >= 0x0400 && c <= 0x04ff) return true;
    }
    return false;
}

// Every message of a language, keyed "catalog:<key>" and "dialog:<field>".
std::map<std::string, std::string_view> all_messages(L language) {
    std::map<std::string, std::string_view> out;
    // The prefixes keep a catalog key and a dialog field of the same name from overwriting each
    // other. The map holds views into the built-in texts, not copies.
    for (const CatalogEntry& entry : kit_catalog_rows(language)) out["catalog:" + std::string(entry.key)] = entry.message;
    for (const auto& [field, message] : dialog_text_fields(dialog_texts_for(language))) {
        out["dialog:" + std::string(field)] = message;
    }
    return out;
}

// Texts reviewed to stay as in English: the key's own name on the keycap, and words
// that are the same in the language.
bool reviewed_same_as_english(L language, const std::string& key) {
    if (key == "dialog:rights_notice") return true;
    if (key == "catalog:keyboard.escape") {
        return language == L::ChineseTraditional || language == L::Korean || language == L::German ||
               language == L::Spanish || language == L::Portuguese || language == L::Russian;
    }
    if (key == "catalog:about.version" || key == "dialog:version_label") {
        return language == L::German || language == L::French;
    }
    return key == "dialog:website" && language == L::German;
}

TEST(KitCatalogCheck, EveryLanguageHasExactlyTheEnglishKeysOnce) {
    std::vector<std::string_view> english_keys;
    for (const CatalogEntry& e : kit_catalog_rows(L::English)) english_keys.push_back(e.key);
    // The count is fixed on purpose of the check: adding or removing a message means changing this
    // number, and likewise the number of dialog fields below.
    EXPECT_EQ(english_keys.size(), 124u);
    // A set drops repeats, so equal sizes mean that no English key occurs twice.
    EXPECT_EQ(std::set<std::string_view>(english_keys.begin(), english_keys.end()).size(), english_keys.size());
    for (L language : translations) {
        SCOPED_TRACE(language_code(language));
        std::vector<std::string_view> keys;
        for (const CatalogEntry& e : kit_catalog_rows(language)) keys.push_back(e.key);
        EXPECT_EQ(keys, english_keys) << "same keys, same order";
        for (const auto& [field, message] : dialog_text_fields(dialog_texts_for(language))) {
            EXPECT_FALSE(message.empty()) << field;
        }
    }
    EXPECT_EQ(dialog_text_field_count, 69u);
}

// The build's JSON reader would keep one of two equal keys silently; the files are
// checked here for repeats.
TEST(KitCatalogCheck, MessageFilesRepeatNoKey) {
    // Listens to the parser's events instead of reading a finished document, where repeats would
    // already be gone. The callbacks return true to go on parsing; only a parse error returns
    // false, which makes sax_parse fail.
    struct RepeatFinder : nlohmann::json_sax<nlohmann::json> {
        // One set of keys for each object that is still open, the innermost last. The same key in
        // an outer and an inner object is no repeat: {"a": {"a": 1}} passes, {"a": 1, "a": 2}
        // reports "a".
        std::vector<std::set<std::string>> open;
        std::vector<std::string> repeats;
        bool null() override { return true; }
        bool boolean(bool) override { return true; }
        bool number_integer(number_integer_t) override { return true; }
        bool number_unsigned(number_unsigned_t) override { return true; }
        bool number_float(number_float_t, const string_t&) override { return true; }
        bool string(string_t&) override { return true; }
        bool binary(binary_t&) override { return true; }
        bool start_object(std::size_t) override {
            open.emplace_back();
            return true;
        }
        bool key(string_t& k) override {
            if (!open.back().insert(k).second) repeats.push_back(k);
            return true;
        }
        bool end_object() override {
            open.pop_back();
            return true;
        }
        bool start_array(std::size_t) override { return true; }
        bool end_array() override { return true; }
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
    };
    // Covers both directories for every language, English included.
    for (const std::string dir : {TV_KIT_MESSAGES_DIR, TV_KIT_PHRASES_DIR}) {
        for (int i = 0; i < language_count; ++i) {
            const std::string path = dir + "/" + std::string(language_code(static_cast<L>(i))) + ".json";
            std::ifstream file(path);
            ASSERT_TRUE(file) << path;
            RepeatFinder finder;
            EXPECT_TRUE(nlohmann::json::sax_parse(file, &finder)) << path;
            EXPECT_TRUE(finder.repeats.empty()) << path << ": " << (finder.repeats.empty() ? "" : finder.repeats[0]);
        }
    }
}

TEST(KitCatalogCheck, TranslationsKeepPlaceholdersAndAreRealTranslations) {
    const auto english = all_messages(L::English);
    for (L language : translations) {
        SCOPED_TRACE(language_code(language));
        const auto messages = all_messages(language);
        // Stops here if the counts differ. With equal counts a renamed key would still make
        // english.at throw below, which also fails the test.
        ASSERT_EQ(messages.size(), english.size());
        for (const auto& [key, message] : messages) {
            SCOPED_TRACE(key);
            bool stray_english = false;
            bool stray = false;
            // Compared before the reviewed exceptions are left out, so it holds for those texts
            // too.
            EXPECT_EQ(placeholders(message, stray), placeholders(english.at(key), stray_english));
            EXPECT_FALSE(stray) << message;
            if (reviewed_same_as_english(language, key)) continue;
            EXPECT_NE(message, english.at(key));
            // Relies on the order of the Language values: the Chinese, Japanese and Korean entries
            // must stay at or before Korean, and the other translations after it.
            if (language <= L::Korean) {
                EXPECT_TRUE(has_cjk(message)) << message;
            }
            if (language == L::Russian) {
                EXPECT_TRUE(has_cyrillic(message)) << message;
            }
            EXPECT_EQ(message.find("..."), std::string_view::npos) << "an ellipsis is one character";
        }
        // The rights notice is excused from differing in the loop above; here it must be identical
        // to the English.
        EXPECT_EQ(dialog_texts_for(language).rights_notice, dialog_texts_for(L::English).rights_notice);
        for (const char* key : {"search.placeholder", "select.prompt", "transport.starting"}) {
            EXPECT_TRUE(text(language, key).ends_with("…")) << key;
        }
    }
}

// Pins exact wordings, so an edit to one of these messages has to be repeated here. Some pairs
// look alike but are separate texts: the Portuguese title is "Sobre {product}" in the catalog and
// "Sobre o {product}" in the dialogs.
TEST(KitCatalogCheck, GivenTexts) {
    EXPECT_EQ(text(L::ChineseTraditional, "window.close"), "關閉");
    EXPECT_EQ(dialog_texts_for(L::ChineseTraditional).close, "關閉");
    EXPECT_EQ(text(L::Japanese, "page.summary"), "{total} 件中 {start}–{end} 件");
    EXPECT_EQ(text(L::ChineseSimplified, "page.summary"), "第 {start}–{end} 项，共 {total} 项");
    EXPECT_EQ(text(L::German, "page.summary"), "{start}–{end} von {total}");
    EXPECT_EQ(text(L::Russian, "gain.input"), "Вход дБ");
    EXPECT_EQ(text(L::Russian, "gain.output"), "Выход дБ");
    // Russian needs separate forms for one, few and many, so a mix-up between these keys would
    // show here.
    EXPECT_EQ(text(L::Russian, "command.count.one"), "{count} команда");
    EXPECT_EQ(text(L::Russian, "command.count.few"), "{count} команды");
    EXPECT_EQ(text(L::Russian, "command.count.many"), "{count} команд");
    EXPECT_EQ(text(L::Russian, "command.count.other"), "{count} команды");
    EXPECT_EQ(text(L::Russian, "search.result.one"), "Найдено: {count}");
    EXPECT_EQ(text(L::Russian, "search.result.other"), "Найдено: {count}");
    EXPECT_EQ(text(L::French, "command.count.one"), "{count} commande");
    // French uses its plural wording for this form as well, so asking for it still gives a proper
    // message.
    EXPECT_EQ(text(L::French, "command.count.few"), "{count} commandes");
    EXPECT_EQ(text(L::French, "keyboard.escape"), "Échap");
    EXPECT_EQ(text(L::ChineseSimplified, "keyboard.escape"), "退出");
    EXPECT_EQ(text(L::Japanese, "keyboard.escape"), "エスケープ");
    EXPECT_EQ(text(L::ChineseTraditional, "keyboard.escape"), "Esc");
    EXPECT_EQ(text(L::Korean, "keyboard.escape"), "Esc");
    EXPECT_EQ(text(L::Portuguese, "about.title"), "Sobre {product}");
    EXPECT_EQ(dialog_texts_for(L::Portuguese).about_title, "Sobre o {product}");
    EXPECT_EQ(dialog_texts_for(L::ChineseSimplified).build_label, "发行渠道");
    EXPECT_EQ(dialog_texts_for(L::German).build_label, "Ausgabe");
    EXPECT_EQ(dialog_texts_for(L::French).build_label, "Distribution");
    EXPECT_EQ(dialog_texts_for(L::Russian).build_label, "Распространение");
    const DialogTexts& zh = dialog_texts_for(L::ChineseSimplified);
    EXPECT_EQ(zh.clear, "清空");
    EXPECT_EQ(zh.clear_recent, "清除");
    EXPECT_EQ(zh.clear_action, "清空");
    EXPECT_NE(dialog_texts_for(L::German).save_before_switch.find("„{target}“"), std::string_view::npos);
    // French sets no-break spaces inside the quotation marks, so ordinary spaces here would fail.
    EXPECT_NE(dialog_texts_for(L::French).shortcuts_no_match.find("«\u00a0{query}\u00a0»"), std::string_view::npos);
    EXPECT_NE(dialog_texts_for(L::Japanese).save_before_switch.find("「{target}」"), std::string_view::npos);
    EXPECT_EQ(text(L::English, "command.count.few"), "{count} commands");
    EXPECT_EQ(text(L::English, "transport.starting"), "Starting...");
    // A key found in no table comes back as its own text.
    EXPECT_EQ(text(L::German, "no.such.key"), "no.such.key");
}

// A status line the catalog holds word for word shows in the language chosen; any other
// status line shows as the application wrote it.
TEST(KitCatalogCheck, StatusLinesTheCatalogHoldsAreShownInTheLanguage) {
    const std::string_view silent = "IR load failed: Cabinet IR WAV file contains only silence or invalid samples.";
    EXPECT_EQ(localized_status_text(L::English, silent), silent);
    EXPECT_EQ(localized_status_text(L::None, silent), silent);
    EXPECT_EQ(localized_status_text(L::German, silent), text(L::German, "status.ir_load_silent"));
    // Needed beside the comparison above, which would also hold if both sides fell back to the
    // same English text.
    EXPECT_NE(localized_status_text(L::German, silent), silent);
    EXPECT_EQ(localized_status_text(L::Korean, silent), text(L::Korean, "status.ir_load_silent"));
    // The line must match as a whole; sharing the beginning of a known status line is not enough.
    EXPECT_EQ(localized_status_text(L::German, "IR load failed: something else"), "IR load failed: something else");
    EXPECT_EQ(localized_status_text(L::German, "Close"), "Close") << "only status lines are looked up";
}

TEST(KitCatalogCheck, DialogTextsFollowTheActiveLanguage) {
    test::HeadlessKit kit;
    // Compares addresses: a new context must hand out the English texts themselves, not a copy
    // with equal contents.
    EXPECT_EQ(&dialog_texts(kit.context()), &dialog_texts_for(L::English));
    apply_language_choice(kit.context(), L::ChineseTraditional);
    EXPECT_EQ(dialog_texts(kit.context()).close, "關閉");
    EXPECT_EQ(catalog_text(kit_catalog(read_active_language(kit.context())), "window.close"), "關閉");
    // None is resolved to English when the catalog is built, so its current language is never None
    // in that case.
    EXPECT_EQ(kit_catalog(L::None).current, L::English);
}

}  // namespace
}  // namespace tv::kit
