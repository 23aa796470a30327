/*
 * Plays the host side of an embedding against a test X server and gathers what the child window
 * reports. The display has to be chosen before an Embedder is built, since its connection follows
 * DISPLAY. The Embedder's requests mostly end in a round trip, so the server has handled them
 * before the test goes on with the child's own connection. The pump helpers work on the child
 * instead and collect its input over several pumps or exactly one.
 */
#include "x_embedder.hpp"

#include "tv_test/sanitizer_slowdown.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace tv::editor::test {
namespace {

// Owns a reply from xcb, which is allocated with malloc and left to the caller to free. A null
// pointer, as after a failed request, does no harm to free.
template <typename T>
struct Freed {
    T* p;
    ~Freed() { std::free(p); }
};

}  // namespace

bool use_fixture_display(const char* which) {
    const char* state = std::getenv("TV_EDITOR_XVFB_STATE");
    if (state == nullptr) return false;
    std::ifstream in(std::string(state) + "/" + which + "/display");
    std::string number;
    if (!(in >> number)) return false;
    // Replaces a DISPLAY that is already set. On the false returns above, the environment is left
    // untouched.
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

std::optional<std::string> run(const std::string& command) {
    const std::string bounded =
        "timeout " + std::to_string(tv::test::scaled(std::chrono::seconds(10)).count() / 1000 + 1) + " " + command + " 2>&1";
    FILE* pipe = popen(bounded.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) out += buffer.data();
    // An overrun ends here too, as timeout then exits with a nonzero status.
    if (pclose(pipe) != 0) {
        ADD_FAILURE() << command << " failed: " << out;
        return std::nullopt;
    }
    return out;
}

Embedder::Embedder(std::uint16_t width, std::uint16_t height) {
    int screen_number = 0;
    c_ = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(c_) != 0) {
        ADD_FAILURE() << "embedder cannot connect";
        return;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    // The values must follow the order of the mask bits, back pixel before event mask. The
    // substructure mask reports changes to children of this window.
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c_, window_);
    Freed<xcb_intern_atom_reply_t> atom{xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, 7, "_XEMBED"), nullptr)};
    xembed_ = atom.p != nullptr ? atom.p->atom : 0;
    // The child is created over another connection, so the window must exist on the server before
    // its id is handed out.
    sync();
}

Embedder::~Embedder() {
    // After a failed connect the pointer is still not null and has to be disconnected, but window_
    // is 0.
    if (c_ == nullptr) return;
    // Leave the server as we found it for the next test.
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
    if (window_ != 0) xcb_destroy_window(c_, window_);
    xcb_flush(c_);
    xcb_disconnect(c_);
}

// The reply's content is unused. Its arrival proves that the server has processed the earlier
// requests of this connection, and events it sent before the reply have been read in.
void Embedder::sync() {
    Freed<xcb_get_input_focus_reply_t> r{xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)};
}

void Embedder::focus(std::uint32_t window) {
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    sync();
}

void Embedder::configure(std::uint32_t window, std::uint16_t width, std::uint16_t height) {
    const std::uint32_t values[] = {width, height};
    xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    sync();
}

void Embedder::destroy(std::uint32_t window) {
    xcb_destroy_window(c_, window);
    sync();
}

// The remaining data words stay 0 from the initialiser. With an empty event mask the server
// delivers the message to the client that created the child window.
void Embedder::send_xembed(std::uint32_t child, std::uint32_t message) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = child;
    e.type = xembed_;
    e.data.data32[0] = XCB_CURRENT_TIME;
    e.data.data32[1] = message;
    xcb_send_event(c_, 0, child, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    sync();
}

std::vector<xcb_client_message_event_t> Embedder::xembed_messages(std::chrono::milliseconds limit, std::size_t expected) {
    std::vector<xcb_client_message_event_t> out;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + limit;
    const auto expected_end = start + tv::test::scaled(std::max(limit, std::chrono::milliseconds(2000)));
    // With expected at 0 the loop ends at the limit. With a limit of 500 ms and one message
    // expected, it goes on to 2 s (scaled) if none comes. Reaching the number early does not cut
    // the limit short, so surplus messages are seen too.
    while (std::chrono::steady_clock::now() < end || (out.size() < expected && std::chrono::steady_clock::now() < expected_end)) {
        sync();
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            // The top bit marks events made by SendEvent, as XEMBED messages are, and must be
            // masked off before the type is compared. Other events are dropped.
            if ((e->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
                const auto& m = *reinterpret_cast<xcb_client_message_event_t*>(e);
                if (m.type == xembed_) out.push_back(m);
            }
            std::free(e);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return out;
}

std::vector<std::uint32_t> Embedder::image(std::uint32_t window, std::uint16_t width, std::uint16_t height) {
    Freed<xcb_get_image_reply_t> r{xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, 0xFFFFFFFFu), nullptr)};
    if (r.p == nullptr) return {};
    const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(r.p));
    // The pixels are copied before the reply is freed on return. Dividing by 4 takes the server to
    // store 32 bits per pixel.
    return std::vector<std::uint32_t>(data, data + xcb_get_image_data_length(r.p) / 4);
}

RawInput pump_until(ChildWindow& child, float scale, const std::function<bool(const RawInput&)>& done,
                    std::chrono::milliseconds limit) {
    RawInput all;
    const auto end = std::chrono::steady_clock::now() + tv::test::scaled(limit);
    while (std::chrono::steady_clock::now() < end) {
        child.wait_readable(0, 50'000'000);
        auto input = child.pump_events(scale);
        if (!input) {
            ADD_FAILURE() << "pump failed: " << input.error().message;
            return all;
        }
        // Positions count from the start of one pump and are moved to the gathered list: with 3
        // events held, a command after 1 becomes 4. This must come before the new events are
        // appended, or they would be counted twice.
        for (const auto& c : input->commands) all.commands.push_back({c.command, all.frame.events.size() + c.after_events});
        for (auto& e : input->frame.events) all.frame.events.push_back(std::move(e));
        all.modifiers = input->modifiers;
        all.focused = input->focused;
        all.frame.viewport = input->frame.viewport;
        if (done(all)) return all;
    }
    // Running out of time is not reported as a failure, so the caller has to check what was
    // gathered.
    return all;
}

ChildResult<RawInput> pump_settled(ChildWindow& child, float scale) {
    const auto first = tv::test::scaled(std::chrono::seconds(2));
    // Splits milliseconds into seconds and nanoseconds: 2,500 gives 2 and 500,000,000.
    child.wait_readable(first.count() / 1000, static_cast<std::uint32_t>(first.count() % 1000) * 1'000'000u);
    // One pump (what one pump holds is under test), once the rest of what xdotool sent has
    // come: the server has taken it all when xdotool ends and hands it over within moments,
    // longer on a loaded machine.
    std::this_thread::sleep_for(tv::test::scaled(std::chrono::milliseconds(100)));
    return child.pump_events(scale);
}

}  // namespace tv::editor::test
