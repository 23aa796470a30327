/*
 * Translates SDL events, keys, modifiers, buttons and cursors into the kit's own types and back
 * for the cursor. kit_event is the entry point for input and uses the smaller converters; an empty
 * result means the kit has no use for the event and it can be skipped. The functions keep no state
 * of their own.
 */
#include "desktop/sdl_input.hpp"

namespace tv::desktop {

std::optional<kit::Key> kit_key(SDL_Keycode key) {
    using kit::Key;
    // The range mappings add an offset to the first kit key, so Key must list A to Z, Num0 to Num9
    // and F1 to F12 without gaps and in order. For example, SDLK_c lies 2 after SDLK_a and becomes
    // Key::A + 2.
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<Key>(static_cast<int>(Key::A) + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return static_cast<Key>(static_cast<int>(Key::Num0) + (key - SDLK_0));
    // The keypad range starts at 1 because SDL places keypad 0 after keypad 9; that key has its
    // own case in the switch.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return static_cast<Key>(static_cast<int>(Key::Num1) + (key - SDLK_KP_1));
    if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<Key>(static_cast<int>(Key::F1) + (key - SDLK_F1));
    switch (key) {
        case SDLK_DOWN: return Key::ArrowDown;
        case SDLK_LEFT: return Key::ArrowLeft;
        case SDLK_RIGHT: return Key::ArrowRight;
        case SDLK_UP: return Key::ArrowUp;
        case SDLK_ESCAPE: return Key::Escape;
        case SDLK_TAB: return Key::Tab;
        case SDLK_BACKSPACE: return Key::Backspace;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return Key::Enter;
        case SDLK_SPACE: return Key::Space;
        case SDLK_INSERT: return Key::Insert;
        case SDLK_DELETE: return Key::Delete;
        case SDLK_HOME: return Key::Home;
        case SDLK_END: return Key::End;
        case SDLK_PAGEUP: return Key::PageUp;
        case SDLK_PAGEDOWN: return Key::PageDown;
        case SDLK_COMMA: return Key::Comma;
        case SDLK_MINUS:
        case SDLK_KP_MINUS: return Key::Minus;
        case SDLK_PERIOD: return Key::Period;
        case SDLK_PLUS:
        case SDLK_KP_PLUS: return Key::Plus;
        case SDLK_EQUALS: return Key::Equals;
        case SDLK_SLASH:
        case SDLK_KP_DIVIDE: return Key::Slash;
        case SDLK_KP_0: return Key::Num0;
        default: return std::nullopt;
    }
}

kit::Modifiers kit_modifiers(Uint16 mod) {
    kit::Modifiers m;
    // Each KMOD mask covers the left and right key together, so either one sets the flag.
    m.alt = (mod & KMOD_ALT) != 0;
    m.shift = (mod & KMOD_SHIFT) != 0;
    m.ctrl = (mod & KMOD_CTRL) != 0;
    // The kit's command modifier follows Ctrl here, so shortcuts tested against command fire with
    // Ctrl.
    m.command = m.ctrl;
    return m;
}

std::optional<kit::PointerButton> kit_button(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return kit::PointerButton::Primary;
        case SDL_BUTTON_RIGHT: return kit::PointerButton::Secondary;
        case SDL_BUTTON_MIDDLE: return kit::PointerButton::Middle;
        case SDL_BUTTON_X1: return kit::PointerButton::Extra1;
        case SDL_BUTTON_X2: return kit::PointerButton::Extra2;
        default: return std::nullopt;
    }
}

std::optional<kit::InputEvent> kit_event(const SDL_Event& event) {
    switch (event.type) {
        case SDL_MOUSEMOTION:
            // Drops pointer motion that SDL synthesises from touch input. The test covers motion
            // only; button events carry their own position.
            if (event.motion.which == SDL_TOUCH_MOUSEID) return std::nullopt;
            return kit::PointerMoved{{static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)}};
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const auto button = kit_button(event.button.button);
            if (!button) return std::nullopt;
            // SDL's button event has no modifier field, so the state is asked for when the event
            // is translated, unlike key events, which bring their own.
            return kit::PointerButtonEvent{{static_cast<float>(event.button.x), static_cast<float>(event.button.y)},
                                           *button, event.type == SDL_MOUSEBUTTONDOWN,
                                           kit_modifiers(static_cast<Uint16>(SDL_GetModState()))};
        }
        case SDL_MOUSEWHEEL: {
            // SDL negates the amounts of a flipped wheel, and the sign undoes that: a flipped
            // preciseY of -1 scrolls the same way as a normal one of 1.
            const float sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            // Wheel up shows what lies above (positive y); a wheel to the right shows what lies right.
            return kit::ScrollEvent{{-event.wheel.preciseX * sign * points_per_wheel_notch,
                                     event.wheel.preciseY * sign * points_per_wheel_notch}};
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // The key is looked up by SDL's keycode, which follows the keyboard layout, not by its
            // physical position.
            const auto key = kit_key(event.key.keysym.sym);
            if (!key) return std::nullopt;
            return kit::KeyEvent{*key, event.type == SDL_KEYDOWN, event.key.repeat != 0,
                                 kit_modifiers(event.key.keysym.mod)};
        }
        // The text is copied out of the event's own buffer, so the result stays valid after the
        // event is reused.
        case SDL_TEXTINPUT: return kit::TextEvent{std::string(event.text.text)};
        case SDL_TEXTEDITING:
            return kit::CompositionEvent{kit::CompositionEvent::Kind::Update, std::string(event.edit.text)};
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_FOCUS_GAINED: return kit::WindowFocusEvent{true};
                case SDL_WINDOWEVENT_FOCUS_LOST: return kit::WindowFocusEvent{false};
                case SDL_WINDOWEVENT_LEAVE: return kit::PointerGone{};
                // When the last window is closed SDL by default sends this event and then
                // SDL_QUIT, so one click can produce two CloseRequested events and the receiver
                // has to tolerate the repeat.
                case SDL_WINDOWEVENT_CLOSE: return kit::CloseRequested{};
                default: return std::nullopt;
            }
        case SDL_QUIT: return kit::CloseRequested{};
        default: return std::nullopt;
    }
}

SDL_SystemCursor sdl_cursor(kit::CursorIcon icon) {
    switch (icon) {
        case kit::CursorIcon::Text: return SDL_SYSTEM_CURSOR_IBEAM;
        case kit::CursorIcon::Move: return SDL_SYSTEM_CURSOR_SIZEALL;
        case kit::CursorIcon::ResizeVertical: return SDL_SYSTEM_CURSOR_SIZENS;
        case kit::CursorIcon::ResizeHorizontal: return SDL_SYSTEM_CURSOR_SIZEWE;
        case kit::CursorIcon::ResizeNeSw: return SDL_SYSTEM_CURSOR_SIZENESW;
        case kit::CursorIcon::ResizeNwSe: return SDL_SYSTEM_CURSOR_SIZENWSE;
        case kit::CursorIcon::Hand: return SDL_SYSTEM_CURSOR_HAND;
        case kit::CursorIcon::NotAllowed: return SDL_SYSTEM_CURSOR_NO;
        // Icons without a case of their own show the arrow, so a new kit icon needs a case here to
        // look different.
        default: return SDL_SYSTEM_CURSOR_ARROW;
    }
}

}  // namespace tv::desktop
