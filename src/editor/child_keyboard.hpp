#pragma once

#include "common/result.hpp"
#include "editor/raw_input.hpp"
#include "kit/input.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;

namespace tv::editor {

struct XkbLibrary;

inline constexpr const char* keyboard_unavailable_text = "X11 keyboard keymap is unavailable";

// The kit key a keysym stands for, or none.
std::optional<kit::Key> key_from_keysym(std::uint32_t keysym, std::uint32_t codepoint);

// Whether a text may reach the kit: no C0 or C1 control character and no DEL.
bool text_is_printable(const std::string& utf8);

// Turns core key events of the child window into kit key, command and text events with
// the server's keymap and the user's compose sequences.
class ChildKeyboard {
public:
    // Reads the core keyboard's keymap over a short connection of its own.
    static Result<ChildKeyboard, std::string> load();

    ChildKeyboard(ChildKeyboard&& other) noexcept;
    ChildKeyboard& operator=(ChildKeyboard&& other) noexcept;
    ChildKeyboard(const ChildKeyboard&) = delete;
    ChildKeyboard& operator=(const ChildKeyboard&) = delete;
    ~ChildKeyboard();

    void translate_key(std::uint8_t keycode, std::uint16_t state_mask, bool pressed, RawInput& out);
    // A release for every held key in keycode order; ends a compose sequence.
    void release_all(RawInput& out);

    bool has_compose() const { return compose_ != nullptr; }

private:
    ChildKeyboard() = default;
    void free_all();
    std::optional<std::string> text_for(std::uint8_t keycode, std::uint32_t keysym);

    const XkbLibrary* lib_ = nullptr;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    xkb_compose_table* compose_table_ = nullptr;
    xkb_compose_state* compose_ = nullptr;
    std::array<std::optional<kit::Key>, 256> held_{};
};

}  // namespace tv::editor
