// The rack's phrases in de, keyed by their English text.
#include "kit/i18n/studio/studio_tables.hpp"

namespace tv::kit::detail {

std::span<const CatalogEntry> studio_rows_de() { return {}; }

}  // namespace tv::kit::detail
