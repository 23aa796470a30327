#include "ui/rack/module_controls.hpp"

#include "kit/context.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/theme/theme.hpp"
#include "kit/theme/visuals.hpp"
#include "kit/ui.hpp"
#include "ui/rack/control_activity.hpp"
#include "ui/rack/parameter_controls.hpp"
#include "ui/rack/section_group.hpp"
#include "ui/rack/tap_pattern_page.hpp"
#include "ui/theme/palette.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace tv::ui {

namespace {

using engine::ModuleKind;

float clamp_floor(float v, float lo, float hi) {
    if (!std::isfinite(v)) return lo;
    return std::clamp(std::floor(v), lo, hi);
}
float rule_a(float w) { return clamp_floor((w - 124.0f) / 3.0f, 72.0f, 92.0f); }
float rule_b(float w) { return clamp_floor((w - 12.0f) * 0.25f, 72.0f, 92.0f); }

// A bound of a control range: an index, a key, or the end of the kind's controls.
struct End {};
using Bound = std::variant<std::size_t, std::string_view, End>;
struct Range {
    Bound first;
    Bound end;
};
struct Section {
    std::string_view title;
    std::vector<Range> ranges;  // a second range is a second grid after a gap
};
struct DetailLayout {
    std::optional<std::size_t> lead;   // a control shown as its own grid first
    bool sections_need_engine = false;  // sections only while "engine" >= 0.5
    std::vector<Section> sections;
};

std::size_t resolve(const engine::ModuleKindInfo& info, const Bound& b) {
    if (const auto* i = std::get_if<std::size_t>(&b)) return *i;
    if (const auto* key = std::get_if<std::string_view>(&b)) {
        const auto found = info.find_param(*key);
        assert(found && "a detail section names a key of its kind");
        return found.value_or(info.controls.size());
    }
    return info.controls.size();
}

DetailLayout detail_layout(ModuleKind kind) {
    using namespace std::string_view_literals;
    switch (kind) {
    case ModuleKind::Comp:
        return {std::nullopt, false, {{"Sidechain", {{std::size_t{7}, std::size_t{12}}}}, {"Envelope & Stereo", {{std::size_t{12}, End{}}}}}};
    case ModuleKind::Chorus:
        return {std::size_t{5}, true,
                {{"Voice Timing", {{std::size_t{6}, "phase"sv}}},
                 {"Modulation", {{"phase"sv, "lowcut"sv}}},
                 {"Wet Return", {{"lowcut"sv, End{}}}}}};
    case ModuleKind::Phaser:
        return {std::size_t{5}, true,
                {{"Sweep Shaping", {{std::size_t{6}, "touch"sv}}},
                 {"Touch & Stereo", {{"touch"sv, "polarity"sv}}},
                 {"Feedback & Output", {{"polarity"sv, End{}}}}}};
    case ModuleKind::Delay: return {std::nullopt, false, {{"Echo Shaping", {{std::size_t{6}, End{}}}}}};
    case ModuleKind::Reverb: return {std::nullopt, false, {{"Tail Shaping", {{std::size_t{7}, End{}}}}}};
    case ModuleKind::DynamicEq:
        return {std::nullopt, false,
                {{"Dynamic Response", {{std::size_t{4}, "rms_mix"sv}}}, {"Sidechain", {{"rms_mix"sv, End{}}}}}};
    case ModuleKind::Expander:
        return {std::nullopt, false,
                {{"Timing", {{std::size_t{4}, "peak_decay"sv}}},
                 {"Sidechain", {{"peak_decay"sv, "key_hp"sv}, {"key_hp"sv, "mix"sv}}},
                 {"Parallel Mix", {{"mix"sv, End{}}}}}};
    case ModuleKind::Rotary:
        return {std::nullopt, false,
                {{"Horn Motor", {{std::size_t{4}, "drum_slow"sv}}},
                 {"Drum Motor", {{"drum_slow"sv, "crossover"sv}}},
                 {"Microphones & Cabinet", {{"crossover"sv, "directivity"sv}, {"directivity"sv, End{}}}}}};
    case ModuleKind::HarmonicTremolo:
        return {std::size_t{4}, false,
                {{"Envelope & Stereo", {{std::size_t{5}, "crossover"sv}}},
                 {"Band Balance", {{"crossover"sv, "protect"sv}}},
                 {"Pick Dynamics", {{"protect"sv, End{}}}}}};
    default: return {};
    }
}

bool sections_shown(ModuleKind kind, const engine::ModuleKindInfo& info, const engine::ModuleState& slot) {
    if (!detail_layout(kind).sections_need_engine) return true;
    const auto engine = slot.get_param(info, "engine");
    return engine && *engine >= 0.5f;
}

}  // namespace

std::size_t primary_control_count(ModuleKind kind, const engine::ModuleKindInfo& info) {
    switch (kind) {
    case ModuleKind::Comp: return 7;
    case ModuleKind::Chorus:
    case ModuleKind::Phaser: return 5;
    case ModuleKind::Delay: return 6;
    case ModuleKind::Reverb: return 7;
    case ModuleKind::DynamicEq:
    case ModuleKind::Expander:
    case ModuleKind::Rotary:
    case ModuleKind::PatternDelay:
    case ModuleKind::HarmonicTremolo: return 4;
    default: return info.controls.size();
    }
}

float module_cell_width(ModuleKind kind, const engine::ModuleKindInfo& info, std::size_t first, float w) {
    const std::string_view key = first < info.controls.size() ? info.controls[first].key : std::string_view{};
    switch (kind) {
    case ModuleKind::Phaser: return first < 5 ? 72.0f : 128.0f;
    case ModuleKind::DynamicEq: return key == "rms_mix" ? rule_a(w) : 92.0f;
    case ModuleKind::Expander:
        if (key == "key_hp" || key == "peak_decay") return rule_a(w);
        if (key == "threshold" || key == "hysteresis") return rule_b(w);
        return 92.0f;
    case ModuleKind::Rotary: return (key == "horn_slow" || key == "drum_slow") ? rule_b(w) : 92.0f;
    case ModuleKind::PatternDelay: return clamp_floor((w - 8.0f) / 3.0f, 72.0f, 112.0f);
    case ModuleKind::HarmonicTremolo: return key == "shape" ? clamp_floor((w - 16.0f) / 5.0f, 64.0f, 92.0f) : rule_b(w);
    default: return 72.0f;
    }
}

kit::KitTheme module_tinted_theme(const kit::KitTheme& theme, kit::Color colour) {
    kit::KitTheme t = theme;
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
        return c.descriptor->is_choice() && (kind == ModuleKind::DynamicEq || kind == ModuleKind::Expander)
                   ? wide_choice_cell
                   : w;
    };
    const float limit = std::max(available, w);
    std::size_t i = 0;
    bool first_row = true;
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
    for (const Section& s : detail_layout(kind).sections) {
        std::string_view title = s.title;
        if (kind == ModuleKind::Expander && title == "Sidechain" && slot.enabled) {
            const auto listen = slot.get_param(info, "listen");
            if (listen && *listen >= 0.5f) title = "Sidechain monitor on";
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
    if (card.kind == ModuleKind::PatternDelay) {
        draw_tap_pattern_page(ui, detail, card);
        return;
    }
    const DetailLayout layout = detail_layout(card.kind);
    if (layout.lead) draw_card_controls(ui, card, *layout.lead, *layout.lead + 1);
    const std::vector<std::string_view> english = detail_section_titles(card.kind, info, *card.slot);
    if (english.empty()) return;
    std::vector<std::string> titles;
    for (std::string_view t : english) titles.emplace_back(kit::studio_text(ui.context(), t));
    const auto content = [&](kit::Ui& body, std::size_t s) {
        const std::vector<Range>& ranges = layout.sections[s].ranges;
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
