#pragma once

// Which rigs the browser lists for a search text and a style.

#include "app/storage/rig_list.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tv::ui {

inline constexpr std::uint8_t rig_category_all = 6;

// "Clean" … "Ambient" (0..5), "All" for 6 and anything beyond; Chinese when asked.
std::string_view rig_category_label(bool chinese, std::uint8_t category);

// True when the filter, trimmed, is empty or occurs in the name, both fully lower-cased.
bool name_contains_filter(std::string_view name, std::string_view filter);
// A factory rig whose name holds the filter, of the category or under All.
bool rig_matches_filter(const app::RigListEntry& entry, std::string_view filter, std::uint8_t category);

// The rows of one frame, in the list's order: own rigs by name alone, factory rigs by
// name and category; and whether any own rig exists at all.
struct RigRows {
    std::vector<app::RigListEntry> user;
    std::vector<app::RigListEntry> factory;
    bool has_user_rigs = false;
};
RigRows filter_rig_rows(std::span<const app::RigListEntry> rigs, std::string_view filter, std::uint8_t category);

}  // namespace tv::ui
