#pragma once

#include "kit/ids.hpp"
#include "kit/paint/rect.hpp"

namespace tv::kit {

// What a widget's rectangle sensed this frame.
struct Response {
    Id id = Id::from_hash(1);
    Rect rect;  // the item's rectangle in points
    bool hovered = false;
    bool clicked = false;            // a primary pointer click
    bool keyboard_activated = false;  // Space or Enter while focused
    bool double_clicked = false;
    bool triple_clicked = false;
    bool gained_focus = false;
    bool changed = false;

    bool activated() const { return clicked || keyboard_activated; }
};

}  // namespace tv::kit
