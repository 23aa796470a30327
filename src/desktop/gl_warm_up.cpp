#include "desktop/gl_warm_up.hpp"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace tv::desktop {

GlWarmUp::GlWarmUp() {
    const char* display = std::getenv("DISPLAY");
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (display == nullptr || *display == '\0') return;
    if (driver != nullptr && *driver != '\0' && std::string_view(driver) != "x11") return;
    // Xlib is used from two threads from here on.
    wanted_ = XInitThreads() != 0;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    surely_x11_ = (driver != nullptr && *driver != '\0') || wayland == nullptr || *wayland == '\0';
}

void GlWarmUp::start_before_video() {
    if (surely_x11_) start();
}

void GlWarmUp::start() {
    if (!wanted_ || thread_.joinable()) return;
    wanted_ = false;
    try {
        thread_ = std::thread([this] {
            // The library SDL opens for an X11 window; asking for the screen's GLX
            // extensions makes it load the vendor's library and the driver.
            library_ = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
            if (library_ == nullptr) return;
            using Query = const char* (*)(Display*, int);
            auto query = reinterpret_cast<Query>(dlsym(library_, "glXQueryExtensionsString"));
            Display* connection = query != nullptr ? XOpenDisplay(nullptr) : nullptr;
            if (connection == nullptr) return;
            (void)query(connection, DefaultScreen(connection));
            display_ = connection;
        });
    } catch (const std::system_error&) {
        // No thread: the window's context loads the driver itself.
    }
}

void GlWarmUp::finish() {
    wanted_ = false;
    if (thread_.joinable()) thread_.join();
    // The window's own connection holds the driver now; this one's screens go.
    if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
    display_ = nullptr;
    if (library_ != nullptr) dlclose(library_);
    library_ = nullptr;
}

}  // namespace tv::desktop
