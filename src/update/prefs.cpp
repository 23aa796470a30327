/*
 * Keeps the per-user update settings in a small JSON file that several processes share. Plain
 * reads take no lock, because writers swap in a finished file by rename and so never expose
 * half-written text. The setters, the check claim and the clearing of an installed version go
 * through locked_update, which holds a file lock while it reads the current settings, lets a
 * callback change them and writes the result. Failures come back as text, and an unreadable or
 * malformed file stops an update before anything is replaced.
 */
#include "update/prefs.hpp"

#include "common/system_error.hpp"
#include "common/user_home.hpp"
#include "update/private_file.hpp"
#include "update/strict_json.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace tv::update {

namespace {

using nlohmann::json;

// An explicit path wins, and the product is then not looked at.
Result<std::filesystem::path, std::string> resolve(const PrefsLocation& location) {
    if (location.path) return *location.path;
    return update_prefs_path(location.product);
}

// Accepts an object with named fields or an array of exactly three values in the order automatic,
// last_check, pending. Both shapes are reduced to the same three pointers, so the type checks
// after the branches serve both. Unknown keys of an object are ignored and disappear at the next
// write, since serialize_update_prefs knows just these three.
Result<Prefs, std::string> parse_prefs(std::string_view text) {
    auto document = parse_strict_json(text);
    if (!document) return tv::unexpected(document.error());
    const json& value = *document;
    const json* automatic = nullptr;
    const json* last_check = nullptr;
    const json* pending = nullptr;
    if (value.is_array()) {
        if (value.size() != 3) return tv::unexpected("invalid length " + std::to_string(value.size()) + ", expected 3 values");
        automatic = &value[0];
        last_check = &value[1];
        pending = &value[2];
    } else if (value.is_object()) {
        // The returned pointers refer into `document`, so they are good only while it lives; a
        // missing key gives null.
        auto find = [&value](const char* key) -> const json* {
            auto found = value.find(key);
            return found == value.end() ? nullptr : &*found;
        };
        automatic = find("automatic");
        last_check = find("last_check");
        pending = find("pending");
        // An absent `pending` gets no error here because it counts the same as null. The array
        // form still needs its third value, which may be null.
        if (automatic == nullptr) return tv::unexpected(std::string("missing field `automatic`"));
        if (last_check == nullptr) return tv::unexpected(std::string("missing field `last_check`"));
    } else {
        return tv::unexpected(std::string("invalid type: expected an update settings object"));
    }
    Prefs prefs;
    if (!automatic->is_boolean()) return tv::unexpected(std::string("invalid type for `automatic`: expected a boolean"));
    // The parser stores whole numbers without a sign as unsigned, so -1 and 1.5 are both refused
    // here.
    if (!last_check->is_number_unsigned()) {
        return tv::unexpected(std::string("invalid type for `last_check`: expected a non-negative integer"));
    }
    prefs.automatic = automatic->get<bool>();
    prefs.last_check = last_check->get<std::uint64_t>();
    if (pending != nullptr && !pending->is_null()) {
        if (!pending->is_string()) return tv::unexpected(std::string("invalid type for `pending`: expected a string or null"));
        prefs.pending = pending->get<std::string>();
    }
    return prefs;
}

// Read, change and replace the file under the exclusive "updates.lock" of its folder.
Result<Prefs, std::string> locked_update(const std::filesystem::path& path,
                                         const std::function<Result<void, std::string>(Prefs&)>& change) {
    const std::filesystem::path folder = path.parent_path();
    // A bare file name such as "updates.json" has an empty parent and is refused before anything
    // is created.
    if (folder.empty()) return tv::unexpected(std::string("Invalid update settings directory"));
    if (auto made = create_folders(folder); !made) return tv::unexpected(made.error());
    // The lock sits on a file of its own because the rename below replaces the settings file; a
    // lock on that would stay with the old, replaced file. It is released when `lock` closes at
    // return, after `temp` has been destroyed.
    auto lock = open_lock_file(folder / "updates.lock");
    if (!lock) return tv::unexpected(lock.error());
    // Blocks until the current holder lets go; a signal that interrupts the wait just starts it
    // again.
    while (::flock(lock->get(), LOCK_EX) != 0) {
        if (errno != EINTR) return tv::unexpected(system_error_text(errno));
    }
    // Needs the lock: a writer creates its temporary file first and locks it a moment later, and
    // in between the file would look abandoned.
    remove_stale_temp_files(folder);
    // Read only now, under the lock, so that the change builds on the latest settings and not on a
    // copy another process has since replaced.
    auto prefs = read_update_prefs(path);
    if (!prefs) return prefs;
    if (auto changed = change(*prefs); !changed) return tv::unexpected(changed.error());
    // Created in the target's own folder because a rename cannot cross file systems. Every early
    // return from here on drops `temp`, which deletes the file.
    auto temp = TempFile::create(folder);
    if (!temp) return tv::unexpected(system_error_text(temp.error()));
    if (auto written = temp->write_all(serialize_update_prefs(*prefs)); !written) {
        return tv::unexpected(system_error_text(written.error()));
    }
    // Content goes to disk before the name changes, so a crash should not leave the settings name
    // on a file whose data was never stored.
    if (auto synced = temp->sync(); !synced) return tv::unexpected(system_error_text(synced.error()));
    if (auto renamed = temp->rename_to(path); !renamed) {
        return tv::unexpected("failed to persist temporary file: " + system_error_text(renamed.error()));
    }
    return prefs;
}

// A clock set before 1970 gives 0, since casting the negative count would yield a huge unsigned
// time.
std::uint64_t now_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

}  // namespace

Result<std::filesystem::path, std::string> update_prefs_path(std::string_view product) {
    std::filesystem::path config;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute path counts; an unset, empty or relative value falls back to ".config" in
    // the home folder.
    if (xdg != nullptr && xdg[0] == '/') {
        config = xdg;
    } else if (auto home = home_folder()) {
        config = std::filesystem::path(*home) / ".config";
    } else {
        return tv::unexpected(std::string("No user configuration directory"));
    }
    return config / "zenvik-software" / std::string(product) / "updates.json";
}

Result<Prefs, std::string> read_update_prefs(const std::filesystem::path& path) {
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        // Only a missing file means defaults. Other errors must be reported, or locked_update
        // would overwrite settings it merely failed to read. An existing but empty file is a parse
        // error.
        if (errno == ENOENT) return Prefs{};
        return tv::unexpected(system_error_text(errno));
    }
    std::string text;
    char block[4096];
    while (true) {
        const ssize_t got = ::read(file.get(), block, sizeof block);
        if (got < 0) {
            if (errno == EINTR) continue;
            return tv::unexpected(system_error_text(errno));
        }
        if (got == 0) break;
        text.append(block, static_cast<std::size_t>(got));
    }
    return parse_prefs(text);
}

std::string serialize_update_prefs(const Prefs& prefs) {
    // Goes through the JSON library so that quotes and backslashes in the version are escaped.
    // Default settings serialize as {"automatic":true,"last_check":0,"pending":null}.
    json pending = prefs.pending ? json(*prefs.pending) : json(nullptr);
    return "{\"automatic\":" + std::string(prefs.automatic ? "true" : "false") +
           ",\"last_check\":" + std::to_string(prefs.last_check) + ",\"pending\":" + pending.dump() + "}";
}

// Reads without the lock first, so the usual start with nothing to clear neither waits nor writes.
Result<LoadedUpdatePrefs, std::string> load_update_prefs(std::string_view product, std::string_view running_version) {
    auto path = update_prefs_path(product);
    if (!path) return tv::unexpected(path.error());
    auto first = read_update_prefs(*path);
    if (!first) return tv::unexpected(first.error());
    LoadedUpdatePrefs loaded{*first, std::nullopt};
    if (!first->pending) return loaded;
    const auto pending = parse_semver(*first->pending);
    const auto running = parse_semver(running_version);
    // With 1.2.0 pending, running 1.1.9 keeps it, while 1.2.0 or 1.3.0 counts as installed. Build
    // metadata matters too: 1.2.0+1 does not complete 1.2.0+2. If either text is not a valid
    // version, the pending entry stays.
    if (!pending || !running || compare_total(*running, *pending) < 0) return loaded;

    const std::string seen = *first->pending;
    bool cleared = false;
    auto updated = locked_update(*path, [&](Prefs& prefs) -> Result<void, std::string> {
        // Another instance may have replaced the pending version since the first read.
        if (prefs.pending && *prefs.pending == seen) {
            prefs.pending.reset();
            cleared = true;
        }
        return {};
    });
    if (!updated) return tv::unexpected(updated.error());
    loaded.prefs = *updated;
    // Set only by the process that did the clearing, so of several instances starting together one
    // reports the finished installation.
    if (cleared) loaded.installed = pending;
    return loaded;
}

// Decides and records the claim under one lock, so when two instances ask at once the second
// already sees the first one's time. A manual request is due even with automatic checks off, and
// it also restarts the interval for automatic ones.
Result<ClaimedCheck, std::string> claim_update_check_at(const PrefsLocation& location, bool automatic_request,
                                                        std::uint64_t now_s) {
    auto path = resolve(location);
    if (!path) return tv::unexpected(path.error());
    bool due = false;
    auto updated = locked_update(*path, [&](Prefs& prefs) -> Result<void, std::string> {
        if (!automatic_request) {
            due = true;
        } else if (!prefs.automatic) {
            due = false;
        } else if (now_s >= prefs.last_check) {
            // The branch condition keeps this unsigned subtraction from wrapping. With last_check
            // 1000, a time of 87399 gives 86399 and is not due; 87400 gives 86400 and is.
            due = now_s - prefs.last_check >= kCheckInterval_s;
        } else {
            due = true;  // the clock is behind the stored time
        }
        if (due) prefs.last_check = now_s;
        return {};
    });
    if (!updated) return tv::unexpected(updated.error());
    return ClaimedCheck{*updated, due};
}

Result<ClaimedCheck, std::string> claim_update_check(const PrefsLocation& location, bool automatic_request) {
    return claim_update_check_at(location, automatic_request, now_seconds());
}

Result<Prefs, std::string> set_automatic_checks(const PrefsLocation& location, bool enabled) {
    auto path = resolve(location);
    if (!path) return tv::unexpected(path.error());
    return locked_update(*path, [&](Prefs& prefs) -> Result<void, std::string> {
        prefs.automatic = enabled;
        return {};
    });
}

// The text is stored without a syntax check; one that parse_semver refuses stays pending in
// load_update_prefs until it is replaced or cleared.
Result<Prefs, std::string> set_pending_update(const PrefsLocation& location, std::string_view version) {
    auto path = resolve(location);
    if (!path) return tv::unexpected(path.error());
    return locked_update(*path, [&](Prefs& prefs) -> Result<void, std::string> {
        prefs.pending = std::string(version);
        return {};
    });
}

// Compares the exact text, so a different version recorded in the meantime survives. No match is
// still a success and returns the current settings.
Result<Prefs, std::string> clear_pending_update(const PrefsLocation& location, std::string_view version) {
    auto path = resolve(location);
    if (!path) return tv::unexpected(path.error());
    return locked_update(*path, [&](Prefs& prefs) -> Result<void, std::string> {
        if (prefs.pending && *prefs.pending == version) prefs.pending.reset();
        return {};
    });
}

}  // namespace tv::update
