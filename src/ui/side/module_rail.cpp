#include "ui/side/module_rail.hpp"

#include "kit/controls/interact.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/ui.hpp"
#include "ui/side/module_chip.hpp"

#include <algorithm>
#include <cmath>

namespace tv::ui {

float module_chip_width(float available_width) {
    if (std::isnan(available_width)) return module_chip_min_width;
    return std::max((available_width - module_chip_gap) * 0.5f, module_chip_min_width);
}

void draw_module_chip_rows(kit::Ui& ui, const engine::RackState& rack, app::UiState& state, std::uint32_t sample_rate,
                           app::FrameActions& actions) {
    const kit::Vec2 size{module_chip_width(kit::available_width(ui)), module_chip_height};
    // Rows touch; the 6 points after each come from the space below.
    const kit::ItemSpacingScope spacing(ui, {module_chip_gap, 0.0f});
    for (std::uint8_t kind = 0; kind < engine::module_kind_count; kind += 2) {
        draw_module_chip(ui, kind, rack, state, sample_rate, size, actions);
        if (kind + 1 < engine::module_kind_count) {
            kit::same_line(ui, module_chip_gap);
            draw_module_chip(ui, static_cast<std::uint8_t>(kind + 1), rack, state, sample_rate, size, actions);
        }
        kit::add_space(ui, module_chip_gap);
    }
}

}  // namespace tv::ui
