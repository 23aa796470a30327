/*
 * Joins the factory names and the user's listing into one list, tagging entries with their bank;
 * nothing is sorted or merged here, so both parts keep their source's order.
 */
#include "app/storage/rig_list.hpp"

#include "app/storage/rig_library.hpp"
#include "engine/rigs/factory_rigs.hpp"

namespace tv::app {

std::vector<RigListEntry> build_rig_list() {
    const auto factory = engine::factory_rig_names();
    RigListing user = list_preset_dir_or_empty();
    std::vector<RigListEntry> list;
    list.reserve(factory.size() + user.size());
    for (std::string_view name : factory) list.push_back(RigListEntry{std::string(name), rig_bank_factory});
    for (RigFileEntry& entry : user) list.push_back(RigListEntry{std::move(entry.name), rig_bank_user});
    return list;
}

}  // namespace tv::app
