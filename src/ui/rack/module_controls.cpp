/*
 * Lays out the controls of one rack module, on the card body and on its detail page.
 * draw_card_controls chooses the theme, tinted while the slot is enabled, and passes an index
 * range [first, end) to draw_module_controls, which splits it into wrapped grid rows and
 * full-width choice rows. draw_module_detail turns the sections of the kind's view traits into
 * such ranges and sends them down the same path. No state is kept here: values are read from the
 * slot and edits leave through the FrameActions handed along.
 */
#include "ui/rack/module_controls.hpp"

#include "kit/context.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/theme/theme.hpp"
#include "kit/theme/visuals.hpp"
#include "kit/ui.hpp"
#include "ui/kinds/module_view_traits.hpp"
#include "ui/rack/control_activity.hpp"
#include "ui/rack/parameter_controls.hpp"
#include "ui/rack/section_group.hpp"
#include "ui/rack/tap_pattern_page.hpp"
#include "ui/theme/palette.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace tv::ui {

namespace {

using engine::ModuleKind;

// An index passes through and a key is looked up in the kind. A bound holding neither gives
// controls.size(), so as an end it reaches the last control and as a start it makes an empty
// range.
std::size_t resolve(const engine::ModuleKindInfo& info, const ControlBound& b) {
    if (const auto* i = std::get_if<std::size_t>(&b)) return *i;
    if (const auto* key = std::get_if<std::string_view>(&b)) {
        const auto found = info.find_param(*key);
        assert(found && "a detail section names a key of its kind");
        return found.value_or(info.controls.size());
    }
    return info.controls.size();
}

// A kind that needs the studio engine shows its sections while its "engine" parameter is 0.5 or
// more; if it lacks that parameter they stay hidden.
bool sections_shown(ModuleKind kind, const engine::ModuleKindInfo& info, const engine::ModuleState& slot) {
    if (!module_view(kind).detail.sections_need_studio_engine) return true;
    const auto engine = slot.get_param(info, "engine");
    return engine && *engine >= 0.5f;
}

}  // namespace

// With no count in the view traits all controls are primary, and draw_module_detail then returns
// early.
std::size_t primary_control_count(ModuleKind kind, const engine::ModuleKindInfo& info) {
    return std::min(module_view(kind).primary_controls.value_or(info.controls.size()), info.controls.size());
}

float module_cell_width(ModuleKind kind, const engine::ModuleKindInfo& info, std::size_t first, float w) {
    const CellWidthRule rule = module_view(kind).cell_width;
    return rule ? rule(info, first, w) : default_cell_width;
}

kit::KitTheme module_tinted_theme(const kit::KitTheme& theme, kit::Color colour) {
    kit::KitTheme t = theme;
    // A dark theme takes the colour as it is; a light one has it adjusted for contrast with the
    // raised surface.
    t.accent = theme.dark ? colour : palette_ensure_contrast(colour, theme.raised);
    t.accent_strong = palette_ensure_contrast(colour, theme.surface);
    t.on_accent = t.accent_strong;
    return t;
}

void draw_module_controls(kit::Ui& ui, ModuleKind kind, const engine::ModuleKindInfo& info,
                          const engine::ModuleState& slot, std::size_t first, std::size_t end, bool plain,
                          app::FrameActions& actions) {
    end = std::min(end, info.controls.size());
    if (first >= end) return;
    const float available = kit::available_width(ui);
    const float w = module_cell_width(kind, info, first, available);
    std::vector<ControlCell> grid;
    std::vector<ControlCell> rows;
    for (std::size_t i = first; i < end; ++i) {
        const engine::ControlDescriptor& d = info.controls[i];
        ControlCell c{kind, i, &d, control_is_active(info, slot, d.key), slot.values[i], w};
        c.plain = plain;
        (is_choice_row(d) ? rows : grid).push_back(c);
    }
    const auto width_of = [&](const ControlCell& c) {
        return c.descriptor->is_choice() && module_view(kind).wide_choices ? wide_choice_cell : w;
    };
    // At least one cell wide, so a very narrow area still gets one cell per row.
    const float limit = std::max(available, w);
    std::size_t i = 0;
    bool first_row = true;
    // Greedy packing: a row takes cells until the next one plus its gap would pass the limit. With
    // cells of 60, a gap of 10 and a limit of 200, the widths run 60, 130, 200, so three fit and a
    // fourth starts a new row.
    while (i < grid.size()) {
        std::size_t j = i + 1;
        float row_w = width_of(grid[i]);
        while (j < grid.size() && row_w + grid_gap + width_of(grid[j]) <= limit) {
            row_w += grid_gap + width_of(grid[j]);
            ++j;
        }
        if (!first_row) kit::add_space(ui, grid_gap);
        first_row = false;
        draw_control_grid_row(ui, std::span(grid).subspan(i, j - i), w, actions);
        i = j;
    }
    // Choice rows follow the whole grid, whatever their index among the controls, and each takes
    // the full width.
    for (const ControlCell& c : rows) {
        kit::add_space(ui, grid_gap);
        ControlCell row = c;
        row.width = available;
        draw_choice_row(ui, row, actions);
    }
}

void draw_card_controls(kit::Ui& ui, const CardControls& card, std::size_t first, std::size_t end) {
    if (!card.slot->enabled) {
        draw_module_controls(ui, card.kind, *card.info, *card.slot, first, end, false, *card.actions);
        return;
    }
    const kit::KitTheme tinted = module_tinted_theme(kit::current_theme(ui), card.colour);
    // The tint goes into a copy of the style, so the caller's own Ui keeps its look after the
    // scoped region.
    auto style = std::make_shared<kit::Visuals>(ui.style());
    kit::KitTheme::apply_to_visuals(tinted, *style);
    kit::with_scoped_theme(tinted, ui, *style, [&](kit::Ui& region) {
        region.set_style(style);
        draw_module_controls(region, card.kind, *card.info, *card.slot, first, end, false, *card.actions);
    });
}

std::vector<std::string_view> detail_section_titles(ModuleKind kind, const engine::ModuleKindInfo& info,
                                                    const engine::ModuleState& slot) {
    std::vector<std::string_view> out;
    if (!sections_shown(kind, info, slot)) return out;
    for (const DetailSection& s : module_view(kind).detail.sections) {
        std::string_view title = s.title;
        // The second title applies while the module is enabled and its "listen" parameter is 0.5
        // or more.
        if (s.listening_title && slot.enabled) {
            const auto listen = slot.get_param(info, "listen");
            if (listen && *listen >= 0.5f) title = *s.listening_title;
        }
        out.push_back(title);
    }
    return out;
}

void draw_module_detail(kit::Ui& ui, const CardControls& card) {
    const engine::ModuleKindInfo& info = *card.info;
    if (primary_control_count(card.kind, info) >= info.controls.size()) return;
    kit::add_space(ui, 4.0f);
    const kit::Id detail = module_detail_id(card.kind);
    const DetailLayout& layout = module_view(card.kind).detail;
    if (layout.page == DetailPage::TapPattern) {
        draw_tap_pattern_page(ui, detail, card);
        return;
    }
    // The lead control is drawn above the sections as a range of one, and appears even when the
    // sections are hidden.
    if (layout.lead) draw_card_controls(ui, card, *layout.lead, *layout.lead + 1);
    const std::vector<std::string_view> english = detail_section_titles(card.kind, info, *card.slot);
    if (english.empty()) return;
    std::vector<std::string> titles;
    for (std::string_view t : english) titles.emplace_back(kit::studio_text(ui.context(), t));
    const auto content = [&](kit::Ui& body, std::size_t s) {
        // Indexing by s relies on detail_section_titles giving one title per section in the same
        // order; skipping a single section there would pair titles with the wrong controls.
        const std::span<const ControlRange> ranges = layout.sections[s].ranges;
        for (std::size_t r = 0; r < ranges.size(); ++r) {
            if (r > 0) kit::add_space(body, grid_gap);
            draw_card_controls(body, card, resolve(info, ranges[r].first), resolve(info, ranges[r].end));
        }
    };
    if (titles.size() == 1) {
        draw_single_section(ui, detail.with("single").value(), titles[0], [&](kit::Ui& body) { content(body, 0); });
        return;
    }
    draw_section_group(ui, detail, titles, content);
}

}  // namespace tv::ui
