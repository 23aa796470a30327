#pragma once

#include "app/actions/action.hpp"
#include "app/state/app_state.hpp"
#include "kit/ids.hpp"

#include <string>

namespace tv::kit {
class Context;
}

namespace tv::ui {

inline constexpr kit::Id confirm_dialog_base_id = kit::root_id("tessarvolind-confirm");

// The texts of one confirmation in the language chosen (English or the Chinese forms).
struct ConfirmTexts {
    std::string title;
    std::string message;
    std::string confirm;    // the quit question's primary button
    std::string secondary;  // the quit question only: "Quit without saving"
    std::string cancel;
};
ConfirmTexts confirm_texts(const app::PendingDialog::value_type& pending, bool chinese);

// Each question gets an id of its own (the variant and the rig's name with the fixed
// base), so one replaced by another without a frame in between starts afresh: its own
// entrance, focus and scrim press, never the previous question's.
kit::Id confirm_dialog_id(const app::PendingDialog::value_type& pending);

// Shows the pending confirmation, if any, and queues the player's answer: Confirm,
// Cancel, or for the quit question also QuitDiscarding. Changes nothing itself.
void confirm_dialog(kit::Context& context, const app::PendingDialog& pending, app::FrameActions& actions);

}  // namespace tv::ui
