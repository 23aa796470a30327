#pragma once

#include <cstdint>

namespace tv::kit {

// The pointer shapes a frame can ask the window for.
enum class CursorIcon : std::uint8_t {
    Default, Text, Move, ResizeVertical, ResizeHorizontal, ResizeNeSw, ResizeNwSe, Hand, NotAllowed, Hidden,
};

// Asks for `icon` while the frame being drawn is shown; the last request of the shown
// pass wins (the frame's output carries it).
void request_cursor(CursorIcon icon);

}  // namespace tv::kit
