// The rack's phrases in ru, keyed by their English text.
#include "kit/i18n/studio/studio_tables.hpp"

namespace tv::kit::detail {

std::span<const CatalogEntry> studio_rows_ru() { return {}; }

}  // namespace tv::kit::detail
