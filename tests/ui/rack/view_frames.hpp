#pragma once

// Draws one view per frame over an application state and keeps what the frames left:
// the actions (applied before the next frame when asked), the sensed rectangles by id.

#include "../../app/app_fixture.hpp"
#include "../../kit/kit_fixture.hpp"
#include "app/actions/action_dispatcher.hpp"
#include "app/state/app_frames.hpp"
#include "kit/controls/interact.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tv::ui::test {

class ViewFrames : public app::test::AppFixture {
protected:
    using View = std::function<void(kit::Ui&, const app::AppView&, app::FrameActions&)>;

    // One frame of `view` drawn at the root's cursor; the frame's actions are logged and,
    // with `apply`, applied to the application state afterwards.
    kit::FrameOutput frame(const View& view, std::vector<kit::InputEvent> events = {}) {
        rects.clear();
        kit::detail::allocation_rect_log = &rects;
        last.actions.clear();
        const kit::FrameOutput out = kit.frame(std::move(events), [&](kit::Context& ctx) {
            kit::install_theme(kit::KitTheme::dark_preset(), ctx);
            kit::Ui root(ctx);
            root_ui_panel = kit::panel_id(root);
            const app::AppView v = app::app_view(*app);
            app::FrameActions actions;
            view(root, v, actions);
            last = actions;
        });
        kit::detail::allocation_rect_log = nullptr;
        for (const app::Action& a : last.actions) log.push_back(a);
        if (apply) app::apply_actions(*app, last.actions);
        kit.time += 0.05;
        return out;
    }
    void click(const View& view, kit::Vec2 at) {
        frame(view, {kit::PointerMoved{at}});
        frame(view, {kit::test::click_at(at, true)});
        frame(view, {kit::test::click_at(at, false)});
    }
    std::optional<kit::Rect> rect_of(kit::Id id) const {
        for (auto it = rects.rbegin(); it != rects.rend(); ++it)
            if (it->first == id) return it->second;
        return std::nullopt;
    }
    bool drawn(kit::Id id) const { return rect_of(id).has_value(); }
    template <typename A>
    std::vector<A> logged() const {
        std::vector<A> out;
        for (const app::Action& a : log)
            if (const auto* p = std::get_if<A>(&a)) out.push_back(*p);
        return out;
    }

    kit::test::HeadlessKit kit;
    std::vector<std::pair<kit::Id, kit::Rect>> rects;
    app::FrameActions last;
    std::vector<app::Action> log;
    kit::Id root_ui_panel = kit::Id::from_hash(1);
    bool apply = false;
};

}  // namespace tv::ui::test
