/*
 * Finds the user's home folder, preferring the environment and falling back to a user database
 * lookup with a growing buffer.
 */
#include "common/user_home.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace tv {

std::optional<std::string> user_database_home() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit to report.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    for (int attempt = 0; attempt < 8; ++attempt) {
        passwd entry{};
        passwd* found = nullptr;
        const int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE) {
            // Doubling from 16384 reaches 2 MiB on the eighth and last try.
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A zero `rc` with a null `found` means the user has no entry.
        if (rc != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
        return std::string(found->pw_dir);
    }
    return std::nullopt;
}

std::optional<std::string> home_folder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return std::string(home);
    return user_database_home();
}

}  // namespace tv
