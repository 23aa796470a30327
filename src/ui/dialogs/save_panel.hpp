#pragma once

#include "app/actions/action.hpp"
#include "app/state/app_state.hpp"
#include "app/storage/rig_list.hpp"
#include "engine/rigs/rack_state.hpp"
#include "kit/ids.hpp"
#include "ui/modals/shell_modals.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tv::kit {
class Context;
class Ui;
}  // namespace tv::kit

namespace tv::ui {

// The rig the save panel is about: its name, bank byte (0 factory, 1 the player's own,
// 2 not saved yet), the rig list, and for the summary card the rack and its edited flag
// (no card content without a rack).
struct CurrentRig {
    std::string_view name;
    std::uint8_t bank = 2;
    std::span<const app::RigListEntry> entries;
    const engine::RackState* rack = nullptr;
    bool edited = false;
};

inline constexpr std::uint64_t rig_name_field_salt = 0;
inline constexpr kit::Id rig_name_panel_id = kit::root_id("preset-name");
inline constexpr float rig_name_button_room = 128.0f;
inline constexpr float rig_name_field_min = 160.0f;
inline constexpr float save_panel_gap = 6.0f;
inline constexpr float save_panel_delete_gap = 4.0f;
inline constexpr float factory_note_size = 11.0f;

// The editor of the name field, which keyboard focus goes to.
kit::Id rig_name_editor_id();

// The first factory rig whose name equals the trimmed draft with ASCII letters folded
// (other bytes compare exactly); none for a blank draft.
std::optional<std::string> find_rig_entry_folded(std::span<const app::RigListEntry> entries, std::string_view draft);

// The note under the name row when the draft names a factory rig (with its stored name).
std::optional<std::string> factory_name_note(std::span<const app::RigListEntry> entries, std::string_view draft,
                                             bool chinese);
// The panel's title, close label and subtitle for the rig's bank byte.
ModalTexts save_panel_texts(std::uint8_t bank, bool chinese);

// The save panel, while `view.save_panel_open`; closing it queues ShowSavePanel(false).
void show_save_panel(kit::Context& context, const CurrentRig& rig, app::UiState& view, app::FrameActions& actions);
void draw_save_panel_body(kit::Ui& ui, const CurrentRig& rig, app::UiState& view, bool chinese, float item_spacing,
                          app::FrameActions& actions);
// The name field and its Save button on one row.
void draw_rig_name_row(kit::Ui& ui, const CurrentRig& rig, app::UiState& view, app::FrameActions& actions);

}  // namespace tv::ui
