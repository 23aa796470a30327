#pragma once

// The rack page's column of module cards in chain order, or the empty-state block when
// the chain is empty: which card is open and selected, the scroll to a newly added card,
// and the drop targets of card dragging.

#include "app/actions/action.hpp"
#include "engine/rigs/rack_state.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/ids.hpp"
#include "kit/paint/rect.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tv::app {
struct AppView;
struct UiState;
}  // namespace tv::app

namespace tv::kit {
class Ui;
}

namespace tv::ui {

inline constexpr std::uint32_t card_min_sample_rate = 8000;
inline constexpr float rack_card_gap = 5.0f;
inline constexpr kit::KitIcon empty_chain_icon = kit::icons::vertical_sliders;

// One card drawn this frame, for the card dragging.
struct CardDropTarget {
    std::size_t position = 0;  // in the chain
    engine::ModuleKind kind{};
    kit::Rect rect;
};

// The frame's values the list reads.
struct RackCardListInputs {
    const app::AppView* view = nullptr;
    float opacity = 1.0f;  // the page's dimming factor; one that is not finite leaves it alone
    bool live = false;     // the rack is audible
    // The page whose drag state keeps the dragged card; none: the region's panel.
    std::optional<kit::Id> rack_panel;
};

// The rate the screens draw at: the host's, else the running stream's, else the stored
// one; at least 8000 Hz.
std::uint32_t card_sample_rate(const app::AppView& view, const app::UiState& state);
// Whether a card with this fold mark is open.
bool card_open(std::uint8_t mark, bool enabled);
// The card shown selected: the selected module, the amp when none is.
bool card_selected(engine::ModuleKind kind, std::optional<engine::ModuleKind> selected_module);

// Draws the cards; writes the fold marks and the newly added module into `state`, the
// dragged kind into `drag_source` when a handle starts a drag, and appends one
// drop target per card.
void draw_rack_card_list(kit::Ui& ui, const RackCardListInputs& inputs, app::UiState& state, std::optional<engine::ModuleKind>& drag_source,
                         std::vector<CardDropTarget>& targets, app::FrameActions& actions);

}  // namespace tv::ui
