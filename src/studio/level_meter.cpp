/*
 * Displays signal levels as bars and pairs of figures. Decibels become fractions of the bar, which
 * are limited so that the level stays within the peak; the size is then computed and allocated,
 * and the allocated rectangle is split into cap, body and inner area. Zone fills, ticks and the
 * hold line are all placed by the inner area, so they share one scale. Horizontal and vertical
 * meters take the same path and differ in the axis used. Nothing is remembered between frames: a
 * held peak has to come from the caller.
 */
#include "studio/level_meter.hpp"

#include "kit/access/widget_info.hpp"
#include "kit/context.hpp"
#include "kit/text/label.hpp"
#include "kit/ui.hpp"
#include "studio/studio_color.hpp"

#include <algorithm>
#include <cmath>

namespace tv::studio {

using kit::Rect;
using kit::Vec2;

namespace {

constexpr float caption_size_horizontal = 10.5f;
constexpr float caption_size_vertical = 10.0f;
constexpr float caption_pad = 8.0f;
// A least size for the allocation, not for the bar, which keeps its own thickness and is centred.
constexpr float vertical_min_width = 16.0f;
constexpr float vertical_caption_room = 16.0f;
constexpr float horizontal_min_height = 14.0f;

Color zone_color(const kit::KitTheme& t, int zone) {
    return zone == 0 ? t.success : zone == 1 ? t.warning : t.danger;
}

}  // namespace

LevelMeter LevelMeter::make(float level, float peak) {
    LevelMeter m;
    // The peak is settled first because it caps the level: make(0.8, 0.5) gives 0.5 for both.
    m.peak = std::isfinite(peak) ? std::clamp(peak, 0.0f, 1.0f) : 0.0f;
    m.level = std::isfinite(level) ? std::min(std::max(level, 0.0f), m.peak) : 0.0f;
    // Tested on the peak as passed in, before clamping; an infinite peak does not count as
    // clipping.
    m.clip = std::isfinite(peak) && peak >= meter_clip_fraction;
    return m;
}

float meter_fraction_from_db(float db) {
    if (!std::isfinite(db) || db <= meter_floor_db) return 0.0f;
    // -18 dB gives 42 / 60 = 0.7, and anything above 0 dB stays at 1.
    return std::clamp((db - meter_floor_db) / -meter_floor_db, 0.0f, 1.0f);
}

LevelMeter meter_levels_from_db(float level_db, float peak_db) {
    LevelMeter m = LevelMeter::make(meter_fraction_from_db(level_db), meter_fraction_from_db(peak_db));
    // Replaces the flag set by make, whose 0.995 is about -0.3 dB on this scale: a peak of -0.2 dB
    // passes that limit but not this one.
    m.clip = std::isfinite(peak_db) && peak_db >= meter_clip_db;
    return m;
}

Vec2 meter_size(const LevelMeter& m, float caption_width) {
    if (m.vertical) return {std::max(m.thickness, vertical_min_width), m.length + (m.caption ? vertical_caption_room : 0.0f)};
    // A caption 30 wide takes a column of 38, so a meter of default length and thickness measures
    // 198 by 14.
    const float column = m.caption ? std::max(caption_width + caption_pad, m.min_caption_width) : 0.0f;
    return {column + m.length, std::max(m.thickness, horizontal_min_height)};
}

float meter_caption_column(std::string_view caption, float min_caption_width) {
    // Uses the font size and padding of a horizontal meter, so the column matches the one
    // meter_size adds; change both together.
    const float text = kit::measure_text(caption, kit::monospace_font(caption_size_horizontal)).x;
    return std::max(text + caption_pad, min_caption_width);
}

MeterGeometry meter_geometry(const LevelMeter& m, Rect r, float column) {
    MeterGeometry g;
    g.caption_column = column;
    const float half = m.thickness / 2.0f;
    if (m.vertical) {
        const float cx = (r.min.x + r.max.x) / 2.0f;
        const float top = r.min.y;
        const float bottom = r.min.y + m.length;
        g.cap = {{cx - half, top}, {cx + half, top + meter_cap}};
        // Two units separate cap and body, so a length of 160 leaves the body 153. Below a length
        // of 15 the body keeps its least size of 8 and reaches into the gap, then over the cap.
        const float bar_top = std::min(bottom - meter_min_body, top + meter_cap + 2.0f);
        g.body = {{cx - half, bar_top}, {cx + half, bottom}};
    } else {
        const float left = r.min.x + column;
        const float right = left + m.length;
        const float cy = (r.min.y + r.max.y) / 2.0f;
        g.cap = {{right - meter_cap, cy - half}, {right, cy + half}};
        const float bar_right = std::max(left + meter_min_body, right - meter_cap - 2.0f);
        g.body = {{left, cy - half}, {bar_right, cy + half}};
    }
    // Keeps the fills inside the outline; a body of 153 has 150 left to fill.
    g.inner = g.body.expand(-1.5f);
    return g;
}

int meter_zone_fills(const LevelMeter& m, Rect inner, float fraction, ZoneFill (&out)[3]) {
    const float length = m.vertical ? inner.height() : inner.width();
    // Written as a negation so that a NaN fraction fills nothing either.
    if (!(fraction > 0.002f) || length <= 1.0f) return 0;
    const float f = std::min(fraction, 1.0f);
    constexpr float starts[3] = {0.0f, meter_zone_hot, meter_zone_over};
    constexpr float ends[3] = {meter_zone_hot, meter_zone_over, 1.0f};
    int n = 0;
    for (int z = 0; z < 3; ++z) {
        // Strict, so a fraction of exactly 0.72 ends in zone 0 and adds no empty rectangle for
        // zone 1.
        if (!(starts[z] < f)) continue;
        const float a = starts[z];
        const float b = std::min(ends[z], f);
        Rect rect = inner;
        if (m.vertical) {
            // Vertical meters fill upward, so y is measured back from the bottom edge.
            rect.max.y = inner.max.y - a * length;
            rect.min.y = inner.max.y - b * length;
        } else {
            // With an inner width of 150, a fraction of 0.8 gives zone 0 from 0 to 108 and zone 1
            // from 108 to 120.
            rect.min.x = inner.min.x + a * length;
            rect.max.x = inner.min.x + b * length;
        }
        // Entries past the returned count keep their earlier contents, so callers must read no
        // further than that count.
        out[n++] = {rect, z};
    }
    return n;
}

kit::Response LevelMeter::show(kit::Ui& ui) const {
    const kit::KitTheme theme = kit::current_theme(ui);
    const kit::FontId font = kit::monospace_font(vertical ? caption_size_vertical : caption_size_horizontal);
    // Measured in the horizontal font even for a vertical meter, whose size does not depend on the
    // caption's width.
    const float caption_width = caption ? kit::measure_text(*caption, kit::monospace_font(caption_size_horizontal)).x : 0.0f;
    const Vec2 size = meter_size(*this, caption_width);
    const std::string_view label = caption ? std::string_view(*caption) : std::string_view("Level meter");
    const kit::Allocation a =
        kit::allocate(ui, kit::panel_id(ui).with("level-meter").with(label), size, kit::Sense::Hover);
    // Reported before the visibility check, so a meter that is not painted still describes itself.
    kit::progress_bar_widget_info(ui.context(), a.response, label, level, false);
    if (!a.visible) return a.response;

    const kit::Painter p = kit::Painter::current();
    const Color track = kit::lerp_color(theme.background, theme.text, 0.1f);
    const Color outline = kit::lerp_color(track, theme.text, 0.26f);
    const Color glow = kit::scale_channels(theme.danger, 0.32f);
    // Takes the caption column back out of the width that meter_size built from column and length.
    const float column = vertical ? 0.0f : size.x - length;
    const MeterGeometry g = meter_geometry(*this, a.rect, column);

    if (clip) {
        p.fill_rect(g.cap.expand(1.5f), kit::CornerRadii::same(3), glow);
        p.fill_rect(g.cap, kit::CornerRadii::same(2), theme.danger);
    } else {
        p.fill_rect(g.cap, kit::CornerRadii::same(2), track);
    }
    p.fill_rect(g.body, kit::CornerRadii::same(3), track);
    p.stroke_rect(g.body, kit::CornerRadii::same(3), 1.0f, outline, kit::StrokeKind::Inside);

    ZoneFill fills[3];
    // The dimmed peak goes down first and the level covers its lower part. Both passes share
    // `fills`, so the first must be drawn before the second call overwrites it.
    int n = meter_zone_fills(*this, g.inner, peak, fills);
    for (int i = 0; i < n; ++i)
        p.fill_rect(fills[i].rect, kit::CornerRadii::same(1), linear_multiply(zone_color(theme, fills[i].zone), meter_peak_dim));
    n = meter_zone_fills(*this, g.inner, level, fills);
    for (int i = 0; i < n; ++i) p.fill_rect(fills[i].rect, kit::CornerRadii::same(1), zone_color(theme, fills[i].zone));

    const Color tick = kit::scale_channels(track, 0.55f);
    if (vertical) {
        // Ticks sit at fixed distances from the low end, not at decibel steps, and stop 2 short of
        // the far end. An inner length of 150 gets 21 of them, the last at 147.
        for (float y = g.inner.max.y - meter_tick_step; y > g.inner.min.y + 2.0f; y -= meter_tick_step)
            p.line({g.inner.min.x, y}, {g.inner.max.x, y}, 1.0f, tick);
    } else {
        for (float x = g.inner.min.x + meter_tick_step; x < g.inner.max.x - 2.0f; x += meter_tick_step)
            p.line({x, g.inner.min.y}, {x, g.inner.max.y}, 1.0f, tick);
    }

    // An absent, tiny or NaN hold draws no line. The value bypasses make, so its upper limit is
    // applied here.
    if (peak_hold && *peak_hold > 0.01f) {
        const float h = std::min(*peak_hold, 1.0f);
        const Color c = h >= meter_zone_over ? theme.danger : h >= meter_zone_hot ? theme.warning : theme.success;
        if (vertical) {
            const float y = g.inner.max.y - h * g.inner.height();
            p.line({g.inner.min.x, y}, {g.inner.max.x, y}, 1.5f, c);
        } else {
            const float x = g.inner.min.x + h * g.inner.width();
            p.line({x, g.inner.min.y}, {x, g.inner.max.y}, 1.5f, c);
        }
    }

    if (caption) {
        const Vec2 s = kit::measure_text(*caption, font);
        const float cy = (a.rect.min.y + a.rect.max.y) / 2.0f;
        // A vertical caption is centred in the room below the bar; a horizontal one starts at the
        // left edge of its column.
        const Vec2 at = vertical ? Vec2{a.rect.center().x - s.x / 2.0f, a.rect.max.y - 6.0f - s.y / 2.0f}
                                 : Vec2{a.rect.min.x, cy - s.y / 2.0f};
        kit::paint_text(p, at, *caption, font, theme.text_muted, a.rect.expand(2.0f));
    }
    return a.response;
}

void stat_pair_row(kit::Ui& ui, std::string_view label_a, std::string_view value_a, std::string_view label_b,
                   std::string_view value_b, bool flag_b) {
    const kit::KitTheme theme = kit::current_theme(ui);
    const float width = std::max(kit::available_width(ui), stat_row_min_width);
    const kit::Allocation a = kit::allocate(ui, kit::panel_id(ui).with("stat-pair").with(label_a), {width, stat_row_height},
                                            kit::Sense::Hover);
    if (!a.visible) return;
    const kit::Painter p = kit::Painter::current();
    // Rounded down to whole units: a width of 200 gives two cells of 97 and a gap of 5, leaving
    // one unit over at the right.
    const float cell = std::max(std::floor((width - stat_cell_gap) / 2.0f), stat_cell_min_width);
    const kit::FontId label_font = kit::proportional_font(9.5f);
    const kit::FontId value_font = kit::monospace_font(11.0f);
    const auto paint_cell = [&](float x0, std::string_view label, std::string_view value, bool flagged) {
        const Rect r{{x0, a.rect.min.y}, {x0 + cell, a.rect.min.y + stat_row_height}};
        p.fill_rect(r, kit::CornerRadii::same(5), theme.background);
        const Color edge = flagged ? linear_multiply(theme.danger, 0.7f) : linear_multiply(theme.border, 0.72f);
        p.stroke_rect(r, kit::CornerRadii::same(5), 1.0f, edge, kit::StrokeKind::Inside);
        const float room = std::max(cell - 12.0f, 20.0f);
        const std::string shown_label = kit::elide_text(label, label_font, room);
        kit::paint_text(p, {r.min.x + 6.0f, r.min.y + 4.0f}, shown_label, label_font, theme.text_muted, r);
        const std::string shown_value = kit::elide_text(value, value_font, room);
        // The value is placed up from the cell's bottom edge, so its height has to be measured
        // first.
        const float h = kit::measure_text(shown_value, value_font).y;
        kit::paint_text(p, {r.min.x + 6.0f, r.max.y - 4.0f - h}, shown_value, value_font,
                        flagged ? theme.danger : theme.text, r);
    };
    paint_cell(a.rect.min.x, label_a, value_a, false);
    // The second cell alone can be flagged, which turns its edge and value to the danger colour.
    paint_cell(a.rect.min.x + cell + stat_cell_gap, label_b, value_b, flag_b);
}

}  // namespace tv::studio
