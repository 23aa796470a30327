/*
 * Answers the views' questions about input by querying the kit context, so views need not handle
 * raw input state. Functions taking a const context only look, and may be asked repeatedly in a
 * frame. The consuming ones remove the key press they match, so the first caller gets it and call
 * order among views decides who reacts.
 */
#include "ui/input/input_queries.hpp"

namespace tv::ui {

using kit::Key;
using kit::Modifiers;
using kit::PointerButton;

namespace {

bool inside(kit::Rect r, kit::Vec2 p) { return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y; }

bool any_button_pressed(const kit::InputState& input) {
    for (int b = 0; b < kit::pointer_button_count; ++b)
        if (input.button_pressed(static_cast<PointerButton>(b))) return true;
    return false;
}

}  // namespace

bool input_close_requested(const kit::Context& context) { return context.close_requested(); }

bool input_cancel_drag(const kit::Context& context) {
    const kit::InputState input = context.read_input();
    if (input.key_pressed_any_modifiers(Key::Escape)) return true;
    // In the frame of the release the button is already up, yet this must not cancel: the drag
    // ends normally there, as input_primary_released reports. Cancelling is left for a button that
    // is up with no release seen.
    if (input.button_down(PointerButton::Primary)) return false;
    return !input.button_released(PointerButton::Primary);
}

bool input_primary_released(const kit::Context& context) {
    return context.read_input().button_released(PointerButton::Primary);
}

std::optional<kit::Vec2> input_pointer_position(const kit::Context& context) {
    const kit::InputState input = context.read_input();
    return input.pointer ? input.pointer : input.interact_pointer;
}

std::optional<kit::Vec2> input_press_outside(const kit::Context& context, kit::Rect popover, kit::Rect anchor) {
    const kit::InputState input = context.read_input();
    // A press without an interaction position cannot be placed, so it does not count as outside.
    if (!any_button_pressed(input) || !input.interact_pointer) return std::nullopt;
    const kit::Vec2 at = *input.interact_pointer;
    if (inside(popover, at) || inside(anchor, at)) return std::nullopt;
    return at;
}

bool input_consume_escape(kit::Context& context) { return context.consume_key(Key::Escape); }

bool input_enter_pressed(const kit::Context& context) {
    return context.read_input().key_pressed_any_modifiers(Key::Enter);
}

bool input_shift_held(const kit::Context& context) { return context.modifiers().shift; }

std::optional<double> input_value_step(kit::Context& context) {
    const Modifiers held = context.modifiers();
    // Leaves modified arrows unconsumed, so other shortcuts can still use them.
    if (held.alt || held.ctrl || held.command) return std::nullopt;
    const double s = held.shift ? 0.002 : 0.01;
    // Shift goes into the pattern as well as the step size, so Shift+ArrowUp is matched as held
    // and gives 0.002.
    Modifiers pattern;
    pattern.shift = held.shift;
    const std::pair<Key, double> keys[] = {
        {Key::ArrowUp, s},       {Key::ArrowRight, s},    {Key::ArrowDown, -s}, {Key::ArrowLeft, -s},
        {Key::PageUp, 0.05},     {Key::PageDown, -0.05},  {Key::Home, -10.0},   {Key::End, 10.0},
    };
    // Returns at the first match in table order; presses of other keys stay for later calls.
    for (const auto& [key, step] : keys)
        if (context.consume_key(key, pattern)) return step;
    return std::nullopt;
}

void focus_lock_arrows(kit::Context& context, kit::Id widget) { context.focus_lock_arrows(widget); }

void cancel_focus_move(kit::Context& context) { context.cancel_focus_move(); }

UndoRedo input_consume_undo_redo(kit::Context& context) {
    // The Shift pattern is tried before plain Ctrl+Z, so a redo press is taken before undo is
    // considered. Each early return leaves the remaining patterns unconsumed.
    Modifiers command_shift = Modifiers::with_command();
    command_shift.shift = true;
    if (context.consume_key(Key::Z, command_shift)) return {true, false};
    if (context.consume_key(Key::Y, Modifiers::with_command())) return {true, false};
    return {false, context.consume_key(Key::Z, Modifiers::with_command())};
}

bool input_consume_space(kit::Context& context) { return context.consume_key(Key::Space); }

bool input_consume_settings_shortcut(kit::Context& context) {
    return context.consume_key(Key::Comma, Modifiers::with_command());
}

bool window_is_maximized(const kit::Context& context) {
    return context.read_input().viewport.maximized.value_or(false);
}

bool window_is_focused(const kit::Context& context) { return context.window_focused(); }

double input_time(const kit::Context& context) { return context.input_time(); }

}  // namespace tv::ui
