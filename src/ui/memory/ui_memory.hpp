#pragma once

#include "engine/catalogue/module_kind_info.hpp"
#include "kit/context.hpp"

#include <cstdint>
#include <optional>

namespace tv::ui {

// The values the application itself keeps in the interface memory, all temporary.
// Absent entries read as the defaults named here.

// Empties the interface memory at start-up (the kit keeps only persisted entries, and
// the application persists none).
void clear_interface_data(kit::Context& context);

// The module kind of the card being dragged on the rack page; none: no drag.
std::optional<engine::ModuleKind> dragged_card(const kit::Context& context, kit::Id rack_panel);
void set_dragged_card(kit::Context& context, kit::Id rack_panel, engine::ModuleKind kind);
void clear_dragged_card(kit::Context& context, kit::Id rack_panel);

// The pattern delay's page (0 taps, 1 feedback path, 2 wet return) and selected tap (0..7).
std::uint32_t tap_pattern_page(const kit::Context& context, kit::Id pattern_detail);
void set_tap_pattern_page(kit::Context& context, kit::Id pattern_detail, std::uint32_t page);
std::uint8_t selected_tap(const kit::Context& context, kit::Id pattern_detail);
void set_selected_tap(kit::Context& context, kit::Id pattern_detail, std::uint8_t tap);

// Whether the peak guard popover is open; default closed.
bool peak_guard_open(const kit::Context& context, kit::Id panel);
void set_peak_guard_open(kit::Context& context, kit::Id panel, bool open);
// The popover slider being held (0..3); none while none is.
std::optional<std::uint8_t> held_peak_guard_slider(const kit::Context& context, kit::Id panel);
void set_held_peak_guard_slider(kit::Context& context, kit::Id panel, std::uint8_t slider);
void clear_held_peak_guard_slider(kit::Context& context, kit::Id panel);

// Whether the module card was hovered in the previous frame.
bool card_hovered(const kit::Context& context, kit::Id card);
void set_card_hovered(kit::Context& context, kit::Id card, bool hovered);

// Whether a collapsible section is open; default closed.
bool section_open(const kit::Context& context, kit::Id section);
void set_section_open(kit::Context& context, kit::Id section, bool open);

// The host manages the interface language (set only by the plug-in's editor).
bool host_language_locked(const kit::Context& context);
void set_host_language_locked(kit::Context& context, bool locked);

}  // namespace tv::ui
