/*
 * Places a popover against its anchor, draws it and then settles whether it stays open. Placement
 * needs a height before the content is laid out, so a frame uses the height remembered for the
 * popover's id and asks for another frame if the content wanted a different one. Closing is
 * decided after drawing, because the content may open a drop-down that changes how Escape and
 * presses are handled.
 */
#include "ui/rack/anchored_popover.hpp"

#include "kit/dialogs/modal.hpp"
#include "kit/layout/popup_presence.hpp"
#include "kit/menus/popup_area.hpp"
#include "kit/pointer/pointer_layer.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "ui/input/input_queries.hpp"

#include <algorithm>
#include <cmath>

namespace tv::ui {

kit::Rect popover_placement(kit::Rect safe, kit::Rect anchor, float width, float height, PopoverSide side) {
    const float w = std::min(width, safe.width());
    const float below = safe.max.y - anchor.max.y;
    const float above = anchor.min.y - safe.min.y;
    const bool beside = side == PopoverSide::Beside && anchor.min.x - w - popover_beside_gap >= safe.min.x;
    const float x = beside ? std::min(anchor.min.x - w - popover_beside_gap, safe.max.x - w)
                           : std::clamp(anchor.min.x, safe.min.x, std::max(safe.min.x, safe.max.x - w));
    const float lowest_top = std::max(safe.min.y, safe.max.y - popover_min_room);
    float y = 0.0f;
    if (beside) {
        y = std::clamp(anchor.min.y, safe.min.y, lowest_top);
    } else {
        // Beside without room at the left also lands here and follows the automatic rule. In a
        // safe area from 0 to 800 with the anchor at 700 to 724, 76 is left below and 700 above,
        // so a height of 180 goes up to 700 - 180 - 6 = 514.
        const bool up = side == PopoverSide::PreferAbove
                            ? (above >= popover_above_room || above >= below)
                            : (below < popover_below_room && above > below);
        y = up ? std::max(safe.min.y, anchor.min.y - height - popover_gap) : std::min(lowest_top, anchor.max.y + popover_gap);
    }
    return kit::Rect::from_size({x, y}, {w, height});
}

float popover_height_estimate(const kit::Ui& ui, kit::Id id) {
    const std::optional<float> h = kit::floating_frame_height(ui.context(), id.with("popover"));
    // An unusable measurement, such as one of 1 or less, would misplace an upward popover, so the
    // first estimate stands in for it.
    return h && std::isfinite(*h) && *h > 1.0f ? *h : popover_first_height;
}

std::optional<kit::Rect> show_anchored_popover(kit::Ui& ui, const AnchoredPopover& popover, bool& open,
                                               const std::function<void(kit::Ui&)>& content) {
    if (!open) return std::nullopt;
    kit::Context& ctx = ui.context();
    // Asked before the content can open a drop-down of its own.
    const bool popup_before = kit::any_popup_open(ctx);
    const float height = popover_height_estimate(ui, popover.id);
    const kit::Rect rect = popover_placement(kit::modal_safe_area(ctx), popover.anchor, popover.width, height, popover.side);

    const kit::KitTheme theme = kit::context_theme(ctx);
    kit::PopupFrame frame = kit::popup_frame(theme);
    frame.radius = popover_radius;
    frame.margin = popover_margin;
    const std::uint8_t glow = theme.dark ? popover_highlight_dark : popover_highlight_light;
    frame.inner_highlight = kit::Color{glow, glow, glow, glow};
    const kit::Id area = popover.id.with("popover");
    const float wanted = kit::show_floating_frame(ui, area, rect, frame, [&](kit::Ui& inner) {
        kit::TagMap tags;
        tags.emplace("zelko-panel-id", area);
        kit::Ui body(inner, std::move(tags));
        if (content) content(body);
    });
    // This frame was placed with the old height; half a point of tolerance keeps tiny differences
    // from causing endless redraws.
    if (std::abs(wanted - height) > 0.5f) ctx.request_redraw();

    // A drop-down open since the last frame owns this frame's Escape and presses.
    if (popup_before) return rect;
    const bool escape = input_consume_escape(ctx);
    // The content opened a drop-down in this very frame, so its press is not tested as one outside
    // the popover; Escape still closes.
    if (kit::any_popup_open(ctx)) {
        if (escape) open = false;
        return rect;
    }
    if (const std::optional<kit::Vec2> press = input_press_outside(ctx, rect, popover.anchor)) {
        const kit::PointerLayer layer = kit::layer_at(ctx, *press);
        // A press on any other layer, such as a window above the page, leaves the popover open
        // unless Escape came in the same frame.
        if (escape || layer == kit::PointerLayer::Background || layer == kit::PointerLayer::Debug) open = false;
    } else if (escape) {
        open = false;
    }
    return rect;
}

}  // namespace tv::ui
