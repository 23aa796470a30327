#pragma once

// Floating popup areas of the kit: an open state per popup id in the kit's memory, an
// area anchored to the widget that opened it, drawn above the interface, that closes on a
// click outside every popup.

#include "kit/ids.hpp"
#include "kit/paint/painter.hpp"
#include "kit/theme/theme.hpp"

#include <functional>
#include <optional>

namespace tv::kit {

class Context;
class Ui;

bool popup_is_open(const Context& context, Id popup);
void set_popup_open(Context& context, Id popup, bool open);

// How a popup's frame looks: fill, outline, corner radius, inner margin and shadow.
struct PopupFrame {
    Color fill;
    Color stroke;
    float stroke_width = 1.0f;
    float radius = 10.0f;
    float margin = 6.0f;
    Shadow shadow;
    Color inner_highlight;  // painted over the content when not transparent
};

// The kit's popup frame in a theme: raised fill, border outline, radius 10, a soft shadow
// and a white highlight along the top edge (alpha 24 dark, 150 light).
PopupFrame popup_frame(const KitTheme& theme);

enum class PopupPlacement : std::uint8_t { Below, Right };

struct PopupArea {
    Id popup = Id::from_hash(1);
    Rect anchor;
    float width = 232.0f;
    PopupPlacement placement = PopupPlacement::Below;
    PopupFrame frame;
    bool close_on_click_outside = true;
};

// Shows the popup when it is open: the body runs in the popup's own region (inner
// width = width − 2 × margin). Returns the popup's rectangle when it was shown.
std::optional<Rect> show_popup_area(Ui& ui, const PopupArea& area, const std::function<void(Ui&)>& body);

// Where an area's popup goes on a screen of `display` points when it wants `height`
// (margins included): 4 points below its anchor, or 2 to its right (to its left when it
// would leave the screen). A popup below its anchor that does not fit there goes above
// it when it fits there; one that fits on neither side stays on the side with more room,
// as tall as that room and `scrollbar` wider, and its body scrolls. A popup to the right
// moves up to fit and is at most as tall as the screen.
Rect place_popup(const PopupArea& area, float height, Vec2 display, float scrollbar);

// What a floating frame does with a body taller than the frame: clip it, or scroll it
// (by the wheel, with the kit's scroll bar along the right edge inside the margins).
enum class FloatingOverflow : std::uint8_t { Clip, Scroll };

// A framed floating window at `rect` (its height the caller's estimate) in front of the
// interface: the frame is painted, the body runs inside the margins, and the height the
// body wants (content plus margins) is remembered under `area`. Nothing about opening
// or closing: the caller decides whether it shows. Returns the height the body wanted.
float show_floating_frame(Ui& ui, Id area, Rect rect, const PopupFrame& frame, const std::function<void(Ui&)>& body,
                          FloatingOverflow overflow = FloatingOverflow::Clip);
// The height a floating frame under `area` last wanted, if it has been shown.
std::optional<float> floating_frame_height(const Context& context, Id area);

// The rectangle the popup had when it was last shown, if it is still known.
std::optional<Rect> popup_rect(const Context& context, Id popup);

// Whether the region lies inside a kit popup, and that popup's id.
std::optional<Id> enclosing_popup(const Ui& ui);

}  // namespace tv::kit
