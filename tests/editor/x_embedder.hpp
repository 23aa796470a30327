#pragma once

// The test side of an embedding: a private X server from the fixture, a top-level
// window of our own that plays the host, and the command-line X tools.

#include "editor/child_window.hpp"

#include <xcb/xcb.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tv::editor::test {

// Points DISPLAY at the fixture's server of that depth ("24" or "16").
// False when the fixture is not running.
bool use_fixture_display(const char* which = "24");

// Runs a shell command with a time limit; returns its standard output, none on failure.
std::optional<std::string> run(const std::string& command);

class Embedder {
public:
    explicit Embedder(std::uint16_t width = 1180, std::uint16_t height = 760);
    ~Embedder();
    Embedder(const Embedder&) = delete;
    Embedder& operator=(const Embedder&) = delete;

    xcb_connection_t* connection() const { return c_; }
    std::uint32_t window() const { return window_; }

    void sync();
    void focus(std::uint32_t window);
    void configure(std::uint32_t window, std::uint16_t width, std::uint16_t height);
    void destroy(std::uint32_t window);
    void send_xembed(std::uint32_t child, std::uint32_t message);
    // XEMBED messages that reached the embedder within the time limit; while fewer than
    // `expected` have come, it goes on collecting up to 2 s (scaled to the machine).
    std::vector<xcb_client_message_event_t> xembed_messages(std::chrono::milliseconds limit, std::size_t expected = 0);
    // The child's pixels as the server holds them.
    std::vector<std::uint32_t> image(std::uint32_t window, std::uint16_t width, std::uint16_t height);

private:
    xcb_connection_t* c_ = nullptr;
    std::uint32_t window_ = 0;
    std::uint32_t xembed_ = 0;
};

// Pumps until `done` holds for everything gathered or the limit (scaled to the machine) passes.
RawInput pump_until(ChildWindow& child, float scale, const std::function<bool(const RawInput&)>& done,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(3000));
// Waits for the server's events to arrive, then pumps once.
ChildResult<RawInput> pump_settled(ChildWindow& child, float scale);

// A synthetic event in the form the pump reads from the connection.
struct SyntheticEvent {
    std::uint8_t bytes[32] = {};
    std::uint32_t full_sequence = 0;
    const xcb_generic_event_t& get() const { return *reinterpret_cast<const xcb_generic_event_t*>(this); }
};
static_assert(sizeof(SyntheticEvent) == sizeof(xcb_generic_event_t));

template <typename E>
SyntheticEvent synthetic(const E& event, std::uint32_t full_sequence = 0) {
    static_assert(sizeof(E) <= 32);
    SyntheticEvent s;
    std::memcpy(s.bytes, &event, sizeof(E));
    s.full_sequence = full_sequence;
    return s;
}

template <typename T>
std::vector<T> events_of(const RawInput& input) {
    std::vector<T> out;
    for (const auto& e : input.frame.events) {
        if (const auto* t = std::get_if<T>(&e)) out.push_back(*t);
    }
    return out;
}

}  // namespace tv::editor::test
