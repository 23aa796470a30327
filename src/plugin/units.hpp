#pragma once

#include "engine/catalogue/module_kind.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tv::plugin {

// Hosts group the parameters in units: the root, one per module kind of the default
// chain, "Master", then the kinds added later (each kind's row names its unit). Ids
// are stored by hosts.
inline constexpr std::int32_t unit_count = static_cast<std::int32_t>(engine::module_kind_count) + 2;
inline constexpr std::int32_t root_unit_id = 0;
inline constexpr std::int32_t master_unit_id = static_cast<std::int32_t>(engine::first_generation_kind_count) + 1;
inline constexpr std::int32_t no_parent_unit = -1;
inline constexpr std::int32_t no_program_list = -1;
// The one program list, on the root unit.
inline constexpr std::int32_t rig_program_list_id = 0;

struct UnitRow {
    std::int32_t id;
    std::int32_t parent;
    std::int32_t program_list;
    std::string_view name;
};

// The row of a unit id, none for ids outside 0..unit_count - 1.
std::optional<UnitRow> unit_row(std::int32_t id);
std::optional<std::string_view> unit_name(std::int32_t id);
// Unit of a host parameter: its kind's unit for the module parameters; the program
// change goes to the root; the master parameters and invalid ids go to "Master".
std::int32_t unit_of_parameter(std::uint32_t id);

}  // namespace tv::plugin
