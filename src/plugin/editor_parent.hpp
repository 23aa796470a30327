#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

namespace tv::plugin {

// Platform types a host may attach the editor view to.
inline constexpr const char* platform_type_x11_embed = "X11EmbedWindowID";
inline constexpr const char* platform_type_frame_surface = "ZenvikFrameSurface";

// One input event the frame-surface host writes into the editor's buffer.
struct FrameSurfaceEvent {
    std::uint32_t kind;
    std::uint32_t value;
    std::uint32_t modifiers;
    std::uint32_t code;
    float x;
    float y;
};
static_assert(sizeof(FrameSurfaceEvent) == 24);

// The frame-surface host's record (C layout): a context pointer and four callbacks
// that the editor draws and reads input through instead of a window.
struct FrameSurfaceRecord {
    std::uint32_t version;
    std::uint32_t size;
    void* context;
    void (*present)(void* context, const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height);
    std::uint32_t (*poll_events)(void* context, FrameSurfaceEvent* events, std::uint32_t capacity);
    std::uint8_t (*wait_events)(void* context, std::uint32_t timeout_ms);
    void (*set_cursor)(void* context, std::uint32_t cursor);
};
static_assert(sizeof(FrameSurfaceRecord) == 48 && offsetof(FrameSurfaceRecord, context) == 8 &&
              offsetof(FrameSurfaceRecord, present) == 16 && offsetof(FrameSurfaceRecord, poll_events) == 24 &&
              offsetof(FrameSurfaceRecord, wait_events) == 32 && offsetof(FrameSurfaceRecord, set_cursor) == 40);

// A copy of the host's record when it is one the editor can use: version 1, a size
// of at least 48 bytes and all four callbacks present. The host's record need not
// outlive the attach.
std::optional<FrameSurfaceRecord> frame_surface_from_host(const void* parent);

// The host's X11 window id; only ids that fit in 32 bits name a window.
struct X11Parent {
    std::uint64_t window = 0;
};

// Where an editor draws.
using EditorParent = std::variant<X11Parent, FrameSurfaceRecord>;

}  // namespace tv::plugin
