#pragma once

#include "common/result.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tv::app {

inline constexpr std::string_view plugin_product_id = "tessarvolind";
inline constexpr std::string_view plugin_bundle_name = "Tessarvolind";

// Copies the packaged bundle "plugins/{bundle_name}.vst3" next to the executable into the
// target folder (or into the target itself when it is named like the bundle). Updates
// swap the contents under a lock; a bundle another installation owns is refused; an
// unchanged build is not copied again. Returns the installed bundle folder.
// `executable_folder` defaults to the running executable's folder.
tv::Result<std::filesystem::path, std::string> install_packaged_vst3(
    std::string_view product, std::string_view bundle_name, const std::filesystem::path& target,
    std::optional<std::filesystem::path> executable_folder = std::nullopt);

// True when the path exists, false when it does not; an error for a symbolic link.
tv::Result<bool, std::string> check_not_redirected(const std::filesystem::path& path);
// Like check_not_redirected; an existing folder must hold our ownership marker.
tv::Result<bool, std::string> check_owned(const std::filesystem::path& path, std::string_view marker_text);
// Copies regular files and folders; anything else fails. The destination exists.
tv::Result<void, std::string> copy_bundle_tree(const std::filesystem::path& source,
                                               const std::filesystem::path& destination);

// Six random letters and digits.
std::string random_staging_suffix();
// A new folder inside `parent` named prefix + suffix(); a taken name draws another suffix.
tv::Result<std::filesystem::path, std::string> make_staging_folder(
    const std::filesystem::path& parent, const std::string& prefix,
    const std::function<std::string()>& suffix = random_staging_suffix);

}  // namespace tv::app
