/*
 * Checks how the interface language is chosen, from single locale strings up to a restart with a
 * saved choice. A fake environment feeds preferred_locales and init_ui_language, which leaves its
 * result in the Context, where read_active_language and the text lookups find it. A stored choice
 * outranks the environment, and English is the last resort. The persisted choice and the active
 * language are separate entries: start-up sets the second and must leave the first alone. One test
 * works on the real process environment and has to put it back afterwards.
 */
#include "kit/i18n/kit_catalog.hpp"
#include "kit/i18n/language.hpp"
#include "../kit_fixture.hpp"
#include "tv_test/temp_dir.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tv::kit {
namespace {

using L = Language;

// Codeset and modifier are ignored, as are case and outer blanks, so " POSIX " and "c" both give
// English. For Chinese a script subtag beats the region: zh-Hant-CN is Traditional and zh-Hans-TW
// Simplified. Without a script, TW, HK and MO give Traditional and other regions fall to
// Simplified, but zh-Latn gives None. Malformed tags such as "de--CH" give None even though they
// begin with a known language.
TEST(KitLanguage, LocalesMapToLanguages) {
    const struct {
        const char* locale;
        Language expected;
    } cases[] = {
        {"de_DE.UTF-8", L::German},        {"pt_BR", L::Portuguese},         {"en-US-x-abc", L::English},
        {"C.UTF-8", L::English},           {" POSIX ", L::English},          {"c", L::English},
        {"zh_TW.UTF-8", L::ChineseTraditional}, {"zh-HK", L::ChineseTraditional}, {"zh-MO", L::ChineseTraditional},
        {"zh-Hant-CN", L::ChineseTraditional}, {"zh-yue-HK", L::ChineseTraditional},
        {"zh_CN.GB18030", L::ChineseSimplified}, {"zh", L::ChineseSimplified}, {"zh-SG", L::ChineseSimplified},
        {"zh-Hans-TW", L::ChineseSimplified}, {"zh-419", L::ChineseSimplified}, {"ZH_tw", L::ChineseTraditional},
        {"zh-Latn", L::None},              {"english", L::None},             {"eng", L::None},
        {"sr_RS@latin", L::None},          {"de-verylongtag", L::None},      {"de--CH", L::None},
        {"", L::None},                     {"   ", L::None},                 {"fr_CA@euro", L::French},
        {"ja_JP.eucJP", L::Japanese},      {"ko-KR", L::Korean},             {"es-419", L::Spanish},
        {"ru_RU.KOI8-R", L::Russian},      {"de_DÉ", L::None},               {"it_IT", L::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(language_from_locale(c.locale), c.expected);
    }
}

TEST(KitLanguage, EveryCodeMapsBackToItself) {
    // Relies on the languages being numbered from 0 without gaps. A language whose code the locale
    // parser does not accept would fail here, and its stored choice could not be read back either.
    for (int i = 0; i < language_count; ++i) {
        const auto language = static_cast<Language>(i);
        EXPECT_EQ(language_from_locale(language_code(language)), language) << language_code(language);
    }
    EXPECT_EQ(language_code(Language::None), "");
}

// The returned reader captures this, so it must not be used after the FakeEnvironment is gone.
// Passing a temporary's reader straight to init_ui_language works because the temporary lives
// until that call's full expression ends. An unset name gives nullopt, which stays distinct from a
// name set to an empty string.
struct FakeEnvironment {
    std::map<std::string, std::string> values;
    EnvironmentReader reader() const {
        return [this](const char* name) -> std::optional<std::string> {
            const auto it = values.find(name);
            if (it == values.end()) return std::nullopt;
            return it->second;
        };
    }
};

TEST(KitLanguage, PreferredLocalesComeFromTheEnvironmentInOrder) {
    // LANGUAGE is split at colons: fr_CA becomes fr-CA, the empty third entry is dropped, and
    // fr_CA.UTF-8 reduces to fr-CA again and is dropped as a duplicate. The empty LC_ALL adds
    // nothing, and LANG loses its codeset and modifier to become pt-BR.
    const FakeEnvironment env{{{"LANGUAGE", "fr_CA:de::fr_CA.UTF-8"}, {"LC_ALL", ""}, {"LANG", "pt_BR.UTF-8@x"}}};
    EXPECT_EQ(preferred_locales(env.reader()), (std::vector<std::string>{"fr-CA", "de", "pt-BR"}));
}

TEST(KitLanguage, StartPicksTheStoredChoiceThenTheSystemThenEnglish) {
    const struct {
        const char* name;
        std::optional<std::string> stored;
        std::map<std::string, std::string> env;
        Language expected;
    } cases[] = {
        {"C in LC_MESSAGES ends the search", std::nullopt, {{"LC_MESSAGES", "C"}, {"LANG", "de_DE.UTF-8"}}, L::English},
        {"LANGUAGE passes over an unknown entry", std::nullopt, {{"LANGUAGE", "xx:fr"}, {"LANG", "de_DE"}}, L::French},
        {"a stored choice wins", "zh-Hant", {{"LANG", "de_DE"}}, L::ChineseTraditional},
        {"a stored unknown code is passed over", "klingon", {{"LANG", "de_DE"}}, L::German},
        {"nothing usable gives English", std::nullopt, {{"LANG", "it_IT"}}, L::English},
        {"nothing at all gives English", std::nullopt, {}, L::English},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Context context;
        // Writes the persisted entry directly, so that a code which belongs to no language, such
        // as "klingon", can be stored as well.
        if (c.stored) context.write_persisted<std::string>(root_id("zelko.language.selection"), *c.stored);
        const FakeEnvironment env{c.env};
        init_ui_language(context, env.reader());
        EXPECT_EQ(read_active_language(context), c.expected);
        // The raw selection must come back as it was, so "klingon" stays stored although German
        // became active, and an absent choice stays absent.
        EXPECT_EQ(read_language_selection(context), c.stored) << "start never writes the choice";
    }
}

TEST(KitLanguage, BeforeStartThereIsNoLanguageAndTextsAreEnglish) {
    Context context;
    EXPECT_EQ(read_active_language(context), L::None);
    EXPECT_EQ(dialog_texts(context).close, "Close");
    EXPECT_EQ(builtin_catalog_text(read_active_language(context), "window.close"), "Close");
    // Another type under the id counts as nothing stored.
    context.write_temp<int>(root_id("zelko.language.active"), 5);
    EXPECT_EQ(read_active_language(context), L::None);
}

TEST(KitLanguage, ChosenLanguageSurvivesARestartOverTheSystemLocale) {
    tv::test::TempDir dir("kit-language");
    const std::string path = dir.file("interface-memory.json");
    {
        // The inner scope destroys the first context, so the saved file is the only way the choice
        // can reach the second one.
        Context context;
        init_ui_language(context, FakeEnvironment{{{"LANG", "en_US.UTF-8"}}}.reader());
        apply_language_choice(context, L::German);
        EXPECT_EQ(read_active_language(context), L::German);
        EXPECT_EQ(read_language_selection(context), "de");
        ASSERT_TRUE(context.save_memory_file(path));
    }
    Context restarted;
    restarted.load_memory_file(path);
    // The start-up reset keeps the choice.
    restarted.clear_temporary();
    // The system locale is now French, neither the first run's English nor the chosen German, so
    // German here can only come from the file.
    init_ui_language(restarted, FakeEnvironment{{{"LANG", "fr_FR.UTF-8"}}}.reader());
    EXPECT_EQ(read_active_language(restarted), L::German);
    EXPECT_EQ(dialog_texts(restarted).close, "Schließen");
}

// The same start through the process environment itself.
TEST(KitLanguage, StartReadsTheProcessEnvironment) {
    const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::map<std::string, std::optional<std::string>> saved;
    // All four variables are saved and cleared first, because a LANGUAGE or LC_MESSAGES set on the
    // machine could win over the LANG value under test.
    for (const char* name : names) {
        saved[name] = process_environment(name);
        ::unsetenv(name);
    }
    ::setenv("LANG", "fr_FR.UTF-8", 1);
    Context context;
    init_ui_language(context);
    EXPECT_EQ(read_active_language(context), L::French);
    apply_language_choice(context, L::German);
    // A second start in the same context must keep German, although LANG still says French.
    init_ui_language(context);
    EXPECT_EQ(read_active_language(context), L::German);
    for (const auto& [name, value] : saved) {
        // A variable that was unset before is unset again rather than set to an empty string. The
        // checks above are EXPECTs, which do not return early, so a failed one still reaches this
        // loop.
        value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
}

TEST(KitLanguage, UnparsableStoredChoiceFallsBackToTheSystem) {
    Memory memory;
    memory.load_saved_text(R"({"schemaVersion": 1, "entries": [{"id": "f686b52d5c37bbda", "type": "text", "value": "de"}]})",
                           {});
    std::vector<std::string> warnings;
    // The callback writes into warnings by reference, so the vector is declared before the context
    // and outlives it.
    Context context({[&](std::string_view w) { warnings.emplace_back(w); }});
    context.replace_memory(std::move(memory));
    init_ui_language(context, FakeEnvironment{{{"LANG", "ru_RU.UTF-8"}}}.reader());
    EXPECT_EQ(read_active_language(context), L::Russian);
    // The bad entry must be reported, and only once, while start-up goes on to the Russian system
    // locale.
    EXPECT_EQ(warnings.size(), 1u);
}

}  // namespace
}  // namespace tv::kit
