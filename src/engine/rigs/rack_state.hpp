#pragma once

#include "engine/catalogue/module_catalogue.hpp"
#include "engine/catalogue/module_kind.hpp"
#include "fx/dynamics/peak_guard.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace tv::engine {

inline constexpr float master_level_min_db = -24.0f;
inline constexpr float master_level_max_db = 12.0f;
inline constexpr float master_level_default_db = 0.0f;
inline constexpr float tempo_min_bpm = 40.0f;
inline constexpr float tempo_max_bpm = 260.0f;
inline constexpr float tempo_default_bpm = 120.0f;

// One module kind's controls and on/off switch. Values follow the kind's descriptor
// order; entries beyond the kind's control count are unused (0 when untouched).
struct ModuleState {
    std::array<float, max_module_controls> values{};
    bool enabled = false;

    // Stores the value clamped by the control's descriptor; false for an unknown key.
    bool set_param(const ModuleKindInfo& info, std::string_view control_key, float value);
    // The stored value of the control, none for an unknown key.
    std::optional<float> get_param(const ModuleKindInfo& info, std::string_view control_key) const;
    // Clamps the kind's used values with their descriptors; the tail is left alone.
    void clamp_to_descriptor(const ModuleKindInfo& info);

    bool operator==(const ModuleState&) const = default;
};

// The kind's catalogue defaults (tail 0) with its default switch.
ModuleState default_module_state(ModuleKind kind);

struct MasterState {
    float level_db = master_level_default_db;
    float tempo_bpm = tempo_default_bpm;
    fx::PeakGuardSettings guard{};
    bool peak_guard_enabled = true;  // stored in rig files as "limiter"
    bool bypass = false;             // whole-rack bypass; never stored in rig files

    // Clamps level, tempo and guard; a non-finite level or tempo takes its default.
    void sanitize();

    bool operator==(const MasterState&) const = default;
};

// The kinds in use, first to last. Entries at and beyond len are ignored; a stored
// len above the kind count reads as the kind count.
struct ChainOrder {
    std::array<ModuleKind, module_kind_count> kinds{};
    std::uint8_t len = 0;

    std::size_t size() const { return len < module_kind_count ? len : module_kind_count; }
    std::span<const ModuleKind> used() const { return {kinds.data(), size()}; }
    std::optional<std::size_t> position_of(ModuleKind kind) const;
    bool contains(ModuleKind kind) const { return position_of(kind).has_value(); }

    // Keeps the first occurrence of each kind in order; entries that are no kind go.
    void dedupe();
    // First occurrences in order, at most one per kind.
    static ChainOrder from_kinds(std::span<const ModuleKind> list);
    // The kinds of the default chain, in kind order.
    static ChainOrder default_chain();

    // Compares the used entries only.
    bool operator==(const ChainOrder& other) const;
};

// A whole rig: every kind's slot, the master section and the chain order. A plain
// fixed-size value without pointers, copied whole between threads.
struct RackState {
    std::array<ModuleState, module_kind_count> modules{};
    MasterState master{};
    ChainOrder chain{};

    // Catalogue defaults, default switches, the default chain, default master.
    static RackState make_default();

    ModuleState& module(ModuleKind kind) { return modules[kind_index(kind)]; }
    const ModuleState& module(ModuleKind kind) const { return modules[kind_index(kind)]; }

    // Dedupes the chain, clamps every module's controls and the master section.
    void sanitize();
    // The kind's values become the catalogue defaults; its switch stays.
    void reset_module(ModuleKind kind);
    // Appends the kind (later kinds go right after their anchor) and switches it on;
    // a kind already present is only switched on. True when it was inserted.
    bool add_to_chain(ModuleKind kind);
    // True when the kind was present; its values and switch stay.
    bool remove_from_chain(ModuleKind kind);
    // Moves the kind to the position (beyond the end means last). True when it moved.
    bool move_in_chain(ModuleKind kind, std::size_t target);
    // Exchanges two distinct kinds that are both present.
    bool swap_in_chain(ModuleKind a, ModuleKind b);

    bool operator==(const RackState&) const = default;
};

static_assert(std::is_trivially_copyable_v<RackState>, "racks are copied whole between threads");
static_assert(std::is_standard_layout_v<RackState>);

// Whether the kind must be written into a rig document: every first-generation kind,
// and a later kind that is in the chain or differs from its defaults.
bool module_in_use(const RackState& rack, ModuleKind kind);

}  // namespace tv::engine
