/*
 * Draws a row of section headers and, beneath it, the body of each section that is open.
 * draw_section_group works in two passes: the first shows the headers and settles their open
 * flags, the second draws bodies from those flags, so a click takes effect in the same frame. The
 * flags live in the context's temporary memory under ids built from the panel, the page and the
 * section's position.
 */
#include "ui/rack/section_group.hpp"

#include "engine/catalogue/module_kind.hpp"
#include "kit/context.hpp"
#include "kit/controls/interact.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "studio/rack_card_section.hpp"

#include <optional>
#include <vector>

namespace tv::ui {

namespace {

constexpr float header_gap_x = 6.0f;

}  // namespace

kit::Id module_detail_id(engine::ModuleKind kind) {
    return kit::id_with_index(kit::root_id("module-detail"), engine::kind_index(kind));
}

kit::Id group_section_id(kit::Id panel, kit::Id detail, std::uint64_t i) {
    // Folding page and position into one value before mixing in the panel keeps separate open
    // flags for the same page shown in two panels.
    return kit::id_with_index(panel, kit::id_with_index(detail, i).value());
}

kit::Id group_opened_frame_id(kit::Id panel, kit::Id detail, std::uint64_t i) {
    return kit::id_with_index(panel, kit::id_with_index(detail, i).with("opened-frame").value());
}

void draw_section_group(kit::Ui& ui, kit::Id detail, std::span<const std::string> titles,
                        const SectionContent& content) {
    kit::Context& ctx = ui.context();
    const kit::Id panel = kit::panel_id(ui);
    std::vector<kit::Rect> headers;
    std::vector<bool> open_flags;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        if (i > 0) kit::same_line(ui, header_gap_x);
        const kit::Id section = group_section_id(panel, detail, i);
        // A section with no stored flag starts closed. The flag is written back only when the
        // header reports a change.
        bool open = ctx.read_temp<bool>(section.with("open")).value_or(false);
        const kit::Vec2 at = kit::cursor_position(ui);
        const kit::Response r = studio::RackCardSection::header(ui, section, titles[i], open);
        if (r.changed) ctx.write_temp<bool>(section.with("open"), open);
        const kit::Vec2 below = kit::cursor_position(ui);
        // The height is at least section_header_height, even if the cursor has not moved below the
        // header.
        headers.push_back({at, {at.x + 1.0f, std::max(below.y, at.y + studio::section_header_height)}});
        open_flags.push_back(open);
    }
    std::size_t m = 0;
    for (const bool o : open_flags) m += o ? 1 : 0;
    const kit::KitTheme theme = kit::current_theme(ui);
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const kit::Id frame = group_opened_frame_id(panel, detail, i);
        if (!open_flags[i]) {
            // Closing drops the value kept under the frame id that scroll_into_view receives, so
            // nothing from an earlier opening is left when the section opens again.
            ctx.remove<std::uint64_t>(frame);
            continue;
        }
        kit::add_space(ui, 5.0f);
        studio::RackCardSection::divider(ui, theme, m >= 2 ? std::optional<std::string_view>(titles[i]) : std::nullopt);
        kit::add_space(ui, 4.0f);
        const kit::Vec2 top = kit::cursor_position(ui);
        const float width = kit::available_width(ui);
        {
            // The inner scope ends the body's Ui before the cursor is read for the bottom edge.
            kit::Ui body(ui, {});
            content(body, i);
        }
        const kit::Vec2 bottom = kit::cursor_position(ui);
        studio::RackCardSection::scroll_into_view(ui, frame, headers[i],
                                                  {top, {top.x + width, std::max(bottom.y, top.y)}});
    }
}

void draw_single_section(kit::Ui& ui, std::uint64_t id_source, std::string_view title,
                         const std::function<void(kit::Ui&)>& content) {
    studio::RackCardSection::show(ui, id_source, title, content);
}

}  // namespace tv::ui
