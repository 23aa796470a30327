#include "kit/i18n/studio_catalog.hpp"

#include <array>

namespace tv::kit {

namespace detail {
// Generated from the phrase files at build time, in language order; English first.
extern const std::array<std::span<const CatalogEntry>, language_count> studio_phrase_tables;
}  // namespace detail

std::span<const CatalogEntry> studio_catalog_rows(Language language) {
    return detail::studio_phrase_tables[static_cast<std::size_t>(shown_language(language))];
}

Catalog studio_catalog(Language language) {
    static const std::array<CatalogTable, language_count - 1> tables = translation_tables(detail::studio_phrase_tables);
    return Catalog{detail::studio_phrase_tables[0], tables, shown_language(language)};
}

std::string_view studio_text(const Context& context, std::string_view phrase) {
    return catalog_text(studio_catalog(read_active_language(context)), phrase);
}

}  // namespace tv::kit
