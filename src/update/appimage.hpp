#pragma once

#include "common/result.hpp"
#include "update/feed.hpp"
#include "update/private_file.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tv::update {

// The installed AppImage as it was when the program started; any change of these numbers later
// means somebody else replaced it.
struct AppImageInstallation {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_seconds = 0;
    std::int64_t modified_nanoseconds = 0;

    bool operator==(const AppImageInstallation&) const = default;
};

inline constexpr std::string_view kNotRegularAppImageText = "The AppImage is not a regular file.";
inline constexpr std::string_view kNotSupportedAppImageText = "The file is not a supported AppImage.";
inline constexpr std::string_view kReplacingBusyText = "Another instance is replacing the AppImage.";
inline constexpr std::string_view kInstallationChangedText =
    "The installed AppImage changed after startup. Reopen it and check for updates.";
inline constexpr std::string_view kInvalidAppImageLocationText = "Invalid AppImage location";
inline constexpr std::string_view kStagedAppImageFailedText = "The staged AppImage failed verification.";

// A read-only handle at offset 0 of a regular file with the ELF magic and "AI" 2 at byte 8.
Result<FileHandle, std::string> verify_appimage(const std::string& path);

// The AppImage this program was started from (APPIMAGE, APPDIR and /proc/self/exe agreeing), if any.
std::optional<AppImageInstallation> locate_running_appimage();

// Replaces the installed AppImage with a verified copy of the staged file in one rename.
// Never runs the downloaded file.
Result<void, std::string> replace_appimage(const AppImageInstallation& installation, const std::string& staged_path,
                                           const Download& record);

}  // namespace tv::update
