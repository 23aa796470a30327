#pragma once

#include "engine/rigs/rig_name.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tv::app {

// Titles and filters of the rig library's file dialogs.
inline constexpr std::string_view export_rig_dialog_title = "Export Guitar Rig Preset (.tvpreset.json)";
inline constexpr std::string_view import_rig_dialog_title = "Import Guitar Rig Preset (.tvpreset.json)";
inline constexpr std::string_view plugin_folder_dialog_title =
    "Choose DAW VST3 Folder to Export Tessarvolind.vst3 (e.g. Documents\\VST3)";
inline constexpr std::string_view rig_file_filter_name = "Tessarvolind Preset";
inline constexpr std::string_view rig_file_filter_extension = "json";
inline constexpr std::string_view cabinet_ir_dialog_title = "Load Guitar Cabinet Impulse Response (.wav)";
inline constexpr std::string_view cabinet_ir_filter_name = "WAV Impulse Response";
// File choosers match extensions case by case: both forms, so that CAB.WAV shows too.
inline constexpr std::string_view cabinet_ir_filter_extensions[] = {"wav", "WAV"};

// The file name the export dialog proposes for the current rig.
inline std::string export_rig_proposed_file_name(std::string_view rig_name) {
    return engine::normalize_preset_name(rig_name) + ".tvpreset.json";
}

// The platform's native file dialogs. Each blocks the calling thread until the user
// answers and returns the chosen path, or none when the user cancels.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // Save dialog proposing export_rig_proposed_file_name(current_rig_name).
    virtual std::optional<std::filesystem::path> export_rig_dialog(std::string_view current_rig_name) = 0;
    // Open-file dialog.
    virtual std::optional<std::filesystem::path> import_rig_dialog() = 0;
    // Folder dialog starting in the user's documents folder when the platform names one.
    virtual std::optional<std::filesystem::path> choose_plugin_folder_dialog() = 0;
    // Open-file dialog titled cabinet_ir_dialog_title with the WAV filter.
    virtual std::optional<std::filesystem::path> pick_cabinet_ir_file() = 0;
    // False once a dialog could not be shown at all; its none then was no answer.
    virtual bool available() const { return true; }
    // Called from another thread: takes an open dialog off the screen, so its call returns
    // none soon; every later call returns none at once.
    virtual void cancel() {}
};

}  // namespace tv::app
