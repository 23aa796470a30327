#pragma once

#include <optional>
#include <string>

namespace tv {

// The current user's home folder as the user database records it, if it has one.
std::optional<std::string> user_database_home();

// HOME when it is set and not empty, else the user database's entry.
std::optional<std::string> home_folder();

}  // namespace tv
