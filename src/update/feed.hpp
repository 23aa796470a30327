#pragma once

#include "common/result.hpp"
#include "update/update_config.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tv::update {

// Platforms the update service knows, in its table order; the desktop program names the first.
enum class UpdatePlatform { LinuxX64 = 0, WindowsX64 = 1, MacosUniversal = 2 };

struct PlatformInfo {
    std::string_view platform;
    std::string_view arch;
    std::string_view kind;
    std::string_view asset_name;
};

const PlatformInfo& platform_info(UpdatePlatform platform);

// The offered release, kept and copied as a plain value.
struct Download {
    std::string version;
    std::string file_name;
    std::uint64_t size = 0;
    std::string sha256;
    std::string url;
    std::string platform;
    std::string arch;
    std::string kind;

    bool operator==(const Download&) const = default;
};

// An offered release, no update (empty), or a text for the user.
using FeedResult = Result<std::optional<Download>, std::string>;

inline constexpr std::string_view kInconsistentReleaseText =
    "The update service returned inconsistent release information.";
inline constexpr std::string_view kFeedTooLargeText = "Update information exceeds the size limit.";
inline constexpr std::size_t kFeedBodyLimit = 131072;

// Asks the update service for the newest release; blocks the calling (worker) thread.
FeedResult fetch_latest_release(std::string_view product, std::string_view current_version, UpdatePlatform platform,
                                const UpdateConfig& config = default_update_config());

// Judges a complete reply body against what was asked and the download server's naming rules.
FeedResult check_release_consistency(std::string_view product, std::string_view current_version,
                                     UpdatePlatform platform, std::string_view body,
                                     const UpdateConfig& config = default_update_config());

// application/x-www-form-urlencoded form of one key or value.
std::string form_urlencode(std::string_view text);

}  // namespace tv::update
