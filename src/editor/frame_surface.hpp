#pragma once

#include "editor/raw_input.hpp"
#include "kit/i18n/language.hpp"
#include "kit/pointer/cursor.hpp"
#include "plugin/editor_parent.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace tv::editor {

inline constexpr std::uint32_t frame_surface_poll_capacity = 64;

// Frame-surface event kinds the editor understands.
enum class SurfaceEventKind : std::uint32_t {
    PointerMoved = 1, ButtonPressed = 2, ButtonReleased = 3, PointerLeft = 4, Wheel = 5,
    KeyPressed = 6, KeyReleased = 7, Text = 8, DarkAppearance = 10, Language = 12,
};

// The kit key of a host key code (1 .. 35), or none.
std::optional<kit::Key> key_from_surface_code(std::uint32_t code);

// The host's cursor code for the frame's pointer shape: 1 pointing hand, 2 text beam,
// 3 vertical and 4 horizontal resize, 0 the arrow for every other shape. Codes 5 and 6
// (open and closed hand) name shapes the kit does not ask for.
std::uint32_t surface_cursor_code(kit::CursorIcon icon);

// One host event as kit input: none for settings, unknown kinds and malformed values.
std::optional<kit::InputEvent> convert_surface_event(const plugin::FrameSurfaceEvent& event, kit::Modifiers modifiers);

// The editor's side of a host that lends callbacks instead of a window: input is pulled,
// frames are pushed, the cursor is named by code. Used on the editor thread only.
class FrameSurface {
public:
    explicit FrameSurface(plugin::FrameSurfaceRecord record) : record_(record) {}

    // One poll of the host's events as this iteration's input; the dark flag and the
    // language stay pending until taken.
    RawInput take_input();
    // Hands a finished frame to the host; a buffer shorter than the frame is not sent.
    void present(std::span<const std::uint32_t> pixels, std::uint32_t width, std::uint32_t height);
    // Tells the host the frame's cursor, only when its code changed.
    void update_cursor(kit::CursorIcon icon);
    void wait(std::uint32_t timeout_ms);

    std::optional<bool> take_pending_dark() { return std::exchange(pending_dark_, std::nullopt); }
    std::optional<kit::Language> take_pending_language() { return std::exchange(pending_language_, std::nullopt); }
    kit::Modifiers modifiers() const { return modifiers_; }

private:
    plugin::FrameSurfaceRecord record_;
    std::optional<std::uint32_t> last_cursor_;
    std::optional<bool> pending_dark_;
    std::optional<kit::Language> pending_language_;
    kit::Modifiers modifiers_;
};

}  // namespace tv::editor
