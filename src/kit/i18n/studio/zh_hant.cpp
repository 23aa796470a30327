// The rack's phrases in zh-Hant, keyed by their English text.
#include "kit/i18n/studio/studio_tables.hpp"

namespace tv::kit::detail {

std::span<const CatalogEntry> studio_rows_zh_hant() { return {}; }

}  // namespace tv::kit::detail
