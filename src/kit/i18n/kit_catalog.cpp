/*
 * Binds the generated message rows and dialog records to the lookup code. Language values pass
 * through shown_language before they index a generated array, so None reads the English entry.
 * Keyed texts go through a Catalog record, while dialog texts are read straight from one record
 * per language.
 */
#include "kit/i18n/kit_catalog.hpp"

#include "kit/context.hpp"

#include <utility>

namespace tv::kit {

namespace detail {
// Generated at build time from i18n/messages/<code>.json, in language order.
extern const std::array<std::span<const CatalogEntry>, language_count> kit_catalog_tables;
extern const std::array<DialogTexts, language_count> kit_dialog_texts;
}  // namespace detail

std::array<std::pair<std::string_view, std::string_view>, dialog_text_field_count> dialog_text_fields(
    const DialogTexts& t) {
    // The included lines are the initializers. More of them than dialog_text_field_count does not
    // compile; fewer leave empty pairs at the end.
    return {
#include "kit/i18n/dialog_text_fields.inc"
    };
}

std::span<const CatalogEntry> kit_catalog_rows(Language language) {
    return detail::kit_catalog_tables[static_cast<std::size_t>(shown_language(language))];
}

Catalog kit_catalog(Language language) {
    // Static because the returned Catalog only holds a span over these tables, which must outlive
    // it. They are built once, on the first call.
    static const std::array<CatalogTable, language_count - 1> tables = translation_tables(detail::kit_catalog_tables);
    return Catalog{detail::kit_catalog_tables[0], tables, shown_language(language)};
}

std::string_view builtin_catalog_text(Language language, std::string_view key) {
    return catalog_text(kit_catalog(language), key);
}

std::string_view localized_status_text(Language language, std::string_view english) {
    for (const CatalogEntry& entry : kit_catalog_rows(Language::English)) {
        // Searches backwards from message to key, so if two status keys share an English text, the
        // first row decides the translation.
        if (entry.key.starts_with("status.") && entry.message == english) return builtin_catalog_text(language, entry.key);
    }
    return english;
}

const DialogTexts& dialog_texts_for(Language language) {
    return detail::kit_dialog_texts[static_cast<std::size_t>(shown_language(language))];
}

const DialogTexts& dialog_texts(const Context& context) { return dialog_texts_for(read_active_language(context)); }

}  // namespace tv::kit
