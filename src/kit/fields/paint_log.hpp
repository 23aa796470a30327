#pragma once

// Icons and texts the fields and menus paint, through one call each, so that tests can
// see which pictogram or text went where in which colour.

#include "kit/icons/kit_icon.hpp"
#include "kit/paint/painter.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tv::kit {

namespace detail {
struct PaintedIcon {
    KitIcon icon;
    Rect rect;
    Color color;
};
struct PaintedText {
    std::string text;
    Vec2 at;
    float size;
    Color color;
};
struct PaintLog {
    std::vector<PaintedIcon> icons;
    std::vector<PaintedText> texts;
};
// When set (by tests), painted icons and texts of this thread are appended.
inline thread_local PaintLog* paint_log = nullptr;
}  // namespace detail

inline void paint_logged_icon(KitIcon icon, const Painter& painter, Rect rect, Color color) {
    if (detail::paint_log != nullptr) detail::paint_log->icons.push_back({icon, rect, color});
    paint_icon(icon, painter, rect, color);
}

// One line of text at `size` points with its top-left at `at`, clipped to `clip`.
void paint_logged_text(const Painter& painter, Vec2 at, std::string_view text, float size, Color color, Rect clip);

}  // namespace tv::kit
