#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tv::engine {

// The 21 module kinds; the numbers index the catalogue and the rack's module slots
// and appear in stored chains, so they never change.
enum class ModuleKind : std::uint8_t {
    Gate = 0,
    Comp = 1,
    Pitch = 2,
    Boost = 3,
    Drive = 4,
    Amp = 5,
    Capture = 6,
    Eq = 7,
    Cab = 8,
    Exciter = 9,
    Chorus = 10,
    Phaser = 11,
    Tremolo = 12,
    Delay = 13,
    Reverb = 14,
    Limiter = 15,
    DynamicEq = 16,
    Expander = 17,
    Rotary = 18,
    PatternDelay = 19,
    HarmonicTremolo = 20,
};

inline constexpr std::size_t module_kind_count = 21;
// Kinds 0..15 form the default chain; 16..20 were added later.
inline constexpr std::size_t first_generation_kind_count = 16;

constexpr std::size_t kind_index(ModuleKind kind) { return static_cast<std::size_t>(kind); }

constexpr std::optional<ModuleKind> module_kind_from_index(std::size_t index) {
    if (index >= module_kind_count) return std::nullopt;
    return static_cast<ModuleKind>(index);
}

constexpr bool is_first_generation(ModuleKind kind) { return kind_index(kind) < first_generation_kind_count; }

}  // namespace tv::engine
