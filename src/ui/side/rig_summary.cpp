/*
 * Draws a rig's summary from top to bottom: its name with an optional edited chip, then one header
 * line for the active modules and one for the master level. The name strip is allocated first,
 * with a width that already leaves room for the chip, which then goes on the same line. The count
 * and the level are read from the rack on each call, and the rack is not changed.
 */
#include "ui/side/rig_summary.hpp"

#include "kit/controls/chips.hpp"
#include "kit/controls/interact.hpp"
#include "kit/layout/cards.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/text/label.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "ui/panels/master_meter.hpp"

#include <algorithm>

namespace tv::ui {

int active_module_count(const engine::RackState& rack) {
    int n = 0;
    // The index is tested before the lookup, so an entry outside the known kinds never reaches
    // rack.module. Bypassed modules may sit in the chain but are not counted.
    for (const engine::ModuleKind kind : rack.chain.used())
        if (engine::kind_index(kind) < engine::module_kind_count && rack.module(kind).enabled) ++n;
    return n;
}

std::string active_modules_text(int active, bool chinese) {
    const std::string n = std::to_string(active);
    const std::string total = std::to_string(engine::module_kind_count);
    return chinese ? "已启用 " + n + " / " + total : n + " of " + total + " active";
}

void draw_rig_summary(kit::Ui& ui, std::string_view rig_name, bool edited, const engine::RackState& rack,
                      bool chinese) {
    const kit::KitTheme theme = kit::current_theme(ui);
    const kit::Id base = kit::panel_id(ui);
    const kit::ItemSpacingScope spacing(ui, {kit::item_spacing(ui).x, rig_summary_spacing});

    // At 300 wide an edited rig gets 300 - 64 = 236 for its name and an unedited one all 300; at
    // 120 the edited one gets the floor of 80 instead of 56.
    const float strip_w =
        std::max(kit::available_width(ui) - (edited ? rig_summary_chip_room : 0.0f), rig_summary_min_name_width);
    const kit::Allocation strip =
        kit::allocate(ui, base.with("tv-rig-summary-name"), {strip_w, rig_summary_header_height}, kit::Sense::Hover);
    if (strip.visible) {
        const kit::FontId font = kit::emphasis_font(ui, rig_summary_name_size);
        const std::string shown = kit::elide_text(rig_name, font, strip_w);
        const kit::Vec2 s = kit::measure_text(shown, font);
        kit::paint_text(kit::Painter::current(), {strip.rect.min.x, strip.rect.center().y - s.y / 2.0f}, shown, font,
                        theme.text, strip.rect);
    }
    if (edited) {
        kit::same_line(ui, -1.0f);
        kit::RemovableChip chip;
        chip.label = chinese ? "已修改" : "edited";
        chip.read_only = true;
        chip.show(ui, base.with("tv-rig-summary-edited"));
    }

    kit::section_header_show(ui, chinese ? "模块" : "Modules", active_modules_text(active_module_count(rack), chinese),
                             false, false);
    kit::section_header_show(ui, chinese ? "总输出" : "Master", master_level_text(ui.context(), rack.master.level_db),
                             false, false);
}

}  // namespace tv::ui
