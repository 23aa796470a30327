/*
 * Draws a section header that toggles a flag, and below it the caller's content while the flag is
 * set. `show` keeps the flag in the context's temporary storage, lets `header_allocation` flip a
 * local copy, and writes it back on a change. A second stored value, the frame number of the
 * opening, limits the automatic scroll to that frame and the next. Closing removes that number, so
 * opening again scrolls again.
 */
#include "studio/rack_card_section.hpp"

#include "kit/access/widget_info.hpp"
#include "kit/animation/transition.hpp"
#include "kit/chrome/scroll_into_view.hpp"
#include "kit/context.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/text/label.hpp"
#include "kit/ui.hpp"
#include "studio/hover_hints.hpp"
#include "studio/studio_color.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tv::studio {

using kit::Rect;
using kit::Vec2;

// `id_source` must differ between sections of one panel, or they would share the open flag and the
// header's interaction id.
kit::Id RackCardSection::section_id(const kit::Ui& ui, std::uint64_t id_source) {
    return kit::id_with_index(kit::panel_id(ui), id_source);
}

// Mixes in a name of its own, so the frame number is stored under a different key from the
// section's other state.
kit::Id RackCardSection::opened_frame_id(const kit::Ui& ui, std::uint64_t id_source) {
    return kit::id_with_index(kit::panel_id(ui), kit::id_with_index(kit::root_id("opened-frame"), id_source).value());
}

// Rotates three fixed offsets about c by up to a quarter turn. The tip moves from (c.x + 2, c.y)
// at 0 to (c.x, c.y + 2) at 1; a turn that is not finite counts as 0.
Chevron section_chevron(Vec2 c, float turn) {
    const float theta = std::clamp(std::isfinite(turn) ? turn : 0.0f, 0.0f, 1.0f) * std::numbers::pi_v<float> / 2.0f;
    const float co = std::cos(theta);
    const float s = std::sin(theta);
    return {{c.x - 1.8f * co + 3.2f * s, c.y - 1.8f * s - 3.2f * co},
            {c.x + 2.0f * co, c.y + 2.0f * s},
            {c.x - 1.8f * co - 3.2f * s, c.y - 1.8f * s + 3.2f * co}};
}

namespace {

// Returns the whole allocation because `show` needs the header's rectangle for scrolling, while
// `header` passes on just the response.
kit::Allocation header_allocation(kit::Ui& ui, kit::Id section, std::string_view title, bool& open) {
    kit::Context& ctx = ui.context();
    const kit::KitTheme t = kit::current_theme(ui);
    const kit::FontId font = kit::proportional_font(section_title_size);
    const float title_w = kit::measure_text(title, font).x;
    // The header hugs its title, with 32 added for chevron and padding, and yields to the
    // available width down to 48. A 60 wide title gives 92 with 200 available, but 48 with 30
    // available.
    const float width = std::min(std::max(kit::available_width(ui), section_header_min_width), title_w + 32.0f);
    const kit::Allocation a = kit::allocate(ui, section, {width, section_header_height}, kit::Sense::ClickAndFocus);
    kit::Response r = a.response;
    if (ui.enabled() && r.activated()) {
        // The flip comes before the widget info, the transition and the painting, so all of them
        // already use the new state in the frame of the click.
        open = !open;
        r.changed = true;
    }
    kit::button_widget_info(ui, r, title, open);
    // Runs outside the visibility test below, so the transition is also updated while the header
    // is not visible.
    const float turn = kit::transition_value(kit::Easing::SmoothStep, ctx, section.with("anim"), t.reduce_motion, false,
                                             section_chevron_seconds, open ? 1.0f : 0.0f)
                           .value;
    if (a.visible) {
        const kit::Painter p = kit::Painter::current();
        const Rect box = a.rect;
        const bool hovered = r.hovered && ui.enabled();
        const Color fill = open      ? kit::lerp_color(t.raised, t.accent, t.dark ? 0.18f : 0.12f)
                           : hovered ? t.subtle_fill
                                     : kit::lerp_color(t.background, t.surface, t.dark ? 0.45f : 0.55f);
        const Color outline = open      ? linear_multiply(t.accent, t.dark ? 0.55f : 0.5f)
                              : hovered ? t.border
                                        : linear_multiply(t.border, t.dark ? 0.65f : 0.75f);
        p.fill_rect(box, kit::CornerRadii::same(5), fill);
        p.stroke_rect(box, kit::CornerRadii::same(5), 1.0f, outline, kit::StrokeKind::Inside);
        const float cy = box.center().y;
        const Chevron ch = section_chevron({box.min.x + 10.5f, cy}, turn);
        const std::array<Vec2, 3> pts{ch.a, ch.tip, ch.b};
        p.polyline(pts, false, 1.35f, open ? t.accent_strong : t.text_muted);
        // The text starts 20 from the left and keeps 8 free on the right. That leaves 4 more than
        // the title needs at its natural width, so it is shortened just when the available width
        // was the limit.
        const std::string shown = kit::elide_text(title, font, std::max(box.max.x - 8.0f - (box.min.x + 20.0f), 16.0f));
        const Vec2 s = kit::measure_text(shown, font);
        kit::paint_text(p, {box.min.x + 20.0f, cy - s.y / 2.0f}, shown, font, r.hovered || open ? t.text : t.text_muted,
                        box);
    }
    if (r.hovered && ui.enabled()) request_cursor(ui, PointerCursor::Hand);
    // `r` is a copy, so `changed` reaches the caller through this step alone.
    kit::Allocation out = a;
    out.response = r;
    return out;
}

}  // namespace

kit::Response RackCardSection::header(kit::Ui& ui, kit::Id section, std::string_view title, bool& open) {
    return header_allocation(ui, section, title, open).response;
}

void RackCardSection::divider(kit::Ui& ui, const kit::KitTheme& t, std::optional<std::string_view> caption) {
    const float width = std::max(kit::available_width(ui), 24.0f);
    const Color line = linear_multiply(t.border, 0.55f);
    const kit::Id id = kit::panel_id(ui).with("section-divider");
    if (caption) {
        const kit::FontId font = kit::proportional_font(10.0f);
        const std::string shown = kit::elide_text(*caption, font, std::max(width - 16.0f, 24.0f));
        const Vec2 s = kit::measure_text(shown, font);
        const kit::Allocation a = kit::allocate(ui, id, {width, std::max(s.y, 12.0f)}, kit::Sense::Hover);
        if (!a.visible) return;
        const kit::Painter p = kit::Painter::current();
        const float cy = a.rect.center().y;
        kit::paint_text(p, {a.rect.min.x, cy - s.y / 2.0f}, shown, font, t.text_muted, a.rect);
        // The line starts 8 after the caption and is left out when the caption takes up the row.
        if (a.rect.max.x > a.rect.min.x + s.x + 8.0f)
            p.line({a.rect.min.x + s.x + 8.0f, cy}, {a.rect.max.x, cy}, 1.0f, line);
        return;
    }
    const kit::Allocation a = kit::allocate(ui, id, {width, 1.0f}, kit::Sense::Hover);
    if (!a.visible) return;
    const float cy = a.rect.center().y;
    kit::Painter::current().line({a.rect.min.x, cy}, {a.rect.max.x, cy}, 1.0f, line);
}

// The top is tested first, so a section sticking out at both ends shows its beginning. In a view
// of 0..100, a section at 80..130 aligns its bottom, but one at 20..150 is taller than the view
// and aligns its top.
SectionScroll section_scroll(Rect s, Rect clip) {
    if (s.min.y < clip.min.y) return SectionScroll::AlignTop;
    if (s.max.y > clip.max.y) return s.height() > clip.height() ? SectionScroll::AlignTop : SectionScroll::AlignBottom;
    return SectionScroll::None;
}

void RackCardSection::scroll_into_view(kit::Ui& ui, kit::Id opened_frame, Rect header, Rect body) {
    kit::Context& ctx = ui.context();
    const std::uint64_t now = ctx.frame_number();
    // The first call after opening stores the current frame; later calls read the same number
    // back.
    const std::uint64_t first = ctx.update<std::uint64_t>(opened_frame, [&](std::optional<std::uint64_t> stored) {
        const std::uint64_t v = stored.value_or(now);
        return std::pair{v, v};
    });
    // A section opened in frame 10 may scroll in frames 10 and 11. From frame 12 on the user's own
    // scrolling is left alone.
    if (now - first > 1) return;
    const Rect all = Rect{{std::min(header.min.x, body.min.x), std::min(header.min.y, body.min.y)},
                          {std::max(header.max.x, body.max.x), std::max(header.max.y, body.max.y)}}
                         .expand(section_scroll_margin);
    // The kit's scroll moves the same edge: the top when the section is taller than the view.
    if (section_scroll(all, kit::region_clip_rect(ui)) != SectionScroll::None) kit::scroll_into_view(ui, all);
}

void RackCardSection::show(kit::Ui& ui, std::uint64_t id_source, std::string_view title,
                           const std::function<void(kit::Ui&)>& content) {
    kit::Context& ctx = ui.context();
    const kit::Id section = section_id(ui, id_source);
    const kit::Id open_id = section.with("open");
    bool open = ctx.read_temp<bool>(open_id).value_or(false);
    const kit::Allocation h = header_allocation(ui, section, title, open);
    // Must come before the early return below, or a click that closes the section would be lost.
    if (h.response.changed) ctx.write_temp<bool>(open_id, open);
    const kit::Id frame_id = opened_frame_id(ui, id_source);
    if (!open) {
        // Forgets the opening frame; if it stayed, the next opening would look old and not scroll.
        ctx.remove<std::uint64_t>(frame_id);
        return;
    }
    const Rect header_rect = h.rect;
    kit::add_space(ui, 5.0f);
    divider(ui, kit::current_theme(ui), std::nullopt);
    kit::add_space(ui, 4.0f);
    const Vec2 top = kit::cursor_position(ui);
    const float body_width = kit::available_width(ui);
    {
        // The content's height isn't known beforehand, so it is taken from how far the parent's
        // cursor has moved once `body` has gone out of scope.
        kit::Ui body(ui, {});
        content(body);
    }
    const Vec2 bottom = kit::cursor_position(ui);
    scroll_into_view(ui, frame_id, header_rect, {top, {top.x + body_width, std::max(bottom.y, top.y)}});
}

}  // namespace tv::studio
