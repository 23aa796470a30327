/*
 * Stands in for a real window so that tests can read back what the kit asked for. Construction
 * registers it for the context and destruction clears the registration; in between, each call is
 * appended to a list in call order and nothing else happens.
 */
#pragma once

#include "kit/chrome/window_host.hpp"
#include "kit/context.hpp"

#include <string>
#include <vector>

namespace tv::kit::test {

// Records what the kit asks of the window, registered for one context while it lives.
struct RecordingWindowHost final : WindowHost {
    explicit RecordingWindowHost(const Context& context) : context_(context) { set_window_host(context, this); }
    ~RecordingWindowHost() override { set_window_host(context_, nullptr); }

    void set_maximized(bool on) override { requests.push_back(on ? "maximize" : "restore"); }
    void minimize() override { requests.push_back("minimize"); }
    void begin_resize(ResizeDirection d) override { resizes.push_back(d); }
    void begin_move() override { requests.push_back("move"); }
    void open_address(std::string_view address) override { addresses.emplace_back(address); }

    std::vector<std::string> requests;
    std::vector<ResizeDirection> resizes;
    std::vector<std::string> addresses;

private:
    // Held by reference and used again in the destructor, so the context must outlive the
    // recorder.
    const Context& context_;
};

}  // namespace tv::kit::test
