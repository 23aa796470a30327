#pragma once

#include "engine/catalogue/control_value.hpp"
#include "fx/core/node_kind.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace tv::engine {

// The kinds are numbered beside their rows, in engine/module_catalogue_rows.hpp.
enum class ModuleKind : std::uint8_t;

class RackModule;

// The size of a module's value slots: the most controls a kind may have.
inline constexpr std::size_t max_module_controls = 38;

// Builds a kind's module for a maximum block length and a sample rate already
// raised to at least 8000 Hz. Allocates; never called on the audio thread.
using ModuleFactory = std::unique_ptr<RackModule> (*)(std::size_t max_block, float sample_rate);

// Where the plug-in lists a kind's host parameters. Hosts store parameters by id
// and the state chunk by format, so a kind keeps these numbers for ever; a new
// kind takes the next later block and the next chunk format.
struct HostListing {
    std::uint8_t unit = 0;           // host unit of the kind's parameters
    std::uint8_t first_block = 0;    // controls in the first id block (kinds of the default chain)
    std::uint8_t later_block = 0;    // place of the block with the kind's other parameters; 0 for none
    std::uint16_t since_format = 1;  // state chunk format that first stores that later block
};

// One module kind: identity, look, its ordered controls and everything else the
// layers need to know about it. One row per kind, in kind order.
struct ModuleKindInfo {
    std::string_view key;          // stable identifier in rig files
    std::string_view name;         // display name
    std::string_view description;  // one line shown with the module
    std::string_view colour;       // accent, "#rrggbb" in lower case
    std::span<const ControlDescriptor> controls;  // order of the module's values
    std::uint8_t kind = 0;
    std::uint8_t stage = 0;  // stage group 0..3
    bool default_enabled = false;
    // Part of the default chain (the first kinds); later kinds join a rack when added.
    bool in_default_chain = false;
    // Where an added later kind lands: right after this kind when the chain holds it.
    std::optional<ModuleKind> placed_after = std::nullopt;
    ModuleFactory make = nullptr;
    // The node kind whose single-effect graph does the work, for graph-backed kinds;
    // control i becomes the node's parameter i.
    std::optional<fx::NodeKindId> graph_node = std::nullopt;
    HostListing host{};

    constexpr ModuleKind module_kind() const { return static_cast<ModuleKind>(kind); }
    // Index of the control with exactly this key.
    std::optional<std::size_t> find_param(std::string_view control_key) const;
    // The descriptor of the control with exactly this key, or null.
    const ControlDescriptor* param_by_key(std::string_view control_key) const;
};

}  // namespace tv::engine
