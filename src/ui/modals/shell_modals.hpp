#pragma once

#include "kit/dialogs/modal_dialog.hpp"

#include <string_view>

namespace tv::ui {

// The header texts of a shell modal; the panel that owns the modal supplies them.
struct ModalTexts {
    std::string_view title;
    std::string_view close_label;
    std::string_view subtitle;
};

inline constexpr kit::Id tuner_modal_id = kit::root_id("tessarvolind-tuner-modal");
inline constexpr kit::Id settings_modal_id = kit::root_id("tessarvolind-settings");
inline constexpr kit::Id save_panel_modal_id = kit::root_id("tessarvolind-save-voice");

inline constexpr float tuner_modal_width = 410.0f;
inline constexpr float settings_modal_width = 560.0f;
inline constexpr float save_panel_modal_width = 450.0f;

inline constexpr kit::KitIcon tuner_modal_icon = kit::icons::tuning_fork;
inline constexpr kit::KitIcon settings_modal_icon = kit::icons::settings;
inline constexpr kit::KitIcon save_panel_modal_icon = kit::icons::save;

// The three modals: info-toned icon tile, close button, closing on the scrim and on
// Escape, shown after start-up, as tall as the safe area allows.
kit::ModalSpec tuner_modal_spec(const ModalTexts& texts);
kit::ModalSpec settings_modal_spec(const ModalTexts& texts);
kit::ModalSpec save_panel_modal_spec(const ModalTexts& texts);

}  // namespace tv::ui
