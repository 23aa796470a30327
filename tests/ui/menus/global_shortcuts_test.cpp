/*
 * Sends single key presses to handle_global_shortcuts and checks which actions it queues and
 * whether it consumes the press. shortcut_frame runs each press in a new kit, and the tests vary
 * the view, the hosted flag, an open popup and what can be undone or redone. Queueing and
 * consuming are checked apart, because a shortcut may be consumed and still queue nothing.
 */
#include "../../kit/kit_fixture.hpp"
#include "kit/layout/popup_presence.hpp"
#include "ui/menus/global_shortcuts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv::ui {
namespace {

using kit::Key;
using kit::Modifiers;
using kit::test::press;
namespace a = app::actions;

Modifiers ctrl() { return Modifiers::with_command(); }
Modifiers ctrl_shift() {
    Modifiers m = ctrl();
    m.shift = true;
    return m;
}
Modifiers shift() {
    Modifiers m;
    m.shift = true;
    return m;
}

struct ShortcutRun {
    std::vector<app::Action> queued;
    bool key_left = false;  // the press was still in the frame after the handler
};

// One frame with one press; the handler runs last, as the shell calls it.
ShortcutRun shortcut_frame(Key key, Modifiers mods, bool can_undo, bool can_redo, const app::UiState& view, bool hosted = false,
                   bool popup = false) {
    kit::test::HeadlessKit kit;
    ShortcutRun run;
    kit.frame({press(key, mods)}, [&](kit::Context& ctx) {
        // Must come before the handler, which can only respect a popup already noted in this
        // frame.
        if (popup) kit::note_popup_open(ctx);  // as a menu drawn earlier in the frame does
        app::FrameActions frame;
        handle_global_shortcuts(ctx, hosted, can_undo, can_redo, view, frame);
        // The frame's actions end with the callback, so they are copied out.
        run.queued = frame.actions;
        // Trying to consume the same key again succeeds only if the handler left the press alone.
        run.key_left = ctx.consume_key(key, mods);
    });
    return run;
}

TEST(UiGlobalShortcuts, KeysQueueTheirActionsWhenAllowed) {
    // A default view has no overlay open and no text focus, so nothing holds the shortcuts back.
    const app::UiState idle;
    struct Case {
        const char* what;
        Key key;
        Modifiers mods;
        bool can_undo, can_redo;
        std::vector<app::Action> want;
        // Kept apart from want: Ctrl+Shift+Z with nothing to redo queues nothing but is consumed.
        // Undo is possible in that case, so a press that fell through to the undo check would show
        // up as an Undo.
        bool consumed;
    } cases[] = {
        {"redo", Key::Z, ctrl_shift(), true, true, {a::Redo{}}, true},
        {"redo by Y", Key::Y, ctrl(), true, true, {a::Redo{}}, true},
        {"redo with nothing to redo is not an undo", Key::Z, ctrl_shift(), true, false, {}, true},
        {"undo", Key::Z, ctrl(), true, false, {a::Undo{}}, true},
        {"undo right after start-up is consumed", Key::Z, ctrl(), false, false, {}, true},
        {"space", Key::Space, {}, false, false, {a::ToggleBypass{}}, true},
        {"shift space", Key::Space, shift(), false, false, {a::ToggleBypass{}}, true},
        {"ctrl space is no bypass", Key::Space, ctrl(), false, false, {}, false},
        {"settings", Key::Comma, ctrl(), false, false, {a::ShowSettings{true}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ShortcutRun run = shortcut_frame(c.key, c.mods, c.can_undo, c.can_redo, idle);
        EXPECT_EQ(run.queued, c.want);
        EXPECT_EQ(run.key_left, !c.consumed);
    }
}

TEST(UiGlobalShortcuts, ATextFieldKeepsEverythingButTheSettingsKey) {
    app::UiState typing;
    // Text focus is the only thing set here; the settings key is the one that gets past it.
    typing.text_focus = true;
    struct Case {
        Key key;
        Modifiers mods;
        std::vector<app::Action> want;
    } cases[] = {
        {Key::Space, {}, {}},
        {Key::Z, ctrl(), {}},
        {Key::Z, ctrl_shift(), {}},
        {Key::Comma, ctrl(), {a::ShowSettings{true}}},
    };
    for (const Case& c : cases) {
        // Undo and redo are both available, so only the text focus can be what keeps Ctrl+Z quiet.
        const ShortcutRun run = shortcut_frame(c.key, c.mods, true, true, typing);
        EXPECT_EQ(run.queued, c.want);
        EXPECT_EQ(run.key_left, c.want.empty()) << "left to the field";
    }
}

TEST(UiGlobalShortcuts, OpenOverlaysPopupsAndThePluginSilenceThem) {
    // Builds a default view with a single edit, so each case differs from the idle state in one
    // respect.
    auto with = [](auto edit) {
        app::UiState v;
        edit(v);
        return v;
    };
    struct Case {
        const char* what;
        app::UiState view;
        bool hosted;
        bool popup;
        // True when no shortcut may act. The tuner is the one overlay listed that leaves them all
        // working.
        bool quiet;
    } cases[] = {
        {"tuner", with([](app::UiState& v) { v.tuner_open = true; }), false, false, false},
        {"settings", with([](app::UiState& v) { v.settings_open = true; }), false, false, true},
        {"about", with([](app::UiState& v) { v.about_open = true; }), false, false, true},
        {"save panel", with([](app::UiState& v) { v.save_panel_open = true; }), false, false, true},
        {"confirmation", with([](app::UiState& v) { v.pending = app::pending::DeleteRig{"Mine"}; }), false, false, true},
        {"menu open", app::UiState{}, false, true, true},
        {"plug-in", app::UiState{}, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each of these presses queues an action in an idle view, Ctrl+Z because undo is passed as
        // possible. An empty queue therefore means the case silenced it.
        for (const auto& [key, mods] : {std::pair{Key::Space, Modifiers{}}, std::pair{Key::Comma, ctrl()},
                                        std::pair{Key::Z, ctrl()}}) {
            const ShortcutRun run = shortcut_frame(key, mods, true, true, c.view, c.hosted, c.popup);
            EXPECT_EQ(run.queued.empty(), c.quiet);
            // A silenced handler must also leave the press in the frame, so the dialog, the menu
            // or the host's side can still use it.
            if (c.quiet) EXPECT_TRUE(run.key_left) << "nothing consumed";
        }
    }
}

}  // namespace
}  // namespace tv::ui
