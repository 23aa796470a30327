/*
 * Downloads a release into the user's cache folder and lets it appear under its final name only
 * after its size and SHA-256 match the release record. download_release checks the name, takes the
 * folder's lock and reuses a matching staged copy if there is one. Otherwise it streams the body
 * into a temporary file while counting and hashing it, then syncs and renames that file.
 * update_cache_dir gives the folder to both the download and the later removal, so the two agree
 * on where files lie.
 */
#include "update/download.hpp"

#include "common/system_error.hpp"
#include "common/user_home.hpp"
#include "update/http_client.hpp"
#include "update/private_file.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

namespace tv::update {

namespace {

// hex() finishes the context, so call it once, after the last add().
class Sha256 {
public:
    Sha256() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) { EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr); }
    void add(std::string_view bytes) { EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()); }
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context_.get(), digest, &length);
        static constexpr char kHex[] = "0123456789abcdef";
        std::string text;
        for (unsigned int i = 0; i < length; ++i) {
            // High half first: byte 0xaf becomes "af". The digits are lower case because callers
            // compare the digest as text.
            text += kHex[digest[i] >> 4];
            text += kHex[digest[i] & 15];
        }
        return text;
    }

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context_;
};

std::string quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

std::string at_path(int error_number, const std::filesystem::path& path) {
    return system_error_text(error_number) + " at path " + quoted(path);
}

// A name of one entry of the staging folder, none of its own (the lock, a temporary file).
bool is_plain_file_name(std::string_view name) {
    // The leading-dot rule also refuses "." and "..", and keeps a release from taking a temporary
    // file's name.
    if (name.empty() || name.size() > 255 || name.front() == '.' || name == "download.lock") return false;
    for (const char c : name) {
        // Without the cast, bytes of UTF-8 letters could be negative and count as control
        // characters.
        if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    }
    return true;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    Sha256 digest;
    digest.add(bytes);
    return digest.hex();
}

Result<std::filesystem::path, std::string> update_cache_dir(std::string_view product) {
    std::filesystem::path cache;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    // Only an absolute path counts; an empty or relative value falls back to the home folder.
    if (xdg != nullptr && xdg[0] == '/') {
        cache = xdg;
    } else if (auto home = home_folder()) {
        cache = std::filesystem::path(*home) / ".cache";
    } else {
        return tv::unexpected(std::string("No user cache directory"));
    }
    return cache / "zenvik-software" / std::string(product) / "updates";
}

bool staged_file_matches(const std::filesystem::path& path, const Download& record) {
    struct stat info {};
    // lstat looks at a link itself, so a link fails the regular-file test; comparing sizes first
    // avoids hashing a file that cannot match.
    if (::lstat(path.c_str(), &info) != 0) return false;
    if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) != record.size) return false;
    // O_NOFOLLOW refuses a link put there after the lstat.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.get() < 0) return false;
    Sha256 digest;
    std::vector<char> block(65536);
    while (true) {
        const ssize_t got = ::read(file.get(), block.data(), block.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) break;
        digest.add(std::string_view(block.data(), static_cast<std::size_t>(got)));
    }
    return digest.hex() == record.sha256;
}

Result<std::filesystem::path, std::string> download_release(std::string_view product, const Download& record,
                                                            const DownloadProgress& progress,
                                                            const UpdateConfig& config) {
    // Must come before the name is joined to the folder: "../x" would leave it and "/x" would
    // replace it.
    if (!is_plain_file_name(record.file_name)) return tv::unexpected(std::string(kUnsafeFileNameText));
    auto folder = update_cache_dir(product);
    if (!folder) return tv::unexpected(folder.error());
    auto client = build_http_client(config);
    if (!client) return tv::unexpected(client.error());
    if (auto made = create_folders(*folder); !made) return tv::unexpected(made.error());
    auto lock = open_lock_file(*folder / "download.lock");
    if (!lock) return tv::unexpected(lock.error());
    // Does not wait for another holder. The lock goes with the open descriptor, so the handle has
    // to stay in scope until the rename is done.
    if (::flock(lock->get(), LOCK_EX | LOCK_NB) != 0) return tv::unexpected(std::string(kDownloadBusyText));

    remove_stale_temp_files(*folder);
    const std::filesystem::path target = *folder / record.file_name;
    // Looked at under the lock, so a copy another instance has just finished is found.
    if (staged_file_matches(target, record)) return target;

    // Created beside the target, so the rename stays within one file system and replaces the
    // target in one step.
    auto temp = TempFile::create(*folder);
    if (!temp) return tv::unexpected(at_path(temp.error(), *folder / ".tmpXXXXXX"));

    std::uint64_t received = 0;
    Sha256 digest;
    std::string stop_text;
    auto on_head = [&](const ResponseHead& head) {
        // A missing Content-Length is accepted, because the bytes are counted as they arrive.
        if (head.status != 200 || (head.content_length && *head.content_length != record.size)) {
            stop_text = std::string(kUnexpectedResponseText);
            return Flow::Stop;
        }
        return Flow::Continue;
    };
    auto on_chunk = [&](std::string_view chunk) {
        received += chunk.size();
        // Tested before writing: with a record of 100 bytes and 90 received, a chunk of 20 makes
        // 110 and stops with 90 on disk.
        if (received > record.size) {
            stop_text = std::string(kTooLargeText);
            return Flow::Stop;
        }
        if (auto written = temp->write_all(chunk); !written) {
            stop_text = at_path(written.error(), temp->path());
            return Flow::Stop;
        }
        digest.add(chunk);
        if (progress) progress(received);
        return Flow::Continue;
    };
    auto sent = client->get(record.url, std::nullopt, on_head, on_chunk);
    if (!sent) return tv::unexpected(sent.error().stopped_by_caller ? stop_text : sent.error().text);

    // Catches a body that ended early as well as altered bytes; the temporary file has not yet got
    // the final name.
    if (received != record.size || digest.hex() != record.sha256) {
        return tv::unexpected(std::string(kDigestMismatchText));
    }
    // Synced before the rename, so that after a crash the final name does not stand for contents
    // that never reached the disk.
    if (auto synced = temp->sync(); !synced) return tv::unexpected(system_error_text(synced.error()));
    if (auto renamed = temp->rename_to(target); !renamed) {
        return tv::unexpected("failed to persist temporary file: " + system_error_text(renamed.error()));
    }
    return target;
}

void remove_staged_update(std::string_view product, const SemVer& version, UpdatePlatform platform) {
    auto folder = update_cache_dir(product);
    if (!folder) return;
    // Has to follow the same pattern as expected_name in check_release_consistency, or the staged
    // file is not found.
    const std::string name =
        std::string(product) + "-" + to_string(version) + "-" + std::string(platform_info(platform).asset_name);
    std::error_code ignored;
    std::filesystem::remove(*folder / name, ignored);
}

}  // namespace tv::update
