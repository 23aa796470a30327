#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tv::app {

inline constexpr std::uint8_t rig_bank_factory = 0;
inline constexpr std::uint8_t rig_bank_user = 1;

// One rig the player can load. A user rig may share a factory rig's name; the bank
// tells them apart.
struct RigListEntry {
    std::string name;
    std::uint8_t bank = rig_bank_factory;

    bool operator==(const RigListEntry&) const = default;
};

// The 36 factory rigs in their fixed order, then the user's rigs in the rig library's
// order; an unreadable rig folder gives no user entries.
std::vector<RigListEntry> build_rig_list();

}  // namespace tv::app
