#pragma once

#include "common/result.hpp"
#include "update/semver.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tv::update {

// Per-user update preferences in "updates.json", shared by every running instance.
struct Prefs {
    bool automatic = true;
    std::uint64_t last_check = 0;  // seconds since the epoch of the last claimed check; 0 = never
    std::optional<std::string> pending;  // version being installed, not yet seen running

    bool operator==(const Prefs&) const = default;
};

struct LoadedUpdatePrefs {
    Prefs prefs;
    std::optional<SemVer> installed;  // the pending installation was just found completed
};

struct ClaimedCheck {
    Prefs prefs;
    bool due = false;
};

// Either the default file of the product or an explicit file.
struct PrefsLocation {
    std::string product;
    std::optional<std::filesystem::path> path;
};

inline constexpr std::uint64_t kCheckInterval_s = 86400;

// "<user configuration folder>/zenvik-software/<product>/updates.json".
Result<std::filesystem::path, std::string> update_prefs_path(std::string_view product);

// The defaults when the file does not exist (nothing is created).
Result<Prefs, std::string> read_update_prefs(const std::filesystem::path& path);

// The file's JSON form: compact, keys in the order automatic, last_check, pending.
std::string serialize_update_prefs(const Prefs& prefs);

Result<LoadedUpdatePrefs, std::string> load_update_prefs(std::string_view product, std::string_view running_version);

Result<ClaimedCheck, std::string> claim_update_check(const PrefsLocation& location, bool automatic_request);
// The same with the clock read given (seconds since the epoch).
Result<ClaimedCheck, std::string> claim_update_check_at(const PrefsLocation& location, bool automatic_request,
                                                        std::uint64_t now_s);
Result<Prefs, std::string> set_automatic_checks(const PrefsLocation& location, bool enabled);
Result<Prefs, std::string> set_pending_update(const PrefsLocation& location, std::string_view version);
Result<Prefs, std::string> clear_pending_update(const PrefsLocation& location, std::string_view version);

}  // namespace tv::update
