#pragma once

#include "app/storage/stored_settings.hpp"
#include "common/result.hpp"
#include "engine/rigs/preset_document.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tv::app {

// "settings.json" and "settings.rejected.json" under the data root of the moment.
std::filesystem::path settings_path();
std::filesystem::path rejected_settings_path();

// The transient name of a replace-write: the target with its extension replaced by
// "writing". Writers add their own suffix to it so that no two share a file.
std::filesystem::path transient_path_prefix(const std::filesystem::path& target);

// Deletes the transient files that writers killed mid-write left in the folder: names of the
// form "<prefix>.<pid>.<serial>" whose prefix `ours` accepts, whose writer process is gone
// and whose lock no writer holds. Ignores every failure.
void remove_stale_transients(const std::filesystem::path& folder, bool (*ours)(std::string_view prefix, const void* context),
                             const void* context);

// Stores the bytes at the target so that the target is always either the old file or
// the complete new one: they go to a transient file of this writer alone beside the
// target, which then replaces it in one rename. On failure the transient file is
// removed and the error is "save" with the target path. Stale transients of the same
// target are removed first.
tv::Result<void, engine::RackError> write_file_replacing(const std::filesystem::path& target, std::string_view bytes);

// The stored settings; a missing file gives the defaults and creates nothing.
tv::Result<StoredSettings, engine::RackError> load_settings();

// Writes the whole record to the settings file, creating the data root when needed.
tv::Result<void, engine::RackError> save_settings(const StoredSettings& settings);

// Moves the settings file aside as "settings.rejected.json" (replacing an older one) and
// returns that path.
tv::Result<std::filesystem::path, engine::RackError> reject_settings_file();

// The start-up alert after a failed load: the load error's user text, and whether the
// unusable file was moved aside.
std::string settings_unreadable_alert(const engine::RackError& load_error, bool moved_aside);

// What the desktop program starts with: the stored settings, or the defaults after an
// unusable file was moved aside, with the alert to post in that case.
struct StartupSettings {
    StoredSettings settings;
    std::optional<std::string> alert;
};
StartupSettings load_settings_for_startup();

}  // namespace tv::app
