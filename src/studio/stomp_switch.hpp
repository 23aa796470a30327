#pragma once

// The footswitch with its LED that turns a module on and off.

#include "kit/controls/interact.hpp"
#include "kit/theme/theme.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tv::studio {

inline constexpr float stomp_hover_seconds = 0.1f;
inline constexpr float stomp_lit_seconds = 0.16f;
inline constexpr float stomp_press_offset = 0.8f;

struct StompSwitch {
    std::optional<kit::Color> led_color;
    std::uint64_t id_source = 0;
    std::string label;
    kit::Vec2 size{44.0f, 30.0f};
    kit::Vec2 led_size{18.0f, 4.0f};
    std::optional<std::string> tooltip;
    float pulse_period = 1.6f;
    bool on = false;
    bool strong_glow = false;
    bool pulse = false;
    std::uint8_t corner_radius = 6;

    kit::Response show(kit::Ui& ui) const;
    kit::Id switch_id(const kit::Ui& ui) const;
};

// 1, or sin(2π × cycle) × 0.16 + 0.84 while on, pulsing with strong glow and motion allowed.
float stomp_pulse_factor(const StompSwitch& sw, bool reduce_motion, float cycle);
// The LED rectangle centred in the body.
kit::Rect stomp_led_rect(const StompSwitch& sw, kit::Rect body);

}  // namespace tv::studio
