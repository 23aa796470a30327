#pragma once

// Control values in the interface language: the number gets the language's decimal
// separator, a known unit its catalog template; anything else is a phrase.

#include "kit/i18n/catalog.hpp"

#include <string>

namespace tv::studio {

std::string localize_value_text(const kit::Catalog& catalog, std::string text);

}  // namespace tv::studio
