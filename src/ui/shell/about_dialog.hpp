#pragma once

// The about dialog: the kit's about pieces in a dialog sheet, with the preset folder's
// link, and the paragraph on how the program and the plug-in share their engine.

#include "app/actions/action.hpp"
#include "kit/dialogs/about.hpp"
#include "kit/ids.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tv::kit {
class Context;
class Ui;
struct Catalog;
}  // namespace tv::kit

namespace tv::ui {

inline constexpr kit::Id about_dialog_id = kit::root_id("tessarvolind-about");
inline constexpr float about_dialog_width = 424.0f;
inline constexpr float about_dialog_min_width = 240.0f;
inline constexpr float about_dialog_fallback_width = 520.0f;
inline constexpr kit::KitIcon about_dialog_icon = kit::icons::flame;
inline constexpr float about_paragraph_size = 11.5f;

// Decision codes of one frame of the dialog.
inline constexpr std::uint8_t about_none = 0;
inline constexpr std::uint8_t about_closed = 1;
inline constexpr std::uint8_t about_open_folder = 4;
inline constexpr std::uint8_t about_copied = 5;

// What the dialog shows.
struct AboutRecord {
    std::string tagline;
    std::string count_line;    // empty: none
    std::string edition_line;  // empty: none
    std::optional<std::string> folder_label;
    std::optional<std::string> folder_path;
    float width = about_dialog_width;
};
AboutRecord about_record(const kit::Context& context, std::string_view presets_folder, bool hosted);
// max(width, 240), or 520 for a width that is not finite.
float about_sheet_width(float width);
kit::AboutInfo about_info(const AboutRecord& record);

struct AboutTextFlags {
    bool copied = false;       // the build block's Copy Info
    bool open_folder = false;  // the note block's folder link
};
// The dialog's scrolling body.
AboutTextFlags draw_about_text(kit::Ui& ui, const AboutRecord& record, const kit::DialogTexts& texts,
                               const kit::KitTheme& theme, const kit::Context* phrases, float item_spacing);

// One frame of the sheet; the code is kept under the dialog id's "decision" child, so a
// discarded pass's decision reaches the pass that follows.
std::uint8_t about_dialog_decision(const AboutRecord& record, kit::Context& context, const kit::DialogTexts& texts);

// Nothing while `open` is false. Closing queues ShowAbout(false); the folder link queues
// OpenPresetFolder and leaves the dialog open.
void show_about_dialog(kit::Context& context, bool open, std::string_view presets_folder, bool hosted,
                       app::FrameActions& actions);

}  // namespace tv::ui
