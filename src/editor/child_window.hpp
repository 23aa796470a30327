#pragma once

#include "common/result.hpp"
#include "editor/child_keyboard.hpp"
#include "editor/image_bands.hpp"
#include "editor/pixel_layout.hpp"
#include "editor/raw_input.hpp"

#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>


namespace tv::editor {

inline constexpr std::uint32_t max_window_side = 8192;
inline constexpr std::uint64_t max_window_area = 16'777'216;
inline constexpr std::uint32_t max_events_per_pump = 512;
// XEMBED_INFO version 0, flags XEMBED_MAPPED.
inline constexpr std::uint32_t xembed_version = 0;
inline constexpr std::uint32_t xembed_flag_mapped = 1;
// Structure, exposure, pointer, crossing, focus and visibility changes (and keys).
inline constexpr std::uint32_t child_event_mask = 0x23807C;
inline constexpr std::uint32_t child_event_mask_with_keys = 0x23807F;

struct ChildWindowError {
    enum class Kind : std::uint8_t {
        WrongThread, InvalidParent, InvalidSize, InvalidScale, BufferSize, Unsupported, Destroyed, OutOfMemory, Message,
    };
    Kind kind = Kind::Message;
    std::optional<std::uint64_t> area;  // InvalidSize reported by the server
    std::size_t expected = 0;           // BufferSize
    std::size_t actual = 0;
    std::string message;                // Message

    static ChildWindowError of(Kind kind) { return {kind, std::nullopt, 0, 0, {}}; }
    static ChildWindowError text(std::string message) { return {Kind::Message, std::nullopt, 0, 0, std::move(message)}; }
};

template <typename T>
using ChildResult = Result<T, ChildWindowError>;

// Whether a FocusIn (`focus_in`) or FocusOut with this detail moves the keyboard focus
// into or out of the child window itself. The pointer-follows details (the focus sits on
// an ancestor and keys reach the child only because the pointer is over it) and the
// crossings that pass by do not: an embedder that takes the focus on a click makes those
// around every press.
bool focus_detail_moves_own_focus(bool focus_in, std::uint8_t detail);

// The editor's own window inside the host's X11 window, on an X connection of its own,
// announced to the embedder with XEMBED. It belongs to the thread that created it.
class ChildWindow {
public:
    ChildWindow(const ChildWindow&) = delete;
    ChildWindow& operator=(const ChildWindow&) = delete;
    ChildWindow(ChildWindow&& other) noexcept;
    ChildWindow& operator=(ChildWindow&&) = delete;
    ~ChildWindow();

    friend ChildResult<ChildWindow> xembed_attach(std::uint32_t parent, std::uint32_t width, std::uint32_t height);

    std::pair<std::uint32_t, std::uint32_t> parent_size() const { return parent_size_; }
    std::pair<std::uint32_t, std::uint32_t> size() const { return size_; }
    const PixelLayout& layout() const { return layout_; }
    std::uint32_t window() const { return window_; }
    std::uint64_t max_request_bytes() const { return max_request_bytes_; }
    std::uint64_t last_configure_sequence() const { return last_configure_sequence_; }
    bool focused() const { return focused_ && !modal_; }

    ChildResult<void> set_keyboard_input(bool enabled);
    ChildResult<RawInput> pump_events(float scale);
    bool take_redraw_request() { return std::exchange(redraw_requested_, false); }
    // True at once while events wait that an earlier pump held back or the connection
    // already read. Also ends when `also` (a descriptor, or -1) becomes readable.
    bool wait_readable(std::uint64_t seconds, std::uint32_t nanoseconds, int also = -1);
    ChildResult<void> resize(std::uint32_t width, std::uint32_t height);
    ChildResult<void> present(std::span<const std::uint32_t> pixels);
    // Sends only the given rectangles of the frame (which must be the window's size).
    ChildResult<void> present_rects(std::span<const std::uint32_t> pixels, std::span<const PixelRect> rects);
    // Pixel bytes sent by presentation since the window was made.
    std::uint64_t uploaded_bytes() const { return uploaded_bytes_; }
    // Nothing of the window can be seen: it, or a window it lies in, is unmapped, or
    // other windows cover it whole. Becoming visible again asks for a redraw.
    bool hidden() const { return !viewable_ || obscured_; }
    ChildResult<void> release_focus();

    // What the pump does with one event; public so tests can hand it events the server
    // would deliver in an order they cannot force.
    ChildResult<void> handle_event(const xcb_generic_event_t& event, float scale, RawInput& out);

private:
    ChildWindow() = default;
    ChildResult<void> guard() const;
    ChildResult<void> connection_error() const;
    void move_pointer(std::int16_t x, std::int16_t y, std::uint16_t state, float scale, RawInput& out);
    void release_buttons(float scale, RawInput& out);
    void set_focus(bool focused, float scale, RawInput& out);
    void end_modality(RawInput& out);
    void report_focus(RawInput& out);
    bool button_held() const;
    bool holds_back(const xcb_generic_event_t& event) const;
    void send_request_focus(std::uint32_t time);
    void watch_ancestors();
    void refresh_viewable();
    void set_hidden_state(bool viewable, bool obscured);
    ChildResult<void> send_area(std::span<const std::uint32_t> pixels, const PixelRect& area);

    xcb_connection_t* connection_ = nullptr;
    std::chrono::steady_clock::time_point created_at_;
    std::optional<ChildKeyboard> keyboard_;
    std::thread::id creator_thread_;
    std::pair<std::uint32_t, std::uint32_t> parent_size_{};
    std::pair<std::uint32_t, std::uint32_t> size_{};
    std::uint64_t last_configure_sequence_ = 0;
    std::uint64_t max_request_bytes_ = 0;
    std::uint32_t window_ = 0;
    std::uint32_t parent_ = 0;
    std::uint32_t gc_ = 0;
    std::uint32_t xembed_atom_ = 0;
    int fd_ = -1;
    std::int16_t pointer_x_ = 0;
    std::int16_t pointer_y_ = 0;
    std::uint16_t state_mask_ = 0;
    std::array<bool, kit::pointer_button_count> buttons_{};
    // Buttons pressed and then released in the current pump, and those of the last pump:
    // a new press of one waits for a later pump so the toolkit sees the button up between.
    std::uint32_t pressed_in_pump_ = 0;
    std::uint32_t clicked_in_pump_ = 0;
    std::uint32_t clicked_last_pump_ = 0;
    // Events taken from the connection but left for the next pump.
    std::deque<std::unique_ptr<xcb_generic_event_t, void (*)(void*)>> held_back_;
    bool reported_focus_ = false;
    bool focused_ = false;
    bool modal_ = false;
    bool zero_size_ = false;
    bool destroyed_ = false;
    bool keyboard_input_ = true;
    bool redraw_requested_ = true;
    bool key_seen_ = false;
    PixelLayout layout_;
    std::vector<std::uint8_t> staging_;
    std::vector<std::uint32_t> watched_;  // the windows the child lies in, watched for map changes
    bool viewable_ = true;
    bool obscured_ = false;
    std::uint64_t uploaded_bytes_ = 0;
};

ChildResult<ChildWindow> xembed_attach(std::uint32_t parent, std::uint32_t width, std::uint32_t height);

}  // namespace tv::editor
