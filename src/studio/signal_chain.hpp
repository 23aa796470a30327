#pragma once

// The rack's signal path as a column: input chip, one row per module in chain order,
// output chip, with flowing connectors between them. Rows can be clicked, toggled
// (status dot or double click) and dragged to a new place; the widget only reports.

#include "kit/controls/interact.hpp"
#include "kit/theme/theme.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace tv::studio {

inline constexpr kit::Vec2 chain_connector_size{16.0f, 8.0f};
inline constexpr kit::Vec2 chain_drag_pill_size{118.0f, 22.0f};
inline constexpr kit::Vec2 chain_drag_pill_offset{54.0f, 12.0f};
inline constexpr float chain_chip_height = 18.0f;
inline constexpr float chain_chip_min_width = 76.0f;
inline constexpr float chain_chip_max_width = 112.0f;
inline constexpr float chain_row_min_width = 88.0f;
inline constexpr float chain_marker_gap = 3.5f;
inline constexpr float chain_badge_wide_width = 110.0f;

struct ChainNode {
    std::string label;
    std::string summary;
    std::uint64_t id = 0;
    kit::Color color;
    bool enabled = true;
    bool selected = false;
};

struct ChainResponse {
    std::optional<std::uint64_t> clicked;
    std::optional<std::uint64_t> toggled;
    std::optional<std::pair<std::uint64_t, std::size_t>> reorder;  // row id, its index after the move
};

struct SignalChain {
    std::optional<kit::Color> input_color;
    std::optional<kit::Color> output_color;
    std::uint64_t id_source = 0;
    std::optional<std::string> input_label;
    std::optional<std::string> output_label;
    std::optional<std::string> empty_label;
    float pulse_period = 0.85f;
    float enabled_height = 22.0f;
    float bypassed_height = 22.0f;
    bool animate = false;
    bool reorderable = false;
    bool dense_flow = false;
    bool show_footer = false;

    ChainResponse show(kit::Ui& ui, std::span<const ChainNode> rows) const;
    kit::Id chain_id(const kit::Ui& ui) const;
    static kit::Id row_id(kit::Id chain, std::uint64_t row);
};

// Where a dragged row would land with the pointer at `pointer_y`: its index after the
// move, and the drop marker's y when that is a move.
struct DropTarget {
    std::size_t target = 0;
    std::optional<float> marker_y;
};
DropTarget chain_drop_target(std::span<const kit::Rect> rows, std::size_t dragged, float pointer_y);

// 6.4 × bytes + 24 within 76..112.
float endpoint_chip_width(std::string_view text);

// The hover hint's template for a row.
std::string_view chain_hint_template(bool reorderable, bool enabled);

// "{active} of {total} active", or "{active}/{total}" under 110 points; hover text and
// accessibility label are always the wide text.
void chain_summary_badge(kit::Ui& ui, std::size_t active, std::size_t total);
std::string chain_summary_text(kit::Ui& ui, std::size_t active, std::size_t total, bool wide);

}  // namespace tv::studio
