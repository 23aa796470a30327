/*
 * Wraps the context's temporary memory in typed accessors for short-lived interface state such as
 * drags, open sections and selected taps. Each reader and its writer build the same id from the
 * caller's id plus a fixed suffix and use the same value type. Readers supply a default or an
 * empty optional when nothing is stored.
 */
#include "ui/memory/ui_memory.hpp"

namespace tv::ui {

namespace {

kit::Id card_drag_id(kit::Id panel) { return panel.with("rack-card-drag"); }
kit::Id page_id(kit::Id detail) { return detail.with("page"); }
kit::Id tap_id(kit::Id detail) { return detail.with("selected-tap"); }
kit::Id guard_id(kit::Id panel) { return panel.with("rack-peak-guard"); }
// Built on the guard id, so the held slider and the open flag of one panel never share an entry.
kit::Id held_id(kit::Id panel) { return guard_id(panel).with("held"); }
kit::Id hovered_id(kit::Id card) { return card.with("hovered"); }
kit::Id open_id(kit::Id section) { return section.with("open"); }
constexpr kit::Id language_lock_id = kit::root_id("zenvik-host-language-locked");

}  // namespace

// Drops the temporary memory as a whole, including the host's values from host_flags.cpp, so
// readers fall back to their defaults.
void clear_interface_data(kit::Context& context) { context.clear_temporary(); }

std::optional<engine::ModuleKind> dragged_card(const kit::Context& context, kit::Id panel) {
    return context.read_temp<engine::ModuleKind>(card_drag_id(panel));
}
void set_dragged_card(kit::Context& context, kit::Id panel, engine::ModuleKind kind) {
    context.write_temp<engine::ModuleKind>(card_drag_id(panel), kind);
}
// Removes the entry because no drag is expressed by absence; the stored kind has no value for it.
void clear_dragged_card(kit::Context& context, kit::Id panel) { context.remove<engine::ModuleKind>(card_drag_id(panel)); }

std::uint32_t tap_pattern_page(const kit::Context& context, kit::Id detail) {
    return context.read_temp<std::uint32_t>(page_id(detail)).value_or(0);
}
void set_tap_pattern_page(kit::Context& context, kit::Id detail, std::uint32_t page) {
    context.write_temp<std::uint32_t>(page_id(detail), page);
}
std::uint8_t selected_tap(const kit::Context& context, kit::Id detail) {
    return context.read_temp<std::uint8_t>(tap_id(detail)).value_or(0);
}
void set_selected_tap(kit::Context& context, kit::Id detail, std::uint8_t tap) {
    context.write_temp<std::uint8_t>(tap_id(detail), tap);
}

bool peak_guard_open(const kit::Context& context, kit::Id panel) {
    return context.read_temp<bool>(guard_id(panel)).value_or(false);
}
void set_peak_guard_open(kit::Context& context, kit::Id panel, bool open) {
    context.write_temp<bool>(guard_id(panel), open);
}
// Stays optional because slider 0 is a valid number and must differ from no slider being held.
std::optional<std::uint8_t> held_peak_guard_slider(const kit::Context& context, kit::Id panel) {
    return context.read_temp<std::uint8_t>(held_id(panel));
}
void set_held_peak_guard_slider(kit::Context& context, kit::Id panel, std::uint8_t slider) {
    context.write_temp<std::uint8_t>(held_id(panel), slider);
}
void clear_held_peak_guard_slider(kit::Context& context, kit::Id panel) {
    context.remove<std::uint8_t>(held_id(panel));
}

bool card_hovered(const kit::Context& context, kit::Id card) {
    return context.read_temp<bool>(hovered_id(card)).value_or(false);
}
void set_card_hovered(kit::Context& context, kit::Id card, bool hovered) {
    context.write_temp<bool>(hovered_id(card), hovered);
}

// A section never toggled reads as closed.
bool section_open(const kit::Context& context, kit::Id section) {
    return context.read_temp<bool>(open_id(section)).value_or(false);
}
void set_section_open(kit::Context& context, kit::Id section, bool open) {
    context.write_temp<bool>(open_id(section), open);
}

// Uses one root id, so the lock applies to the whole context, not to a panel.
bool host_language_locked(const kit::Context& context) {
    return context.read_temp<bool>(language_lock_id).value_or(false);
}
void set_host_language_locked(kit::Context& context, bool locked) {
    context.write_temp<bool>(language_lock_id, locked);
}

}  // namespace tv::ui
