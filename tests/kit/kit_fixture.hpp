#pragma once

#include "kit/context.hpp"
#include "kit/imgui_bridge.hpp"

#include <imgui.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tv::kit::test {

// A kit context without backend: default font atlas, an 800 x 600 root window (unless set), a
// clock the test sets, warnings collected, and the context's first (sizing) frame
// already run so that tests start at an ordinary frame.
class HeadlessKit {
public:
    HeadlessKit() : context_(std::make_unique<Context>(ContextOptions{[this](std::string_view w) {
          warnings.emplace_back(w);
      }})) {
        edit_style_and_fonts(*context_, [](ImGuiIO& io, ImGuiStyle&) {
            io.Fonts->AddFontDefault();
            unsigned char* pixels = nullptr;
            int width = 0;
            int height = 0;
            io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        });
        frame({}, [](Context&) {});
    }

    Context& context() { return *context_; }

    FrameOutput frame(std::vector<InputEvent> events, const std::function<void(Context&)>& ui) {
        FrameInput input;
        input.time = time;
        input.viewport.size = viewport;
        input.events = std::move(events);
        return context_->run_frame(std::move(input), ui);
    }
    FrameOutput frame_at(double t, std::vector<InputEvent> events, const std::function<void(Context&)>& ui) {
        time = t;
        return frame(std::move(events), ui);
    }

    double time = 1.0;
    Vec2 viewport{800.0f, 600.0f};  // the root window's size in points
    std::vector<std::string> warnings;

private:
    std::unique_ptr<Context> context_;
};

inline KeyEvent press(Key key, Modifiers mods = {}) { return KeyEvent{key, true, false, mods}; }
inline KeyEvent release(Key key, Modifiers mods = {}) { return KeyEvent{key, false, false, mods}; }
inline PointerButtonEvent click_at(Vec2 at, bool pressed) {
    return PointerButtonEvent{at, PointerButton::Primary, pressed, {}};
}

}  // namespace tv::kit::test
