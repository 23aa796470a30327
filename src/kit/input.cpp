/*
 * Turns a frame's input events into state that outlasts the frame, and answers questions about the
 * events themselves. begin_frame comes first: it stores the list, then replays it in order, so the
 * last event touching a piece of state decides it. The press and release queries search the stored
 * list rather than the held state, so a key pressed and let go within one frame is still seen.
 * consume_key and strip_for_rerun shorten that list and leave the held state alone.
 */
#include "kit/input.hpp"

#include <algorithm>

namespace tv::kit {

bool modifiers_match(Modifiers pattern, Modifiers held) {
    if (pattern.alt && !held.alt) return false;
    if (pattern.shift && !held.shift) return false;
    // A pattern naming neither Ctrl nor Command is settled here, so a plain S shortcut stays quiet
    // while Ctrl+S is pressed.
    if (!pattern.ctrl && !pattern.command) return !held.ctrl && !held.command;
    if (pattern.command && !held.command) return false;
    // Naming one of the two does not forbid the other: a pattern with ctrl alone matches a press
    // that holds ctrl and command together.
    if (pattern.ctrl && !held.ctrl) return false;
    return true;
}

namespace {

// Gathers the call operators of several lambdas in one object, so std::visit picks the handler by
// overload resolution.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

bool is_key_press(const InputEvent& event, Key key) {
    const auto* k = std::get_if<KeyEvent>(&event);
    return k != nullptr && k->pressed && k->key == key;
}

}  // namespace

void InputState::begin_frame(double frame_time, const ViewportInfo& info, std::vector<InputEvent> frame_events) {
    time = frame_time;
    viewport = info;
    close_requested = false;
    events = std::move(frame_events);
    for (const InputEvent& event : events) {
        std::visit(Overloaded{
                       [&](const PointerMoved& e) { pointer = e.position; },
                       [&](const PointerGone&) { pointer.reset(); },
                       [&](const PointerButtonEvent& e) {
                           pointer = e.position;
                           // Set on presses alone, so it survives the release and the pointer
                           // leaving the window.
                           if (e.pressed) interact_pointer = e.position;
                           buttons_down[static_cast<std::size_t>(e.button)] = e.pressed;
                           modifiers = e.modifiers;
                       },
                       [&](const KeyEvent& e) {
                           const auto slot = static_cast<std::size_t>(e.key);
                           // A key value past the end of the table is dropped here, though its
                           // modifiers still count.
                           if (slot < keys_down.size()) keys_down[slot] = e.pressed;
                           modifiers = e.modifiers;
                       },
                       [&](const WindowFocusEvent& e) {
                           window_focused = e.focused;
                           // Keys and buttons let go while unfocused send no release.
                           if (!e.focused) {
                               keys_down.fill(false);
                               buttons_down.fill(false);
                               modifiers = {};
                           }
                       },
                       [&](const CloseRequested&) { close_requested = true; },
                       [](const auto&) {},
                   },
                   event);
    }
}

void InputState::strip_for_rerun() {
    // Focus and close events leave the list too, but window_focused and close_requested keep what
    // begin_frame gave them.
    std::erase_if(events, [](const InputEvent& e) {
        return !std::holds_alternative<PointerMoved>(e) && !std::holds_alternative<PointerGone>(e);
    });
}

bool InputState::key_pressed(Key key, Modifiers pattern) const {
    return std::any_of(events.begin(), events.end(), [&](const InputEvent& e) {
        return is_key_press(e, key) && modifiers_match(pattern, std::get<KeyEvent>(e).modifiers);
    });
}

bool InputState::key_pressed_any_modifiers(Key key) const {
    return std::any_of(events.begin(), events.end(), [&](const InputEvent& e) { return is_key_press(e, key); });
}

bool InputState::consume_key(Key key, Modifiers pattern) {
    const auto it = std::find_if(events.begin(), events.end(), [&](const InputEvent& e) {
        return is_key_press(e, key) && modifiers_match(pattern, std::get<KeyEvent>(e).modifiers);
    });
    if (it == events.end()) return false;
    // Removes the first match only; a second press of the key in the same frame stays for the next
    // caller.
    events.erase(it);
    return true;
}

bool InputState::button_pressed(PointerButton b) const {
    return std::any_of(events.begin(), events.end(), [&](const InputEvent& e) {
        const auto* p = std::get_if<PointerButtonEvent>(&e);
        return p != nullptr && p->pressed && p->button == b;
    });
}

bool InputState::button_released(PointerButton b) const {
    return std::any_of(events.begin(), events.end(), [&](const InputEvent& e) {
        const auto* p = std::get_if<PointerButtonEvent>(&e);
        return p != nullptr && !p->pressed && p->button == b;
    });
}

}  // namespace tv::kit
