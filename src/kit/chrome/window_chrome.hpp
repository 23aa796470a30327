#pragma once

// The borderless window's own chrome: the three round window controls, edge and corner
// resizing, the hairline around the window and the queries the kit's window-edge
// surfaces round their corners by.

#include "kit/chrome/window_host.hpp"
#include "kit/input.hpp"
#include "kit/paint/color.hpp"
#include "kit/paint/painter.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tv::kit {

class Context;
class Ui;

enum class WindowControl : std::uint8_t { Close = 0, Minimize = 1, Maximize = 2 };

struct WindowControlLabels {
    std::string_view close;
    std::string_view minimize;
    std::string_view maximize;
    std::string_view restore;
};

struct ChromeColors {
    Color background;
    Color text;
    Color text_muted;
    Color accent;
    Color border;
};

struct ViewportChromeInfo {
    std::optional<Vec2> pointer;
    bool maximized = false;
    bool fullscreen = false;
    bool primary_pressed = false;
};

struct WindowControlsRect {
    std::uint64_t frame = 0;
    Rect rect;
};

struct WindowStates {
    bool maximized = false;
    bool fullscreen = false;
};

// The window-edge corner radius: 10, or 0 while maximised or fullscreen.
inline constexpr float window_corner_radius = 10.0f;

// Draws minimise, maximise (restore) and close; true when close was activated.
bool window_controls_show(Ui& panel, const ChromeColors& colors, bool maximized, bool window_active,
                          const WindowControlLabels& labels);
// The edge-resize handler, once a frame before the controls are drawn. Without a
// callback the window host is asked to begin the resize.
void window_controls_hit_test(Context& context,
                              const std::function<void(ResizeDirection)>& resize = nullptr);
// The direction an edge press at `pointer` resizes in, for a screen of that size.
std::optional<ResizeDirection> resize_direction_at(Vec2 pointer, Vec2 screen);
void paint_root_hairline(Context& context);

WindowStates window_is_maximized_or_fullscreen(const Context& context);
float window_edge_radius(const Context& context);
ViewportChromeInfo read_viewport_info(const Context& context);
ChromeColors viewport_window_state(Context& context);
bool read_pointer_state(const Context& context, PointerButton button);

std::optional<WindowControlsRect> read_window_controls_rect(const Context& context);
void write_window_controls_rect(Context& context, WindowControlsRect value);

// What the window layer needs to open the window: the toolkit's defaults with the title,
// a transparent background and no system title bar or frame. The shell adds the rest.
struct WindowOptions {
    std::string title;
    std::string app_id;
    std::optional<Vec2> inner_size;
    std::optional<Vec2> min_inner_size;
    bool transparent = false;
    bool decorations = true;
    bool resizable = true;
};
WindowOptions viewport_builder_with_title(std::string_view title);

}  // namespace tv::kit
