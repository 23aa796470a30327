/*
 * Builds the specs of the three shell modals, which differ only in id, width, icon and header
 * texts.
 */
#include "ui/modals/shell_modals.hpp"

namespace tv::ui {

namespace {

// Behaviour set here applies to the tuner, the settings and the save panel alike; anything for one
// modal alone belongs in its own function below.
kit::ModalSpec shell_modal(kit::Id id, float width, kit::KitIcon icon, const ModalTexts& texts) {
    kit::ModalSpec spec;
    // No height limit of its own, which leaves the safe area as the bound.
    spec.max_height = std::nullopt;
    spec.id = id;
    spec.title = texts.title;
    spec.close_label = texts.close_label;
    spec.subtitle = texts.subtitle;
    spec.width = width;
    spec.icon = icon;
    spec.icon_tone = kit::Tone::Info;
    spec.show_close = true;
    spec.close_on_scrim = true;
    spec.close_on_escape = true;
    spec.startup = false;
    return spec;
}

}  // namespace

kit::ModalSpec tuner_modal_spec(const ModalTexts& texts) {
    return shell_modal(tuner_modal_id, tuner_modal_width, tuner_modal_icon, texts);
}

kit::ModalSpec settings_modal_spec(const ModalTexts& texts) {
    return shell_modal(settings_modal_id, settings_modal_width, settings_modal_icon, texts);
}

kit::ModalSpec save_panel_modal_spec(const ModalTexts& texts) {
    return shell_modal(save_panel_modal_id, save_panel_modal_width, save_panel_modal_icon, texts);
}

}  // namespace tv::ui
