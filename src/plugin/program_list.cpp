/*
 * Joins the built-in rigs and the user's rig files into one index range and turns an entry into a
 * name, a category or a rack. An index is resolved once into a RigProgram, and the later calls
 * work from that, so a user entry keeps its path even if the folder changes. Racks of user rigs
 * pass through a bounded read, a UTF-8 check, parsing and conversion, and a failure at one of
 * these steps yields none.
 */
#include "plugin/program_list.hpp"

#include "app/storage/preset_json.hpp"
#include "app/platform/unicode_text.hpp"
#include "engine/rigs/factory_rigs.hpp"
#include "engine/rigs/preset_document.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

namespace tv::plugin {
namespace {

// Closes the descriptor on every way out.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// The file's bytes, none unless it is a regular file of at most the bound. The
// open does not wait (a FIFO swapped in after the listing opens at once and is
// then refused by its type), and the read stops one byte past the bound, so a
// file growing meanwhile cannot make it read on.
std::optional<std::string> read_bounded_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    FileDescriptor file;
    do {
        file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (file.fd < 0 && errno == EINTR);
    if (file.fd < 0) return std::nullopt;
    struct stat info {};
    // Type and size are asked of the open descriptor, not the path, so they describe the very file
    // that is read below.
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > max_bytes) return std::nullopt;
    std::string bytes;
    std::array<char, 16384> buffer;
    // A file of exactly the bound still gets one more read, which must report the end before the
    // bytes are accepted; leaving the loop means the file grew past it.
    while (bytes.size() <= max_bytes) {
        const ssize_t n = ::read(file.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return bytes;
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

}  // namespace

app::RigListing user_rig_programs() {
    app::RigListing listing = app::list_preset_dir_or_empty();
    std::erase_if(listing, [](const app::RigFileEntry& entry) {
        std::error_code error;
        // Links are followed, so a link to a regular file stays. A failed query sets the error
        // instead of throwing and gives a type that is not regular, which drops the entry.
        return !std::filesystem::is_regular_file(std::filesystem::status(entry.path, error));
    });
    return listing;
}

std::int32_t rig_program_count() {
    const std::size_t users = user_rig_programs().size();
    // Caps the user share so that the sum still fits the signed 32-bit count.
    constexpr std::size_t room = static_cast<std::size_t>(INT32_MAX) - engine::factory_rig_count;
    return static_cast<std::int32_t>(engine::factory_rig_count + std::min(users, room));
}

std::optional<RigProgram> rig_program(std::int32_t index) {
    if (index < 0) return std::nullopt;
    const auto i = static_cast<std::size_t>(index);
    // A factory index is answered without touching the rig folder.
    if (i < engine::factory_rig_count) return RigProgram{i, {}};
    app::RigListing users = user_rig_programs();
    // User rigs start right after the factory ones: with 36 of those, index 36 is user entry 0.
    const std::size_t j = i - engine::factory_rig_count;
    if (j >= users.size()) return std::nullopt;
    return RigProgram{std::nullopt, std::move(users[j])};
}

std::string rig_program_name(const RigProgram& program) {
    if (program.factory) return std::string(engine::factory_rig_names()[*program.factory]);
    return program.user.name;
}

std::string_view rig_program_category(const RigProgram& program) {
    if (!program.factory) return "User";
    // Indexed by the numeric value of the engine's category, so the order here must match that
    // enumeration.
    static constexpr std::string_view names[] = {"Clean", "Rock", "Metal", "Lead", "Blues", "Ambient"};
    const auto category = engine::rig_category(engine::factory_rig_names()[*program.factory]);
    return names[static_cast<std::size_t>(category)];
}

bool is_category_attribute(std::string_view attribute_id) {
    return attribute_id == "Style" || attribute_id == "Category" || attribute_id == "Instrument";
}

std::optional<engine::RackState> rig_program_rack(const RigProgram& program) {
    if (program.factory) return engine::factory_preset_by_name(engine::factory_rig_names()[*program.factory]);
    return read_user_rig_rack(program.user.path);
}

std::optional<engine::RackState> read_user_rig_rack(const std::filesystem::path& path) {
    const auto bytes = read_bounded_regular_file(path, max_program_file_bytes);
    if (!bytes || !app::is_valid_utf8(*bytes)) return std::nullopt;
    const auto document = app::read_rig_text(*bytes);
    if (!document) return std::nullopt;
    auto rack = engine::rack_from_document(*document);
    if (!rack) return std::nullopt;
    return *rack;
}

}  // namespace tv::plugin
