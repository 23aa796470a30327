/*
 * Draws a line of text and, while this thread has a log installed, first appends a copy to it.
 */
#include "kit/fields/paint_log.hpp"

#include "kit/controls/interact.hpp"

namespace tv::kit {

void paint_logged_text(const Painter& painter, Vec2 at, std::string_view text, float size, Color color, Rect clip) {
    if (detail::paint_log != nullptr) detail::paint_log->texts.push_back({std::string(text), at, size, color});
    paint_text(painter, at, text, size, color, clip);
}

}  // namespace tv::kit
