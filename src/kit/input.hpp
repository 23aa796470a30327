#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tv::kit {

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

// Keys the kit knows. The value is also the key's slot in Dear ImGui's KeysDown table.
enum class Key : std::uint16_t {
    ArrowDown = 1, ArrowLeft, ArrowRight, ArrowUp,
    Escape, Tab, Backspace, Enter, Space, Insert, Delete, Home, End, PageUp, PageDown,
    Comma, Minus, Period, Plus, Equals, Slash,
    Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};
inline constexpr int key_slot_count = static_cast<int>(Key::F12) + 1;

// Held modifiers. Command is the platform's command modifier: Ctrl on Linux, so the
// event builders set both together.
struct Modifiers {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool command = false;
    friend bool operator==(const Modifiers&, const Modifiers&) = default;

    static constexpr Modifiers none() { return {}; }
    static constexpr Modifiers with_command() { return {false, true, false, true}; }
};

// Whether a press made with `held` matches a shortcut pattern: every modifier the
// pattern names is held; Alt and Shift it does not name are ignored; a pattern without
// Ctrl and Command matches only when neither is held.
bool modifiers_match(Modifiers pattern, Modifiers held);

enum class PointerButton : std::uint8_t { Primary = 0, Secondary = 1, Middle = 2, Extra1 = 3, Extra2 = 4 };
inline constexpr int pointer_button_count = 5;

struct PointerMoved {
    Vec2 position;
};
struct PointerGone {};
struct PointerButtonEvent {
    Vec2 position;
    PointerButton button = PointerButton::Primary;
    bool pressed = false;
    Modifiers modifiers;
};
struct KeyEvent {
    Key key = Key::Space;
    bool pressed = false;
    bool repeat = false;
    Modifiers modifiers;
};
struct TextEvent {
    std::string text;  // UTF-8 typed text, committed
};
// Text composition of an input method: the preedit shown while composing, and the
// committed result.
struct CompositionEvent {
    enum class Kind : std::uint8_t { Start, Update, Commit, End };
    Kind kind = Kind::Update;
    std::string text;
};
struct ScrollEvent {
    Vec2 delta;  // points; positive y scrolls content down
};
struct WindowFocusEvent {
    bool focused = false;
};
struct CloseRequested {};

using InputEvent = std::variant<PointerMoved, PointerGone, PointerButtonEvent, KeyEvent, TextEvent,
                                CompositionEvent, ScrollEvent, WindowFocusEvent, CloseRequested>;

// What the window reports about itself each frame.
struct ViewportInfo {
    Vec2 size{800.0f, 600.0f};  // points
    float pixels_per_point = 1.0f;
    std::optional<bool> maximized;  // absent when the window reports nothing
    std::optional<bool> fullscreen;
};

// The input of the frame being drawn: state carried over from earlier frames (pointer,
// held buttons and keys, modifiers, window focus) updated by this frame's events.
struct InputState {
    double time = 0.0;
    ViewportInfo viewport;
    std::optional<Vec2> pointer;           // latest position; none when the pointer left
    std::optional<Vec2> interact_pointer;  // position of the latest press
    std::array<bool, pointer_button_count> buttons_down{};
    Modifiers modifiers;
    std::array<bool, key_slot_count> keys_down{};
    std::optional<bool> window_focused;  // absent until the window reports it
    bool close_requested = false;
    std::vector<InputEvent> events;

    bool key_down(Key key) const { return keys_down[static_cast<std::size_t>(key)]; }
    bool button_down(PointerButton b) const { return buttons_down[static_cast<std::size_t>(b)]; }

    // Carries the held state into a new frame and applies its events in order.
    void begin_frame(double frame_time, const ViewportInfo& info, std::vector<InputEvent> frame_events);
    // The input a rerun of the pass sees: the same state, no presses, releases, keys,
    // text or scrolling (the discarded pass already acted on them).
    void strip_for_rerun();

    // Whether a press of the key (repeats included) matching the pattern is in this
    // frame's events; consume_key removes one such press.
    bool key_pressed(Key key, Modifiers pattern = Modifiers::none()) const;
    bool consume_key(Key key, Modifiers pattern = Modifiers::none());
    // A press of the key whatever the modifiers.
    bool key_pressed_any_modifiers(Key key) const;

    bool button_pressed(PointerButton b) const;
    bool button_released(PointerButton b) const;
};

}  // namespace tv::kit
