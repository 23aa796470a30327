#pragma once

#include "kit/context.hpp"

#include <array>
#include <chrono>

namespace tv::desktop {

// What the window loop drives: the application object's eight operations, in the order
// the loop knows them. The defaults are the program's fixed answers.
class App {
public:
    virtual ~App() = default;
    // Once a frame, before the interface pass.
    virtual void logic(kit::Context& context) = 0;
    // Every pass of a frame (a discarded pass runs again).
    virtual void ui(kit::Context& context) = 0;
    virtual void save() {}
    virtual void on_exit() {}
    virtual std::chrono::seconds auto_save_interval() const { return std::chrono::seconds(30); }
    // Premultiplied RGBA in 0..1, shown wherever the interface leaves the window unpainted.
    virtual std::array<float, 4> clear_color() const;
    // The toolkit stores none of its own window or widget state between runs; the kit's
    // persisted entries go to the memory file all the same.
    virtual bool persist_interface_memory() const { return false; }
    virtual void raw_input_hook(kit::FrameInput&) {}
};

// RGB (12, 12, 12) at alpha 180, premultiplied: each channel 8 of 255.
std::array<float, 4> app_clear_color();

inline std::array<float, 4> App::clear_color() const { return app_clear_color(); }

}  // namespace tv::desktop
