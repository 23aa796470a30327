#pragma once

// The region's layout cursor and clip as plain values, for widgets that place their
// items themselves; and an overlay area above every panel.

#include "kit/ids.hpp"
#include "kit/paint/painter.hpp"

#include <functional>

namespace tv::kit {

class Ui;

// Moves the cursor down by `points`, on top of the usual spacing between items.
void add_space(Ui& ui, float points);
// Where the next item goes, in screen points.
Vec2 cursor_position(const Ui& ui);
void set_cursor_position(Ui& ui, Vec2 at);
// The next item goes to the right of the last one, `spacing` points after it.
void same_line(Ui& ui, float spacing);
// The gaps the layout leaves between items, across and down.
Vec2 item_spacing(const Ui& ui);
// While alive, the gaps between items are `spacing` (across, down; negative counts as 0)
// for everything the region lays out, nested regions included; then what they were.
class ItemSpacingScope {
public:
    explicit ItemSpacingScope(Vec2 spacing);
    ItemSpacingScope(const Ui& ui, Vec2 spacing) : ItemSpacingScope(spacing) { (void)ui; }
    ~ItemSpacingScope();
    ItemSpacingScope(const ItemSpacingScope&) = delete;
    ItemSpacingScope& operator=(const ItemSpacingScope&) = delete;

private:
    Vec2 kept_;
};
using ScopedItemSpacing = ItemSpacingScope;
// The same for the vertical gap only.
ItemSpacingScope vertical_item_spacing(const Ui& ui, float spacing);
// The rectangle the region's drawing is clipped to.
Rect region_clip_rect(const Ui& ui);
// Runs `content` in a region of its own at `at` (its top-left corner) in the layer above
// every panel and window; it takes no pointer input. Returns the area's rectangle.
Rect overlay_area(Ui& ui, Id id, Vec2 at, const std::function<void(Ui&)>& content);

}  // namespace tv::kit
