/*
 * Decides which interface language is in force and keeps it in the context's memory. At start, the
 * stored selection is parsed first, then the locales from the environment, and the first that
 * names a supported language becomes active. The active language is a temporary value and the
 * user's selection a persisted one, so a language found from the environment is worked out afresh
 * at the next start. Both sources go through language_from_locale.
 */
#include "kit/i18n/language.hpp"

#include "kit/context.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace tv::kit {

namespace {

constexpr Id active_language_id = root_id("zelko.language.active");
constexpr Id language_selection_id = root_id("zelko.language.selection");

// Indexed by Language, so the order must follow the enum. These codes are also what gets
// persisted, so language_from_locale must be able to read each one back.
constexpr std::array<std::string_view, language_count> codes{"en", "zh-CN", "zh-Hant", "ja", "ko",
                                                               "de", "fr",    "es",      "pt", "ru"};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Without "." or "@" the search gives npos and substr keeps the whole text; "de_DE.UTF-8" becomes
// "de_DE".
std::string_view before_codeset(std::string_view text) { return text.substr(0, text.find_first_of(".@")); }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool all_letters(std::string_view s) { return std::all_of(s.begin(), s.end(), is_ascii_letter); }

// Expects lowercase subtags with "zh" at index 0. The first subtag after any extended language
// decides, so a script wins over a region: "zh-hans-hk" is Simplified, while "zh-yue-hk" skips
// "yue" and is Traditional through "hk".
Language chinese_from_subtags(const std::vector<std::string>& subtags) {
    std::size_t i = 1;
    // Up to three extended language subtags ("yue" in zh-yue-HK) come first.
    for (int skipped = 0; skipped < 3 && i < subtags.size() && subtags[i].size() == 3 && all_letters(subtags[i]);
         ++skipped) {
        ++i;
    }
    if (i == subtags.size()) return Language::ChineseSimplified;
    const std::string& next = subtags[i];
    if (next.size() == 2) {
        return next == "tw" || next == "hk" || next == "mo" ? Language::ChineseTraditional
                                                            : Language::ChineseSimplified;
    }
    if (next.size() == 4) {
        if (next == "hans") return Language::ChineseSimplified;
        if (next == "hant") return Language::ChineseTraditional;
        // Another script, as in "zh-latn", is one the kit has no texts for. Four characters with a
        // digit among them are not a script and leave the default.
        return all_letters(next) ? Language::None : Language::ChineseSimplified;
    }
    return Language::ChineseSimplified;
}

}  // namespace

std::string_view language_code(Language language) {
    const auto i = static_cast<std::size_t>(language);
    return i < codes.size() ? codes[i] : std::string_view();
}

Language language_from_locale(std::string_view locale) {
    // The second trim removes spaces that stood before the "." or "@".
    const std::string_view part = trim(before_codeset(trim(locale)));
    std::string lowered(part);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), ascii_lower);
    if (lowered == "c" || lowered == "posix") return Language::English;

    std::vector<std::string> subtags;
    std::string current;
    for (char c : lowered) {
        if (c == '-' || c == '_') {
            subtags.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before it collects
            // the next subtag.
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    subtags.push_back(std::move(current));
    for (const std::string& tag : subtags) {
        // Empty subtags come from an empty locale or a doubled, leading or trailing separator; one
        // bad subtag rejects the whole name, so "de_" is None.
        if (tag.empty() || tag.size() > 8) return Language::None;
        if (!std::all_of(tag.begin(), tag.end(), [](char c) { return is_ascii_letter(c) || is_ascii_digit(c); })) {
            return Language::None;
        }
    }
    const std::string& primary = subtags.front();
    // Three-letter codes are not mapped: "deu" gives None although "de" is German.
    if (primary.size() != 2) return Language::None;
    if (primary == "zh") return chinese_from_subtags(subtags);
    static constexpr std::array<std::pair<std::string_view, Language>, 8> others{{
        {"en", Language::English}, {"ja", Language::Japanese}, {"ko", Language::Korean},
        {"de", Language::German}, {"fr", Language::French}, {"es", Language::Spanish},
        {"pt", Language::Portuguese}, {"ru", Language::Russian},
    }};
    for (const auto& [code, language] : others) {
        if (primary == code) return language;
    }
    return Language::None;
}

std::optional<std::string> process_environment(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable gives nullopt, a set but empty one an empty string. The copy keeps the
    // result independent of later changes to the environment.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::vector<std::string> preferred_locales(const EnvironmentReader& getenv) {
    std::vector<std::string> raw;
    if (const auto language = getenv("LANGUAGE")) {
        std::string_view rest = *language;
        for (;;) {
            const std::size_t colon = rest.find(':');
            // Without a further colon, npos makes substr take the whole remainder, so the last
            // piece is added before the loop ends.
            raw.emplace_back(rest.substr(0, colon));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const auto value = getenv(name)) raw.push_back(*value);
    }
    std::vector<std::string> locales;
    for (const std::string& entry : raw) {
        if (entry.empty()) continue;
        std::string cut(before_codeset(entry));
        std::replace(cut.begin(), cut.end(), '_', '-');
        // Compared after cutting, so "de_DE.UTF-8" and "de_DE" leave a single "de-DE" at the
        // earlier, more preferred place. An entry such as ".UTF-8" is cut to nothing and dropped.
        if (cut.empty() || std::find(locales.begin(), locales.end(), cut) != locales.end()) continue;
        locales.push_back(std::move(cut));
    }
    return locales;
}

Language read_active_language(const Context& context) {
    const auto stored = context.read_temp<Language>(active_language_id);
    // write_active_language stores what it is given, so the range is checked here; callers get one
    // of the ten languages or None.
    if (!stored || static_cast<int>(*stored) >= language_count) return Language::None;
    return *stored;
}

void write_active_language(Context& context, Language language) {
    context.write_temp<Language>(active_language_id, language);
}

std::optional<std::string> read_language_selection(Context& context) {
    return context.read_persisted<std::string>(language_selection_id);
}

void apply_language_choice(Context& context, Language language) {
    // None is refused too, so this call cannot clear an earlier choice.
    if (static_cast<int>(language) >= language_count) return;
    context.edit_memory([&](Memory& memory) {
        memory.write_persisted<std::string>(language_selection_id, std::string(language_code(language)));
        memory.write_temp<Language>(active_language_id, language);
    });
}

void init_ui_language(Context& context, const EnvironmentReader& getenv) {
    Language chosen = Language::None;
    // A stored text that names no supported language leaves None, and the environment is then
    // tried as if nothing were stored.
    if (const auto selection = read_language_selection(context)) chosen = language_from_locale(*selection);
    if (chosen == Language::None) {
        for (const std::string& locale : preferred_locales(getenv)) {
            chosen = language_from_locale(locale);
            // Unsupported locales are passed over: LANGUAGE "it:de" gives German. "C" and "POSIX"
            // count as English and end the search.
            if (chosen != Language::None) break;
        }
    }
    if (chosen == Language::None) chosen = Language::English;
    write_active_language(context, chosen);
}

}  // namespace tv::kit
