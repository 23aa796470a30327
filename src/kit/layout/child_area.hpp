#pragma once

// A region of its own at a rectangle of the screen: its layout starts at the rectangle's
// corner, its width and height are the rectangle's and its drawing is clipped to it (and
// to the parent's clip). Panels placed inside (top and bottom panels) take its edges.

#include "kit/ids.hpp"
#include "kit/paint/rect.hpp"

#include <functional>

namespace tv::kit {

class Ui;

// The parent's layout continues where it was. Returns the rectangle.
Rect child_area_show(Ui& ui, Id id, Rect rect, const std::function<void(Ui&)>& content);

}  // namespace tv::kit
