#pragma once

#include "kit/i18n/catalog.hpp"

#include <span>

namespace tv::kit::detail {

// One constant table per language, each defined in its own file.
std::span<const CatalogEntry> studio_rows_en();
std::span<const CatalogEntry> studio_rows_zh_cn();
std::span<const CatalogEntry> studio_rows_zh_hant();
std::span<const CatalogEntry> studio_rows_ja();
std::span<const CatalogEntry> studio_rows_ko();
std::span<const CatalogEntry> studio_rows_de();
std::span<const CatalogEntry> studio_rows_fr();
std::span<const CatalogEntry> studio_rows_es();
std::span<const CatalogEntry> studio_rows_pt();
std::span<const CatalogEntry> studio_rows_ru();

}  // namespace tv::kit::detail
