#pragma once

#include "app/actions/action.hpp"
#include "kit/controls/button.hpp"
#include "kit/paint/color.hpp"
#include "kit/paint/painter.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::kit {
class Context;
class Ui;
}  // namespace tv::kit

namespace tv::ui {

// What the transport reads of the frame.
struct LooperInputs {
    std::uint8_t state = 0;  // 0 empty, 1 recording, 2 playing, 3 overdubbing, 4 stopped
    float progress = 0.0f;   // 0..1
    float seconds = 0.0f;
    std::uint8_t layers = 0;
};

// The looper commands the transport queues.
inline constexpr std::uint8_t looper_record = 1;
inline constexpr std::uint8_t looper_play_stop = 2;
inline constexpr std::uint8_t looper_undo = 3;
inline constexpr std::uint8_t looper_clear = 4;

inline constexpr float looper_ring_size = 24.0f;
inline constexpr float looper_ring_radius = 8.0f;
inline constexpr float looper_ring_width = 1.6f;
inline constexpr float looper_arc_width = 1.9f;
inline constexpr float looper_group_spacing = 3.0f;
inline constexpr float take_group_spacing = 4.0f;
inline constexpr kit::KitIcon looper_undo_icon = kit::icons::undo;
inline constexpr kit::KitIcon looper_clear_icon = kit::icons::close;

// The state's label, colour, tooltip and selected flag.
struct LooperLook {
    std::string label;
    kit::Color colour;
    std::string_view tooltip;
    bool selected = false;
};
LooperLook looper_look(const kit::Context& context, const LooperInputs& looper, bool chinese);

// The progress arc's segment count: none up to 0.005, else ceil(32 p) within 4..32.
int looper_arc_segments(float progress);
// The arc's points from the top, clockwise on screen; empty when there is no arc.
std::vector<kit::Vec2> looper_arc_points(kit::Vec2 centre, float progress);
float looper_dot_radius(std::uint8_t state);

// Ring, state button and (with a loop) undo and clear, left to right. `enabled` gates the
// ring and the state button only.
void draw_looper_transport(kit::Ui& ui, const LooperInputs& looper, bool enabled, bool chinese,
                           app::FrameActions& actions);

// The take button with its tooltip on the enabled and the disabled button alike.
void draw_take_button(kit::Ui& ui, bool enabled, const kit::Button& button, std::string_view tooltip,
                      app::FrameActions& actions);

}  // namespace tv::ui
