#pragma once

// Kit-internal: the cursor Dear ImGui was asked for in the pass being drawn.

#include "kit/pointer/cursor.hpp"

namespace tv::kit {

CursorIcon current_cursor();

}  // namespace tv::kit
