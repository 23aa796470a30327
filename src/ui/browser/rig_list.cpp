/*
 * Shows the filtered rigs as a list of headings, notes, rows and gaps. `rig_list_lines` first
 * decides what appears without drawing anything, then `draw_rig_list` walks the lines in order and
 * draws each by its kind. Only `draw_rig_list_row` handles input: it compares the entry with the
 * loaded rig and queues load or delete requests in `actions` without changing the list itself.
 */
#include "ui/browser/rig_list.hpp"

#include "app/state/app_frames.hpp"
#include "app/platform/unicode_text.hpp"
#include "kit/controls/interact.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/pointer/cursor.hpp"
#include "kit/pointer/tooltip.hpp"
#include "kit/text/label.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "studio/studio_color.hpp"
#include "ui/access/descriptions.hpp"
#include "ui/browser/rig_filter.hpp"

#include <algorithm>

namespace tv::ui {

namespace {

constexpr float heading_space_above = 2.0f;
constexpr float heading_space_below = 3.0f;
constexpr float row_space_after = 2.0f;
// Keeps the name 8 clear of the row's right edge; the next two values are lower limits for the
// name's right end and its width.
constexpr float name_right_reserve = 8.0f;
constexpr float name_min_right = 28.0f;
constexpr float name_min_width = 24.0f;

}  // namespace

// The count is of the rows listed, so it shrinks as a search narrows them.
std::string own_rigs_heading(std::size_t count, bool chinese) {
    return std::string(chinese ? "我的音色 (" : "YOURS (") + std::to_string(count) + ")";
}
std::string_view own_rigs_empty_heading(bool chinese) { return chinese ? "我的音色" : "YOURS"; }
std::string_view own_rigs_none_yet(bool chinese) { return chinese ? "暂无保存" : "none yet"; }
std::string factory_heading(std::size_t count, bool chinese) {
    return std::string(chinese ? "原厂音色 (" : "FACTORY (") + std::to_string(count) + ")";
}
std::string no_rig_matches(std::string_view filter, bool chinese) {
    const std::string trimmed(app::trim_unicode_space(filter));
    return chinese ? "未找到匹配“" + trimmed + "”的音色" : "No rig matches “" + trimmed + "”";
}

// If an own rig has the same name as a factory rig, comparing names alone would mark both rows as
// loaded.
bool rig_row_active(const app::RigListEntry& entry, const app::AppView& view) {
    return entry.name == view.rig.name && entry.bank == static_cast<std::uint8_t>(view.rig.kind);
}

// The reserve of 24 is the gap of 2 plus the delete button's 22. In a list 200 wide a factory row
// gets 200 and an own row 176; at 70 an own row would get 46 and is held at 60.
float rig_row_width(float available_width, bool deletable) {
    return std::max(available_width - (deletable ? rig_delete_reserve : 0.0f), rig_row_min_width);
}

void draw_rig_section_heading(kit::Ui& ui, std::string_view text, kit::Color colour) {
    kit::add_space(ui, heading_space_above);
    kit::label_show(ui, text, kit::emphasis_font(ui, rig_heading_size), colour);
    kit::add_space(ui, heading_space_below);
}

// Row lines point at the entries behind `in.user` and `in.factory`, so that storage must outlive
// the returned lines. Headings and notes own their text.
std::vector<RigListLine> rig_list_lines(const RigListInputs& in) {
    using Kind = RigListLine::Kind;
    std::vector<RigListLine> lines;
    if (!in.user.empty()) {
        lines.push_back({Kind::Heading, own_rigs_heading(in.user.size(), in.chinese)});
        for (const app::RigListEntry& entry : in.user) lines.push_back({Kind::Row, {}, &entry});
        lines.push_back({Kind::Gap, {}});
    } else if (!in.has_user_rigs && app::trim_unicode_space(in.filter).empty() && in.category == rig_category_all) {
        // Reached only when no own rig exists, the search is blank and All is chosen. Under a
        // search or a style the own section is left out, because its absence then says nothing
        // about what is saved.
        lines.push_back({Kind::Heading, std::string(own_rigs_empty_heading(in.chinese))});
        lines.push_back({Kind::Note, std::string(own_rigs_none_yet(in.chinese))});
        lines.push_back({Kind::Gap, {}});
    }
    if (!in.factory.empty()) {
        lines.push_back({Kind::Heading, factory_heading(in.factory.size(), in.chinese)});
        for (const app::RigListEntry& entry : in.factory) lines.push_back({Kind::Row, {}, &entry});
    } else if (in.user.empty()) {
        // Needs both groups to be empty. If own rigs match and factory rigs do not, the list just
        // ends after the own section.
        lines.push_back({Kind::Note, no_rig_matches(in.filter, in.chinese)});
    }
    return lines;
}

// `entry` is dereferenced for rows only, since it is null on the other kinds.
void draw_rig_list(kit::Ui& ui, const RigListInputs& in, const app::AppView& view, app::FrameActions& actions) {
    for (const RigListLine& line : rig_list_lines(in)) {
        switch (line.kind) {
            case RigListLine::Kind::Heading: draw_rig_section_heading(ui, line.text, in.heading_colour); break;
            case RigListLine::Kind::Note:
                kit::label_show(ui, line.text, kit::proportional_font(rig_note_size), in.heading_colour);
                break;
            case RigListLine::Kind::Row: draw_rig_list_row(ui, *line.entry, view, actions); break;
            case RigListLine::Kind::Gap: kit::add_space(ui, rig_section_gap); break;
        }
    }
}

void draw_rig_list_row(kit::Ui& ui, const app::RigListEntry& entry, const app::AppView& view,
                       app::FrameActions& actions) {
    kit::Context& context = ui.context();
    const kit::KitTheme theme = kit::current_theme(ui);
    const kit::Id panel = kit::panel_id(ui);
    const bool active = rig_row_active(entry, view);
    const bool deletable = entry.bank != app::rig_bank_factory;
    const float width = rig_row_width(kit::available_width(ui), deletable);

    // Bank and name form the id, so a row keeps its identity when filtering moves it, and equal
    // names in different banks stay apart.
    const kit::Allocation row = kit::allocate(ui, kit::id_with_key(panel, "voice-row", entry.bank, entry.name),
                                              {width, rig_row_height}, kit::Sense::ClickAndFocus);
    rig_row_description(context, row.response, entry.name, active);
    if (row.visible) {
        const kit::Painter p = kit::Painter::current();
        const kit::Rect r = row.rect;
        const kit::CornerRadii radius = kit::CornerRadii::same(static_cast<std::uint8_t>(rig_row_radius));
        // The loaded rig keeps its accent wash under the pointer; hover shading is for the other
        // rows.
        if (active) p.fill_rect(r, radius, theme.accent_wash);
        else if (row.response.hovered) p.fill_rect(r, radius, studio::linear_multiply(theme.subtle_fill, 0.75f));
        const kit::FontId font = kit::proportional_font(rig_row_text_size);
        const float left = r.min.x + rig_row_text_left;
        // For a row from x = 0 to 176, the right end is max(168, 28) = 168, and less the left
        // inset of 10 that leaves 158 for the name.
        const float name_w = std::max(std::max(r.max.x - name_right_reserve, r.min.x + name_min_right) - left, name_min_width);
        // A shortened name is only for display. The description, the tooltip and the queued
        // actions use the full `entry.name`.
        const std::string shown = kit::elide_text(entry.name, font, name_w);
        const kit::Vec2 s = kit::measure_text(shown, font);
        kit::paint_text(p, {left, r.center().y - s.y / 2.0f}, shown, font, active ? theme.accent_strong : theme.text, r);
    }
    // Activating the loaded rig's row queues nothing, so it is not loaded a second time.
    if (row.response.activated() && !active) app::queue_action(actions, app::actions::LoadRig{entry});
    if (row.response.hovered) {
        kit::request_cursor(kit::CursorIcon::Hand);
        kit::show_tooltip(ui, entry.name);
    }

    // The button takes the strip that `rig_row_width` left free, so the same `deletable` value has
    // to drive both.
    if (deletable) {
        kit::same_line(ui, rig_row_spacing);
        const kit::Allocation del =
            kit::allocate(ui, kit::id_with_key(panel, "voice-delete", entry.bank, entry.name),
                          {rig_delete_width, rig_delete_height}, kit::Sense::ClickAndFocus);
        rig_delete_description(context, del.response, entry.name);
        const bool over = del.response.hovered;
        if (del.visible) {
            const kit::Painter p = kit::Painter::current();
            if (over)
                p.fill_rect(del.rect, kit::CornerRadii::same(static_cast<std::uint8_t>(rig_delete_radius)),
                            studio::linear_multiply(theme.danger, 0.18f));
            // The icon shows while the pointer is on either the row or the button, and turns to
            // the danger colour only over the button. Its space, description and response exist
            // even when no icon is painted.
            if (over || row.response.hovered)
                kit::paint_icon(rig_delete_icon, p, del.rect.expand(-rig_delete_icon_inset),
                                over ? theme.danger : theme.text_muted);
        }
        if (over) {
            kit::request_cursor(kit::CursorIcon::Hand);
            kit::show_tooltip(ui, uses_chinese_text(context) ? "删除音色" : "Delete rig");
        }
        // Passes the name without the bank; this branch runs only for rigs outside the factory
        // bank.
        if (del.response.activated()) app::queue_action(actions, app::actions::RequestDeleteRig{entry.name});
    }
    // Comes after the delete button, because `same_line` has to follow the row directly to place
    // the button beside it.
    kit::add_space(ui, row_space_after);
}

}  // namespace tv::ui
