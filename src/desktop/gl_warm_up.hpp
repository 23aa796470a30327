#pragma once

// Loading the OpenGL driver is most of a cold start under software GL (the driver and
// the compiler it links are large and relocated whole): a thread of its own loads it
// through a connection of its own while the window thread lays out the first frame, so
// the window's own context finds it loaded.

#include <thread>

namespace tv::desktop {

class GlWarmUp {
public:
    // Tells Xlib of threads where the window will be an X11 one (DISPLAY set, no other
    // SDL driver asked for), so it comes before any other Xlib call; elsewhere nothing
    // happens at all.
    GlWarmUp();
    // Starts the thread. The dynamic loader loads one library at a time: started once
    // SDL has loaded what it needs itself.
    void start();
    // Waits for the thread and lets its connection go; the driver stays loaded for the
    // window's context. Call once that context exists.
    void finish();
    ~GlWarmUp() { finish(); }
    GlWarmUp(const GlWarmUp&) = delete;
    GlWarmUp& operator=(const GlWarmUp&) = delete;

private:
    bool wanted_ = false;
    std::thread thread_;
    void* display_ = nullptr;
    void* library_ = nullptr;
};

}  // namespace tv::desktop
