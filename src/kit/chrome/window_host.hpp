#pragma once

// What the kit asks of the window it draws in: the requests the window layer carries out
// (minimise, maximise, begin an edge resize or a move) and opening an address in the browser. The
// shell implements it over its window; without one the requests are dropped.

#include <cstdint>
#include <string_view>

namespace tv::kit {

class Context;

// In the toolkit's order.
enum class ResizeDirection : std::uint8_t {
    North = 0, South, East, West, NorthEast, SouthEast, NorthWest, SouthWest,
};

class WindowHost {
public:
    virtual ~WindowHost() = default;
    virtual void set_maximized(bool maximized) = 0;
    virtual void minimize() = 0;
    virtual void begin_resize(ResizeDirection direction) = 0;
    // Hands the window to the window manager to be moved with the pointer, as a press on
    // a system title bar would.
    virtual void begin_move() = 0;
    // Opens the address in the default browser (in the same tab where that applies).
    virtual void open_address(std::string_view address) = 0;
};

// The host of a context's window, or null. The host must outlive its registration;
// passing null removes it.
void set_window_host(const Context& context, WindowHost* host);
WindowHost* window_host(const Context& context);

}  // namespace tv::kit
