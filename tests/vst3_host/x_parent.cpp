/*
 * Supplies the X11 window an editor is embedded in and runs shell tools against the same display.
 * use_kit_display() has to come first, as it sets the DISPLAY that xcb_connect and the commands
 * started by run() inherit. The window lives on a connection of its own until the destructor, and
 * children() asks the server anew on each call.
 */
#include "x_parent.hpp"

#include "tv_test/sanitizer_slowdown.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace tv::vst3_host {

bool use_kit_display() {
    const char* state = std::getenv("TV_KIT_XVFB_STATE");
    if (state == nullptr) return false;
    std::ifstream in(std::string(state) + "/display");
    std::string number;
    // A file holding 99 gives ":99"; without a readable word DISPLAY is left as it was.
    if (!(in >> number)) return false;
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

std::optional<std::string> run(const std::string& command) {
    // The + 1 makes up for the integer division and keeps the limit from being 0, which timeout
    // takes as none.
    const std::string bounded =
        "timeout " + std::to_string(tv::test::scaled(std::chrono::seconds(20)).count() / 1000 + 1) + " " + command + " 2>&1";
    FILE* pipe = ::popen(bounded.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) out += buffer.data();
    // A non-zero exit, a timeout included, fails the running test without stopping it; the caller
    // sees an empty optional.
    if (::pclose(pipe) != 0) {
        ADD_FAILURE() << command << " failed: " << out;
        return std::nullopt;
    }
    return out;
}

XParent::XParent(std::uint16_t width, std::uint16_t height) {
    c_ = xcb_connect(nullptr, nullptr);
    // window_ stays 0, which ok() reports; the destructor still frees the failed connection.
    if (xcb_connection_has_error(c_) != 0) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    const std::uint32_t id = xcb_generate_id(c_);
    // Values go in the order of the mask's bits; override-redirect 1 keeps a window manager from
    // moving or framing the window.
    const std::uint32_t values[] = {screen->black_pixel, 1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c_, id);
    // Waiting for a reply ensures the server has handled the create and map before another
    // connection uses the id.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    window_ = id;
}

XParent::~XParent() {
    if (c_ == nullptr) return;
    if (window_ != 0) xcb_destroy_window(c_, window_);
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
    xcb_flush(c_);
    xcb_disconnect(c_);
}

std::vector<XParent::Child> XParent::children() {
    std::vector<Child> out;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, window_), nullptr);
    if (tree == nullptr) return out;
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, kids[i]), nullptr);
        // A child may vanish between the two queries.
        if (g == nullptr) continue;
        out.push_back({kids[i], g->width, g->height});
        std::free(g);
    }
    std::free(tree);
    return out;
}

}  // namespace tv::vst3_host
