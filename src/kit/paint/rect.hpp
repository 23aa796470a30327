/*
 * Rectangle geometry held as two corners; each operation returns a new value and leaves the
 * original alone.
 */
#pragma once

#include "kit/input.hpp"

namespace tv::kit {

// An axis-aligned rectangle in points.
struct Rect {
    Vec2 min;
    Vec2 max;
    friend bool operator==(const Rect&, const Rect&) = default;

    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    Vec2 center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
    // A negative `by` shrinks the rectangle; past half a side the corners cross and that size
    // turns negative.
    Rect expand(float by) const { return {{min.x - by, min.y - by}, {max.x + by, max.y + by}}; }
    Rect translate(Vec2 by) const { return {{min.x + by.x, min.y + by.y}, {max.x + by.x, max.y + by.y}}; }
    static Rect from_size(Vec2 at, Vec2 size) { return {at, {at.x + size.x, at.y + size.y}}; }
};

}  // namespace tv::kit
