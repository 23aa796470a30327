#pragma once

#include "engine/control_value.hpp"
#include "engine/module_kind.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tv::engine {

// The most controls any kind has (pattern-delay); the size of a module's value slots.
inline constexpr std::size_t max_module_controls = 38;
// Controls of all kinds together.
inline constexpr std::size_t catalogue_control_count = 243;

// One module kind: identity, look and its ordered controls.
struct ModuleKindInfo {
    std::string_view key;          // stable identifier in rig files
    std::string_view name;         // display name
    std::string_view description;  // one line shown with the module
    std::string_view colour;       // accent, "#rrggbb" in lower case
    std::span<const ControlDescriptor> controls;  // order of the module's values
    std::uint8_t kind;
    std::uint8_t stage;  // stage group 0..3
    bool default_enabled;

    ModuleKind module_kind() const { return static_cast<ModuleKind>(kind); }
    // Index of the control with exactly this key.
    std::optional<std::size_t> find_param(std::string_view control_key) const;
    // The descriptor of the control with exactly this key, or null.
    const ControlDescriptor* param_by_key(std::string_view control_key) const;
};

// All rows in kind order 0..20.
std::span<const ModuleKindInfo, module_kind_count> module_catalogue();
// The row of one kind.
const ModuleKindInfo& module_kind_info(ModuleKind kind);
// The row whose key is exactly this text (case-sensitive), or null.
const ModuleKindInfo* lookup_module_kind(std::string_view key);

}  // namespace tv::engine
