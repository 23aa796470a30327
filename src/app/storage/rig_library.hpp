#pragma once

#include "app/storage/rig_list.hpp"
#include "app/state/status_message.hpp"
#include "common/result.hpp"
#include "engine/rigs/factory_rigs.hpp"
#include "engine/rigs/preset_document.hpp"
#include "engine/rigs/rack_state.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::app {

// The file extension that makes a file in the rig folder a rig.
inline constexpr std::string_view rig_file_extension = ".tvpreset.json";

// One user rig: its name (the file name without the extension) and its file.
struct RigFileEntry {
    std::string name;
    std::filesystem::path path;

    bool operator==(const RigFileEntry&) const = default;
};

// Sorted by `rig_name_order`.
using RigListing = std::vector<RigFileEntry>;

// Whether the first name sorts before the second: by the full Unicode lower-case forms
// byte for byte (a prefix first), and by the names themselves when those are equal.
bool rig_name_order(std::string_view a, std::string_view b);
bool rig_name_order(const RigListEntry& a, const RigListEntry& b);

// The rig folder "presets" under the data root, and its text for display.
std::filesystem::path presets_dir();
std::string presets_dir_text();

// The file of a rig: the rig folder joined with the normalised name and the extension.
std::filesystem::path rig_file_path(std::string_view name);

// Every entry of the folder whose name is UTF-8 and ends with the rig extension.
tv::Result<RigListing, engine::RackError> list_preset_dir(const std::filesystem::path& folder);
// The rig folder's listing; empty on any error.
RigListing list_preset_dir_or_empty();

tv::Result<engine::PresetDocument, engine::RackError> read_rig_file(const std::filesystem::path& path);
// Writes the document as pretty JSON through a replace-write; returns the path.
tv::Result<std::filesystem::path, engine::RackError> write_rig_document(const engine::PresetDocument& document,
                                                                        const std::filesystem::path& path);
tv::Result<std::filesystem::path, engine::RackError> write_rig_to_library(const engine::PresetDocument& document);
tv::Result<void, engine::RackError> delete_rig_file(const std::filesystem::path& path);

// Saves the rack under the bank lock. A stored rig whose name equals the normalised name
// in lower case is overwritten and keeps its stored name. Returns the name used.
tv::Result<std::string, engine::RackError> write_preset_to_library(std::string_view name,
                                                                   const engine::RackState& rack);

// Writes the rack to a file the user chose, named after the trimmed name ("Custom Rig"
// when blank). Returns the written path.
tv::Result<std::filesystem::path, engine::RackError> export_rig_file(const std::filesystem::path& destination,
                                                                     std::string_view name,
                                                                     const engine::RackState& rack);

struct ImportedRig {
    std::string name;  // the name the rig was saved under
    engine::RackState rack;
};
// Reads a rig file from anywhere and saves it into the library under the document's
// name, else the file's name without its extension, else "Imported Rig".
tv::Result<ImportedRig, engine::RackError> import_rig_file(const std::filesystem::path& path);

// Shows the rig folder (created when missing) in the desktop's file manager.
tv::Result<void, engine::RackError> reveal_rig_folder();

// User-level operations: they post their outcome to the status sink.

struct LoadedRig {
    engine::RackState rack;
    std::string name;
};
std::optional<LoadedRig> load_library_rig(std::string_view name, engine::PresetSource bank, StatusSink& status);
tv::Result<std::string, engine::RackError> save_user_rig(std::string_view name, const engine::RackState& rack,
                                                         StatusSink& status);
bool delete_user_rig(std::string_view name, StatusSink& status);

// The stored rig that saving under this name would replace (compared case-insensitively).
std::optional<RigFileEntry> find_user_rig_for_name(std::string_view name);

}  // namespace tv::app
