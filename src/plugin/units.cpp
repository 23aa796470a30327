#include "plugin/units.hpp"

#include "plugin/program_change.hpp"

#include "engine/module_catalogue.hpp"
#include "plugin/parameter_address.hpp"

namespace tv::plugin {

std::optional<UnitRow> unit_row(std::int32_t id) {
    if (id < 0 || id >= unit_count) return std::nullopt;
    if (id == root_unit_id) return UnitRow{id, no_parent_unit, rig_program_list_id, "Tessarvolind"};
    if (id == master_unit_id) return UnitRow{id, root_unit_id, no_program_list, "Master"};
    const auto kind = static_cast<std::size_t>(id < master_unit_id ? id - 1 : id - 2);
    return UnitRow{id, root_unit_id, no_program_list, engine::module_catalogue()[kind].name};
}

std::optional<std::string_view> unit_name(std::int32_t id) {
    if (const auto row = unit_row(id)) return row->name;
    return std::nullopt;
}

std::int32_t unit_of_parameter(std::uint32_t id) {
    if (id == program_change_param_id) return root_unit_id;
    const auto a = ParameterAddress::from_id(id);
    if (a.tag == ParameterTag::ModuleEnabled || a.tag == ParameterTag::ModuleControl) {
        return a.kind < engine::first_generation_kind_count ? a.kind + 1 : a.kind + 2;
    }
    return master_unit_id;
}

}  // namespace tv::plugin
