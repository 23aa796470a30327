#pragma once

#include "app/platform/file_chooser_portal.hpp"
#include "app/platform/file_dialogs.hpp"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace tv::app {

inline constexpr std::string_view no_file_dialog_text =
    "No file dialog is available: install xdg-desktop-portal or zenity";

// The desktop's dialogs through zenity, found on PATH and started with its arguments
// (never through a shell). Without zenity every dialog answers none and `available`
// turns false.
class ZenityFileDialogs : public FileDialogs {
public:
    std::optional<std::filesystem::path> export_rig_dialog(std::string_view current_rig_name) override;
    std::optional<std::filesystem::path> import_rig_dialog() override;
    std::optional<std::filesystem::path> choose_plugin_folder_dialog() override;
    std::optional<std::filesystem::path> pick_cabinet_ir_file() override;
    bool available() const override { return available_; }
    // Ends a running zenity (it is reaped by the call that started it).
    void cancel() override;

private:
    std::optional<std::filesystem::path> run(std::vector<std::string> arguments);
    bool available_ = true;
    std::mutex child_lock_;
    pid_t child_ = 0;
    bool cancelled_ = false;
};

// The desktop's dialogs: the portal's file chooser on the session bus first, zenity when
// no portal answers. `available` turns false only when neither could be asked.
class DesktopFileDialogs : public FileDialogs {
public:
    // `answer_limit` bounds each wait for the player's answer (none: no limit).
    explicit DesktopFileDialogs(std::optional<std::chrono::milliseconds> answer_limit = std::nullopt)
        : answer_limit_(answer_limit) {}
    std::optional<std::filesystem::path> export_rig_dialog(std::string_view current_rig_name) override;
    std::optional<std::filesystem::path> import_rig_dialog() override;
    std::optional<std::filesystem::path> choose_plugin_folder_dialog() override;
    std::optional<std::filesystem::path> pick_cabinet_ir_file() override;
    bool available() const override { return available_; }
    // Closes the portal's request or ends zenity, whichever is showing.
    void cancel() override;

private:
    template <typename Fallback>
    std::optional<std::filesystem::path> ask(const FileChooserRequest& request, Fallback fallback);

    std::optional<std::chrono::milliseconds> answer_limit_;
    ZenityFileDialogs zenity_;
    std::atomic<bool> cancelled_{false};
    bool available_ = true;
};

}  // namespace tv::app
