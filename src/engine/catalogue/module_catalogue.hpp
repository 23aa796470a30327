#pragma once

#include "engine/catalogue/control_value.hpp"
#include "engine/catalogue/module_kind.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tv::engine {

constexpr std::size_t count_catalogue_controls() {
    std::size_t n = 0;
    for (const auto& row : catalogue_rows::kCatalogue) n += row.controls.size();
    return n;
}
// Controls of all kinds together.
inline constexpr std::size_t catalogue_control_count = count_catalogue_controls();

constexpr bool rows_fit_module_slots() {
    for (const auto& row : catalogue_rows::kCatalogue) {
        if (row.controls.size() > max_module_controls) return false;
    }
    return true;
}
static_assert(rows_fit_module_slots(), "a kind has more controls than a module slot holds");

// All rows in kind order.
std::span<const ModuleKindInfo, module_kind_count> module_catalogue();
// The row whose key is exactly this text (case-sensitive), or null.
const ModuleKindInfo* lookup_module_kind(std::string_view key);

}  // namespace tv::engine
