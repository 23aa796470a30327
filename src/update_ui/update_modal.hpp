#pragma once

// The Software Update dialog drawn with the kit from the controller's snapshot. Drawing
// changes nothing: buttons and the check box append events, applied by the controller.

#include "kit/icons/kit_icon.hpp"
#include "kit/ids.hpp"
#include "kit/paint/painter.hpp"
#include "update/update_controller.hpp"
#include "update/update_texts.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace tv::kit {
class Context;
}

namespace tv::update_ui {

inline constexpr kit::Id update_modal_id = kit::root_id("zenvik.website.update");

// What a frame of the dialog drew, for callers that place things relative to it.
struct UpdateModalFrame {
    update::DialogOutcome outcome;
    kit::Rect panel;
    std::vector<kit::Rect> footer_buttons;  // in the order of footer_buttons(): action, then Close
    kit::Rect automatic_box;
    std::optional<kit::Rect> reveal_button;  // the ready card's "Show downloaded installer"
};

// The kit's icon that draws the glyph.
kit::KitIcon kit_icon(update::UpdateGlyph glyph);

UpdateModalFrame draw_update_modal(kit::Context& context, kit::Id id, std::string_view running_version,
                                   bool automatic, const update::UpdatePhase& phase, const update::UpdateTexts& texts);

// The frame's events and whether the dialog was closed (scrim, Escape or the Close button).
update::DialogOutcome show_update_modal(kit::Context& context, kit::Id id, std::string_view running_version,
                                        bool automatic, const update::UpdatePhase& phase,
                                        const update::UpdateTexts& texts);

}  // namespace tv::update_ui
