#include "kit/i18n/studio_catalog.hpp"

#include "kit/i18n/studio/studio_tables.hpp"

#include <array>

namespace tv::kit {

namespace {

using Rows = std::span<const CatalogEntry> (*)();

// In language order.
constexpr std::array<Rows, language_count> row_tables = {
    detail::studio_rows_en, detail::studio_rows_zh_cn, detail::studio_rows_zh_hant, detail::studio_rows_ja,
    detail::studio_rows_ko, detail::studio_rows_de,    detail::studio_rows_fr,      detail::studio_rows_es,
    detail::studio_rows_pt, detail::studio_rows_ru,
};

Language shown(Language language) { return language == Language::None ? Language::English : language; }

std::array<CatalogTable, language_count - 1> translation_tables() {
    std::array<CatalogTable, language_count - 1> tables{};
    for (int i = 1; i < language_count; ++i) {
        tables[static_cast<std::size_t>(i - 1)] = CatalogTable{row_tables[static_cast<std::size_t>(i)](),
                                                               static_cast<Language>(i)};
    }
    return tables;
}

}  // namespace

std::span<const CatalogEntry> studio_catalog_rows(Language language) {
    return row_tables[static_cast<std::size_t>(shown(language))]();
}

Catalog studio_catalog(Language language) {
    static const std::array<CatalogTable, language_count - 1> tables = translation_tables();
    return Catalog{detail::studio_rows_en(), tables, shown(language)};
}

std::string_view studio_text(const Context& context, std::string_view phrase) {
    return catalog_text(studio_catalog(read_active_language(context)), phrase);
}

}  // namespace tv::kit
