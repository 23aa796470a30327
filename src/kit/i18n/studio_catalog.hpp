#pragma once

#include "kit/i18n/catalog.hpp"

#include <span>
#include <string_view>

namespace tv::kit {

class Context;

// The rack's own phrases (effect and control names, hints, units, tuner states),
// keyed by the English phrase itself.
inline constexpr std::size_t studio_phrase_count = 764;

// The rows of a language (English for None).
std::span<const CatalogEntry> studio_catalog_rows(Language language);

// The lookup record: English as fallback, the nine translations, the language shown.
Catalog studio_catalog(Language language);

// The phrase in the language in force; the phrase itself when no table has it.
std::string_view studio_text(const Context& context, std::string_view phrase);

}  // namespace tv::kit
