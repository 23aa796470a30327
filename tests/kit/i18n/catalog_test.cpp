/*
 * Checks catalog lookup and the two ways of filling placeholders in a message. Lookup tries the
 * table of the chosen language, then English, and at last returns the key itself. One filling
 * function takes a list of arguments and knows doubled braces as escapes; the other replaces a
 * single name and knows no escapes. Both insert values literally, without filling them again.
 */
#include "kit/i18n/catalog.hpp"

#include <gtest/gtest.h>

#include <array>

namespace tv::kit {
namespace {

const std::array<CatalogEntry, 3> english{{{"window.close", "Close"}, {"only.english", "Only English"}, {"a", "A"}}};
// Holds just one of the English keys, so that the others show the fallback.
const std::array<CatalogEntry, 1> german{{{"window.close", "Schließen"}}};
const std::array<CatalogTable, 1> tables{{{german, Language::German}}};

TEST(KitCatalog, LookupFallsBackToEnglishThenToTheKey) {
    const Catalog de{english, tables, Language::German};
    EXPECT_EQ(catalog_text(de, "window.close"), "Schließen");
    EXPECT_EQ(catalog_text(de, "only.english"), "Only English");
    EXPECT_EQ(catalog_text(de, "not.a.key"), "not.a.key");
    EXPECT_EQ(catalog_text(de, "Window.close"), "Window.close") << "keys are exact bytes";
    // Neither None nor French has a table here, so both give the English text.
    EXPECT_EQ(catalog_text({english, tables, Language::None}, "window.close"), "Close");
    EXPECT_EQ(catalog_text({english, tables, Language::French}, "window.close"), "Close");
    EXPECT_EQ(find_catalog_entry(english, "a"), "A");
    EXPECT_FALSE(find_catalog_entry(english, "a "));
}

// Text that is not a well-formed placeholder with a known name stays as written. In "{a{b}" the
// first brace is never closed after its name, so "{a" is kept and only "{b}" is filled, giving
// "{aX".
TEST(KitTemplates, PlaceholdersEscapesAndMalformedText) {
    const std::array<TemplateArg, 3> args{{{"version", "1.2"}, {"b", "X"}, {"version", "second"}}};
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Version {version}", "Version 1.2"},  // the first same-named argument wins
        {"{{version}}", "{version}"},
        {"{a{b}", "{aX"},
        {"{}", "{}"},
        {"{1}", "{1}"},
        {"{ a}", "{ a}"},
        {"{\xc3\xa9}", "{\xc3\xa9}"},
        {"ends {version", "ends {version"},
        {"lone } brace", "lone } brace"},
        {"{unknown} stays", "{unknown} stays"},
        {"{b}{b}{{b}}", "XX{b}"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_message(c.text, args), c.expected);
    }
    EXPECT_EQ(format_message("Version {version}", {}), "Version {version}");
    // Values are literal: not filled again.
    const std::array<TemplateArg, 2> sneaky{{{"a", "{b}"}, {"b", "X"}}};
    EXPECT_EQ(format_message("{a}", sneaky), "{b}");
}

TEST(KitTemplates, FillPlaceholderKnowsNoEscapes) {
    EXPECT_EQ(fill_placeholder("About {product}", "product", "Tessarvolind"), "About Tessarvolind");
    // The inner "{product}" is replaced and the outer braces stay, where format_message would read
    // the doubled braces as an escape and give "{product}".
    EXPECT_EQ(fill_placeholder("{{product}}", "product", "X"), "{X}");
    EXPECT_EQ(fill_placeholder("{product} and {product}", "product", "P"), "P and P");
    // A value holding its own placeholder ends: it is not filled again.
    EXPECT_EQ(fill_placeholder("{target}!", "target", "{target}"), "{target}!");
    EXPECT_EQ(fill_placeholder("none here", "target", "x"), "none here");
}

}  // namespace
}  // namespace tv::kit
