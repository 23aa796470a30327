#pragma once

#include "kit/chrome/window_host.hpp"
#include "kit/paint/rect.hpp"

#include <SDL.h>

#include <optional>
#include <string>

namespace tv::desktop {

// Hands a window move (no direction) or an edge resize to the window manager, as a
// title bar or frame press would. False where the window system has no such request
// (Wayland takes these only through the hit test).
bool begin_window_move_resize(SDL_Window* window, std::optional<kit::ResizeDirection> direction);

// A TrueColor visual for the window: 32 bits (ARGB) when alpha is wanted and a
// compositing manager runs, else 24 bits. Left to itself SDL may pick a DirectColor
// visual whose colormap nobody installs, which shows black. None without an X display.
struct X11Visual {
    unsigned long id = 0;
    bool alpha = false;
};
std::optional<X11Visual> x11_window_visual(bool want_alpha);
// The id in the form SDL's window visual hint takes.
std::string visual_hint(const X11Visual& visual);

// The SDL hit test result of a press at `pointer` (points) on a window of `size` points.
// Presses on the window controls (`controls`, the last frame's) stay the window's own.
SDL_HitTestResult hit_test_at(kit::Vec2 pointer, kit::Vec2 size, bool maximized, std::optional<kit::Rect> controls);

}  // namespace tv::desktop
