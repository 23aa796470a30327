#pragma once

#include "engine/catalogue/module_catalogue.hpp"
#include "engine/catalogue/module_kind.hpp"
#include "engine/rigs/rack_state.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>

namespace tv::plugin {

// The rack's host parameters: every kind's switch and controls, four of the master
// section and four peak guard details. Host projects store automation by id and the
// state chunk stores one word per id, so the order is a stored format: new parameters
// are only ever appended (each kind's row says where its own stand).
inline constexpr std::uint16_t rack_parameter_count =
    static_cast<std::uint16_t>(engine::module_kind_count + engine::catalogue_control_count + 4 + 4);

enum class ParameterTag : std::uint8_t {
    ModuleEnabled = 0,
    ModuleControl = 1,
    MasterLevel = 2,
    MasterPeakGuard = 3,
    PeakGuardDetail = 4,
    MasterTempo = 5,
    MasterBypass = 6,
    Invalid = 7,
};

// What one host parameter id addresses in a rack. kind is used by the module tags,
// index by ModuleControl (control index) and PeakGuardDetail (detail 0..3).
struct ParameterAddress {
    ParameterTag tag = ParameterTag::Invalid;
    std::uint8_t kind = 0;
    std::uint8_t index = 0;

    static constexpr ParameterAddress module_enabled(engine::ModuleKind k) {
        return {ParameterTag::ModuleEnabled, static_cast<std::uint8_t>(k), 0};
    }
    static constexpr ParameterAddress module_control(engine::ModuleKind k, std::size_t control) {
        return {ParameterTag::ModuleControl, static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(control)};
    }
    static constexpr ParameterAddress peak_guard_detail(std::uint8_t detail) {
        return {ParameterTag::PeakGuardDetail, 0, detail};
    }
    static constexpr ParameterAddress of(ParameterTag t) { return {t, 0, 0}; }

    // Every id past the list is the invalid address.
    static ParameterAddress from_id(std::uint32_t id);
    // The id of the address, none for an address that is not in the list.
    static std::optional<std::uint32_t> to_id(const ParameterAddress& address);

    engine::ModuleKind module_kind() const { return static_cast<engine::ModuleKind>(kind); }

    bool operator==(const ParameterAddress&) const = default;
};

// After the first block and the master section come the later blocks in the order the
// kinds' rows number them; the peak guard details took the fifth place.
inline constexpr std::uint8_t guard_detail_block = 5;
inline constexpr std::uint16_t guard_detail_format = 1;
// The program change came after the eleventh later block, and hosts have stored its id:
// the blocks from this one on take the ids past it.
inline constexpr std::uint8_t first_block_past_program_change = 12;

// Lists every id in order: put(address, format) for each, the format being the state
// chunk format that first stores it. The program change's id, where later blocks
// follow it, is put as the invalid address, since it is no rack parameter.
template <class Put>
constexpr void list_host_parameters(std::span<const engine::ModuleKindInfo> rows, Put&& put) {
    for (const auto& row : rows) {
        if (!row.in_default_chain) continue;
        put(ParameterAddress::module_enabled(row.module_kind()), std::uint16_t{1});
        for (std::size_t i = 0; i < row.host.first_block; ++i) {
            put(ParameterAddress::module_control(row.module_kind(), i), std::uint16_t{1});
        }
    }
    put(ParameterAddress::of(ParameterTag::MasterLevel), std::uint16_t{1});
    put(ParameterAddress::of(ParameterTag::MasterPeakGuard), std::uint16_t{1});
    put(ParameterAddress::of(ParameterTag::MasterTempo), std::uint16_t{1});
    put(ParameterAddress::of(ParameterTag::MasterBypass), std::uint16_t{1});
    for (std::uint8_t block = 1;; ++block) {
        if (block == guard_detail_block) {
            for (std::uint8_t d = 0; d < 4; ++d) put(ParameterAddress::peak_guard_detail(d), guard_detail_format);
            continue;
        }
        // An index, since the sanitizer builds cannot compare a pointer with null in a
        // constant expression.
        std::size_t index = 0;
        while (index < rows.size() && rows[index].host.later_block != block) ++index;
        if (index == rows.size()) break;
        const engine::ModuleKindInfo& row = rows[index];
        const std::uint16_t format = row.host.since_format;
        if (block == first_block_past_program_change) put(ParameterAddress{}, format);
        if (!row.in_default_chain) put(ParameterAddress::module_enabled(row.module_kind()), format);
        for (std::size_t i = row.in_default_chain ? row.host.first_block : 0; i < row.controls.size(); ++i) {
            put(ParameterAddress::module_control(row.module_kind(), i), format);
        }
    }
}

constexpr std::uint32_t count_listed_ids(std::span<const engine::ModuleKindInfo> rows) {
    std::uint32_t n = 0;
    list_host_parameters(rows, [&](ParameterAddress, std::uint16_t) { ++n; });
    return n;
}
// Ids 0 .. parameter_slot_count - 1: the rack's parameters and, once later blocks
// follow it, the program change's place among them.
inline constexpr std::uint16_t parameter_slot_count =
    static_cast<std::uint16_t>(count_listed_ids(engine::catalogue_rows::kCatalogue));

constexpr std::uint32_t find_program_change_id(std::span<const engine::ModuleKindInfo> rows) {
    std::uint32_t n = 0;
    std::uint32_t at = 0;
    list_host_parameters(rows, [&](ParameterAddress a, std::uint16_t) {
        if (a.tag == ParameterTag::Invalid) at = n;
        ++n;
    });
    return at == 0 ? n : at;
}
// The host parameter that selects a program: right after the rack's parameters of the
// eleven first later blocks.
inline constexpr std::uint32_t program_change_param_id =
    find_program_change_id(engine::catalogue_rows::kCatalogue);
// Every id the host sees: the rack's parameters and the program change.
inline constexpr std::int32_t host_parameter_total = rack_parameter_count + 1;

// Whether the id addresses a rack parameter (not the program change, not past the list).
constexpr bool is_rack_parameter(std::uint32_t id) {
    return id < parameter_slot_count && id != program_change_param_id;
}

std::uint16_t host_parameter_count();
bool parameter_is_bypass(std::uint32_t id);
// Controls of the kind in the first id block (kinds of the default chain); 0 for later kinds.
std::size_t first_generation_param_count(engine::ModuleKind kind);
// The state chunk format since which the parameter is stored; 0 for an id outside the list.
std::uint16_t parameter_since_format(std::uint32_t id);
// How many leading ids a state chunk of the format stores.
std::size_t parameters_in_format(std::uint16_t format);

std::string parameter_title(std::uint32_t id);
float parameter_default_normalized(std::uint32_t id);
// The normalized value of the parameter in the rack, not clamped.
float parameter_normalized_from_rack(std::uint32_t id, const engine::RackState& rack);
// Writes one normalized value into the rack (clamped; non-finite becomes 0, or the
// default for a guard detail).
void apply_normalized_to_rack(std::uint32_t id, engine::RackState& rack, float n);
// The host value of a plain value the editor shows, clamped to 0..1.
float normalize_plain_value(const ParameterAddress& address, float plain);

}  // namespace tv::plugin
