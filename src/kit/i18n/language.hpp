#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::kit {

class Context;

// The interface languages; English is the fallback of every lookup. None (10) stands
// for no language wherever one may be absent.
enum class Language : std::uint8_t {
    English = 0, ChineseSimplified, ChineseTraditional, Japanese, Korean,
    German, French, Spanish, Portuguese, Russian,
    None = 10,
};
inline constexpr int language_count = 10;

// "en", "zh-CN", "zh-Hant", "ja", "ko", "de", "fr", "es", "pt", "ru"; empty for None.
std::string_view language_code(Language language);

// A locale name or language tag ("de_DE.UTF-8", "zh-Hant-TW", "POSIX") as a language,
// or None when it names none of the ten.
Language language_from_locale(std::string_view locale);

// The system's preferred locales, most preferred first: LANGUAGE split at ":", then
// LC_ALL, LC_MESSAGES and LANG; each cut at "." or "@" with "_" as "-", repeats dropped.
// `getenv` is injectable for tests.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;
std::vector<std::string> preferred_locales(const EnvironmentReader& getenv);
std::optional<std::string> process_environment(const char* name);

// The language in force ("zelko.language.active"), None when nothing is stored.
Language read_active_language(const Context& context);
void write_active_language(Context& context, Language language);
// The user's stored choice ("zelko.language.selection"), a language code.
std::optional<std::string> read_language_selection(Context& context);
// Stores the choice (persisted) and puts it in force, in one hold of the lock.
void apply_language_choice(Context& context, Language language);
// At start: the stored choice when it names a language, else the first preferred
// locale that does, else English. Never writes the choice.
void init_ui_language(Context& context, const EnvironmentReader& getenv = process_environment);

}  // namespace tv::kit
