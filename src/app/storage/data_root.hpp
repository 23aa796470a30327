#pragma once

#include "common/result.hpp"
#include "engine/rigs/preset_document.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tv::app {

// The environment as the data root reads it; none means "not set".
struct DataRootEnvironment {
    std::optional<std::string> data_home;      // TESSARVOLIND_DATA_HOME
    std::optional<std::string> xdg_data_home;  // XDG_DATA_HOME
    std::optional<std::string> home;           // HOME
    std::optional<std::string> user_db_home;   // the current user's home in the user database
};

// The data root for that environment: an absolute TESSARVOLIND_DATA_HOME, else the XDG
// user data folder, else "."; then "Zenvik Software/Tessarvolind" below it.
std::filesystem::path data_root_for(const DataRootEnvironment& environment);

// The data root of this process, read from the environment on every call (never cached).
std::filesystem::path data_root();

// Builds RackError::Io: "could not {action} `{path}`: {error text}".
engine::RackError storage_error(std::string_view action, const std::filesystem::path& path, std::error_code error);
engine::RackError storage_error(std::string_view action, const std::filesystem::path& path, std::string error_text);

// The system's text for an error number: its description and " (os error N)".
std::string system_error_text(int error_number);

// Creates the folder and every missing parent (0777 less the umask); an existing folder is
// success. Fails with action "create" and the path given.
tv::Result<void, engine::RackError> create_folder_tree(const std::filesystem::path& folder);

}  // namespace tv::app
