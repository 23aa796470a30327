/*
 * Lays the catalogue's modules out as chips, two to a row. The chips share one size, worked out
 * from the available width before the loop starts.
 */
#include "ui/side/module_rail.hpp"

#include "engine/catalogue/module_catalogue.hpp"
#include "kit/controls/interact.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/ui.hpp"
#include "ui/side/module_chip.hpp"

#include <algorithm>
#include <cmath>
#include <span>

namespace tv::ui {

float module_chip_width(float available_width) {
    // std::max would hand a NaN first argument straight back, so it has to be caught before the
    // floor is applied.
    if (std::isnan(available_width)) return module_chip_min_width;
    // A width of 206 gives (206 - 6) / 2 = 100; below 154 the floor of 74 holds, and a full row is
    // then wider than the room.
    return std::max((available_width - module_chip_gap) * 0.5f, module_chip_min_width);
}

void draw_module_chip_rows(kit::Ui& ui, const engine::RackState& rack, app::UiState& state, std::uint32_t sample_rate,
                           app::FrameActions& actions) {
    const kit::Vec2 size{module_chip_width(kit::available_width(ui)), module_chip_height};
    // Rows touch; the 6 points after each come from the space below.
    const kit::ItemSpacingScope spacing(ui, {module_chip_gap, 0.0f});
    const std::span<const engine::ModuleKindInfo> rows = engine::module_catalogue();
    for (std::size_t i = 0; i < rows.size(); i += 2) {
        draw_module_chip(ui, rows[i].module_kind(), rack, state, sample_rate, size, actions);
        // With an odd number of kinds the last row holds a single chip.
        if (i + 1 < rows.size()) {
            kit::same_line(ui, module_chip_gap);
            draw_module_chip(ui, rows[i + 1].module_kind(), rack, state, sample_rate, size, actions);
        }
        kit::add_space(ui, module_chip_gap);
    }
}

}  // namespace tv::ui
