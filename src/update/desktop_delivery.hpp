#pragma once

#include "common/result.hpp"

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace tv::update {

enum class DeliveryAction { Open = 0, Reveal = 1 };

const char* delivery_action_word(DeliveryAction action);

struct DesktopDeliveryError {
    struct NotFound {
        std::filesystem::path path;
    };
    struct NotAFile {
        std::filesystem::path path;
    };
    struct NotResolved {
        std::filesystem::path path;
        std::string error;
    };
    struct LaunchFailed {
        DeliveryAction action;
        std::filesystem::path path;
        std::string error;
    };
    std::variant<NotFound, NotAFile, NotResolved, LaunchFailed> kind;

    std::string text() const;
};

// A program (found through PATH) and its arguments; started without a shell.
struct ExternalCommand {
    std::string program;
    std::vector<std::string> arguments;
};

// Shows the file selected in the file manager, or opens it with the desktop's default application.
Result<void, DesktopDeliveryError> deliver_path(const std::filesystem::path& path, DeliveryAction action);

// The delivery itself for a canonical path: reveal returns once its worker has started; open once
// xdg-open has started.
Result<void, std::string> reveal_path(const std::filesystem::path& path, DeliveryAction action);

// Starts the command on a worker thread and returns once it has started (or failed to).
Result<void, std::string> open_with_xdg_open(ExternalCommand command);

// "file://" and the path with every byte outside A-Z a-z 0-9 - . / _ ~ written as %XX.
std::string file_uri_for_path(const std::filesystem::path& path);

}  // namespace tv::update
