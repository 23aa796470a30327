#pragma once

#include "kit/context.hpp"
#include "kit/paint/painter.hpp"

#include <optional>
#include <utility>

namespace tv::ui {

// The views' reads of the frame's keyboard, pointer and window state. "Command" is Ctrl
// on Linux. A key counts as pressed when a press of it (repeats included) is among the
// frame's events; consuming removes one such press.

bool input_close_requested(const kit::Context& context);
// Escape pressed; else the primary button neither held nor released in this frame (let
// go where the program did not see it).
bool input_cancel_drag(const kit::Context& context);
bool input_primary_released(const kit::Context& context);
// The latest pointer position, else the last interaction's.
std::optional<kit::Vec2> input_pointer_position(const kit::Context& context);
// A press of any pointer button this frame outside both rectangles (edges are inside):
// the press position.
std::optional<kit::Vec2> input_press_outside(const kit::Context& context, kit::Rect popover, kit::Rect anchor);
bool input_consume_escape(kit::Context& context);
bool input_enter_pressed(const kit::Context& context);
bool input_shift_held(const kit::Context& context);
// A focused value control's keyboard step: ±0.01 (±0.002 with Shift) for the arrows,
// ±0.05 for the page keys, −10 for Home and +10 for End; none with Alt or Ctrl held.
std::optional<double> input_value_step(kit::Context& context);
void focus_lock_arrows(kit::Context& context, kit::Id widget);
void cancel_focus_move(kit::Context& context);
struct UndoRedo {
    bool redo = false;
    bool undo = false;
    friend bool operator==(const UndoRedo&, const UndoRedo&) = default;
};
// Ctrl+Shift+Z or Ctrl+Y: redo; else Ctrl+Z: undo. One press is consumed.
UndoRedo input_consume_undo_redo(kit::Context& context);
bool input_consume_space(kit::Context& context);
bool input_consume_settings_shortcut(kit::Context& context);
// A window that reports nothing counts as not maximized, and as focused.
bool window_is_maximized(const kit::Context& context);
bool window_is_focused(const kit::Context& context);
double input_time(const kit::Context& context);

}  // namespace tv::ui
