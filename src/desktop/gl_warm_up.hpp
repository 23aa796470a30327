#pragma once

// Loading the OpenGL driver is most of a cold start under software GL (the driver and
// the compiler it links are large and relocated whole): a thread of its own loads it
// through a connection of its own while SDL's video starts and the first frame is laid
// out, so the window's own context finds it loaded.

#include <thread>

namespace tv::desktop {

class GlWarmUp {
public:
    // Tells Xlib of threads where the window will be an X11 one (DISPLAY set, no other
    // SDL driver asked for), so it comes before any other Xlib call; elsewhere nothing
    // happens at all.
    GlWarmUp();
    // Starts the thread where the window can only be an X11 one (no Wayland display
    // named, or the X11 driver asked for), before SDL's video starts: that start is mostly
    // Xlib reading the Compose table, which leaves the dynamic loader free.
    void start_before_video();
    // Starts the thread, once SDL chose X11 (nothing when it already runs).
    void start();
    // Waits for the thread and lets its connection go; the driver stays loaded for the
    // window's context. Call once that context exists.
    void finish();
    ~GlWarmUp() { finish(); }
    GlWarmUp(const GlWarmUp&) = delete;
    GlWarmUp& operator=(const GlWarmUp&) = delete;

private:
    bool wanted_ = false;
    bool surely_x11_ = false;
    std::thread thread_;
    void* display_ = nullptr;
    void* library_ = nullptr;
};

}  // namespace tv::desktop
