#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::app {

// One question to the desktop portal's file chooser.
struct FileChooserRequest {
    struct Filter {
        std::string name;
        std::vector<std::string> globs;  // "*.wav", "*.WAV": the portal matches case-sensitively
    };
    bool save = false;       // SaveFile instead of OpenFile
    bool directory = false;  // pick a folder
    std::string title;
    std::vector<Filter> filters;
    std::optional<std::string> current_name;            // the proposed file name of a save
    std::optional<std::filesystem::path> current_folder;  // where the dialog starts
};

// What the portal gave: `reached` is false when no portal could be asked (no session
// bus, no portal on it, the call failed), so another dialog may stand in; otherwise
// `path` is the choice, or none for a cancel.
struct FileChooserAnswer {
    bool reached = false;
    std::optional<std::filesystem::path> path;
};

// Asks org.freedesktop.portal.FileChooser on the session bus and waits for the
// request's Response. The wait ends with the player's answer, or when the portal
// leaves the bus; `answer_limit` bounds it further (none: no limit). Once `cancelled` is
// set (looked at every 100 ms) the request is closed on the portal and the answer is a
// cancel.
FileChooserAnswer ask_file_chooser_portal(const FileChooserRequest& request,
                                          std::optional<std::chrono::milliseconds> answer_limit = std::nullopt,
                                          const std::atomic<bool>* cancelled = nullptr);

// The local path of a "file://" URI, percent escapes decoded; none for any other
// scheme, a remote host, a bad escape or an escaped NUL.
std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri);

}  // namespace tv::app
