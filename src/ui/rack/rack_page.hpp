#pragma once

// The rack page: the toolbar, the Output block when the right rail is hidden, and the
// module cards in chain order, which are reordered by dragging a card by its handle.

#include "app/actions/action.hpp"
#include "kit/ids.hpp"
#include "kit/paint/painter.hpp"
#include "ui/rack/rack_card_list.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace tv::app {
struct AppView;
struct UiState;
}  // namespace tv::app

namespace tv::kit {
class Context;
class Ui;
}  // namespace tv::kit

namespace tv::ui {

inline constexpr float rack_toolbar_height = 24.0f;
inline constexpr float rack_toolbar_gap = 6.0f;
inline constexpr kit::Color drop_marker_colour = kit::Color::hex(0x6AD476);
inline constexpr float drop_marker_width = 2.5f;
inline constexpr float drop_marker_offset = 2.5f;
inline constexpr kit::Id drag_ghost_id = kit::root_id("rack-drag-ghost");
inline constexpr kit::Vec2 drag_ghost_size{150.0f, 26.0f};
inline constexpr kit::Vec2 drag_ghost_offset{12.0f, -14.0f};
inline constexpr float drag_ghost_radius = 7.0f;
inline constexpr float drag_ghost_outline = 1.5f;
inline constexpr float drag_ghost_dot_radius = 3.5f;
inline constexpr float drag_ghost_dot_x = 12.0f;
inline constexpr float drag_ghost_name_x = 22.0f;
inline constexpr float drag_ghost_name_size = 12.0f;

struct RackDropTarget {
    bool show_marker = false;
    float marker_y = 0.0f;
    std::uint64_t target = 0;
    float left = 0.0f;
    float right = 0.0f;
};

// Where the card at chain position `from` lands for a pointer at `pointer_y`.
RackDropTarget rack_drop_slot(std::span<const CardDropTarget> entries, std::uint64_t from, float pointer_y);

// The floating name tag of the dragged module at the pointer.
void draw_rack_drag_ghost(kit::Ui& ui, engine::ModuleKind kind, float pointer_x, float pointer_y);

void rack_page_drag_cards(kit::Ui& ui, const app::AppView& view, app::UiState& state, bool show_output,
                          app::FrameActions& actions);

// The same page over another card list (the module card list's shape: inputs, the drag
// source to set, the drop targets to append), for drawing it with stand-in cards.
using CardListView = std::function<void(kit::Ui&, const RackCardListInputs&, app::UiState&,
                                        std::optional<engine::ModuleKind>& drag_source,
                                        std::vector<CardDropTarget>&, app::FrameActions&)>;
void rack_page_drag_cards(kit::Ui& ui, const app::AppView& view, app::UiState& state, bool show_output,
                          app::FrameActions& actions, const CardListView& cards);

}  // namespace tv::ui
