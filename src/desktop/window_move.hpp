#pragma once

#include "kit/chrome/window_host.hpp"
#include "kit/paint/color.hpp"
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

// The pixel value of an opaque `color` in a TrueColor visual of `depth` bits with these
// channel masks; the bits no channel uses (a 32-bit visual's alpha) are set.
unsigned long x11_pixel(kit::Color color, unsigned long red_mask, unsigned long green_mask, unsigned long blue_mask,
                        int depth);
// The window system fills the X11 window with `color` wherever nothing was drawn yet, so
// it is never black while it is mapped before its first frame arrives. False elsewhere.
bool set_x11_window_background(SDL_Window* window, kit::Color color);

// The SDL hit test result of a press at `pointer` (points) on a window of `size` points.
// Presses on the window controls (`controls`, the last frame's) stay the window's own.
SDL_HitTestResult hit_test_at(kit::Vec2 pointer, kit::Vec2 size, bool maximized, std::optional<kit::Rect> controls);

}  // namespace tv::desktop
