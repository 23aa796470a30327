#pragma once

#include "common/result.hpp"
#include "engine/rigs/preset_document.hpp"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tv::app {

// The desktop's opener program, found on PATH.
inline constexpr const char* folder_opener_program = "xdg-open";

// A started opener and the folder it was asked to show.
struct OpenerJob {
    pid_t pid;
    std::filesystem::path folder;
};

// Starts the opener with the folder as its only argument (no shell is involved) and
// hands it to a tracked watcher thread without waiting. A start failure is "open" with the
// folder and "the desktop could not start `xdg-open`: {system error}".
tv::Result<void, engine::RackError> open_folder_in_desktop(const std::filesystem::path& folder);

// Body of the watcher thread: waits for the opener; a non-zero exit code leaves
// "Could not open {folder}: xdg-open exited with {code}" in the opener slot.
void watch_opened_folder(OpenerJob job);

// Empties the program-wide opener slot and returns its message, if any.
std::optional<std::string> take_opener_error();

}  // namespace tv::app
