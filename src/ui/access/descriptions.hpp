#pragma once

#include "kit/response.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tv::kit {
class Context;
}

namespace tv::ui {

// What the application's own controls tell assistive technology: one helper per control,
// each over the kit's description rule (events on clicks, focus and value changes, the
// node filled otherwise). Phrases go through the rack's catalog in the language in force.

// True when the language in force is a Chinese one.
bool uses_chinese_text(const kit::Context& context);

inline constexpr std::string_view about_logo_label = "Tessarvolind \u00b7 About";

// Fader: a slider, "label value-with-unit".
void fader_description(kit::Context& context, const kit::Response& response, bool enabled, std::string_view label,
                       double value, std::string_view value_text);
// Toggle switch: "label option"; without option labels the options read Off and On.
void toggle_switch_description(kit::Context& context, const kit::Response& response, bool enabled,
                               std::string_view label, std::optional<std::pair<std::string_view, std::string_view>> options,
                               bool on);
// Module card buttons; `effect` is the module's display name.
void card_reset_description(kit::Context& context, const kit::Response& response, std::string_view effect);
void card_remove_description(kit::Context& context, const kit::Response& response, std::string_view effect);
void card_expand_description(kit::Context& context, const kit::Response& response, std::string_view effect,
                             bool expanded);
void module_chip_description(kit::Context& context, const kit::Response& response, std::string_view text,
                             bool selected);
void about_logo_description(kit::Context& context, const kit::Response& response);
void looper_record_description(kit::Context& context, const kit::Response& response, bool enabled);
void rig_row_description(kit::Context& context, const kit::Response& response, std::string_view rig_name,
                         bool selected);
// "Delete " and the rig's name, in every language.
void rig_delete_description(kit::Context& context, const kit::Response& response, std::string_view rig_name);
void effect_screen_description(kit::Context& context, const kit::Response& response, bool enabled,
                               std::string_view help_text);
void drag_number_description(kit::Context& context, const kit::Response& response, bool enabled,
                             std::string_view label, double value);
// The current choice's phrase, as a combo box.
void timing_choice_description(kit::Context& context, const kit::Response& response, bool enabled,
                               std::string_view choice);
void option_chip_description(kit::Context& context, const kit::Response& response, bool enabled,
                             std::string_view text, bool chosen);
void push_button_description(kit::Context& context, const kit::Response& response, std::string_view text);
// Knob: a slider labelled by its caption, or by the value text when it has none.
void knob_description(kit::Context& context, const kit::Response& response, bool enabled, std::string_view caption,
                      double value, std::string_view value_text);

}  // namespace tv::ui
