/*
 * Turns the keys left over in a frame into queued actions.
 */
#include "ui/menus/global_shortcuts.hpp"

#include "kit/context.hpp"
#include "kit/layout/popup_presence.hpp"
#include "ui/input/input_queries.hpp"

namespace tv::ui {

void handle_global_shortcuts(kit::Context& context, bool hosted, bool can_undo, bool can_redo, const app::UiState& view,
                             app::FrameActions& actions) {
    // Leaving before the first input_consume call is what keeps the keys available to the open
    // overlay or to the host.
    if (view.pending || view.settings_open || view.about_open || view.save_panel_open || hosted ||
        kit::any_popup_open(context))
        return;
    if (!view.text_focus) {
        const UndoRedo keys = input_consume_undo_redo(context);
        // Redo is tested first: with keys.redo set and can_redo false nothing is queued, so the
        // press never falls through to undo.
        if (keys.redo) {
            if (can_redo) app::queue_action(actions, app::actions::Redo{});
        } else if (keys.undo && can_undo) {
            app::queue_action(actions, app::actions::Undo{});
        }
        if (input_consume_space(context)) app::queue_action(actions, app::actions::ToggleBypass{});
    }
    if (input_consume_settings_shortcut(context)) app::queue_action(actions, app::actions::ShowSettings{true});
}

}  // namespace tv::ui
