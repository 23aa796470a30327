#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tv::plugin {

// Hosts group the parameters in 23 units: the root, one per module kind of the
// first generation, "Master", then the kinds added later. Ids are stored by hosts.
inline constexpr std::int32_t unit_count = 23;
inline constexpr std::int32_t root_unit_id = 0;
inline constexpr std::int32_t master_unit_id = 17;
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

// The row of a unit id, none for ids outside 0..22.
std::optional<UnitRow> unit_row(std::int32_t id);
std::optional<std::string_view> unit_name(std::int32_t id);
// Unit of a host parameter: k + 1 for kinds 0..15, k + 2 for kinds 16..20; the
// program change goes to the root; the master parameters and invalid ids go to "Master".
std::int32_t unit_of_parameter(std::uint32_t id);

}  // namespace tv::plugin
