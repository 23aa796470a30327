/*
 * Translates between a host that speaks in numeric codes through callbacks and the kit's typed
 * input, pixels and cursor shapes. A poll sets appearance and language aside as pending settings
 * and passes other events to the converter, which drops what does not make valid kit input. The
 * modifiers outlive a poll, so an iteration without events still reports the last known ones.
 * Frames, cursor codes and waits go out through the same record.
 */
#include "editor/frame_surface.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace tv::editor {
namespace {

// The last Unicode code point.
constexpr std::uint32_t max_scalar_value = 0x10FFFF;
constexpr std::uint32_t language_index_count = 10;

kit::Modifiers modifiers_from_bits(std::uint32_t bits) {
    // The fields are filled in the order kit::Modifiers declares them, which is not the order of
    // the bits: 5 sets the first and the third.
    return {(bits & 4u) != 0, (bits & 2u) != 0, (bits & 1u) != 0, (bits & 8u) != 0};
}

// Encodes one code point as one to four bytes; the lead byte tells the length and each further
// byte carries six bits. U+20AC becomes E2 82 AC. The caller must keep out surrogates and values
// past the last code point, as convert_surface_event does.
std::string utf8_of(std::uint32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

bool finite_point(float x, float y) { return std::isfinite(x) && std::isfinite(y); }

}  // namespace

std::optional<kit::Key> key_from_surface_code(std::uint32_t code) {
    using kit::Key;
    // The order is the host's numbering: a key's place here is its code less one, so Num0 is code
    // 20 and Z is 35. A key inserted in the middle would shift all codes after it.
    static constexpr std::array<Key, 35> keys = {
        Key::ArrowDown, Key::ArrowLeft, Key::ArrowRight, Key::ArrowUp, Key::Escape, Key::Tab, Key::Backspace,
        Key::Enter, Key::Space, Key::Insert, Key::Delete, Key::Home, Key::End, Key::PageUp, Key::PageDown,
        Key::Minus, Key::Equals, Key::Period, Key::Comma,
        Key::Num0, Key::Num1, Key::Num2, Key::Num3, Key::Num4, Key::Num5, Key::Num6, Key::Num7, Key::Num8, Key::Num9,
        Key::A, Key::C, Key::V, Key::X, Key::Y, Key::Z,
    };
    // Zero is turned away as well, since code - 1 would wrap around.
    if (code < 1 || code > keys.size()) return std::nullopt;
    return keys[code - 1];
}

std::optional<kit::InputEvent> convert_surface_event(const plugin::FrameSurfaceEvent& e, kit::Modifiers modifiers) {
    // Positions and wheel deltas that are not finite would reach layout and hit tests.
    switch (static_cast<SurfaceEventKind>(e.kind)) {
        case SurfaceEventKind::PointerMoved:
            if (!finite_point(e.x, e.y)) return std::nullopt;
            return kit::PointerMoved{{e.x, e.y}};
        case SurfaceEventKind::ButtonPressed:
        case SurfaceEventKind::ButtonReleased:
            // Only button numbers 0 to 2 are cast to a kit button; a higher one drops the event.
            if (e.value > 2 || !finite_point(e.x, e.y)) return std::nullopt;
            return kit::PointerButtonEvent{{e.x, e.y}, static_cast<kit::PointerButton>(e.value),
                                           e.kind == static_cast<std::uint32_t>(SurfaceEventKind::ButtonPressed),
                                           modifiers};
        case SurfaceEventKind::PointerLeft: return kit::PointerGone{};
        case SurfaceEventKind::Wheel: {
            const float dx = e.x * points_per_wheel_line;
            const float dy = e.y * points_per_wheel_line;
            // The products are checked, not the host's values, because a large finite delta can
            // overflow to infinity when multiplied.
            if (!finite_point(dx, dy)) return std::nullopt;
            return kit::ScrollEvent{{dx, dy}};
        }
        case SurfaceEventKind::KeyPressed:
        case SurfaceEventKind::KeyReleased: {
            const auto key = key_from_surface_code(e.code);
            if (!key) return std::nullopt;
            return kit::KeyEvent{*key, e.kind == static_cast<std::uint32_t>(SurfaceEventKind::KeyPressed), false, modifiers};
        }
        case SurfaceEventKind::Text:
            // Surrogates are halves of UTF-16 pairs and have no valid UTF-8 form; they are
            // dropped, not joined.
            if ((e.code >= 0xD800 && e.code <= 0xDFFF) || e.code > max_scalar_value) return std::nullopt;
            return kit::TextEvent{utf8_of(e.code)};
        default: return std::nullopt;
    }
}

RawInput FrameSurface::take_input() {
    std::array<plugin::FrameSurfaceEvent, frame_surface_poll_capacity> buffer{};
    RawInput input;
    input.modifiers = modifiers_;
    const std::uint32_t reported = record_.poll_events(record_.context, buffer.data(), frame_surface_poll_capacity);
    // The host's count is held to the buffer's size: of 70 reported events, 64 are read.
    const std::uint32_t count = std::min(reported, frame_surface_poll_capacity);
    for (std::uint32_t i = 0; i < count; ++i) {
        const plugin::FrameSurfaceEvent& e = buffer[i];
        // Taken over before the conversion, so a key or button event carries the modifiers sent
        // with it. Settings events update them too.
        modifiers_ = modifiers_from_bits(e.modifiers);
        input.modifiers = modifiers_;
        if (e.kind == static_cast<std::uint32_t>(SurfaceEventKind::DarkAppearance)) {
            // Either field can carry the flag. A later event in the same poll replaces an earlier
            // one.
            pending_dark_ = e.value != 0 || e.x > 0.5f;
        } else if (e.kind == static_cast<std::uint32_t>(SurfaceEventKind::Language)) {
            // Indices 1 to 9 are kept and others become 0, so 12 is cast as 0 and not as a value
            // past the range.
            const std::uint32_t index = e.value >= 1 && e.value < language_index_count ? e.value : 0;
            pending_language_ = static_cast<kit::Language>(index);
        } else if (auto event = convert_surface_event(e, modifiers_)) {
            input.push(std::move(*event));
        }
    }
    return input;
}

void FrameSurface::present(std::span<const std::uint32_t> pixels, std::uint32_t width, std::uint32_t height) {
    // One side is widened first, so the product is not cut to 32 bits.
    if (pixels.size() < static_cast<std::size_t>(width) * height) return;
    record_.present(record_.context, pixels.data(), width, height);
}

std::uint32_t surface_cursor_code(kit::CursorIcon icon) {
    switch (icon) {
        case kit::CursorIcon::Hand: return 1;
        case kit::CursorIcon::Text: return 2;
        case kit::CursorIcon::ResizeVertical: return 3;
        case kit::CursorIcon::ResizeHorizontal: return 4;
        default: return 0;
    }
}

void FrameSurface::update_cursor(kit::CursorIcon icon) {
    const std::uint32_t cursor_code = surface_cursor_code(icon);
    // Empty at the start, so the first call sends even the arrow's 0. Shapes that share a code
    // count as unchanged.
    if (last_cursor_ == cursor_code) return;
    record_.set_cursor(record_.context, cursor_code);
    last_cursor_ = cursor_code;
}

void FrameSurface::wait(std::uint32_t timeout_ms) { (void)record_.wait_events(record_.context, timeout_ms); }

}  // namespace tv::editor
