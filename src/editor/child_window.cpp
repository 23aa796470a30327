/*
 * Runs a window of its own inside a host's X11 window, following the XEMBED protocol over a
 * private xcb connection. Attaching checks the parent, copies its depth and visual and maps the
 * child; after that the owner alternates between pumping events into a RawInput and presenting
 * pixels. Both sides share the stored size, which decides the viewport and the expected buffer
 * length. Focus, modality and held buttons are kept between pumps, and events set aside by one
 * pump or by a wait are handled before newer ones. The calls that pass through guard work on the
 * creating thread, until the window is destroyed.
 */
#include "editor/child_window.hpp"

#include "editor/image_bands.hpp"

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace tv::editor {
namespace {

using Kind = ChildWindowError::Kind;

// XEMBED message numbers, carried in the second data word of a client message whose type is the
// _XEMBED atom.
constexpr std::uint32_t xembed_window_activate = 1;
constexpr std::uint32_t xembed_request_focus = 3;
constexpr std::uint32_t xembed_focus_in = 4;
constexpr std::uint32_t xembed_focus_out = 5;
constexpr std::uint32_t xembed_modality_on = 10;
constexpr std::uint32_t xembed_modality_off = 11;
constexpr std::uint64_t min_request_bytes = 32;

// Bits of the state mask in core X events; bit 1, left out here, is the Lock modifier.
constexpr std::uint16_t shift_mask = 1u << 0;
constexpr std::uint16_t control_mask = 1u << 2;
constexpr std::uint16_t mod1_mask = 1u << 3;

// xcb hands out replies, errors and events as malloc'ed blocks that the caller must free.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// Owns one such block. It is null when the request failed or the connection broke, so each use
// tests it first.
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

std::string connection_error_text(int code) {
    switch (code) {
        case XCB_CONN_ERROR: return "X11 connection failed: socket, pipe or stream error";
        case XCB_CONN_CLOSED_EXT_NOTSUPPORTED: return "X11 connection closed: extension not supported";
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return "X11 connection closed: out of memory";
        case XCB_CONN_CLOSED_REQ_LEN_EXCEED: return "X11 connection closed: request longer than the server accepts";
        case XCB_CONN_CLOSED_PARSE_ERR: return "X11 connection failed: cannot parse the display name";
        case XCB_CONN_CLOSED_INVALID_SCREEN: return "X11 connection failed: no such screen on the display";
        default: return "X11 connection failed (xcb error " + std::to_string(code) + ")";
    }
}

// Gives text such as "X11 error 3 for request 12.0 (resource 31457281, sequence 57)"; the request
// is written as major and minor code.
std::string x_error_text(const xcb_generic_error_t& e) {
    return "X11 error " + std::to_string(e.error_code) + " for request " + std::to_string(e.major_code) + "." +
           std::to_string(e.minor_code) + " (resource " + std::to_string(e.resource_id) + ", sequence " +
           std::to_string(e.full_sequence) + ")";
}

// Waits for the server to process the request. A null error means either success or a broken
// connection, so the connection is asked as well before success is reported.
ChildResult<void> checked(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    if (Reply<xcb_generic_error_t> error{xcb_request_check(c, cookie)}) return unexpected(ChildWindowError::text(x_error_text(*error)));
    if (const int code = xcb_connection_has_error(c); code != 0) return unexpected(ChildWindowError::text(connection_error_text(code)));
    return {};
}

// The parameters are 64 bits wide so that the product of two 32-bit sides cannot wrap around and
// pass as a small area.
bool size_too_large(std::uint64_t width, std::uint64_t height) {
    return width > max_window_side || height > max_window_side || width * height > max_window_area;
}

// Filled by position like the keyboard's modifiers, with Control in the second and fourth field.
kit::Modifiers modifiers_of(std::uint16_t mask) {
    const bool ctrl = (mask & control_mask) != 0;
    return {(mask & mod1_mask) != 0, ctrl, (mask & shift_mask) != 0, ctrl};
}

// X numbers the wheel directions 4 to 7 between the real buttons, so these give none here and are
// left to wheel_lines.
std::optional<kit::PointerButton> pointer_button(std::uint8_t x_button) {
    switch (x_button) {
        case 1: return kit::PointerButton::Primary;
        case 2: return kit::PointerButton::Middle;
        case 3: return kit::PointerButton::Secondary;
        case 8: return kit::PointerButton::Extra1;
        case 9: return kit::PointerButton::Extra2;
        default: return std::nullopt;
    }
}

// One line per notch: 4 and 5 are vertical, 6 and 7 horizontal. X reports a notch as a press and a
// release, of which handle_event uses the press.
std::optional<kit::Vec2> wheel_lines(std::uint8_t x_button) {
    switch (x_button) {
        case 4: return kit::Vec2{0.0f, 1.0f};
        case 5: return kit::Vec2{0.0f, -1.0f};
        case 6: return kit::Vec2{1.0f, 0.0f};
        case 7: return kit::Vec2{-1.0f, 0.0f};
        default: return std::nullopt;
    }
}

// One bit per kit button, for the masks that record what was pressed and clicked during a pump.
std::uint32_t button_bit(kit::PointerButton button) { return 1u << static_cast<unsigned>(button); }

// A plain function so that its address can serve as the deleter of events in held_back_.
void free_event(void* event) { std::free(event); }

// Event coordinates are 16-bit, so the extremes of that range and the window size are divided in
// advance. A scale of 1e-35 is finite and positive, yet 32767 / 1e-35 overflows a float to
// infinity and is refused. After this check the divisions by scale in the pump stay finite for
// such coordinates.
bool scale_usable(float scale, std::pair<std::uint32_t, std::uint32_t> size) {
    if (!std::isfinite(scale) || scale <= 0.0f) return false;
    for (const float v : {32767.0f / scale, -32768.0f / scale, static_cast<float>(size.first) / scale,
                          static_cast<float>(size.second) / scale}) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

}  // namespace

// Tells whether a FocusIn or FocusOut with this detail changes the child's own focus. When focus
// moves down into an inferior, the FocusOut is ignored and the child still counts as focused; when
// it comes back up, the FocusIn counts.
bool focus_detail_moves_own_focus(bool focus_in, std::uint8_t detail) {
    switch (detail) {
        // The child, or the part of the tree under it, gains or loses the focus.
        case XCB_NOTIFY_DETAIL_ANCESTOR:
        case XCB_NOTIFY_DETAIL_VIRTUAL:
        case XCB_NOTIFY_DETAIL_NONLINEAR:
        case XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL: return true;
        // From an inferior to the child it stays in the tree; out to an inferior too.
        case XCB_NOTIFY_DETAIL_INFERIOR: return focus_in;
        // Pointer, PointerRoot and None: the focus window itself is elsewhere.
        default: return false;
    }
}

// Each early return drops w, whose destructor closes the connection, and the server then frees
// what was created on it. That is why the connection is stored in w before it is tested: xcb
// returns an object even for a failed connection, and it has to be disconnected too.
ChildResult<ChildWindow> xembed_attach(std::uint32_t parent, std::uint32_t width, std::uint32_t height) {
    if (parent == 0) return unexpected(ChildWindowError::of(Kind::InvalidParent));
    if (size_too_large(width, height)) return unexpected(ChildWindowError::of(Kind::InvalidSize));

    ChildWindow w;
    w.connection_ = xcb_connect(nullptr, nullptr);
    xcb_connection_t* c = w.connection_;
    if (const int code = xcb_connection_has_error(c); code != 0) {
        return unexpected(ChildWindowError::text(connection_error_text(code)));
    }
    w.parent_ = parent;

    // The parent's own size changes reach this connection from before its geometry is read,
    // so a host that lays its window out later is followed.
    const std::uint32_t parent_mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    const auto parent_mask_cookie = xcb_change_window_attributes_checked(c, parent, XCB_CW_EVENT_MASK, parent_mask);
    xcb_generic_error_t* raw_error = nullptr;
    Reply<xcb_get_geometry_reply_t> geometry{xcb_get_geometry_reply(c, xcb_get_geometry(c, parent), &raw_error)};
    if (!geometry) {
        Reply<xcb_generic_error_t> error{raw_error};
        return unexpected(ChildWindowError::text(error ? x_error_text(*error) : connection_error_text(xcb_connection_has_error(c))));
    }
    // The mask request was sent before the geometry request, so by now the server has dealt with
    // it and its error, if any, is known.
    if (auto r = checked(c, parent_mask_cookie); !r) return unexpected(r.error());
    Reply<xcb_get_window_attributes_reply_t> attributes{
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, parent), &raw_error)};
    if (!attributes) {
        Reply<xcb_generic_error_t> error{raw_error};
        return unexpected(ChildWindowError::text(error ? x_error_text(*error) : connection_error_text(xcb_connection_has_error(c))));
    }
    w.parent_size_ = {geometry->width, geometry->height};
    const std::uint8_t depth = geometry->depth;

    // An input-only window cannot have a child that shows pixels; the server would refuse the
    // creation.
    if (attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) return unexpected(ChildWindowError::of(Kind::Unsupported));
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_visualtype_t* visual = nullptr;
    bool root_found = false;
    // Finds the screen by the parent's root, then the visual description by the parent's visual
    // id. The inner break leaves just the list of visuals; the conditions on visual and root_found
    // end the two outer loops. The pointers reach into setup data that belongs to the connection
    // and must not be freed.
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem > 0 && !root_found; xcb_screen_next(&screens)) {
        if (screens.data->root != geometry->root) continue;
        root_found = true;
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem > 0 && visual == nullptr;
             xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0; xcb_visualtype_next(&visuals)) {
                if (visuals.data->visual_id == attributes->visual) {
                    visual = visuals.data;
                    break;
                }
            }
        }
    }
    if (visual == nullptr) return unexpected(ChildWindowError::of(Kind::Unsupported));
    const xcb_format_t* format = nullptr;
    // The visual gives the channel masks, but how many bits a pixel takes in an image and how rows
    // are padded depends on the depth and is listed here. A depth of 24, for example, is commonly
    // sent with 32 bits per pixel.
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0; xcb_format_next(&formats)) {
        if (formats.data->depth == depth) {
            format = formats.data;
            break;
        }
    }
    if (format == nullptr) return unexpected(ChildWindowError::of(Kind::Unsupported));
    const auto layout = derive_pixel_layout({visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR, depth, visual->red_mask,
                                             visual->green_mask, visual->blue_mask, format->bits_per_pixel,
                                             format->scanline_pad, setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST});
    if (!layout) return unexpected(ChildWindowError::of(Kind::Unsupported));
    w.layout_ = *layout;

    // In four-byte units; big-requests raises it when the server has the extension.
    w.max_request_bytes_ = static_cast<std::uint64_t>(xcb_get_maximum_request_length(c)) * 4;
    // A limit of 65535 units comes to 262140 bytes. send_area later cuts its images to this limit.
    if (w.max_request_bytes_ < min_request_bytes) return unexpected(ChildWindowError::of(Kind::Unsupported));

    // The ids are stored only once the window exists, so a failed creation sends nothing
    // on drop.
    const std::uint32_t window = xcb_generate_id(c);
    const std::uint32_t gc = xcb_generate_id(c);
    // Both requests go out before the first reply is awaited, so the two atoms cost one round
    // trip. The 0 lets the server create a name it does not know yet.
    auto info_cookie = xcb_intern_atom(c, 0, 12, "_XEMBED_INFO");
    auto xembed_cookie = xcb_intern_atom(c, 0, 7, "_XEMBED");
    Reply<xcb_intern_atom_reply_t> info_atom{xcb_intern_atom_reply(c, info_cookie, &raw_error)};
    if (!info_atom) {
        Reply<xcb_generic_error_t> error{raw_error};
        return unexpected(ChildWindowError::text(error ? x_error_text(*error) : connection_error_text(xcb_connection_has_error(c))));
    }
    Reply<xcb_intern_atom_reply_t> xembed_atom{xcb_intern_atom_reply(c, xembed_cookie, &raw_error)};
    if (!xembed_atom) {
        Reply<xcb_generic_error_t> error{raw_error};
        return unexpected(ChildWindowError::text(error ? x_error_text(*error) : connection_error_text(xcb_connection_has_error(c))));
    }
    w.xembed_atom_ = xembed_atom->atom;

    // A zero side gives a 1 × 1 X window; the stored size keeps the zero.
    const std::uint16_t x_width = width == 0 || height == 0 ? 1 : static_cast<std::uint16_t>(width);
    const std::uint16_t x_height = width == 0 || height == 0 ? 1 : static_cast<std::uint16_t>(height);
    // The server reads the values in the order of the mask bits: background, border, event mask,
    // colormap. A change to the mask below needs the same change here.
    const std::uint32_t window_values[] = {0, 0, child_event_mask_with_keys, attributes->colormap};
    if (auto r = checked(c, xcb_create_window_checked(c, depth, window, parent, 0, 0, x_width, x_height, 0,
                                                      XCB_WINDOW_CLASS_INPUT_OUTPUT, attributes->visual,
                                                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK |
                                                          XCB_CW_COLORMAP,
                                                      window_values));
        !r) {
        return unexpected(r.error());
    }
    // Turns off graphics exposures, so copies made with this context put no extra events in the
    // queue.
    const std::uint32_t gc_values[] = {0};
    if (auto r = checked(c, xcb_create_gc_checked(c, gc, window, XCB_GC_GRAPHICS_EXPOSURES, gc_values)); !r) {
        return unexpected(r.error());
    }
    // Version and flags are written before the window is mapped, so a host that reacts to the new
    // window can already read them.
    const std::uint32_t info[] = {xembed_version, xembed_flag_mapped};
    if (auto r = checked(c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, window, info_atom->atom,
                                                        info_atom->atom, 32, 2, info));
        !r) {
        return unexpected(r.error());
    }
    w.window_ = window;
    w.gc_ = gc;
    if (auto r = checked(c, xcb_map_window_checked(c, window)); !r) return unexpected(r.error());
    if (xcb_flush(c) <= 0) return unexpected(ChildWindowError::text(connection_error_text(xcb_connection_has_error(c))));

    w.fd_ = xcb_get_file_descriptor(c);
    // Keeps the size as asked for, even with a zero side, because the viewport and the buffer
    // length are computed from it and not from the 1 × 1 X window.
    w.size_ = {width, height};
    w.zero_size_ = width == 0 || height == 0;
    w.created_at_ = std::chrono::steady_clock::now();
    w.creator_thread_ = std::this_thread::get_id();
    // Comes last because it needs the connection and the parent id in place. From here on a map
    // change of a window above the child reaches pump_events.
    w.watch_ancestors();
    return ChildResult<ChildWindow>(std::move(w));
}

// Taking the connection out of the source is what makes the move sound: the source's destructor
// returns at once on a null connection, so the window is not destroyed under the new owner.
ChildWindow::ChildWindow(ChildWindow&& o) noexcept
    : connection_(std::exchange(o.connection_, nullptr)),
      created_at_(o.created_at_),
      keyboard_(std::move(o.keyboard_)),
      creator_thread_(o.creator_thread_),
      parent_size_(o.parent_size_),
      size_(o.size_),
      last_configure_sequence_(o.last_configure_sequence_),
      max_request_bytes_(o.max_request_bytes_),
      window_(o.window_),
      parent_(o.parent_),
      gc_(o.gc_),
      xembed_atom_(o.xembed_atom_),
      fd_(o.fd_),
      pointer_x_(o.pointer_x_),
      pointer_y_(o.pointer_y_),
      state_mask_(o.state_mask_),
      buttons_(o.buttons_),
      pressed_in_pump_(o.pressed_in_pump_),
      clicked_in_pump_(o.clicked_in_pump_),
      clicked_last_pump_(o.clicked_last_pump_),
      held_back_(std::move(o.held_back_)),
      reported_focus_(o.reported_focus_),
      focused_(o.focused_),
      modal_(o.modal_),
      zero_size_(o.zero_size_),
      destroyed_(o.destroyed_),
      keyboard_input_(o.keyboard_input_),
      redraw_requested_(o.redraw_requested_),
      layout_(o.layout_),
      staging_(std::move(o.staging_)),
      watched_(std::move(o.watched_)),
      viewable_(o.viewable_),
      obscured_(o.obscured_),
      uploaded_bytes_(o.uploaded_bytes_) {
    // A moved-from optional still holds a value, so the emptied keyboard is removed explicitly.
    o.keyboard_.reset();
}

ChildWindow::~ChildWindow() {
    if (connection_ == nullptr) return;
    // Without a window (a failed creation) or on a foreign thread, closing the connection
    // lets the server free what this client made.
    if (window_ != 0 && std::this_thread::get_id() == creator_thread_ && xcb_connection_has_error(connection_) == 0) {
        (void)release_focus();
        xcb_free_gc(connection_, gc_);
        // The server has already removed a destroyed window, and destroying it again would be an
        // error.
        if (!destroyed_) xcb_destroy_window(connection_, window_);
        // xcb_disconnect does not send requests that are still buffered.
        xcb_flush(connection_);
    }
    xcb_disconnect(connection_);
}

// The thread is tested first, so a call from a foreign thread returns without reading destroyed_,
// which the creating thread may be writing.
ChildResult<void> ChildWindow::guard() const {
    if (std::this_thread::get_id() != creator_thread_) return unexpected(ChildWindowError::of(Kind::WrongThread));
    if (destroyed_) return unexpected(ChildWindowError::of(Kind::Destroyed));
    return {};
}

// A broken xcb connection stays broken, so once this reports an error it does so on later calls as
// well.
ChildResult<void> ChildWindow::connection_error() const {
    if (const int code = xcb_connection_has_error(connection_); code != 0) {
        return unexpected(ChildWindowError::text(connection_error_text(code)));
    }
    return {};
}

ChildResult<void> ChildWindow::set_keyboard_input(bool enabled) {
    if (auto g = guard(); !g) return g;
    if (enabled == keyboard_input_) return {};
    // With the smaller mask the child does not select key events. The flag is changed after the
    // server has accepted the mask, so the two cannot disagree when the request fails.
    const std::uint32_t mask[] = {enabled ? child_event_mask_with_keys : child_event_mask};
    if (auto r = checked(connection_, xcb_change_window_attributes_checked(connection_, window_, XCB_CW_EVENT_MASK, mask)); !r) {
        return r;
    }
    keyboard_input_ = enabled;
    // The keymap is loaded again by the first key event that follows.
    keyboard_.reset();
    return {};
}

// Folds successive moves into one event: moves to x 10, 20 and 30 with nothing between them leave
// a single PointerMoved at 30. Positions are divided by the scale, so pixel 300 at scale 2 is
// point 150. The raw position and mask are stored as well, since release_buttons has no event to
// take them from.
void ChildWindow::move_pointer(std::int16_t x, std::int16_t y, std::uint16_t state, float scale, RawInput& out) {
    pointer_x_ = x;
    pointer_y_ = y;
    state_mask_ = state;
    const kit::Vec2 position{static_cast<float>(x) / scale, static_cast<float>(y) / scale};
    auto& events = out.frame.events;
    // A command placed after the last move keeps that move where it is.
    const bool command_last = !out.commands.empty() && out.commands.back().after_events == events.size();
    if (!events.empty() && !command_last && std::holds_alternative<kit::PointerMoved>(events.back())) {
        std::get<kit::PointerMoved>(events.back()).position = position;
    } else {
        out.push(kit::PointerMoved{position});
    }
}

// Makes up the releases that the server will not deliver or that modality would swallow, at the
// last known position and with the last known modifiers. The mask is cleared after the modifiers
// were taken from it. PointerGone is sent even when no button was down.
void ChildWindow::release_buttons(float scale, RawInput& out) {
    const kit::Vec2 position{static_cast<float>(pointer_x_) / scale, static_cast<float>(pointer_y_) / scale};
    const kit::Modifiers mods = modifiers_of(state_mask_);
    for (std::size_t b = 0; b < buttons_.size(); ++b) {
        if (!buttons_[b]) continue;
        buttons_[b] = false;
        out.push(kit::PointerButtonEvent{position, static_cast<kit::PointerButton>(b), false, mods});
    }
    state_mask_ = 0;
    out.push(kit::PointerGone{});
}

bool ChildWindow::button_held() const {
    return std::any_of(buttons_.begin(), buttons_.end(), [](bool held) { return held; });
}

// Tells the toolkit the effective focus when it changed. A loss of focus while a button is
// held waits for its release: the press's implicit grab brings that release here whatever
// the focus does, and the toolkit would end the drag on the loss.
void ChildWindow::report_focus(RawInput& out) {
    // Focus as the toolkit sees it: the host may have given the child the focus while a modal
    // dialog still blocks it.
    const bool effective = focused_ && !modal_;
    if (effective == reported_focus_) return;
    // Under modality nothing waits, because handle_event has already released the buttons when it
    // gets here. In the other case the release branch of handle_event calls this method again.
    if (!effective && !modal_ && button_held()) return;
    reported_focus_ = effective;
    out.push(kit::WindowFocusEvent{effective});
}

// Stores what the host or server said and leaves it to report_focus whether an event follows.
void ChildWindow::set_focus(bool focused, float, RawInput& out) {
    focused_ = focused;
    report_focus(out);
}

// The host's window is active or focused again, so no dialog of the host is modal any
// more, whatever order its modality messages came in.
void ChildWindow::end_modality(RawInput& out) {
    if (!modal_) return;
    modal_ = false;
    report_focus(out);
}

// Says whether a press must wait because the same button was clicked in this pump or the one
// before. Take press, release, press in the queue: the first pump handles a full click and sets
// the third event aside, the second still sees the click in clicked_last_pump_ and delivers no
// press, and the third delivers it. Wheel notches map to no button and do not wait, and under
// modality the press is dropped anyway.
bool ChildWindow::holds_back(const xcb_generic_event_t& event) const {
    if ((event.response_type & 0x7F) != XCB_BUTTON_PRESS || modal_) return false;
    const auto& e = reinterpret_cast<const xcb_button_press_event_t&>(event);
    if (e.event != window_) return false;
    const auto button = pointer_button(e.detail);
    return button && ((clicked_in_pump_ | clicked_last_pump_) & button_bit(*button)) != 0;
}

// Asks the host for the focus through an XEMBED message; the child does not set the X input focus
// itself. With an empty event mask the server delivers the message to the client that created the
// parent window. It is only buffered here, and the flush at the end of pump_events sends it.
void ChildWindow::send_request_focus(std::uint32_t time) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = parent_;
    message.type = xembed_atom_;
    message.data.data32[0] = time;
    message.data.data32[1] = xembed_request_focus;
    // xcb_send_event reads exactly 32 bytes from the pointer it gets.
    char bytes[32] = {};
    std::memcpy(bytes, &message, sizeof message);
    xcb_send_event(connection_, 0, parent_, XCB_EVENT_MASK_NO_EVENT, bytes);
}

// Applies one event to the stored state and appends what the toolkit should hear to out. An error
// returned from here ends the pump. The top bit of the response type marks events sent by another
// client and is masked off, so those are treated like the server's own.
ChildResult<void> ChildWindow::handle_event(const xcb_generic_event_t& event, float scale, RawInput& out) {
    switch (event.response_type & 0x7F) {
        case 0:
            // Errors of requests nobody waited for, such as the image uploads, arrive among the
            // events with type 0.
            return unexpected(ChildWindowError::text(x_error_text(reinterpret_cast<const xcb_generic_error_t&>(event))));
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE: {
            const auto& e = reinterpret_cast<const xcb_button_press_event_t&>(event);
            // Events are compared with the child's own id because this connection also selects
            // events on the parent and the windows above it.
            if (e.event != window_) break;
            const bool pressed = (event.response_type & 0x7F) == XCB_BUTTON_PRESS;
            if (!modal_) {
                // The move goes first, so the toolkit has the pointer in place when the button
                // event arrives.
                move_pointer(e.event_x, e.event_y, e.state, scale, out);
                const kit::Vec2 position{static_cast<float>(e.event_x) / scale, static_cast<float>(e.event_y) / scale};
                if (const auto button = pointer_button(e.detail)) {
                    buttons_[static_cast<std::size_t>(*button)] = pressed;
                    out.push(kit::PointerButtonEvent{position, *button, pressed, modifiers_of(e.state)});
                    if (pressed) {
                        pressed_in_pump_ |= button_bit(*button);
                    } else {
                        // Counts as a click only when press and release fall into one pump. A
                        // button that went down in an earlier pump has already been shown as
                        // pressed, so its next press need not wait.
                        if ((pressed_in_pump_ & button_bit(*button)) != 0) clicked_in_pump_ |= button_bit(*button);
                        report_focus(out);  // a loss held back for this release
                    }
                } else if (const auto lines = wheel_lines(e.detail); lines && pressed) {
                    out.push(kit::ScrollEvent{{lines->x * points_per_wheel_line, lines->y * points_per_wheel_line}});
                }
            }
            // Wheel notches are left out: scrolling over the child should not take the focus from
            // the host.
            if (pressed && !modal_ && pointer_button(e.detail)) send_request_focus(e.time);
            break;
        }
        case XCB_MOTION_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_motion_notify_event_t&>(event);
            if (e.event == window_ && !modal_) move_pointer(e.event_x, e.event_y, e.state, scale, out);
            break;
        }
        case XCB_ENTER_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_enter_notify_event_t&>(event);
            if (e.event == window_ && !modal_) move_pointer(e.event_x, e.event_y, e.state, scale, out);
            break;
        }
        case XCB_LEAVE_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_leave_notify_event_t&>(event);
            if (e.event != window_) break;
            // A grab elsewhere (a window manager's click-to-focus) takes the pointer only
            // for a while; the pointer itself has not left.
            if (e.mode == XCB_NOTIFY_MODE_GRAB || e.mode == XCB_NOTIFY_MODE_UNGRAB) break;
            // The position is kept although the pointer is gone, because release_buttons may still
            // need it.
            pointer_x_ = e.event_x;
            pointer_y_ = e.event_y;
            state_mask_ = e.state;
            out.push(kit::PointerGone{});
            break;
        }
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT: {
            const auto& e = reinterpret_cast<const xcb_focus_in_event_t&>(event);
            // A grab, such as a window manager's key shortcut, moves the focus just for its
            // duration. Reporting that would make the toolkit lose and regain focus around it.
            if (e.event != window_ || e.mode == XCB_NOTIFY_MODE_GRAB || e.mode == XCB_NOTIFY_MODE_UNGRAB) break;
            const bool focus_in = (event.response_type & 0x7F) == XCB_FOCUS_IN;
            if (!focus_detail_moves_own_focus(focus_in, e.detail)) break;
            // Cleared before set_focus, so report_focus sees the final state and sends one gain.
            if (focus_in) modal_ = false;
            set_focus(focus_in, scale, out);
            break;
        }
        case XCB_CLIENT_MESSAGE: {
            const auto& e = reinterpret_cast<const xcb_client_message_event_t&>(event);
            // Format 32 guarantees that the data is made of 32-bit words; the second one holds the
            // message number.
            if (e.window != window_ || e.type != xembed_atom_ || e.format != 32) break;
            switch (e.data.data32[1]) {
                case xembed_window_activate: end_modality(out); break;
                case xembed_focus_in:
                    modal_ = false;
                    set_focus(true, scale, out);
                    break;
                case xembed_focus_out: set_focus(false, scale, out); break;
                case xembed_modality_on:
                    // The flag is set before anything is reported. The releases then come ahead of
                    // the focus loss, which report_focus passes on at once under modality.
                    modal_ = true;
                    release_buttons(scale, out);
                    report_focus(out);
                    break;
                case xembed_modality_off: end_modality(out); break;
                default: break;
            }
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
            // The parent's new size is recorded for the owner; the child is not resized to match
            // here.
            if (e.window == parent_ && e.event == parent_) {
                parent_size_ = {e.width, e.height};
                break;
            }
            if (e.window != window_) break;
            if (size_too_large(e.width, e.height)) {
                auto error = ChildWindowError::of(Kind::InvalidSize);
                // Widened first because two 16-bit sides are multiplied as int: 65535 * 65535 =
                // 4294836225 does not fit.
                error.area = static_cast<std::uint64_t>(e.width) * e.height;
                return unexpected(error);
            }
            // An event carries the number of the last request the server had processed. If the
            // latest resize was request 120, a notice numbered 118 still tells the older size and
            // is ignored, while one numbered 120 or above is taken. With a zero size stored, the X
            // window has another size on purpose and its notices must not replace the zero.
            if (!zero_size_ && event.full_sequence >= last_configure_sequence_) size_ = {e.width, e.height};
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
            if (e.window != window_) break;
            // From now on guard refuses further calls and the destructor leaves the window alone.
            destroyed_ = true;
            return unexpected(ChildWindowError::of(Kind::Destroyed));
        }
        case XCB_UNMAP_NOTIFY: {
            // An unmapped window loses the press's grab: no release will come.
            const auto& e = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
            if (e.window == window_ && button_held()) {
                release_buttons(scale, out);
                report_focus(out);
            }
            // A change to any watched window may hide or show the child, although the child's own
            // map state stays the same.
            if (e.window == window_ || std::find(watched_.begin(), watched_.end(), e.window) != watched_.end()) {
                refresh_viewable();
            }
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_map_notify_event_t&>(event);
            if (e.window == window_ || std::find(watched_.begin(), watched_.end(), e.window) != watched_.end()) {
                refresh_viewable();
            }
            break;
        }
        // The server keeps no copy of the lost content, so the next frame has to be sent even if
        // nothing in it changed.
        case XCB_EXPOSE: redraw_requested_ = true; break;
        case XCB_REPARENT_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
            // A window that is not watched does not lie above the child, so its new parent is of
            // no interest.
            if (std::find(watched_.begin(), watched_.end(), e.window) == watched_.end()) break;
            // A window manager framed one of the windows the child lies in: watch the new ones.
            watch_ancestors();
            refresh_viewable();
            break;
        }
        case XCB_VISIBILITY_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_visibility_notify_event_t&>(event);
            if (e.window != window_) break;
            // Visibility tells only about being covered by other windows, so the viewable flag is
            // passed on unchanged.
            set_hidden_state(viewable_, e.state == XCB_VISIBILITY_FULLY_OBSCURED);
            break;
        }
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE: {
            const auto& e = reinterpret_cast<const xcb_key_press_event_t&>(event);
            if (e.event != window_ || !keyboard_input_ || modal_) break;
            // This mask describes the moment before the event. key_seen_ makes pump_events ask for
            // the current one once the queue has been worked through.
            state_mask_ = e.state;
            key_seen_ = true;
            // The keymap is loaded with the first key event, so a child that gets no keys does not
            // open the second connection for it.
            if (!keyboard_) {
                auto loaded = ChildKeyboard::load();
                if (!loaded) return unexpected(ChildWindowError::text(std::move(loaded).error()));
                keyboard_.emplace(std::move(loaded).value());
            }
            keyboard_->translate_key(e.detail, e.state, (event.response_type & 0x7F) == XCB_KEY_PRESS, out);
            break;
        }
        case XCB_MAPPING_NOTIFY: {
            if (!keyboard_) break;
            // The keys held are recorded inside the keyboard object that is about to be replaced,
            // so their releases must be sent first; the new object starts with none held.
            keyboard_->release_all(out);
            auto loaded = ChildKeyboard::load();
            if (!loaded) return unexpected(ChildWindowError::text(std::move(loaded).error()));
            keyboard_.emplace(std::move(loaded).value());
            break;
        }
        default: break;
    }
    return {};
}

// Collects the waiting events into one input frame without blocking for new ones. The number of
// events per call is limited, so a flood cannot keep a frame from being drawn; the rest waits for
// the next call. If an event fails, the input gathered so far is dropped together with it.
ChildResult<RawInput> ChildWindow::pump_events(float scale) {
    if (auto g = guard(); !g) return unexpected(g.error());
    // Must come before the loop, which divides every pointer position by the scale.
    if (!scale_usable(scale, size_)) return unexpected(ChildWindowError::of(Kind::InvalidScale));

    RawInput out;
    key_seen_ = false;
    pressed_in_pump_ = 0;
    clicked_in_pump_ = 0;
    for (std::uint32_t i = 0; i < max_events_per_pump; ++i) {
        Reply<xcb_generic_event_t> event;
        if (!held_back_.empty()) {
            // Ownership can pass from one holder to the other because both release the block with
            // free.
            event.reset(held_back_.front().release());
            held_back_.pop_front();
        } else {
            event.reset(xcb_poll_for_event(connection_));
        }
        if (!event) break;
        // A second click of a button waits for a later pump, after a frame that shows the
        // button up: the toolkit takes one press and release per button and frame.
        if (holds_back(*event)) {
            held_back_.emplace_front(event.release(), &free_event);
            // Asks for another frame, so the press that was set aside is not left until some other
            // event arrives. It goes back to the front of the list, and the events behind it stay
            // in order.
            redraw_requested_ = true;
            break;
        }
        if (auto r = handle_event(*event, scale, out); !r) return unexpected(r.error());
    }
    // Runs after the hold-back test has used the old value. A pump that merely set a press aside
    // stores 0 here, which lets the following pump deliver it.
    clicked_last_pump_ = clicked_in_pump_;
    // Polling returns null both for an empty queue and for a broken connection; this tells them
    // apart.
    if (auto r = connection_error(); !r) return unexpected(r.error());
    // The round trip is made only after key events. Its reply can bring further events into xcb's
    // own queue, which is why wait_readable looks there before it polls the socket.
    if (key_seen_) {
        // Modifier keys change the mask only for later events; ask for the current one.
        Reply<xcb_query_pointer_reply_t> pointer{xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, window_), nullptr)};
        if (pointer) state_mask_ = pointer->mask;
    }
    const bool focus_lost = std::any_of(out.frame.events.begin(), out.frame.events.end(), [](const kit::InputEvent& e) {
        const auto* f = std::get_if<kit::WindowFocusEvent>(&e);
        return f != nullptr && !f->focused;
    });
    // Key releases that happen while another window has the focus do not arrive here, so the held
    // keys are released now. This happens after the search above, because it appends to the frame,
    // and also when the focus came back within the same pump.
    if (focus_lost && keyboard_) keyboard_->release_all(out);
    if (xcb_flush(connection_) <= 0) return unexpected(ChildWindowError::text(connection_error_text(xcb_connection_has_error(connection_))));

    const auto since = std::chrono::steady_clock::now() - created_at_;
    out.frame.time = std::chrono::duration<double>(since).count();
    // A window of 800 pixels at scale 2 is 400 points wide. The size is read after the loop, so a
    // resize seen in this pump already counts.
    out.frame.viewport.size = {static_cast<float>(size_.first) / scale, static_cast<float>(size_.second) / scale};
    out.frame.viewport.pixels_per_point = scale;
    out.modifiers = modifiers_of(state_mask_);
    // The true state at the end of the pump. It can be false already while report_focus still
    // holds the event back for a pressed button.
    out.focused = focused_ && !modal_;
    return out;
}

// Returns true when pump_events has something to read, false on a timeout or when only `also`
// became readable. A negative `also` leaves that descriptor out.
bool ChildWindow::wait_readable(std::uint64_t seconds, std::uint32_t nanoseconds, int also) {
    if (!held_back_.empty()) return true;
    // Events the connection read with an earlier reply never show on the socket again.
    if (auto* queued = xcb_poll_for_queued_event(connection_)) {
        // Looking at the queue took the event out of it, so it is kept for the next pump.
        held_back_.emplace_back(queued, &free_event);
        return true;
    }
    // 2 s and 500,000,000 ns give 2500 ms. Parts of a millisecond are cut, so 900,000 ns alone
    // does not wait. The first test keeps the product small, and the clamp below catches what the
    // nanoseconds add near the limit.
    const std::uint64_t ms = seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000 + nanoseconds / 1'000'000;
    pollfd p[2] = {{fd_, POLLIN, 0}, {also, POLLIN, 0}};
    const int r = poll(p, also >= 0 ? 2 : 1, static_cast<int>(std::min<std::uint64_t>(ms, INT_MAX)));
    return r > 0 && (p[0].revents & POLLIN) != 0;
}

// The new size is stored at once and not when the server's notice arrives, so the next present
// already expects a buffer of that size. If the request fails, the old size stays.
ChildResult<void> ChildWindow::resize(std::uint32_t width, std::uint32_t height) {
    if (auto g = guard(); !g) return g;
    if (size_too_large(width, height)) return unexpected(ChildWindowError::of(Kind::InvalidSize));
    // X windows cannot have a zero side. For such a size the X window keeps its old one and only
    // the stored size changes.
    if (width != 0 && height != 0) {
        const std::uint32_t values[] = {width, height};
        const auto cookie = xcb_configure_window_checked(connection_, window_,
                                                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        if (auto r = checked(connection_, cookie); !r) return r;
        if (xcb_flush(connection_) <= 0) return unexpected(ChildWindowError::text(connection_error_text(xcb_connection_has_error(connection_))));
        // Remembered so that notices from before this request can be told from newer ones in
        // handle_event.
        last_configure_sequence_ = cookie.sequence;
    }
    size_ = {width, height};
    zero_size_ = width == 0 || height == 0;
    return {};
}

void ChildWindow::watch_ancestors() {
    // Map changes of the windows the child lies in reach this connection only when it
    // asks for them; the host's own selections on those windows are its own and stay.
    std::uint32_t at = parent_;
    const std::uint32_t values[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    // Climbs from the parent towards the root, which itself is not watched. The limit of 32 levels
    // bounds the round trips, one for each level.
    for (int depth = 0; at != 0 && depth < 32; ++depth) {
        Reply<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(connection_, xcb_query_tree(connection_, at), nullptr)};
        if (!tree || at == tree->root) break;
        // A window already known is not asked again, but the climb goes on past it. So a second
        // call after a reparent finds the frame that was put in between.
        if (std::find(watched_.begin(), watched_.end(), at) == watched_.end()) {
            xcb_change_window_attributes(connection_, at, XCB_CW_EVENT_MASK, values);
            watched_.push_back(at);
        }
        at = tree->parent;
    }
    xcb_flush(connection_);
}

// Asks the server, because whether the child is viewable depends on every window above it and a
// single map or unmap notice does not tell. If the query fails, the last known state stays.
void ChildWindow::refresh_viewable() {
    Reply<xcb_get_window_attributes_reply_t> attributes{
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window_), nullptr)};
    if (!attributes) return;
    set_hidden_state(attributes->map_state == XCB_MAP_STATE_VIEWABLE, obscured_);
}

void ChildWindow::set_hidden_state(bool viewable, bool obscured) {
    // Read before the flags change, so the step from hidden to visible can be recognised
    // afterwards.
    const bool was_hidden = hidden();
    viewable_ = viewable;
    obscured_ = obscured;
    // What the server showed before is gone: the first frame seen again is drawn whole.
    if (was_hidden && !hidden()) redraw_requested_ = true;
}

// The span points at a local rectangle, which lives until present_rects has returned.
ChildResult<void> ChildWindow::present(std::span<const std::uint32_t> pixels) {
    const PixelRect whole{0, 0, size_.first, size_.second};
    return present_rects(pixels, std::span<const PixelRect>(&whole, 1));
}

// The buffer covers the whole window, one value per pixel, even when just a few rectangles are
// sent; the rectangles select parts of it. Uploads are flushed together at the end.
ChildResult<void> ChildWindow::present_rects(std::span<const std::uint32_t> pixels, std::span<const PixelRect> rects) {
    if (auto g = guard(); !g) return g;
    const auto [width, height] = size_;
    if (size_too_large(width, height)) return unexpected(ChildWindowError::of(Kind::InvalidSize));
    const std::size_t expected = static_cast<std::size_t>(width) * height;
    if (pixels.size() != expected) {
        auto error = ChildWindowError::of(Kind::BufferSize);
        error.expected = expected;
        error.actual = pixels.size();
        return unexpected(error);
    }
    // A window with a zero side accepts an empty buffer and sends nothing; a buffer with content
    // has already failed the length test.
    if (expected == 0) return {};
    for (const PixelRect& rect : rects) {
        // Cut to the window: a rectangle of an older size sends only what still exists.
        if (rect.x >= width || rect.y >= height) continue;
        // In a window 800 wide, a rectangle at x 700 with width 200 is cut to 100. The test above
        // ensures that the unsigned subtractions do not wrap.
        const PixelRect area{rect.x, rect.y, std::min(rect.width, width - rect.x), std::min(rect.height, height - rect.y)};
        if (area.width == 0 || area.height == 0) continue;
        if (auto sent = send_area(pixels, area); !sent) return sent;
    }
    if (xcb_flush(connection_) <= 0) return unexpected(ChildWindowError::text(connection_error_text(xcb_connection_has_error(connection_))));
    return {};
}

// Splits the area into bands that fit the server's request limit and uploads them one by one. The
// window width is passed along because it is the row length of the buffer, while the area may be
// narrower.
ChildResult<void> ChildWindow::send_area(std::span<const std::uint32_t> pixels, const PixelRect& area) {
    const std::uint32_t width = size_.first;
    const auto plan = plan_bands(max_request_bytes_, area.width, area.height);
    if (!plan) return unexpected(ChildWindowError::of(Kind::Unsupported));
    if (area_needs_staging(*plan, layout_, area, width)) {
        // Four bytes per pixel of one planned band: 800 columns by 100 rows need 320,000. The
        // staging memory is kept for later frames and grows only when a larger band comes.
        const std::size_t needed = static_cast<std::size_t>(plan->columns) * plan->rows * 4;
        if (staging_.size() < needed) {
            try {
                staging_.resize(needed);
            } catch (const std::bad_alloc&) {
                return unexpected(ChildWindowError::of(Kind::OutOfMemory));
            }
        }
    }
    // Errors of these requests are not awaited; they end a later pump.
    for_each_band(pixels, width, area, *plan, layout_, staging_, [&](const Band& band) {
        // xcb has copied or written the data by the time it returns, so the next band may reuse
        // the staging memory.
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, static_cast<std::uint16_t>(band.width),
                      static_cast<std::uint16_t>(band.height), static_cast<std::int16_t>(band.x),
                      static_cast<std::int16_t>(band.y), 0, layout_.depth, static_cast<std::uint32_t>(band.data.size()),
                      band.data.data());
        uploaded_bytes_ += band.data.size();
    });
    return {};
}

// Called by the destructor while the window still exists; it reports a wrong thread or a destroyed
// window like the other calls.
ChildResult<void> ChildWindow::release_focus() {
    if (auto g = guard(); !g) return g;
    // The child never takes the X input focus itself, so there is nothing to give back.
    return {};
}

}  // namespace tv::editor
