#pragma once

// SDL's events in the kit's terms. Pure translation: no window or display is needed.

#include "kit/input.hpp"
#include "kit/pointer/cursor.hpp"

#include <SDL.h>

#include <optional>

namespace tv::desktop {

// Scroll distance of one wheel notch, in points.
inline constexpr float points_per_wheel_notch = 70.0f;

std::optional<kit::Key> kit_key(SDL_Keycode key);
// Ctrl also sets the kit's Command modifier (Ctrl on Linux).
kit::Modifiers kit_modifiers(Uint16 mod);
std::optional<kit::PointerButton> kit_button(Uint8 button);
// The kit event of one SDL event, or none for events the kit does not take (the window
// events the loop handles itself included).
std::optional<kit::InputEvent> kit_event(const SDL_Event& event);
SDL_SystemCursor sdl_cursor(kit::CursorIcon icon);

}  // namespace tv::desktop
