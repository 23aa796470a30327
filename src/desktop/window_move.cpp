/*
 * Talks to the X server behind an SDL window: it passes moves and edge resizes to the window
 * manager, picks a visual, fills the background and classifies presses for SDL's hit test. The two
 * functions that take an SDL_Window get the Display and window id from SDL and return false when
 * SDL is not running on X11. The visual lookup instead opens a connection of its own, so it needs
 * no window. Nothing here keeps state between calls.
 */
#include "desktop/window_move.hpp"

#include "kit/chrome/window_chrome.hpp"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tv::desktop {

namespace {

// _NET_WM_MOVERESIZE directions.
constexpr long net_move = 8;

// The numbers run clockwise from the top left corner, 0 to 7, as the _NET_WM_MOVERESIZE message
// defines them. A value outside the enumeration falls through to a plain move.
long net_direction(kit::ResizeDirection d) {
    switch (d) {
        case kit::ResizeDirection::NorthWest: return 0;
        case kit::ResizeDirection::North: return 1;
        case kit::ResizeDirection::NorthEast: return 2;
        case kit::ResizeDirection::East: return 3;
        case kit::ResizeDirection::SouthEast: return 4;
        case kit::ResizeDirection::South: return 5;
        case kit::ResizeDirection::SouthWest: return 6;
        case kit::ResizeDirection::West: return 7;
    }
    return net_move;
}

}  // namespace

bool begin_window_move_resize(SDL_Window* window, std::optional<kit::ResizeDirection> direction) {
    SDL_SysWMinfo info;
    // SDL compares this version with its own before it fills the struct, so it must be set before
    // SDL_GetWindowWMInfo.
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    const ::Window xwindow = info.info.x11.window;
    int x = 0;
    int y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xwindow;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_MOVERESIZE", False);
    event.xclient.format = 32;
    // The message takes the pointer in root window coordinates, which is why the global mouse
    // position is read and not the one inside the window.
    event.xclient.data.l[0] = x;
    event.xclient.data.l[1] = y;
    event.xclient.data.l[2] = direction ? net_direction(*direction) : net_move;
    event.xclient.data.l[3] = Button1;
    event.xclient.data.l[4] = 1;  // from an application
    // The window manager takes the pointer over; our implicit grab must go first.
    XUngrabPointer(display, CurrentTime);
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // Without the flush the ungrab and the message could sit in Xlib's buffer while the user is
    // already dragging.
    XFlush(display);
    return true;
}

// Visual ids belong to the server and not to a connection, so the id stays valid after this short
// connection is closed.
std::optional<X11Visual> x11_window_visual(bool want_alpha) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return std::nullopt;
    Display* display = XOpenDisplay(name);
    if (display == nullptr) return std::nullopt;
    const int screen = DefaultScreen(display);
    // Without a compositing manager nothing blends the window with what lies under it,
    // and some GL stacks cannot present into a 32-bit window at all.
    const std::string manager = "_NET_WM_CM_S" + std::to_string(screen);
    const bool composited = XGetSelectionOwner(display, XInternAtom(display, manager.c_str(), False)) != None;
    std::optional<X11Visual> out;
    XVisualInfo info{};
    if (want_alpha && composited && XMatchVisualInfo(display, screen, 32, TrueColor, &info) != 0) {
        out = X11Visual{static_cast<unsigned long>(info.visualid), true};
    } else if (XMatchVisualInfo(display, screen, 24, TrueColor, &info) != 0) {
        out = X11Visual{static_cast<unsigned long>(info.visualid), false};
    }
    XCloseDisplay(display);
    return out;
}

namespace {

// Scales an 8-bit value to the width of the mask with rounding, then moves it into place. With
// mask 0xF800 the shift is 11 and top is 31, so 128 gives (128 * 31 + 127) / 255 = 16, stored as
// 0x8000. The early return for an empty mask matters: the search for its lowest set bit would not
// end.
unsigned long channel(std::uint8_t value, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1UL) == 0) ++shift;
    int bits = 0;
    while (((mask >> (shift + bits)) & 1UL) != 0) ++bits;
    const unsigned long top = (1UL << bits) - 1;
    return ((static_cast<unsigned long>(value) * top + 127) / 255) << shift;
}

}  // namespace

unsigned long x11_pixel(kit::Color color, unsigned long red_mask, unsigned long green_mask, unsigned long blue_mask,
                        int depth) {
    // Depth 32 is a case of its own because shifting a 32-bit long by 32 is undefined. With 8-bit
    // masks at depth 32, unused is 0xFF000000 and pure red becomes 0xFFFF0000; at depth 24 unused
    // is 0.
    const unsigned long all = depth >= 32 ? 0xFFFFFFFFUL : (1UL << std::max(depth, 0)) - 1;
    const unsigned long unused = all & ~(red_mask | green_mask | blue_mask);
    return channel(color.r, red_mask) | channel(color.g, green_mask) | channel(color.b, blue_mask) | unused;
}

bool set_x11_window_background(SDL_Window* window, kit::Color color) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    const ::Window xwindow = info.info.x11.window;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, xwindow, &attributes) == 0 || attributes.visual == nullptr) return false;
    const Visual* visual = attributes.visual;
    // In other visual classes a pixel value indexes a colormap, so a value built from the channel
    // masks would show some other color.
    if (visual->c_class != TrueColor) return false;
    XSetWindowBackground(display, xwindow,
                         x11_pixel(color, visual->red_mask, visual->green_mask, visual->blue_mask, attributes.depth));
    return true;
}

std::string visual_hint(const X11Visual& visual) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", visual.id);
    return text;
}

SDL_HitTestResult hit_test_at(kit::Vec2 pointer, kit::Vec2 size, bool maximized, std::optional<kit::Rect> controls) {
    // The order decides: a maximized window has no resize edges, and the controls win over an edge
    // zone they overlap. The bounds of the controls count as inside.
    if (maximized) return SDL_HITTEST_NORMAL;
    if (controls && pointer.x >= controls->min.x && pointer.x <= controls->max.x && pointer.y >= controls->min.y &&
        pointer.y <= controls->max.y)
        return SDL_HITTEST_NORMAL;
    const std::optional<kit::ResizeDirection> d = kit::resize_direction_at(pointer, size);
    if (!d) return SDL_HITTEST_NORMAL;
    switch (*d) {
        case kit::ResizeDirection::North: return SDL_HITTEST_RESIZE_TOP;
        case kit::ResizeDirection::South: return SDL_HITTEST_RESIZE_BOTTOM;
        case kit::ResizeDirection::East: return SDL_HITTEST_RESIZE_RIGHT;
        case kit::ResizeDirection::West: return SDL_HITTEST_RESIZE_LEFT;
        case kit::ResizeDirection::NorthEast: return SDL_HITTEST_RESIZE_TOPRIGHT;
        case kit::ResizeDirection::SouthEast: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
        case kit::ResizeDirection::NorthWest: return SDL_HITTEST_RESIZE_TOPLEFT;
        case kit::ResizeDirection::SouthWest: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    }
    return SDL_HITTEST_NORMAL;
}

}  // namespace tv::desktop
