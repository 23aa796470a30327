#pragma once

#include "../../kit/controls_fixture.hpp"
#include "app/actions/action.hpp"
#include "kit/controls/interact.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tv::ui::test {

// Draws a view every frame into a fresh action list, keeps the rectangles of the ids it
// sensed and gathers the actions of every frame in order.
struct ViewFrame : kit::test::ControlFrame {
    using Body = std::function<void(kit::Ui&, app::FrameActions&)>;

    std::vector<std::pair<kit::Id, kit::Rect>> rects;
    std::vector<app::Action> queued;  // every frame's actions since the last clear
    kit::FrameOutput output;

    app::FrameActions show(std::vector<kit::InputEvent> events, const Body& body) {
        app::FrameActions actions;
        rects.clear();
        kit::detail::allocation_rect_log = &rects;
        output = run(std::move(events), [&](kit::Ui& ui) { body(ui, actions); });
        kit::detail::allocation_rect_log = nullptr;
        queued.insert(queued.end(), actions.actions.begin(), actions.actions.end());
        kit.time += 0.02;
        return actions;
    }
    std::optional<kit::Rect> rect_of(kit::Id id) const {
        for (auto it = rects.rbegin(); it != rects.rend(); ++it)
            if (it->first == id) return it->second;
        return std::nullopt;
    }
    // Hovers, presses and releases the middle of `id` as last drawn.
    void click(kit::Id id, const Body& body) {
        const std::optional<kit::Rect> r = rect_of(id);
        ASSERT_TRUE(r) << "the id was not drawn";
        const kit::Vec2 at = r->center();
        show({kit::PointerMoved{at}}, body);
        show({kit::test::click_at(at, true)}, body);
        show({kit::test::click_at(at, false)}, body);
    }
    void hover(kit::Id id, const Body& body) {
        const std::optional<kit::Rect> r = rect_of(id);
        ASSERT_TRUE(r) << "the id was not drawn";
        show({kit::PointerMoved{r->center()}}, body);
        show({}, body);
    }
};

inline kit::Id root_panel() { return kit::root_id("zelko-root-panel"); }

}  // namespace tv::ui::test
