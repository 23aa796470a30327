/*
 * Draws one dialog through the draw callback, frame after frame, and keeps what it queued and
 * where its widgets lie. A test sets draw first, calls settle so that rectangles exist, then acts
 * through click or key and compares queued, which grows over all frames while sensed holds the
 * last one only.
 */
#pragma once

#include "../../kit/fields_fixture.hpp"
#include "app/actions/action.hpp"
#include "kit/controls/interact.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tv::ui::test {

// Frames of one modal drawn by `draw` over a 800 x 600 window: the actions it queued
// gathered, the rectangles it sensed kept for clicks.
struct ModalFrame : kit::test::FieldFrame {
    std::vector<app::Action> queued;
    std::vector<std::pair<kit::Id, kit::Rect>> sensed;
    std::function<void(kit::Context&, app::FrameActions&)> draw;

    kit::FrameOutput show(std::vector<kit::InputEvent> events = {}) {
        sensed.clear();
        // The log points into this fixture, so it is set just for the step and cleared after it.
        kit::detail::allocation_rect_log = &sensed;
        const kit::FrameOutput out = step(std::move(events), [&](kit::Ui& ui) {
            app::FrameActions frame;
            draw(ui.context(), frame);
            queued.insert(queued.end(), frame.actions.begin(), frame.actions.end());
        });
        kit::detail::allocation_rect_log = nullptr;
        return out;
    }
    void settle() {
        for (int i = 0; i < 4; ++i) show();
    }
    std::optional<kit::Rect> rect_of(kit::Id id) const {
        for (const auto& [sid, rect] : sensed)
            if (sid == id) return rect;
        return std::nullopt;
    }
    void click(kit::Id id) {
        const std::optional<kit::Rect> r = rect_of(id);
        // A failed assertion leaves click only; the calling test goes on without the press.
        ASSERT_TRUE(r);
        show({kit::PointerMoved{r->center()}, kit::test::click_at(r->center(), true)});
        show({kit::test::click_at(r->center(), false)});
        show();
    }
    void key(kit::Key k) {
        show({kit::test::press(k)});
        show({kit::test::release(k)});
    }
};

}  // namespace tv::ui::test
