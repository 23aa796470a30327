/*
 * Translates X key presses and releases into the kit's key events, cut and copy commands and text.
 * Loading compiles the server's keymap into an xkbcommon state and, where the locale has one, a
 * compose table; the X connection used for that is closed again before the first key is
 * translated. Each event then sets the xkb state from its own mask, finds the keysym and from it
 * the kit key, and a press without command modifiers may add text. A table of held keys, indexed
 * by keycode, ties each release to the key its press reported.
 */
#include "editor/child_keyboard.hpp"

#include "editor/xkb_library.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace tv::editor {
namespace {

constexpr std::uint16_t shift_mask = 1u << 0;
constexpr std::uint16_t control_mask = 1u << 2;
constexpr std::uint16_t mod1_mask = 1u << 3;
constexpr std::uint16_t mod4_mask = 1u << 6;
constexpr std::size_t text_buffer_bytes = 128;

// The fields are filled by position, so the order of members in kit::Modifiers matters. Control
// sets both the second and the fourth.
kit::Modifiers modifiers_of(std::uint16_t mask) {
    const bool ctrl = (mask & control_mask) != 0;
    return {(mask & mod1_mask) != 0, ctrl, (mask & shift_mask) != 0, ctrl};
}

// Takes the first variable that is set and not empty, in the order the C library uses for the
// character type. With LC_ALL empty and LANG=de_DE.UTF-8 the result is de_DE.UTF-8.
std::string compose_locale() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return "C.UTF-8";
}

struct ConnectionCloser {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

}  // namespace

// Named keys are matched by keysym first, since several of them have no printable character;
// letters, digits and punctuation go by codepoint. Both cases of a letter give one key: 'c' and
// 'C' are each 2 past the first letter, so Key::A + 2. This arithmetic needs the kit's A to Z,
// Num0 to Num9 and F1 to F12 to be consecutive enumerators.
std::optional<kit::Key> key_from_keysym(std::uint32_t keysym, std::uint32_t codepoint) {
    using kit::Key;
    switch (keysym) {
        case XKB_KEY_BackSpace: return Key::Backspace;
        case XKB_KEY_Tab: case XKB_KEY_ISO_Left_Tab: return Key::Tab;
        case XKB_KEY_Return: case XKB_KEY_KP_Enter: return Key::Enter;
        case XKB_KEY_Escape: return Key::Escape;
        case XKB_KEY_Home: case XKB_KEY_KP_Home: return Key::Home;
        case XKB_KEY_End: case XKB_KEY_KP_End: return Key::End;
        case XKB_KEY_Left: case XKB_KEY_KP_Left: return Key::ArrowLeft;
        case XKB_KEY_Right: case XKB_KEY_KP_Right: return Key::ArrowRight;
        case XKB_KEY_Up: case XKB_KEY_KP_Up: return Key::ArrowUp;
        case XKB_KEY_Down: case XKB_KEY_KP_Down: return Key::ArrowDown;
        case XKB_KEY_Prior: case XKB_KEY_KP_Prior: return Key::PageUp;
        case XKB_KEY_Next: case XKB_KEY_KP_Next: return Key::PageDown;
        case XKB_KEY_Insert: case XKB_KEY_KP_Insert: return Key::Insert;
        case XKB_KEY_Delete: case XKB_KEY_KP_Delete: return Key::Delete;
        default: break;
    }
    // The kit names function keys up to F12 only.
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F12) {
        return static_cast<Key>(static_cast<int>(Key::F1) + static_cast<int>(keysym - XKB_KEY_F1));
    }
    if (codepoint >= 'a' && codepoint <= 'z') return static_cast<Key>(static_cast<int>(Key::A) + static_cast<int>(codepoint - 'a'));
    if (codepoint >= 'A' && codepoint <= 'Z') return static_cast<Key>(static_cast<int>(Key::A) + static_cast<int>(codepoint - 'A'));
    if (codepoint >= '0' && codepoint <= '9') return static_cast<Key>(static_cast<int>(Key::Num0) + static_cast<int>(codepoint - '0'));
    switch (codepoint) {
        case ' ': return Key::Space;
        case ',': return Key::Comma;
        case '-': return Key::Minus;
        case '.': return Key::Period;
        case '+': return Key::Plus;
        case '=': return Key::Equals;
        case '/': return Key::Slash;
        default: return std::nullopt;
    }
}

// Looks at bytes without decoding: C2 85 (U+0085) is refused, while C2 A0 and C3 A9 pass. An empty
// text passes too, so text_for tests for that itself.
bool text_is_printable(const std::string& utf8) {
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x20 || b == 0x7F) return false;
        // U+0080 .. U+009F are C2 80 .. C2 9F.
        if (b == 0xC2 && i + 1 < utf8.size()) {
            const auto next = static_cast<unsigned char>(utf8[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return false;
        }
    }
    return true;
}

// On an early return the destructor of kb frees whatever was already made, so no failure path
// cleans up by hand. The finished keymap and state live on the client side and outlast the
// connection.
Result<ChildKeyboard, std::string> ChildKeyboard::load() {
    const XkbLibrary* lib = xkb_library();
    if (lib == nullptr) return unexpected(std::string(keyboard_unavailable_text));

    int screen = 0;
    std::unique_ptr<xcb_connection_t, ConnectionCloser> connection(xcb_connect(nullptr, &screen));
    if (const int error = xcb_connection_has_error(connection.get()); error != 0) {
        return unexpected("X11 connection failed (xcb error " + std::to_string(error) + ")");
    }
    if (lib->x11_setup_xkb_extension(connection.get(), 1, 0, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                                     nullptr, nullptr) == 0) {
        return unexpected(std::string(keyboard_unavailable_text));
    }
    ChildKeyboard kb;
    kb.lib_ = lib;
    kb.context_ = lib->context_new(XKB_CONTEXT_NO_FLAGS);
    if (kb.context_ == nullptr) return unexpected(std::string(keyboard_unavailable_text));
    const std::int32_t device = lib->x11_get_core_keyboard_device_id(connection.get());
    if (device < 0) return unexpected(std::string(keyboard_unavailable_text));
    kb.keymap_ = lib->x11_keymap_new_from_device(kb.context_, connection.get(), device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (kb.keymap_ == nullptr) return unexpected(std::string(keyboard_unavailable_text));
    kb.state_ = lib->x11_state_new_from_device(kb.keymap_, connection.get(), device);
    if (kb.state_ == nullptr) return unexpected(std::string(keyboard_unavailable_text));

    const std::string locale = compose_locale();
    kb.compose_table_ = lib->compose_table_new_from_locale(kb.context_, locale.c_str(), XKB_COMPOSE_COMPILE_NO_FLAGS);
    // Compose support is optional: a locale without a table still gives a working keyboard. Table
    // and state are kept both or neither, so a null compose_ alone tells the other methods to do
    // without.
    if (kb.compose_table_ != nullptr) {
        kb.compose_ = lib->compose_state_new(kb.compose_table_, XKB_COMPOSE_STATE_NO_FLAGS);
        if (kb.compose_ == nullptr) {
            lib->compose_table_unref(kb.compose_table_);
            kb.compose_table_ = nullptr;
        }
    }
    return kb;
}

// The member initializers leave lib_ null, so the free_all inside the assignment returns at once
// here.
ChildKeyboard::ChildKeyboard(ChildKeyboard&& other) noexcept { *this = std::move(other); }

// The pointers are taken out of the source, whose destructor then finds lib_ null and frees
// nothing twice.
ChildKeyboard& ChildKeyboard::operator=(ChildKeyboard&& other) noexcept {
    if (this != &other) {
        free_all();
        lib_ = std::exchange(other.lib_, nullptr);
        context_ = std::exchange(other.context_, nullptr);
        keymap_ = std::exchange(other.keymap_, nullptr);
        state_ = std::exchange(other.state_, nullptr);
        compose_table_ = std::exchange(other.compose_table_, nullptr);
        compose_ = std::exchange(other.compose_, nullptr);
        held_ = other.held_;
    }
    return *this;
}

ChildKeyboard::~ChildKeyboard() { free_all(); }

// Unreferences the dependent objects before those they were made from, and clears the pointers so
// that a second call does nothing.
void ChildKeyboard::free_all() {
    if (lib_ == nullptr) return;
    if (compose_ != nullptr) lib_->compose_state_unref(compose_);
    if (compose_table_ != nullptr) lib_->compose_table_unref(compose_table_);
    if (state_ != nullptr) lib_->state_unref(state_);
    if (keymap_ != nullptr) lib_->keymap_unref(keymap_);
    if (context_ != nullptr) lib_->context_unref(context_);
    compose_ = nullptr;
    compose_table_ = nullptr;
    state_ = nullptr;
    keymap_ = nullptr;
    context_ = nullptr;
}

// Feeds the keysym to the compose sequence when there is one, so the call has a side effect even
// when it returns no text. A dead acute followed by e first returns none while composing, then
// "é". Results that do not fit the buffer, are empty or contain control characters are dropped.
std::optional<std::string> ChildKeyboard::text_for(std::uint8_t keycode, std::uint32_t keysym) {
    char buffer[text_buffer_bytes] = {};
    std::optional<std::string> text;
    if (compose_ != nullptr) {
        lib_->compose_state_feed(compose_, keysym);
        switch (lib_->compose_state_get_status(compose_)) {
            case XKB_COMPOSE_NOTHING: {
                // The reported length counts the terminating zero.
                const int length = lib_->keysym_to_utf8(keysym, buffer, sizeof buffer);
                if (length >= 2 && length <= static_cast<int>(text_buffer_bytes)) text.emplace(buffer, length - 1);
                break;
            }
            case XKB_COMPOSE_COMPOSING: break;
            case XKB_COMPOSE_COMPOSED: {
                const int length = lib_->compose_state_get_utf8(compose_, buffer, sizeof buffer);
                if (length >= 1 && length < static_cast<int>(text_buffer_bytes)) text.emplace(buffer, length);
                lib_->compose_state_reset(compose_);
                break;
            }
            case XKB_COMPOSE_CANCELLED: lib_->compose_state_reset(compose_); break;
        }
    } else {
        // This length leaves out the terminating zero, unlike that of keysym_to_utf8, hence the
        // different bounds. A length of 128 or more means the text was cut.
        const int length = lib_->state_key_get_utf8(state_, keycode, buffer, sizeof buffer);
        if (length >= 1 && length < static_cast<int>(text_buffer_bytes)) text.emplace(buffer, length);
    }
    if (text && (text->empty() || !text_is_printable(*text))) text.reset();
    return text;
}

// Bits 0 to 7 of the mask are the modifiers and bits 13 and 14 the layout group; the pointer
// button bits between them are left out. A mask of 0x2001 gives Shift in group 1.
void ChildKeyboard::translate_key(std::uint8_t keycode, std::uint16_t state_mask, bool pressed, RawInput& out) {
    // The event's own mask is the whole truth: no state is carried between events.
    lib_->state_update_mask(state_, state_mask & 0xFFu, 0, 0, 0, 0, (state_mask >> 13) & 0x3u);
    const std::uint32_t keysym = lib_->state_key_get_one_sym(state_, keycode);
    const kit::Modifiers mods = modifiers_of(state_mask);

    std::optional<kit::Key> key;
    bool repeat = false;
    if (pressed) {
        key = key_from_keysym(keysym, lib_->keysym_to_utf32(keysym));
        // A press of a keycode that is still held, with no release between, is an autorepeat.
        repeat = held_[keycode].has_value();
        held_[keycode] = key;
    } else {
        // The release reports the key stored at the press, even if a modifier or layout change has
        // since given the keycode another keysym. A press that named no kit key gets no release
        // event.
        key = std::exchange(held_[keycode], std::nullopt);
    }
    if (key) {
        out.push(kit::KeyEvent{*key, pressed, pressed && repeat, mods});
        if (pressed && (state_mask & control_mask) != 0) {
            if (*key == kit::Key::X) out.push(EditCommand::Cut);
            if (*key == kit::Key::C) out.push(EditCommand::Copy);
        }
    }
    // With Control, Mod1 or Mod4 held the key is a shortcut: it gives no text and does not advance
    // the compose sequence.
    if (pressed && (state_mask & (control_mask | mod1_mask | mod4_mask)) == 0) {
        if (auto text = text_for(keycode, keysym)) out.push(kit::TextEvent{std::move(*text)});
    }
}

// The releases carry no modifiers. Clearing each entry means a real release arriving later adds no
// second event.
void ChildKeyboard::release_all(RawInput& out) {
    for (auto& entry : held_) {
        if (entry) out.push(kit::KeyEvent{*entry, false, false, kit::Modifiers{}});
        entry.reset();
    }
    if (compose_ != nullptr) lib_->compose_state_reset(compose_);
}

}  // namespace tv::editor
