#pragma once

#include "engine/module_catalogue.hpp"
#include "engine/module_kind.hpp"
#include "engine/rack_state.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tv::plugin {

// The host parameters: every kind's switch and controls, four of the master section
// and four peak guard details. Host projects store automation by id and the state
// chunk stores one word per id, so the order is a stored format: new parameters
// are only ever appended (each kind's row says where its own stand).
inline constexpr std::uint16_t parameter_slot_count =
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
