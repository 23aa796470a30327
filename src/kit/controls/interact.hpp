#pragma once

#include "kit/fonts/font_types.hpp"
#include "kit/ids.hpp"
#include "kit/paint/painter.hpp"
#include "kit/response.hpp"
#include "kit/text/text_layout.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::kit {

class Ui;

enum class Sense : std::uint8_t { Hover = 0, Click = 1, ClickAndFocus = 2 };

// A rectangle taken from the region's layout and what it sensed this frame.
struct Allocation {
    Rect rect;
    Response response;
    bool visible = false;  // inside the region's clip
    bool pressed = false;  // the primary button is held on it (enabled regions only)
    bool held = false;     // the primary button went down on it and is still held, wherever the pointer is
    bool focused = false;  // the window has keyboard focus and the widget holds it
    // Dragging with the primary button (clicking senses only): started in the frame the
    // button went down on it, held every frame after while the button stays down (the
    // pointer may leave), stopped in the frame the button came up. `drag_delta` is the
    // pointer's movement since the widget's last frame while held (zero when it started).
    bool drag_started = false;
    bool dragged = false;
    bool drag_stopped = false;
    Vec2 drag_delta;
};

namespace detail {
// When set (by tests), every sensed id of this thread is appended, in order.
inline thread_local std::vector<Id>* allocation_log = nullptr;
// The same with each sensed rectangle.
inline thread_local std::vector<std::pair<Id, Rect>>* allocation_rect_log = nullptr;
}  // namespace detail

// Takes `size` at the region's cursor under `id` and senses it: hover, clicks, and with
// ClickAndFocus keyboard focus and Space/Enter activation. Focus comes by Tab or by the
// widget's own request, never by a pointer click; a press elsewhere takes it. A disabled
// region senses nothing. While the pointer is over `hole` (a nested control) the rectangle senses no pointer.
Allocation allocate(Ui& ui, Id id, Vec2 size, Sense sense, const Rect* hole = nullptr);
// The same for a rectangle inside one already taken; the layout does not move.
Allocation sense_rect(Ui& ui, Id id, Rect rect, Sense sense);

// The rectangle of the region's last item (a whole control once it has been shown) as
// an allocation that sensed nothing: for tooltips that must show on disabled controls.
Allocation last_item_allocation(const Ui& ui);
// The id of the panel a region belongs to: the nearest "zelko-panel-id" tag (an Id),
// else the root panel's.
Id panel_id(const Ui& ui);

// The kit's control easing: EaseOutCubic toward `target`, the duration scaled by the
// distance, jumping when `snap` (reduced motion).
float eased_toward(Ui& ui, Id key, float target, bool snap, float duration);

// All four (premultiplied) channels times `by`, each rounded and clamped.
Color scale_channels(Color c, float by);

// Width of the region still free on the current line.
float available_width(const Ui& ui);
// Height of the region still free below the cursor.
float available_height(const Ui& ui);

// One line of text through the kit's text stack, in the fonts of the context being drawn
// (the proportional family, the interface font once the kit's fonts are registered, when
// only a size is given). Empty text measures {0, size}.
Vec2 measure_text(std::string_view text, float size);
Vec2 measure_text(std::string_view text, const FontId& font);
// The text cut to at most `max_width` with "…" at the end (breaking anywhere); the
// whole text when it fits.
std::string elide_text(std::string_view text, float size, float max_width);
std::string elide_text(std::string_view text, const FontId& font, float max_width);
// The text at its size, or smaller down to `min_size` so that it fits, or cut with "…" at
// `min_size` (see `fit_text` of the text layout).
FittedText fit_text(std::string_view text, const FontId& font, float max_width, float min_size);
// The text with its top-left corner at `at`, clipped to `clip` within the painter's clip.
void paint_text(const Painter& painter, Vec2 at, std::string_view text, float size, Color color, Rect clip);
void paint_text(const Painter& painter, Vec2 at, std::string_view text, const FontId& font, Color color, Rect clip);

// The font of the style's Button text style (the kit points it at "zelko-button"), or the
// proportional family at `size` when the style has none; always at `size`.
FontId button_label_font(const Ui& ui, float size);

}  // namespace tv::kit
