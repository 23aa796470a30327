/*
 * Maps unit ids to their rows and parameters to their units, using the module catalogue as the
 * table for all units but the root and "Master". A compile-time check ties the catalogue to the id
 * range, and the lookups rely on it.
 */
#include "plugin/units.hpp"

#include "plugin/program_change.hpp"

#include "engine/catalogue/module_catalogue.hpp"
#include "plugin/parameter_address.hpp"

namespace tv::plugin {
namespace {

using engine::catalogue_rows::kCatalogue;

constexpr const engine::ModuleKindInfo* row_of_unit(std::int32_t id) {
    for (const auto& row : kCatalogue) {
        if (row.host.unit == id) return &row;
    }
    return nullptr;
}

// Every unit but the root and "Master" belongs to exactly one kind.
constexpr bool units_are_the_kinds() {
    for (std::int32_t id = 0; id < unit_count; ++id) {
        std::size_t claims = 0;
        for (const auto& row : kCatalogue) claims += row.host.unit == id ? 1 : 0;
        // A gap, a unit shared by two kinds, or a kind placed on the root or "Master" stops the
        // build.
        if (claims != (id == root_unit_id || id == master_unit_id ? 0u : 1u)) return false;
    }
    return true;
}
static_assert(units_are_the_kinds(), "each kind needs a unit of its own");

}  // namespace

std::optional<UnitRow> unit_row(std::int32_t id) {
    if (id < 0 || id >= unit_count) return std::nullopt;
    if (id == root_unit_id) return UnitRow{id, no_parent_unit, rig_program_list_id, "Tessarvolind"};
    if (id == master_unit_id) return UnitRow{id, root_unit_id, no_program_list, "Master"};
    // The dereference needs no null check: the id is in range and neither fixed unit, so the
    // static_assert guarantees a row.
    return UnitRow{id, root_unit_id, no_program_list, row_of_unit(id)->name};
}

std::optional<std::string_view> unit_name(std::int32_t id) {
    if (const auto row = unit_row(id)) return row->name;
    return std::nullopt;
}

std::int32_t unit_of_parameter(std::uint32_t id) {
    // Tested before from_id, so this id is never decoded as a module or master address.
    if (id == program_change_param_id) return root_unit_id;
    const auto a = ParameterAddress::from_id(id);
    if (a.tag == ParameterTag::ModuleEnabled || a.tag == ParameterTag::ModuleControl) {
        return engine::module_kind_info(a.module_kind()).host.unit;
    }
    return master_unit_id;
}

}  // namespace tv::plugin
