#pragma once

#include "engine/catalogue/module_catalogue_rows.hpp"

#include <cassert>
#include <cstddef>
#include <iterator>
#include <optional>

namespace tv::engine {

// The kinds and their rows live in engine/module_catalogue_rows.hpp; every count
// of kinds is taken from those rows.
inline constexpr std::size_t module_kind_count = std::size(catalogue_rows::kCatalogue);

constexpr std::size_t count_default_chain_kinds() {
    std::size_t n = 0;
    for (const auto& row : catalogue_rows::kCatalogue) n += row.in_default_chain ? 1 : 0;
    return n;
}
// The first kinds form the default chain; the others were added later.
inline constexpr std::size_t first_generation_kind_count = count_default_chain_kinds();

constexpr std::size_t kind_index(ModuleKind kind) { return static_cast<std::size_t>(kind); }
// The kind's stored number, as rig files, chunks and interface ids carry it.
constexpr std::uint8_t kind_number(ModuleKind kind) { return static_cast<std::uint8_t>(kind); }

constexpr std::optional<ModuleKind> module_kind_from_index(std::size_t index) {
    if (index >= module_kind_count) return std::nullopt;
    return static_cast<ModuleKind>(index);
}

// The row of one kind; a number outside the rows is a program fault.
constexpr const ModuleKindInfo& module_kind_info(ModuleKind kind) {
    assert(kind_index(kind) < module_kind_count);
    return catalogue_rows::kCatalogue[kind_index(kind)];
}

constexpr bool is_first_generation(ModuleKind kind) { return module_kind_info(kind).in_default_chain; }

}  // namespace tv::engine
