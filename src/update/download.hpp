#pragma once

#include "common/result.hpp"
#include "update/feed.hpp"
#include "update/semver.hpp"
#include "update/update_config.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tv::update {

inline constexpr std::string_view kDownloadBusyText = "Another instance is downloading this update.";
inline constexpr std::string_view kUnexpectedResponseText = "The download server returned an unexpected response.";
inline constexpr std::string_view kTooLargeText = "The update is larger than its release record.";
inline constexpr std::string_view kUnsafeFileNameText = "The update's file name is not a plain file name.";
inline constexpr std::string_view kDigestMismatchText = "The update does not match the published SHA-256.";

// "<user cache folder>/zenvik-software/<product>/updates", or "No user cache directory".
Result<std::filesystem::path, std::string> update_cache_dir(std::string_view product);

// Called with the bytes received so far, after each chunk is written and digested.
using DownloadProgress = std::function<void(std::uint64_t)>;

// Fetches the release into the staging folder and proves its size and SHA-256; a verified copy
// already there is reused. Blocks the calling (worker) thread.
Result<std::filesystem::path, std::string> download_release(std::string_view product, const Download& record,
                                                            const DownloadProgress& progress,
                                                            const UpdateConfig& config = default_update_config());

// A regular file (not a link) of the record's size and digest. Never fails: errors read false.
bool staged_file_matches(const std::filesystem::path& path, const Download& record);

// Deletes the staged file of that release; ignores every failure.
void remove_staged_update(std::string_view product, const SemVer& version, UpdatePlatform platform);

// 64 lower-case hexadecimal digits of the SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

}  // namespace tv::update
