#pragma once

// The browser's scrolling list: own rigs, then factory rigs, under their headings, and
// the texts for an empty own bank or a search that finds nothing.

#include "app/actions/action.hpp"
#include "app/storage/rig_list.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/paint/color.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tv::app {
struct AppView;
}
namespace tv::kit {
class Ui;
}

namespace tv::ui {

inline constexpr float rig_row_height = 27.0f;
inline constexpr float rig_row_min_width = 60.0f;
inline constexpr float rig_row_spacing = 2.0f;
inline constexpr float rig_row_radius = 6.0f;
inline constexpr float rig_row_text_size = 11.8f;
inline constexpr float rig_row_text_left = 10.0f;
inline constexpr float rig_delete_reserve = 24.0f;
inline constexpr float rig_delete_width = 22.0f;
inline constexpr float rig_delete_height = 26.0f;
inline constexpr float rig_delete_radius = 5.0f;
inline constexpr float rig_delete_icon_inset = 5.0f;
inline constexpr kit::KitIcon rig_delete_icon = kit::icons::trash_can;
inline constexpr float rig_heading_size = 9.5f;
inline constexpr float rig_note_size = 11.0f;
inline constexpr float rig_section_gap = 8.0f;

struct RigListInputs {
    std::span<const app::RigListEntry> user;
    std::span<const app::RigListEntry> factory;
    bool has_user_rigs = false;
    std::string_view filter;
    std::uint8_t category = 6;
    kit::Color heading_colour;
    bool chinese = false;
};

std::string own_rigs_heading(std::size_t count, bool chinese);
std::string_view own_rigs_empty_heading(bool chinese);
std::string_view own_rigs_none_yet(bool chinese);
std::string factory_heading(std::size_t count, bool chinese);
// The filter as typed; trimmed here.
std::string no_rig_matches(std::string_view filter, bool chinese);

// What the list shows, top to bottom: headings, notes (the 11-point texts), rows and the
// gaps after a section.
struct RigListLine {
    enum class Kind : std::uint8_t { Heading, Note, Row, Gap };
    Kind kind;
    std::string text;                  // headings and notes
    const app::RigListEntry* entry = nullptr;  // rows
};
std::vector<RigListLine> rig_list_lines(const RigListInputs& inputs);

// Whether the row is the loaded rig: the same name byte for byte and the same bank.
bool rig_row_active(const app::RigListEntry& entry, const app::AppView& view);
// The row area's width in a list W wide.
float rig_row_width(float available_width, bool deletable);

void draw_rig_list(kit::Ui& ui, const RigListInputs& inputs, const app::AppView& view, app::FrameActions& actions);
void draw_rig_section_heading(kit::Ui& ui, std::string_view text, kit::Color colour);
// A click on a row that is not loaded queues `LoadRig`; an own rig's delete button
// queues `RequestDeleteRig`.
void draw_rig_list_row(kit::Ui& ui, const app::RigListEntry& entry, const app::AppView& view,
                       app::FrameActions& actions);

}  // namespace tv::ui
