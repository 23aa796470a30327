/*
 * Installs the VST3 bundle shipped beside the running executable into a folder chosen by the
 * caller, or updates it there. The package is checked first; then, under a lock file next to the
 * bundle, leftovers of interrupted runs are cleared and either a whole new bundle is built or the
 * contents of an existing one are swapped. New files are always assembled under a temporary name
 * and renamed into place. A marker file inside the contents records who installed them, and
 * contents without the right marker are refused. Failures travel as text, and the entry point adds
 * a common prefix to those of the export itself.
 */
#include "app/platform/plugin_export.hpp"

#include "common/exclusive_file.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace tv::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view marker_file = ".zenvik-store-install";
constexpr std::string_view redirected_text = "The VST3 installation path is redirected.";
constexpr std::string_view foreign_text =
    "Another installation owns this VST3 folder. Remove the existing plug-in with its installer and reopen the Store app.";
constexpr std::string_view incomplete_text = "The packaged VST3 bundle is incomplete.";
constexpr std::string_view staging_prefix = ".store-";

using Failure = tv::Unexpected<std::string>;
Failure fail(std::string text) { return tv::unexpected(std::move(text)); }
Failure fail(const std::error_code& ec) { return fail(ec.message()); }
// Reads errno, so it has to run before any other call that may change it; the cleanup paths below
// build the error first and close afterwards.
Failure fail_errno() { return fail(std::error_code(errno, std::generic_category())); }

tv::Result<std::string, std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail_errno();
    std::ostringstream text;
    // An empty file sets the fail bit on `text`, not on `in`, so it yields an empty string and not
    // an error.
    text << in.rdbuf();
    if (in.bad()) return fail_errno();
    return text.str();
}

// Writes everything to a descriptor and closes it.
tv::Result<void, std::string> write_and_close(int fd, std::string_view text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const auto error = fail_errno();
            ::close(fd);
            return error;
        }
        // write may accept fewer bytes than asked, so the loop continues behind those already
        // written.
        written += static_cast<std::size_t>(n);
    }
    // Flushed before closing, so a disk error that appears only on write-back is still reported
    // here.
    if (::fsync(fd) != 0) {
        const auto error = fail_errno();
        ::close(fd);
        return error;
    }
    if (::close(fd) != 0) return fail_errno();
    return {};
}

// A new file at exactly this name: whatever already holds it (a planted link above all) is an error.
tv::Result<int, std::string> create_new_file(const fs::path& path, mode_t mode) {
    auto created = tv::create_exclusive_file([&](std::uint64_t) { return path; }, mode, 1);
    if (!created) return fail(std::error_code(created.error(), std::generic_category()));
    return created->fd;
}

tv::Result<void, std::string> write_text(const fs::path& path, std::string_view text) {
    auto fd = create_new_file(path, 0666);
    if (!fd) return fail(fd.error());
    return write_and_close(*fd, text);
}

// Copies a regular file's bytes and permission bits into a new file.
tv::Result<void, std::string> copy_file_bytes(const fs::path& from, const fs::path& to) {
    // O_NOFOLLOW makes the open fail if the name has become a symbolic link since the directory
    // was listed.
    const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return fail_errno();
    struct stat info {};
    if (::fstat(in, &info) != 0) {
        const auto error = fail_errno();
        ::close(in);
        return error;
    }
    auto out = create_new_file(to, info.st_mode & 07777);
    if (!out) {
        ::close(in);
        return fail(out.error());
    }
    // Captures errno from the failed read or write before the two closes can overwrite it.
    const auto give_up = [&] {
        const auto error = fail_errno();
        ::close(in);
        ::close(*out);
        return error;
    };
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return give_up();
        if (n == 0) break;
        for (std::size_t done = 0; done < static_cast<std::size_t>(n);) {
            const ssize_t w = ::write(*out, buffer + done, static_cast<std::size_t>(n) - done);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return give_up();
            done += static_cast<std::size_t>(w);
        }
    }
    ::close(in);
    // The process mask may have narrowed the bits at creation.
    if (::fchmod(*out, info.st_mode & 07777) != 0) {
        const auto error = fail_errno();
        ::close(*out);
        return error;
    }
    if (::close(*out) != 0) return fail_errno();
    return {};
}

tv::Result<void, std::string> make_folder(const fs::path& path) {
    if (::mkdir(path.c_str(), 0777) != 0) return fail_errno();
    return {};
}

}  // namespace

std::string random_staging_suffix() {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    // The array holds 62 characters and a terminating NUL, so sizeof is 63 and the last valid
    // index is 63 - 2 = 61.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string suffix;
    // The length of six is also what remove_stale_staging expects; change both together, or
    // leftovers are no longer recognised.
    for (int i = 0; i < 6; ++i) suffix += letters[pick(device)];
    return suffix;
}

// A name that anything holds already (a planted link or file too) is never used.
tv::Result<fs::path, std::string> make_staging_folder(const fs::path& parent, const std::string& prefix,
                                                      const std::function<std::string()>& suffix) {
    // The suffix is drawn inside the callback, so another attempt gets another name.
    auto made = tv::create_exclusive_folder([&](std::uint64_t) { return parent / (prefix + suffix()); }, 0777, 16);
    if (!made) return fail(std::error_code(made.error(), std::generic_category()));
    return *made;
}

namespace {

// For cleanup where an earlier error, or none at all, is what the caller should hear about.
void remove_tree_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

tv::Result<void, std::string> remove_tree(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return fail(ec);
    return {};
}

tv::Result<void, std::string> rename_path(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return fail_errno();
    return {};
}

// Removes our leftover staging folders (name starting with the prefix) in the folder.
void remove_stale_staging(const fs::path& folder, std::string_view prefix) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // For ".store-" the length must be 7 + 6 = 13, so ".store-aB3xY9" matches. The six
        // characters themselves are not checked.
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) {
            std::error_code link_ec;
            // is_directory follows links, hence the second test: a link with a matching name is
            // left alone.
            if (it->is_directory(link_ec) && !it->is_symlink(link_ec)) remove_tree_quietly(it->path());
        }
    }
}

// An exclusive advisory lock on a file, held until destruction.
class FileLock {
public:
    static tv::Result<FileLock, std::string> take(const fs::path& path) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) return fail_errno();
        // Blocks until another holder lets go. The kernel also releases the lock when the holding
        // process dies, so a crash leaves no lock behind, only the file.
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            const auto error = fail_errno();
            ::close(fd);
            return error;
        }
        return FileLock(fd);
    }
    // The source is set to -1 so that just one object closes the descriptor; closing it twice
    // could hit an unrelated file opened in between.
    FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileLock& operator=(FileLock&&) = delete;
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_;
};

// Folds only A to Z and compares other bytes exactly, independent of the locale.
bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The name becomes part of several paths, so allowing only ASCII letters and digits keeps
// separators and dots out: "../x" cannot lead out of the chosen folder.
bool valid_bundle_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ascii_alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!ascii_alnum) return false;
    }
    return true;
}

std::string linux_module_relative(std::string_view bundle_name) {
    return "x86_64-linux/" + std::string(bundle_name) + ".so";
}

tv::Result<fs::path, std::string> running_executable_folder() {
    std::error_code ec;
    // On Linux this link names the running program's file, whatever the working directory or the
    // command line say.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(ec);
    if (!exe.has_parent_path() || exe.parent_path() == exe) return fail("Could not locate the installed Store package.");
    return exe.parent_path();
}

struct Paths {
    fs::path contents;     // package contents
    fs::path description;  // package build description
    fs::path destination;
};

// Checks the build description and the Linux module; returns the description text.
tv::Result<std::string, std::string> check_package(const Paths& paths, std::string_view product,
                                                   std::string_view bundle_name) {
    auto text = read_text(paths.description);
    if (!text) return text;
    nlohmann::json description;
    try {
        description = nlohmann::json::parse(*text);
    } catch (const nlohmann::json::exception& error) {
        return fail(error.what());
    }
    auto member_is = [&](const char* key, std::string_view want) {
        const auto it = description.find(key);
        return it != description.end() && it->is_string() && it->get<std::string>() == want;
    };
    // The object test comes first, so members are only looked up in a JSON object. A missing
    // member, one that is not a string and a wrong value all count as an incomplete package.
    if (!description.is_object() || !member_is("schema", "zenvik.vst3-bundle.v1") || !member_is("product", product) ||
        !member_is("platform", "linux")) {
        return fail(std::string(incomplete_text));
    }
    std::error_code ec;
    if (!fs::is_regular_file(paths.contents / linux_module_relative(bundle_name), ec)) {
        return fail("The packaged VST3 bundle has no Linux module (Contents/" + linux_module_relative(bundle_name) + ").");
    }
    return text;
}

// Stages the package contents with the marker in a new folder of `parent`.
tv::Result<fs::path, std::string> stage_contents(const fs::path& parent, const std::string& prefix,
                                                 const fs::path& contents, const std::string& marker) {
    // The folder is made inside `parent`, which keeps it on the same file system; the later rename
    // could not cross to another one.
    auto staging = make_staging_folder(parent, prefix);
    if (!staging) return staging;
    auto copied = copy_bundle_tree(contents, *staging);
    // Written after the tree is complete. It must be a new file, so a package that already
    // contains this name makes the export fail.
    if (copied) copied = write_text(*staging / marker_file, marker);
    if (!copied) {
        remove_tree_quietly(*staging);
        return fail(copied.error());
    }
    return staging;
}

// Removes the previous contents after renaming them to a staging name: an export killed
// while removing them then leaves a stale staging folder (cleared by the next export),
// never a previous-contents folder whose marker is already gone, which the next export
// would take for another installation's.
tv::Result<void, std::string> discard_previous(const fs::path& bundle, const fs::path& previous) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path doomed = bundle / (std::string(staging_prefix) + random_staging_suffix());
        // Never onto a name that something holds: an empty folder there would be replaced.
        if (::renameat2(AT_FDCWD, previous.c_str(), AT_FDCWD, doomed.c_str(), RENAME_NOREPLACE) == 0) {
            return remove_tree(doomed);
        }
        // EEXIST means the drawn name is taken, and another one is tried, up to 16 in all; any
        // other error ends the attempt.
        if (errno != EEXIST) return fail_errno();
    }
    return fail(std::error_code(EEXIST, std::generic_category()));
}

// Into an existing bundle folder: the swap of the installed and the previous contents.
tv::Result<void, std::string> update_bundle(const Paths& paths, const std::string& description_text,
                                            std::string_view bundle_name, const std::string& marker) {
    const fs::path& d = paths.destination;
    if (auto r = check_not_redirected(d); !r) return fail(r.error());
    const fs::path lock_path = d / ".install.lock";
    if (auto r = check_not_redirected(lock_path); !r) return fail(r.error());
    auto lock = FileLock::take(lock_path);
    if (!lock) return fail(lock.error());
    remove_stale_staging(d, staging_prefix);

    const fs::path installed = d / "Contents";
    const fs::path previous = d / ".previous-contents";
    auto previous_exists = check_owned(previous, marker);
    // Ownership of both folders is settled before either is renamed or removed, so foreign
    // contents stop the update with nothing of theirs changed.
    if (!previous_exists) return fail(previous_exists.error());
    auto installed_exists = check_owned(installed, marker);
    if (!installed_exists) return fail(installed_exists.error());

    // This state arises when a run ended between the two renames below: the old contents were
    // moved aside and nothing took their place. Moving them back gives the bundle its plug-in
    // again even if the rest of this run fails.
    if (*previous_exists && !*installed_exists) {
        if (auto r = rename_path(previous, installed); !r) return r;
        *previous_exists = false;
        *installed_exists = true;
    }
    if (*installed_exists) {
        std::error_code ec;
        const bool module_there = fs::exists(installed / linux_module_relative(bundle_name), ec);
        auto installed_description = read_text(installed / "Resources/build.json");
        // build.json is part of the copied tree, so equal text means the same package build is
        // installed, and there is nothing to do as long as the module is there too.
        if (module_there && installed_description && *installed_description == description_text) return {};
    }
    // Both present means that a run ended after the swap but before its cleanup. The old folder
    // has to go now, because the rename of the installed contents cannot replace a folder that has
    // files in it.
    if (*previous_exists) {
        if (auto r = discard_previous(d, previous); !r) return r;
    }
    // Copying is the slow part and the likeliest to fail, so it is finished while the installed
    // contents are still in place.
    auto staging = stage_contents(d, std::string(staging_prefix), paths.contents, marker);
    if (!staging) return fail(staging.error());
    bool moved_aside = false;
    if (*installed_exists) {
        if (auto r = rename_path(installed, previous); !r) {
            remove_tree_quietly(*staging);
            return r;
        }
        moved_aside = true;
    }
    if (auto r = rename_path(*staging, installed); !r) {
        auto error = r.error();
        if (moved_aside) {
            // If moving back fails as well, that error is the one reported. The old contents then
            // stay under the previous name, where the next export finds and restores them.
            if (auto back = rename_path(previous, installed); !back) error = back.error();
        }
        remove_tree_quietly(*staging);
        return fail(error);
    }
    if (moved_aside) {
        if (auto r = discard_previous(d, previous); !r) return r;
    }
    return {};
}

// A bundle folder that does not exist yet is built whole in a hidden folder beside it
// and renamed into place, so it never appears half-filled.
tv::Result<void, std::string> first_install(const Paths& paths, std::string_view bundle_name,
                                            const std::string& marker) {
    const fs::path parent = paths.destination.parent_path();
    // data() may be used as a C string only because staging_prefix views a whole literal. For the
    // bundle "Foo" this gives ".Foo.store-", and install_packaged_vst3 must form the same prefix
    // to find leftovers.
    const std::string prefix = "." + std::string(bundle_name) + staging_prefix.data();
    auto staging = make_staging_folder(parent, prefix);
    if (!staging) return fail(staging.error());
    auto contents = make_folder(*staging / "Contents");
    // Each step runs only if the last one succeeded, and `contents` carries the first error
    // through to the cleanup.
    if (contents) {
        auto copied = copy_bundle_tree(paths.contents, *staging / "Contents");
        if (copied) copied = write_text(*staging / "Contents" / marker_file, marker);
        contents = copied;
    }
    if (contents) contents = write_text(*staging / ".install.lock", "");
    // The final step: the caller holds the lock beside the bundle and has seen that the
    // destination does not exist.
    if (contents) contents = rename_path(*staging, paths.destination);
    if (!contents) remove_tree_quietly(*staging);
    return contents;
}

}  // namespace

// Yields false for a missing path, true for an existing one and an error for a symbolic link. Only
// the last component is examined; links higher up in the path are followed as usual.
tv::Result<bool, std::string> check_not_redirected(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    // Tested before `ec`, because a missing path may also set the error code and is a normal
    // answer here.
    if (status.type() == fs::file_type::not_found) return false;
    if (ec) return fail(ec);
    if (status.type() == fs::file_type::symlink) return fail(std::string(redirected_text));
    return true;
}

// Yields false when the folder is missing and true when its marker holds exactly `marker_text`. An
// existing folder with no marker or a different one is an error, so callers never treat foreign
// contents as replaceable.
tv::Result<bool, std::string> check_owned(const fs::path& path, std::string_view marker_text) {
    auto exists = check_not_redirected(path);
    if (!exists || !*exists) return exists;
    const fs::path marker = path / marker_file;
    auto marker_exists = check_not_redirected(marker);
    if (!marker_exists) return marker_exists;
    if (!*marker_exists) return fail(std::string(foreign_text));
    auto text = read_text(marker);
    if (!text) return fail(text.error());
    if (*text != marker_text) return fail(std::string(foreign_text));
    return true;
}

// Copies recursively into a folder that must already exist. Names already present there are
// errors, and so are links, sockets and other special entries in the source. What was copied
// before a failure stays, and the callers delete the whole staging folder.
tv::Result<void, std::string> copy_bundle_tree(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    fs::directory_iterator it(source, ec);
    if (ec) return fail(ec);
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return fail(ec);
        const fs::file_status status = it->symlink_status(ec);
        if (ec) return fail(ec);
        const fs::path target = destination / it->path().filename();
        if (status.type() == fs::file_type::regular) {
            if (auto copied = copy_file_bytes(it->path(), target); !copied) return copied;
        } else if (status.type() == fs::file_type::directory) {
            if (auto made = make_folder(target); !made) return made;
            if (auto copied = copy_bundle_tree(it->path(), target); !copied) return copied;
        } else {
            return fail("Unexpected non-regular VST3 bundle entry.");
        }
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops as if
    // finished; without this test a partial copy would pass for a complete one.
    if (ec) return fail(ec);
    return {};
}

tv::Result<fs::path, std::string> install_packaged_vst3(std::string_view product, std::string_view bundle_name,
                                                        const fs::path& target,
                                                        std::optional<fs::path> executable_folder) {
    if (!valid_bundle_name(bundle_name)) return fail("Invalid packaged instrument name.");
    if (!executable_folder) {
        auto found = running_executable_folder();
        if (!found) return fail(found.error());
        executable_folder = *found;
    }
    const std::string bundle_folder = std::string(bundle_name) + ".vst3";
    Paths paths;
    paths.contents = *executable_folder / "plugins" / bundle_folder / "Contents";
    paths.description = paths.contents / "Resources/build.json";
    const fs::path target_name = target.filename().empty() ? target.parent_path().filename() : target.filename();
    // The target may be the bundle itself or the folder to hold it: for "Foo", "/x/foo.VST3" is
    // used as it stands, while "/x/VST3" becomes "/x/VST3/Foo.vst3".
    paths.destination = iequals_ascii(target_name.string(), bundle_folder) ? target : target / bundle_folder;
    const std::string marker = "zenvik-software." + std::string(product);

    auto run = [&]() -> tv::Result<void, std::string> {
        // The package is checked before any folder or lock file is created, so a broken one leaves
        // the target untouched.
        auto description = check_package(paths, product, bundle_name);
        if (!description) return fail(description.error());
        const fs::path parent = paths.destination.parent_path();
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return fail(ec);
        if (auto r = check_not_redirected(paths.destination); !r) return fail(r.error());
        // One lock beside the bundle serialises first installs and cleans their leftovers.
        auto parent_lock = FileLock::take(parent / ("." + std::string(bundle_name) + ".install.lock"));
        if (!parent_lock) return fail(parent_lock.error());
        remove_stale_staging(parent, "." + std::string(bundle_name) + staging_prefix.data());
        // Asked again under the lock: another export may have finished its first install while
        // this one was waiting, and then this run must update instead.
        auto exists = check_not_redirected(paths.destination);
        if (!exists) return fail(exists.error());
        if (!*exists) return first_install(paths, bundle_name, marker);
        return update_bundle(paths, *description, bundle_name, marker);
    };
    auto outcome = run();
    if (!outcome) return fail("VST3 export failed: " + outcome.error());
    return paths.destination;
}

}  // namespace tv::app
