/*
 * Keeps the user's rigs as one JSON file each in the presets folder, and loads, saves, imports,
 * exports and deletes them. The lower functions return a RackError and leave reporting to the
 * caller; load_library_rig, save_user_rig and delete_user_rig wrap them and post the outcome to a
 * StatusSink. Saves and imports both pass through write_preset_to_library, which takes the bank
 * lock, looks for a stored name that differs only in case and then writes. The folder is listed
 * afresh for each operation, so no listing is cached between calls.
 */
#include "app/storage/rig_library.hpp"

#include "app/storage/bank_lock.hpp"
#include "app/storage/data_root.hpp"
#include "app/storage/file_io.hpp"
#include "app/platform/folder_opener.hpp"
#include "app/storage/preset_json.hpp"
#include "app/storage/settings_store.hpp"
#include "app/platform/unicode_text.hpp"
#include "engine/rigs/rig_name.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <system_error>

namespace tv::app {

namespace {

using engine::RackError;

// The longest rig name's transient file (".tvpreset.writing" and the pid and
// serial of the writer) must still be a valid file name.
static_assert(engine::preset_name_max_bytes + std::string_view(".tvpreset.writing.4194304.18446744073709551615").size() <=
              255);

// Wraps an errno value as a std::error_code, the form in which std::filesystem failures also reach
// storage_error.
std::error_code os_error(int number) { return std::error_code(number, std::system_category()); }

// The length test has to come first: for a text shorter than the suffix the unsigned subtraction
// would wrap around and substr would throw.
bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Puts the first argument at the first "{}" and the second at any later one. Only the pattern is
// scanned, so a rig name that itself contains "{}" is copied as it stands.
std::string message_with(std::string_view pattern, std::string_view first, std::string_view second = {}) {
    std::string out;
    std::size_t placeholder = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
            out += placeholder++ == 0 ? first : second;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// "<name>.tvpreset.writing": the transient prefix of a rig file.
bool is_rig_transient_prefix(std::string_view prefix, const void*) {
    static constexpr std::string_view suffix = ".tvpreset.writing";
    // Strictly longer, so that a bare ".tvpreset.writing" with no rig name before it does not
    // match.
    return prefix.size() > suffix.size() && ends_with(prefix, suffix);
}

}  // namespace

std::filesystem::path presets_dir() { return data_root() / "presets"; }

std::string presets_dir_text() { return path_display_text(presets_dir()); }

// Normalising here gives every caller the same file for the same name. A name that is already a
// path to a file must not be passed in.
std::filesystem::path rig_file_path(std::string_view name) {
    return presets_dir() / (engine::normalize_preset_name(name) + std::string(rig_file_extension));
}

bool rig_name_order(std::string_view a, std::string_view b) {
    const std::string lower_a = unicode_lower(a);
    const std::string lower_b = unicode_lower(b);
    // The second comparison makes the order total for names that differ only in case: "Lead" comes
    // before "lead" because the byte for L is smaller.
    if (lower_a != lower_b) return lower_a < lower_b;
    return a < b;
}

bool rig_name_order(const RigListEntry& a, const RigListEntry& b) { return rig_name_order(a.name, b.name); }

tv::Result<RigListing, RackError> list_preset_dir(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error) return tv::unexpected(storage_error("list", folder, error));
    RigListing listing;
    // The error_code overload keeps a failed step from throwing.
    for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
        if (error) return tv::unexpected(storage_error("list", folder, error));
        const std::string file_name = it->path().filename().native();
        // The extension test also passes over transient files, whose names end in the writer's pid
        // and serial. For "Lead.tvpreset.json" the 14 bytes of the extension are cut off and
        // "Lead" remains.
        if (!is_valid_utf8(file_name) || !ends_with(file_name, rig_file_extension)) continue;
        listing.push_back(
            RigFileEntry{file_name.substr(0, file_name.size() - rig_file_extension.size()), folder / file_name});
    }
    // A failed increment turns the iterator into the end iterator and so leaves the loop; without
    // this test a partial listing would be returned as a complete one.
    if (error) return tv::unexpected(storage_error("list", folder, error));

    std::stable_sort(listing.begin(), listing.end(),
                     [](const RigFileEntry& a, const RigFileEntry& b) { return rig_name_order(a.name, b.name); });
    return listing;
}

RigListing list_preset_dir_or_empty() {
    auto listing = list_preset_dir(presets_dir());
    if (!listing) return {};
    return std::move(listing).value();
}

tv::Result<engine::PresetDocument, RackError> read_rig_file(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path, max_document_file_bytes);
    // EFBIG marks a file above max_document_file_bytes and gets its own text; the other errno
    // values are reported with the system's message.
    if (!bytes && bytes.error() == EFBIG) return tv::unexpected(storage_error("read", path, document_too_large_text(path)));
    if (!bytes) return tv::unexpected(storage_error("read", path, os_error(bytes.error())));
    // Tested before parsing, so that a bad encoding is reported as a read failure and not as a
    // JSON error.
    if (!is_valid_utf8(*bytes)) {
        return tv::unexpected(storage_error("read", path, std::string("stream did not contain valid UTF-8")));
    }
    auto document = read_rig_text(*bytes);
    if (!document) {
        return tv::unexpected(RackError{RackError::InvalidJson{path_display_text(path), std::move(document).error()}});
    }
    return std::move(document).value();
}

tv::Result<std::filesystem::path, RackError> write_rig_document(const engine::PresetDocument& document,
                                                                const std::filesystem::path& path) {
    if (auto created = create_folder_tree(presets_dir()); !created) return tv::unexpected(created.error());
    std::string text;
    // The whole text is built before the file is touched, so an exception while encoding becomes
    // an error result and leaves an existing rig as it was.
    try {
        text = write_rig_text(document);
    } catch (const std::exception& e) {
        return tv::unexpected(storage_error("encode", path, std::string(e.what())));
    }
    if (auto written = write_file_replacing(path, text); !written) return tv::unexpected(written.error());
    return path;
}

// The document's own name chooses the file, so a caller that wants to overwrite a stored rig has
// to put that rig's name into the document first.
tv::Result<std::filesystem::path, RackError> write_rig_to_library(const engine::PresetDocument& document) {
    return write_rig_document(document, rig_file_path(document.name));
}

tv::Result<void, RackError> delete_rig_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return tv::unexpected(storage_error("delete", path, os_error(errno)));
    return {};
}

tv::Result<std::string, RackError> write_preset_to_library(std::string_view name, const engine::RackState& rack) {
    const std::filesystem::path folder = presets_dir();
    if (auto created = create_folder_tree(folder); !created) return tv::unexpected(created.error());

    // Held from before the listing until the file is written, so that saves of several
    // processes under names that differ only in case end in one file.
    auto lock = BankLock::acquire();
    if (!lock) return tv::unexpected(std::move(lock).error());
    // Clears leftovers of interrupted saves while the lock is held. The predicate ignores its
    // context argument, hence the null pointer.
    remove_stale_transients(folder, is_rig_transient_prefix, nullptr);

    auto listing = list_preset_dir(folder);
    if (!listing) return tv::unexpected(std::move(listing).error());

    // The normalised name is used unless a stored one matches it in lower case. With "Lead"
    // stored, saving "LEAD" sets this to "Lead", so the existing file is replaced and no second
    // one appears beside it.
    std::string used = engine::normalize_preset_name(name);
    const std::string lower = unicode_lower(used);
    for (const auto& entry : *listing) {
        if (unicode_lower(entry.name) == lower) {
            used = entry.name;
            break;
        }
    }
    // The document is built with the name just chosen, which keeps the name inside the file in
    // step with the file's name.
    auto written = write_rig_to_library(engine::document_from_rack(used, rack));
    if (!written) return tv::unexpected(std::move(written).error());
    return used;
}

tv::Result<std::filesystem::path, RackError> export_rig_file(const std::filesystem::path& destination,
                                                             std::string_view name, const engine::RackState& rack) {
    // The name is trimmed but not normalised, and it goes only into the document; the destination
    // alone decides the file. No bank lock is taken and no stored rig is looked up.
    std::string trimmed(trim_unicode_space(name));
    if (trimmed.empty()) trimmed = "Custom Rig";
    return write_rig_document(engine::document_from_rack(std::move(trimmed), rack), destination);
}

tv::Result<ImportedRig, RackError> import_rig_file(const std::filesystem::path& path) {
    auto document = read_rig_file(path);
    if (!document) return tv::unexpected(std::move(document).error());
    // The document is converted before anything is saved, so a file that parses but does not make
    // a valid rack leaves the library unchanged.
    auto rack = engine::rack_from_document(*document);
    if (!rack) return tv::unexpected(std::move(rack).error());

    std::string name(trim_unicode_space(document->name));
    if (name.empty()) {
        const std::string file_name = path.filename().native();
        if (file_name.empty() || !is_valid_utf8(file_name)) {
            // The full extension is tested before ".json" because it ends in ".json" too:
            // "Lead.tvpreset.json" has to give "Lead" and not "Lead.tvpreset".
            name = "Imported Rig";
        } else if (ends_with(file_name, rig_file_extension)) {
            name = file_name.substr(0, file_name.size() - rig_file_extension.size());
        } else if (ends_with(file_name, ".json")) {
            name = file_name.substr(0, file_name.size() - 5);
        } else {
            name = file_name;
        }
    }
    // The library may hold the rig under another spelling, so the name returned to the caller is
    // the one the save reports.
    auto used = write_preset_to_library(name, *rack);
    if (!used) return tv::unexpected(std::move(used).error());
    return ImportedRig{std::move(used).value(), *rack};
}

tv::Result<void, RackError> reveal_rig_folder() {
    const std::filesystem::path folder = presets_dir();
    // The folder may not exist before the first save, and the desktop needs one to open.
    if (auto created = create_folder_tree(folder); !created) return created;
    return open_folder_in_desktop(folder);
}

std::optional<LoadedRig> load_library_rig(std::string_view name, engine::PresetSource bank, StatusSink& status) {
    // Factory rigs come from the engine by name and need no file access, so they load even when
    // the presets folder cannot be read.
    if (bank == engine::PresetSource::Factory) {
        auto rack = engine::factory_preset_by_name(name);
        if (!rack) {
            status.post(StatusKind::Warning, message_with("No factory voice named {}", name));
            return std::nullopt;
        }
        return LoadedRig{*rack, std::string(name)};
    }
    // Names are matched exactly here, unlike when saving. A folder that cannot be listed counts as
    // empty and ends in the same warning as a missing file.
    const RigListing listing = list_preset_dir_or_empty();
    const auto found =
        std::find_if(listing.begin(), listing.end(), [&](const RigFileEntry& entry) { return entry.name == name; });
    if (found == listing.end()) {
        status.post(StatusKind::Warning, message_with("The file for {} is no longer in the folder", name));
        return std::nullopt;
    }
    auto document = read_rig_file(found->path);
    if (!document) {
        status.post(StatusKind::Warning,
                    message_with("Could not open {}: {}", name, engine::rack_error_message(document.error())));
        return std::nullopt;
    }
    auto rack = engine::rack_from_document(*document);
    if (!rack) {
        status.post(StatusKind::Warning,
                    message_with("Could not open {}: {}", name, engine::rack_error_message(rack.error())));
        return std::nullopt;
    }
    return LoadedRig{*rack, std::string(name)};
}

tv::Result<std::string, RackError> save_user_rig(std::string_view name, const engine::RackState& rack,
                                                 StatusSink& status) {
    auto used = write_preset_to_library(name, rack);
    if (!used) {
        status.post(StatusKind::Warning,
                    message_with("Could not save {}: {}", name, engine::rack_error_message(used.error())));
        return used;
    }
    // A difference from the normalised name means that a stored spelling was taken over. This is
    // tested first, so a save over another spelling reports that and not a problem with the name.
    if (*used != engine::normalize_preset_name(name)) {
        status.post(StatusKind::Notice, message_with("Saved over {}: names that differ only by case are one voice", *used));
    } else if (auto problem = engine::preset_name_problem(name)) {
        status.post(StatusKind::Notice, message_with("Saved, {}", *problem));
    } else {
        status.post(StatusKind::Notice, message_with("Saved {}", *used));
    }
    return used;
}

bool delete_user_rig(std::string_view name, StatusSink& status) {
    // The path comes from the listing and is not rebuilt from the name, so the file removed is the
    // one that was listed under it.
    const RigListing listing = list_preset_dir_or_empty();
    const auto found =
        std::find_if(listing.begin(), listing.end(), [&](const RigFileEntry& entry) { return entry.name == name; });
    if (found == listing.end()) {
        status.post(StatusKind::Alert, message_with("No voice of yours named {}", name));
        return false;
    }
    if (auto deleted = delete_rig_file(found->path); !deleted) {
        status.post(StatusKind::Warning,
                    message_with("Could not delete {}: {}", name, engine::rack_error_message(deleted.error())));
        return false;
    }
    status.post(StatusKind::Notice, message_with("Deleted {}", name));
    return true;
}

std::optional<RigFileEntry> find_user_rig_for_name(std::string_view name) {
    // Whole paths are compared in lower case, with the extension and normalisation added by
    // rig_file_path. This looks without the bank lock, so another process may change the folder
    // before a save follows.
    const std::string wanted = unicode_lower(path_display_text(rig_file_path(name)));
    for (auto& entry : list_preset_dir_or_empty()) {
        if (unicode_lower(path_display_text(entry.path)) == wanted) return entry;
    }
    return std::nullopt;
}

}  // namespace tv::app
