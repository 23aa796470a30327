#pragma once

#include "kit/theme/theme.hpp"
#include "draw_capture.hpp"
#include "kit_fixture.hpp"

#include <functional>
#include <vector>

namespace tv::kit::test {

// Frames of a chosen window size with a theme installed first; the clock moves 50 ms a
// frame. Reduced motion by default, so surfaces are settled from their first frame.
struct DialogKit {
    HeadlessKit kit;
    Vec2 size{800.0f, 600.0f};
    std::optional<bool> maximized;
    KitTheme theme = [] {
        KitTheme t = KitTheme::dark_preset();
        t.reduce_motion = true;
        return t;
    }();

    FrameOutput frame(std::vector<InputEvent> events, const std::function<void(Context&)>& ui) {
        FrameInput input;
        input.time = kit.time;
        input.viewport.size = size;
        input.viewport.maximized = maximized;
        input.events = std::move(events);
        kit.time += 0.05;
        return kit.context().run_frame(std::move(input), [&](Context& ctx) {
            install_theme(theme, ctx);
            ui(ctx);
        });
    }
    // A press and a release on two frames (the toolkit sees one frame's press and release late).
    template <typename F>
    void click(Vec2 at, F&& ui) {
        frame({PointerMoved{at}, click_at(at, true)}, ui);
        frame({click_at(at, false)}, ui);
    }
};

}  // namespace tv::kit::test
