/*
 * Runs the application state and the real shell without a window, so that tests can send input and
 * see what a frame queues. ShellFixture builds the state through ShellToolkit and a fake audio
 * port; its draw, settle and click step one headless kit through frames and return the last as a
 * DrawnShell. Interface state carries over between frames, while queued actions are only reported.
 */
#pragma once

#include "../../app/fake_audio_port.hpp"
#include "../../app/temp_data_home.hpp"
#include "../../kit/kit_fixture.hpp"
#include "app/state/app_frames.hpp"
#include "kit/controls/interact.hpp"
#include "ui/memory/ui_memory.hpp"
#include "ui/shell/draw_shell.hpp"
#include "ui/theme/app_theme.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tv::ui::test {

struct NoRedraw : app::RedrawTarget {
    void request_redraw() override {}
};

// The application state over a headless kit context, drawing the real shell.
struct ShellToolkit : app::AppToolkit {
    // Borrowed, not owned: ShellFixture points it at its kit before the application state is
    // created, and several overrides use it without a null check.
    kit::Context* context = nullptr;
    std::optional<std::string> language;
    bool closing = false;
    bool cancelled = false;
    bool closed = false;

    void clear_interface_data() override { ui::clear_interface_data(*context); }
    void init_ui_language() override {}
    std::optional<std::string> active_language() const override { return language; }
    void apply_app_theme(const app::ThemePrefs&) override {}
    void apply_theme_prefs(const app::ThemePrefs& prefs) override { ui::install_frame_theme(*context, prefs); }
    bool close_requested() const override { return closing; }
    void cancel_close() override { cancelled = true; }
    void close() override { closed = true; }
    void set_title(const std::string&) override {}
    bool will_discard_pass() const override { return context->will_discard(); }
    std::shared_ptr<app::RedrawTarget> redraw_target() override { return std::make_shared<NoRedraw>(); }
    app::FrameActions draw_shell(const app::AppView& view, app::UiState& ui) override {
        return ui::draw_shell(*context, view, ui);
    }
    void show_update_dialog(std::string_view, std::string_view) override {}
};

// One drawn frame: the actions queued and every rectangle sensed, by id.
struct DrawnShell {
    app::FrameActions actions;
    std::vector<std::pair<kit::Id, kit::Rect>> rects;
    kit::FrameOutput output;

    bool sensed(kit::Id id) const {
        for (const auto& [i, r] : rects)
            if (i == id) return true;
        return false;
    }
    // An id sensed more than once gives the rectangle logged first.
    std::optional<kit::Rect> rect_of(kit::Id id) const {
        for (const auto& [i, r] : rects)
            if (i == id) return r;
        return std::nullopt;
    }
    template <typename A>
    int count() const {
        int n = 0;
        for (const app::Action& a : actions.actions) n += std::holds_alternative<A>(a) ? 1 : 0;
        return n;
    }
};

class ShellFixture : public app::test::TempDataHome {
protected:
    void SetUp() override {
        TempDataHome::SetUp();
        toolkit.context = &kit.context();
        kit.frame({}, [&](kit::Context&) {
            app = app::create_app_state(toolkit, app::AppDependencies{port, nullptr, {}});
        });
        ASSERT_TRUE(app);
    }
    void TearDown() override {
        // Released here and not left to the destructor, so the state is gone before the base tears
        // down.
        app.reset();
        TempDataHome::TearDown();
    }

    // Draws the shell once with the application's view (changed by `tweak`) into the
    // application's interface state; nothing is applied.
    DrawnShell draw(std::vector<kit::InputEvent> events = {},
                    const std::function<void(app::AppView&)>& tweak = {}) {
        DrawnShell drawn;
        // The log points at this local vector, so it has to be reset below before drawn is
        // returned.
        kit::detail::allocation_rect_log = &drawn.rects;
        drawn.output = kit.frame(std::move(events), [&](kit::Context& ctx) {
            // The body can run again within a frame when a pass is discarded; clearing keeps just
            // the last pass's rectangles.
            drawn.rects.clear();
            ui::install_frame_theme(ctx, app->theme);
            app::AppView view = app::app_view(*app);
            if (tweak) tweak(view);
            // The shell changes a copy, and a discarded pass does not write it back, so the
            // repeated pass starts from the same state.
            app::UiState state = app->ui;
            drawn.actions = ui::draw_shell(ctx, view, state);
            if (!ctx.will_discard()) app->ui = state;
        });
        kit::detail::allocation_rect_log = nullptr;
        // Each draw advances the clock by 0.05 s, so settle's default four frames cover 0.2 s.
        kit.time += 0.05;
        return drawn;
    }
    // A few frames so that animations and remembered sizes settle.
    DrawnShell settle(const std::function<void(app::AppView&)>& tweak = {}, int frames = 4) {
        DrawnShell last;
        for (int i = 0; i < frames; ++i) last = draw({}, tweak);
        return last;
    }
    DrawnShell click(kit::Vec2 at, const std::function<void(app::AppView&)>& tweak = {}) {
        // The pointer arrives, presses and releases in separate frames; whatever the first two
        // queue is dropped with their results.
        draw({kit::PointerMoved{at}}, tweak);
        draw({kit::test::click_at(at, true)}, tweak);
        return draw({kit::test::click_at(at, false)}, tweak);
    }

    kit::test::HeadlessKit kit;
    std::shared_ptr<app::test::FakeAudioPort> port = std::make_shared<app::test::FakeAudioPort>();
    ShellToolkit toolkit;
    // Declared after the kit, port and toolkit it is built from, so it is destroyed before them.
    std::unique_ptr<app::AppState> app;
};

}  // namespace tv::ui::test
