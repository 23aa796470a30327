/*
 * Works out the folder that holds the program's data and builds the error values for failed
 * storage operations. data_root gathers the environment and leaves the choice to data_root_for,
 * which reads nothing from the system itself and so gives the same path for the same input.
 * create_folder_tree reports through storage_error, whose error code form words the code and
 * passes it to the text form.
 */
#include "app/storage/data_root.hpp"

#include "app/platform/unicode_text.hpp"
#include "common/system_error.hpp"
#include "common/user_home.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tv::app {

namespace {

std::optional<std::string> environment_value(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable gives none, while one set to nothing gives an empty string.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// Relative and empty values count as not set, so the search goes on to the next source: "data" is
// skipped, "/data" is taken.
bool is_absolute_text(const std::optional<std::string>& value) {
    return value.has_value() && !value->empty() && value->front() == '/';
}

}  // namespace

std::filesystem::path data_root_for(const DataRootEnvironment& environment) {
    std::filesystem::path base;
    if (is_absolute_text(environment.data_home)) {
        base = *environment.data_home;
    } else if (is_absolute_text(environment.xdg_data_home)) {
        base = *environment.xdg_data_home;
    } else {
        std::optional<std::string> home = environment.home;
        if (!home || home->empty()) home = environment.user_db_home;
        if (home && !home->empty()) {
            base = std::filesystem::path(*home) / ".local/share";
        } else {
            base = ".";
        }
    }
    return base / "Zenvik Software" / "Tessarvolind";
}

std::filesystem::path data_root() {
    DataRootEnvironment environment;
    environment.data_home = environment_value("TESSARVOLIND_DATA_HOME");
    environment.xdg_data_home = environment_value("XDG_DATA_HOME");
    environment.home = environment_value("HOME");
    // The user database is asked only when it decides the result.
    if (!is_absolute_text(environment.data_home) && !is_absolute_text(environment.xdg_data_home) &&
        (!environment.home || environment.home->empty())) {
        environment.user_db_home = tv::user_database_home();
    }
    return data_root_for(environment);
}

std::string system_error_text(int error_number) { return tv::system_error_text(error_number); }

engine::RackError storage_error(std::string_view action, const std::filesystem::path& path, std::error_code error) {
    // Both categories carry errno numbers here, so they share one wording; other categories word
    // their own values.
    std::string text = error.category() == std::system_category() || error.category() == std::generic_category()
                           ? system_error_text(error.value())
                           : error.message();
    return storage_error(action, path, std::move(text));
}

engine::RackError storage_error(std::string_view action, const std::filesystem::path& path, std::string error_text) {
    return engine::RackError{engine::RackError::Io{std::string(action), path_display_text(path), std::move(error_text)}};
}

tv::Result<void, engine::RackError> create_folder_tree(const std::filesystem::path& folder) {
    // An empty path stands for the current folder, but the error names the path as it was given.
    const std::filesystem::path target = folder.empty() ? std::filesystem::path(".") : folder;
    std::error_code error;
    std::filesystem::create_directories(target, error);
    if (error) return tv::unexpected(storage_error("create", folder, error));
    return {};
}

}  // namespace tv::app
