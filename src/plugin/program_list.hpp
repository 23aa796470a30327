#pragma once

#include "app/storage/rig_library.hpp"
#include "engine/rigs/rack_state.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tv::plugin {

// The program list "Rigs": the 36 factory rigs in display order, then the user's
// rigs as the rig folder lists them at the moment of the call. Hosts call these on
// their interface thread, so a rig folder entry is never allowed to block it.
inline constexpr std::string_view rig_program_list_name = "Rigs";
// Rig files hold a few KiB; anything larger is refused unread.
inline constexpr std::size_t max_program_file_bytes = std::size_t{1} << 20;

// The user's rigs: the rig folder's listing without entries that are not regular
// files (a FIFO named like a rig would block a reader for ever). Empty when the
// folder cannot be listed.
app::RigListing user_rig_programs();

std::int32_t rig_program_count();

// What a program index names: a factory rig by its index, or a user rig's entry.
struct RigProgram {
    std::optional<std::size_t> factory;
    app::RigFileEntry user;
};
// None for a negative index or one beyond the factory rigs and a fresh listing.
std::optional<RigProgram> rig_program(std::int32_t index);

std::string rig_program_name(const RigProgram& program);
// "Clean", "Rock", "Metal", "Lead", "Blues" or "Ambient" for a factory rig, "User" otherwise.
std::string_view rig_program_category(const RigProgram& program);
// Whether a host's attribute id is one the list answers with the category.
bool is_category_attribute(std::string_view attribute_id);

// The rack of a program, none when its rig cannot be built or read.
std::optional<engine::RackState> rig_program_rack(const RigProgram& program);
// A user rig file's rack: a regular file of at most max_program_file_bytes,
// opened so that nothing else can make the read wait, holding a valid rig.
std::optional<engine::RackState> read_user_rig_rack(const std::filesystem::path& path);

}  // namespace tv::plugin
