#pragma once

// The host's own top-level X11 window that the editor's child window is embedded in,
// and the command-line X tools that drive the pointer and keyboard.

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tv::vst3_host {

// Points DISPLAY at the Xvfb fixture named by TV_KIT_XVFB_STATE; false when it is not running.
bool use_kit_display();

// Runs a shell command with a time limit; its output, none when it failed.
std::optional<std::string> run(const std::string& command);

class XParent {
public:
    // A mapped window at the screen's origin, so its points are the screen's.
    XParent(std::uint16_t width, std::uint16_t height);
    ~XParent();
    XParent(const XParent&) = delete;
    XParent& operator=(const XParent&) = delete;

    bool ok() const { return window_ != 0; }
    std::uint32_t window() const { return window_; }
    // The windows directly under ours, with their sizes.
    struct Child {
        std::uint32_t window;
        std::uint16_t width;
        std::uint16_t height;
    };
    std::vector<Child> children();

private:
    xcb_connection_t* c_ = nullptr;
    std::uint32_t window_ = 0;
};

}  // namespace tv::vst3_host
