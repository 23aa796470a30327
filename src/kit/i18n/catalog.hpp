#pragma once

#include "kit/i18n/language.hpp"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tv::kit {

struct CatalogEntry {
    std::string_view key;      // a dotted key, or in a phrase catalog the English text
    std::string_view message;  // may hold "{name}" placeholders
};

// The rows of one translation, each key once.
struct CatalogTable {
    std::span<const CatalogEntry> entries;
    Language language = Language::None;
};

// What a lookup is given. `current` is the active language with None turned into English.
struct Catalog {
    std::span<const CatalogEntry> fallback;  // the English rows
    std::span<const CatalogTable> tables;
    Language current = Language::English;
};

// The language a lookup shows: English for None and anything past the last language.
Language shown_language(Language language);

// The nine translation tables of a catalog given as rows in language order, English first.
std::array<CatalogTable, language_count - 1> translation_tables(
    const std::array<std::span<const CatalogEntry>, language_count>& rows);

// The message of the first row whose key equals `key` byte for byte.
std::optional<std::string_view> find_catalog_entry(std::span<const CatalogEntry> entries, std::string_view key);

// The message in the current language, else in English, else the key itself.
std::string_view catalog_text(const Catalog& catalog, std::string_view key);

struct TemplateArg {
    std::string_view name;
    std::string_view value;
};

// Fills "{name}" placeholders with the first argument of that name; "{{" and "}}"
// are braces; anything malformed or unmatched stays as written; values are not
// scanned again.
std::string format_message(std::string_view message, std::span<const TemplateArg> args);

// Replaces every "{name}" with the value, left to right; knows no escapes.
std::string fill_placeholder(std::string_view text, std::string_view name, std::string_view value);

}  // namespace tv::kit
