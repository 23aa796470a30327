/*
 * Checks that input handled in a discarded pass takes effect once, although the shell runs twice.
 * KitShell joins the real app_ui() to a headless kit context and sends draw_shell() to a lambda in
 * the test. That lambda changes the UI state from a click and from typed text, then can ask the
 * kit to throw the pass away. The test compares the state after the rerun, and again one quiet
 * frame later.
 */
#include "../app/fake_audio_port.hpp"
#include "../app/temp_data_home.hpp"
#include "../kit/kit_fixture.hpp"
#include "app/state/app_frames.hpp"
#include "kit/controls/button.hpp"
#include "kit/ui.hpp"
#include "ui/memory/ui_memory.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace tv::ui {
namespace {

struct NoRedraw : app::RedrawTarget {
    void request_redraw() override {}
};

// The application's toolkit over a headless kit context; the shell is the test's.
struct KitShell : app::AppToolkit {
    kit::Context* context = nullptr;
    // Must be set before the first app_ui() call, since calling an empty std::function throws.
    std::function<app::FrameActions(const app::AppView&, app::UiState&)> shell;

    // The ui:: qualifier is needed: inside the class the bare name finds this member, not the free
    // function.
    void clear_interface_data() override { ui::clear_interface_data(*context); }
    void init_ui_language() override {}
    std::optional<std::string> active_language() const override { return std::nullopt; }
    void apply_app_theme(const app::ThemePrefs&) override {}
    void apply_theme_prefs(const app::ThemePrefs&) override {}
    bool close_requested() const override { return false; }
    void cancel_close() override {}
    void close() override {}
    void set_title(const std::string&) override {}
    // Reports the kit's own flag, so a discard requested inside the shell can be seen by the app
    // in the same pass.
    bool will_discard_pass() const override { return context->will_discard(); }
    std::shared_ptr<app::RedrawTarget> redraw_target() override { return std::make_shared<NoRedraw>(); }
    app::FrameActions draw_shell(const app::AppView& view, app::UiState& ui) override { return shell(view, ui); }
    void show_update_dialog(std::string_view, std::string_view) override {}
};

class UiAppPasses : public app::test::TempDataHome {};

TEST_F(UiAppPasses, ADiscardedPasssClickAndTypingCountOnceAfterTheRerun) {
    kit::test::HeadlessKit kit;
    KitShell toolkit;
    toolkit.context = &kit.context();
    const kit::Id add_fx = kit::root_id("app-passes-test").with("add-fx");
    bool discard_first_pass = false;
    int passes = 0;
    toolkit.shell = [&](const app::AppView&, app::UiState& ui) {
        kit::Context& ctx = kit.context();
        ++passes;
        kit::Ui root(ctx);
        if (kit::text_button(root, add_fx, "Add effect", 0.0f, kit::Tone::Neutral).activated())
            ui.add_fx_open = !ui.add_fx_open;
        // Appends instead of assigning, so text counted twice would show as a doubled string.
        for (const kit::InputEvent& event : ctx.read_input().events)
            if (const auto* text = std::get_if<kit::TextEvent>(&event)) ui.rig_filter_text += text->text;
        // Only pass 0 asks for a discard, so the rerun is allowed to stand.
        if (discard_first_pass && ctx.pass_index() == 0) ctx.request_discard("test");
        return app::FrameActions{};
    };
    auto port = std::make_shared<app::test::FakeAudioPort>();
    std::unique_ptr<app::AppState> app;
    // The state is created inside a kit frame, after the toolkit has been given its context.
    kit.frame({}, [&](kit::Context&) {
        app = app::create_app_state(toolkit, app::AppDependencies{port, nullptr, {}});
    });
    ASSERT_TRUE(app);
    const kit::Vec2 at{10, 10};  // inside the button at the root's top-left
    auto frame = [&](std::vector<kit::InputEvent> events) {
        // Restarts the count so that it covers this frame's passes only.
        passes = 0;
        const kit::FrameOutput out = kit.frame(std::move(events), [&](kit::Context&) { app::app_ui(*app, toolkit); });
        kit.time += 0.05;
        return out;
    };
    // Pointer move and press go through ordinary frames; discarding starts with the release, so
    // the completed click and the letter fall together in the discarded pass.
    frame({kit::PointerMoved{at}});
    frame({kit::test::click_at(at, true)});
    discard_first_pass = true;
    const kit::FrameOutput released = frame({kit::test::click_at(at, false), kit::TextEvent{"a"}});
    EXPECT_EQ(released.passes, 2);
    EXPECT_EQ(passes, 2);
    EXPECT_TRUE(app->ui.add_fx_open) << "flipped once, not flipped back by the rerun";
    EXPECT_EQ(app->ui.rig_filter_text, "a") << "typed once, not \"aa\"";
    discard_first_pass = false;
    // A frame without events shows that nothing from the discarded pass is applied late.
    frame({});
    EXPECT_TRUE(app->ui.add_fx_open);
    EXPECT_EQ(app->ui.rig_filter_text, "a");
    // Ends the app while the toolkit and the kit it was built on still exist.
    app.reset();
}

}  // namespace
}  // namespace tv::ui
