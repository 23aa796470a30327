#pragma once

// The deck's A/B compare: the two slot buttons, a separator and the copy button.

#include "app/actions/action.hpp"
#include "kit/paint/color.hpp"
#include "kit/paint/painter.hpp"

#include <string_view>

namespace tv::kit {
class Context;
class Ui;
}  // namespace tv::kit

namespace tv::ui {

inline constexpr kit::Color slot_a_colour = kit::Color::hex(0x6AD476);
inline constexpr kit::Color slot_b_colour = kit::Color::hex(0xF59E0B);
inline constexpr kit::Vec2 slot_button_size{24.0f, 24.0f};
inline constexpr kit::Vec2 slot_separator_size{4.0f, 14.0f};
inline constexpr kit::Vec2 slot_copy_size{34.0f, 24.0f};
inline constexpr float slot_switch_spacing = 1.0f;
inline constexpr float slot_button_radius = 5.0f;
inline constexpr float slot_letter_size = 11.0f;
inline constexpr float slot_copy_text_size = 9.8f;
inline constexpr float slot_outline_dark = 0.6f;
inline constexpr float slot_outline_light = 0.5f;

// "A→B" while A is live, "B→A" while B is.
std::string_view slot_copy_label(bool slot_b_active);
// "Copy Slot A into Slot B" or the other way, in the interface language.
std::string_view slot_copy_tooltip(const kit::Context& context, bool slot_b_active);

// A click on the other slot queues `SwapSlots`; the copy button queues `CopyToOtherSlot`.
void draw_slot_switch(kit::Ui& ui, bool slot_b_active, std::string_view copy_label, std::string_view copy_tooltip,
                      app::FrameActions& actions);

}  // namespace tv::ui
