#pragma once

// The deck: the toolbar row under the title bar with the current rig and its arrows,
// Save, the A/B slot switch, on wide windows the looper and take strips, and on the right
// the peak guard, the tuner launcher and the demo riff.

#include "app/actions/action.hpp"
#include "app/storage/rig_list.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/ids.hpp"
#include "kit/paint/color.hpp"
#include "studio/tuner_button.hpp"
#include "ui/panels/tuner_panel.hpp"  // tuner_in_tune_cents, shared with the tuner panel

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tv::app {
struct AppView;
struct UiState;
}  // namespace tv::app

namespace tv::kit {
class Ui;
}

namespace tv::ui {

inline constexpr kit::Id deck_id = kit::root_id("tessarvolind-deck");
inline constexpr float deck_height = 40.0f;
inline constexpr float deck_margin_x = 12.0f;
inline constexpr float deck_row_spacing = 5.0f;
inline constexpr float deck_right_spacing = 4.0f;
inline constexpr float deck_line_opacity = 0.8f;
inline constexpr float deck_strips_min_width = 880.0f;  // the looper strip from here
inline constexpr float deck_take_min_width = 980.0f;     // and the take button from here
inline constexpr float deck_full_guard_min_width = 780.0f;
inline constexpr float deck_save_label_min_width = 640.0f;

inline constexpr kit::Color rig_dirty_colour = kit::Color::hex(0xF59E0B);
inline constexpr float rig_dirty_frame_opacity = 0.7f;
inline constexpr float rig_frame_radius = 6.0f;
inline constexpr float rig_name_share = 0.13f;
inline constexpr float rig_name_min_width = 112.0f;
inline constexpr float rig_name_max_width = 158.0f;
inline constexpr float rig_name_height = 24.0f;
inline constexpr float rig_name_size = 11.4f;
inline constexpr float rig_name_inset = 5.0f;
inline constexpr float rig_name_dot_room = 11.0f;
inline constexpr float rig_name_min_text = 24.0f;
inline constexpr float rig_dot_radius = 2.8f;
inline constexpr float rig_dot_inset = 9.0f;
inline constexpr kit::KitIcon previous_rig_icon = kit::icons::chevron_left;
inline constexpr kit::KitIcon next_rig_icon = kit::icons::chevron_right;
inline constexpr kit::KitIcon save_icon = kit::icons::save;
inline constexpr float tuner_button_width = 136.0f;
inline constexpr std::uint64_t deck_tuner_id_source = 0x7475'6e65'72ull;  // "tuner"
inline constexpr kit::KitIcon demo_play_icon = kit::icons::play;
inline constexpr kit::KitIcon demo_stop_icon = kit::icons::stop;
inline constexpr float demo_min_width = 70.0f;

// The rig one step forward or back from `current` (wrapping); none for an empty list; the
// first (forward) or last (back) when the current rig is not in the list.
std::optional<app::RigListEntry> adjacent_rig(std::span<const app::RigListEntry> rigs,
                                              std::optional<std::size_t> current, bool forward);
// The first entry with the current rig's name and bank.
std::optional<std::size_t> current_rig_index(const app::AppView& view);
// The name cell's width in a row `available` wide.
float rig_name_width(float available);
// The room the rig name may take in its cell.
float rig_name_text_width(float cell_width, bool dirty);

// The tuner launcher's look: the reading counts only with finite cents; in tune within 4.
studio::TunerButton deck_tuner_button(const app::AppView& view, const app::UiState& state, bool chinese);

void draw_rig_picker(kit::Ui& ui, const app::AppView& view, app::FrameActions& actions);
void draw_save_button(kit::Ui& ui, const app::AppView& view, float deck_width, app::FrameActions& actions);
// The room the unsaved dot adds to the labelled Save button, left free while the rig is
// clean so that the items after Save keep their place; 0 otherwise.
float save_dot_room(const kit::Ui& ui, const app::AppView& view, float deck_width);
// The A/B slot switch and its copy button in their frame; the deck gives the copy texts.
void draw_slot_copy_button(kit::Ui& ui, const app::AppView& view, app::FrameActions& actions);
void draw_tuner_button(kit::Ui& ui, const app::AppView& view, const app::UiState& state, app::FrameActions& actions);
void draw_demo_button(kit::Ui& ui, const app::AppView& view, app::FrameActions& actions);

void draw_deck(kit::Ui& ui, const app::AppView& view, app::UiState& state, app::FrameActions& actions);

}  // namespace tv::ui
