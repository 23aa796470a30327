/*
 * Turns an optional tuner reading into a gauge, a note name, a line of detail and a row of string
 * chips, with a control to choose the tuning. draw_tuner_panel calls tuner_texts once, and the
 * resulting TunerTexts feeds the needle, the colours and the lines, so they agree on whether there
 * is a note. The chosen tuning lives with the caller and is written back through a reference; it
 * affects the chips but not the gauge. The needle's animated position is held under an id in the
 * context.
 */
#include "ui/panels/tuner_panel.hpp"

#include "kit/controls/chips.hpp"
#include "kit/controls/interact.hpp"
#include "kit/controls/segmented.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "kit/animation/transition.hpp"
#include "kit/layout/cards.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/paint/painter.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "studio/tuner_button.hpp"
#include "ui/theme/palette.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace tv::ui {

namespace {

// Open strings with their pitch in hertz, lowest first; nearest_string gives a tie to the earlier
// entry, so the order matters.
constexpr std::array<TunerString, 6> standard_e{{{"E2", 82.41f}, {"A2", 110.0f}, {"D3", 146.83f}, {"G3", 196.0f},
                                                  {"B3", 246.94f}, {"E4", 329.63f}}};
constexpr std::array<TunerString, 6> drop_d{{{"D2", 73.42f}, {"A2", 110.0f}, {"D3", 146.83f}, {"G3", 196.0f},
                                              {"B3", 246.94f}, {"E4", 329.63f}}};
constexpr std::array<TunerString, 6> drop_c{{{"C2", 65.41f}, {"G2", 98.0f}, {"C3", 130.81f}, {"F3", 174.61f},
                                              {"A3", 220.0f}, {"D4", 293.66f}}};
constexpr std::array<TunerString, 7> seven_b{{{"B1", 61.74f}, {"E2", 82.41f}, {"A2", 110.0f}, {"D3", 146.83f},
                                               {"G3", 196.0f}, {"B3", 246.94f}, {"E4", 329.63f}}};
// The position is the tuning number: it must match the cases in tuning_strings, and the array's
// size is the limit shown_tuning checks against.
constexpr std::array<std::string_view, 4> tuning_names{"Standard E", "Drop D", "Drop C", "7-Str B"};

constexpr kit::Color green = kit::Color::hex(0x6AD476);
constexpr kit::Color amber = kit::Color::hex(0xF59E0B);
constexpr kit::Color red = kit::Color::hex(0xF43F5E);
constexpr kit::Color idle_needle = kit::Color::hex(0x828A9A);
constexpr float gauge_radius = 8.0f;
constexpr float pivot_lift = 8.0f;
constexpr float zone_width = 3.8f;
constexpr int zone_points = 8;
constexpr float note_size = 28.0f;
constexpr float line_size = 11.5f;
constexpr float gap = 6.0f;
constexpr float chip_gap = 4.0f;

// A stretch of the arc with bounds as fractions of the half sweep: −1 is the left end, 0 straight
// up, 1 the right end. The needle uses cents / 50 on the same scale, so a bound of 0.09 lies at
// 4.5 cents.
struct Zone {
    float from;
    float to;
    kit::Color colour;
};
// Each zone starts where the one before it ends, which keeps the arc free of gaps.
constexpr std::array<Zone, 5> zones{{{-1.0f, -0.35f, red}, {-0.35f, -0.09f, amber}, {-0.09f, 0.09f, green},
                                     {0.09f, 0.35f, amber}, {0.35f, 1.0f, red}}};

// Keyed on the zone's lower bound, as the gauge has always lit it.
float zone_opacity(std::uint8_t state, float from) {
    // The bounds −0.35, −0.09, 0.09 and 0.35 pass here, so just the leftmost zone stays dim. In
    // tune, −0.09 and 0.09 pass, which lights the green zone and the amber one to its right.
    if (state == tuner_state_off) return std::fabs(from) < 0.4f ? 0.85f : 0.3f;
    if (state == tuner_state_in_tune) return std::fabs(from) < 0.14f ? 0.98f : 0.3f;
    return 0.3f;
}

// The angle is measured from straight up, in radians, and y grows downwards, hence sine for x and
// a subtracted cosine for y.
kit::Vec2 on_arc(kit::Vec2 pivot, float radius, float v) {
    const float a = v * tuner_half_sweep;
    return {pivot.x + radius * std::sin(a), pivot.y - radius * std::cos(a)};
}

// The pattern must take exactly one double; output beyond 47 characters is cut off.
std::string format(const char* pattern, double value) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

}  // namespace

// An unknown number falls back to 0, Standard E, so the name and the strings shown stay in step.
std::uint8_t shown_tuning(std::uint8_t tuning) { return tuning < tuning_names.size() ? tuning : 0; }

// The spans point at namespace-scope tables, so they remain valid after the return.
std::span<const TunerString> tuning_strings(std::uint8_t tuning) {
    switch (shown_tuning(tuning)) {
        case 1: return drop_d;
        case 2: return drop_c;
        case 3: return seven_b;
        default: return standard_e;
    }
}

std::array<std::string_view, 4> tuning_choices(const kit::Context& context) {
    std::array<std::string_view, 4> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = kit::studio_text(context, tuning_names[i]);
    return out;
}

// Distance is measured in octaves, as pitch is heard by ratio. In Standard E, 96 Hz goes to A2
// (0.196 octaves away against 0.220 for E2), although E2 is nearer in hertz. An empty span, or a
// pitch of 0, gives index 0 because no distance is below infinity.
std::size_t nearest_string(std::span<const TunerString> strings, float hz) {
    std::size_t best = 0;
    double best_distance = INFINITY;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        const double d = std::fabs(std::log2(static_cast<double>(hz) / static_cast<double>(strings[i].hz)));
        if (d < best_distance) {  // strictly less: the lower string keeps a tie
            best_distance = d;
            best = i;
        }
    }
    return best;
}

std::string tuner_string_label(const TunerString& string) {
    // 82.41 is shown without decimals, as E2 (82Hz).
    return std::string(string.name) + " (" + format("%.0f", string.hz) + "Hz)";
}

std::string_view register_word(const kit::Context& context, float hz) {
    // Each limit belongs to the upper register: exactly 130 Hz is Mid, while E4 at 329.63 Hz still
    // falls below High.
    if (hz < 130.0f) return kit::studio_text(context, "Low");
    if (hz < 330.0f) return kit::studio_text(context, "Mid");
    return kit::studio_text(context, "High");
}

TunerTexts tuner_texts(const kit::Context& context, const std::optional<engine::TunerReading>& reading, bool signal) {
    TunerTexts out;
    // A reading without finite cents or pitch is no reading: never "in tune" by accident.
    if (!reading || reading->note.empty() || !std::isfinite(reading->cents) || !std::isfinite(reading->frequency)) {
        out.note = "--";
        out.detail = std::string(kit::studio_text(context, signal ? "pluck an open string (B1–E6)" : "no guitar input"));
        out.state = signal ? tuner_state_listening : tuner_state_off;
        return out;
    }
    const float cents = reading->cents;
    out.has_note = true;
    out.note = reading->note + std::to_string(reading->octave);
    out.detail = studio::signed_cents(cents) + "¢ · " + format("%.1f", reading->frequency) + " Hz · " +
                 std::string(register_word(context, reading->frequency));
    // The limit itself counts as in tune, on the flat and the sharp side alike. The status is
    // filled in here alone, so its presence tells tuner_line that there is a longer text to try.
    if (std::fabs(cents) <= tuner_in_tune_cents) {
        out.status = out.detail + " · " + std::string(kit::studio_text(context, "IN TUNE"));
        out.state = tuner_state_in_tune;
    }
    // Limits the needle to the ends of the gauge: 70 cents sharp parks it at 50, while the detail
    // text keeps the real figure.
    out.target = std::clamp(cents, -50.0f, 50.0f);
    return out;
}

// Prefers the status if it fits whole; otherwise the shorter detail is used and elided if need be.
// The room never drops below 20, even in a narrower column.
std::string tuner_line(const TunerTexts& texts, float width) {
    const float room = std::max(width, 20.0f);
    const bool status_fits = texts.status && kit::measure_text(*texts.status, line_size).x <= room;
    return kit::elide_text(status_fits ? *texts.status : texts.detail, line_size, room);
}

// An audio error overrides everything, and a playing demo counts just in the modal: without live
// input it gives a signal there and none elsewhere.
bool tuner_signal(bool input_live, bool demo_playing, bool audio_error, bool modal) {
    return !audio_error && (input_live || (modal && demo_playing));
}

void draw_tuner_needle(kit::Ui& ui, const TunerTexts& texts, bool dark) {
    const kit::Id base = kit::panel_id(ui);
    const float width = std::max(kit::available_width(ui), tuner_gauge_min_width);
    const kit::Allocation area = kit::allocate(ui, base.with("tuner-gauge"), {width, tuner_gauge_height}, kit::Sense::Hover);
    const kit::KitTheme theme = kit::current_theme(ui);
    // Runs before the visibility return so that the transition is also updated while the gauge is
    // out of view.
    const float displayed = kit::transition_value(kit::Easing::EaseOutCubic, ui.context(),
                                                  base.with("tv-tuner-needle-cents"), theme.reduce_motion, false,
                                                  tuner_needle_seconds, texts.target)
                                .value;
    if (!area.visible) return;
    const kit::Painter p = kit::Painter::current();
    const kit::Rect r = area.rect;
    const bool in_tune = texts.state == tuner_state_in_tune;
    const kit::Color indicator = in_tune ? green : amber;
    const kit::Color stroke = !texts.has_note ? kit::Color::hex(dark ? 0x222734 : 0x323848)
                                              : kit::scale_alpha(indicator, dark ? 0.36f : 0.46f);
    p.fill_rect(r, kit::CornerRadii::same(gauge_radius), kit::Color::hex(dark ? 0x080A11 : 0x0F121C));
    p.stroke_rect(r, kit::CornerRadii::same(gauge_radius), 1.0f, stroke, kit::StrokeKind::Inside);

    const kit::Vec2 pivot{r.center().x, r.max.y - pivot_lift};
    // Grows with the width up to 52, reached at 130; a width of 100 gives 40.
    const float radius = std::min(width * 0.4f, 52.0f);
    // Ticks stand at −50, −25, 0, 25 and 50 cents, starting 3.5 outside the arc's radius; the
    // centre one is longer and thicker.
    for (const float v : {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f}) {
        const bool centre = v == 0.0f;
        const kit::Color c = centre ? (in_tune ? green : kit::Color{130, 130, 130, 130}) : kit::Color{48, 48, 48, 48};
        p.line(on_arc(pivot, radius + 3.5f, v), on_arc(pivot, radius + (centre ? 8.5f : 5.5f), v), centre ? 1.6f : 1.0f, c);
    }
    for (const Zone& z : zones) {
        std::array<kit::Vec2, zone_points> points;
        // Eight points make seven steps, so dividing by zone_points − 1 puts the last point
        // exactly on the zone's end, where the next zone begins.
        for (int i = 0; i < zone_points; ++i)
            points[i] = on_arc(pivot, radius, z.from + (z.to - z.from) * static_cast<float>(i) / (zone_points - 1));
        p.polyline(points, false, zone_width, kit::scale_alpha(z.colour, zone_opacity(texts.state, z.from)));
    }
    const kit::Color needle = !texts.has_note ? idle_needle : in_tune ? green : texts.state == tuner_state_off ? amber : red;
    // The 50 matches the clamp in tuner_texts and must change with it: 25 cents gives 0.5, half of
    // the sweep to the right.
    const kit::Vec2 tip = on_arc(pivot, radius - 2.0f, displayed / 50.0f);
    // The wide translucent line goes down first so that the thin needle lies on top of it as a
    // glow.
    if (texts.has_note) p.line(pivot, tip, 5.4f, kit::scale_alpha(needle, 0.3f));
    p.line(pivot, tip, 2.2f, needle);
    p.fill_circle(pivot, 4.0f, needle);
}

void draw_tuner_panel(kit::Ui& ui, const std::optional<engine::TunerReading>& reading, std::uint8_t& tuning_reference,
                      bool signal, bool header) {
    const kit::KitTheme theme = kit::current_theme(ui);
    if (header) {
        kit::CardHeader h;
        h.title = kit::studio_text(ui.context(), "Guitar Tuner");
        kit::card_header_show(ui, h);
        kit::add_space(ui, gap);
    }
    const TunerTexts texts = tuner_texts(ui.context(), reading, signal);
    // Green and amber are fixed while the surface depends on the theme, so both are adjusted for
    // contrast before being used as text colour.
    const kit::Color accent = texts.state == tuner_state_in_tune ? palette_ensure_contrast(green, theme.surface)
                              : texts.state == tuner_state_off   ? palette_ensure_contrast(amber, theme.surface)
                                                                 : theme.text_muted;
    const float width = kit::available_width(ui);
    draw_tuner_needle(ui, texts, theme.dark);
    kit::add_space(ui, gap);

    const kit::Id base = kit::panel_id(ui);
    const kit::Vec2 note_size_v = kit::measure_text(texts.note, note_size);
    const kit::Allocation note = kit::allocate(ui, base.with("tuner-note"), {width, note_size_v.y}, kit::Sense::Hover);
    kit::paint_text(kit::Painter::current(), note.rect.min, texts.note, note_size, accent, note.rect);
    kit::add_space(ui, 8.0f);
    const std::string line = tuner_line(texts, width);
    const kit::Allocation detail =
        kit::allocate(ui, base.with("tuner-detail"), {width, kit::measure_text(line, line_size).y}, kit::Sense::Hover);
    kit::paint_text(kit::Painter::current(), detail.rect.min, line, line_size, theme.text_muted, detail.rect);

    kit::add_space(ui, gap);
    const std::array<std::string_view, 4> names = tuning_choices(ui.context());
    std::array<kit::SegmentItem, 4> items;
    for (std::size_t i = 0; i < items.size(); ++i) items[i].label = names[i];
    kit::SegmentedControl choice;
    choice.width = width;
    choice.id_salt = base.with("guitar-tuning-ref").value();
    // The control edits a copy. A stored number outside the table shows as the first tuning and
    // stays as stored until the user makes a change.
    std::uint64_t chosen = shown_tuning(tuning_reference);
    if (choice.show(ui, items, chosen).changed && chosen < items.size())
        tuning_reference = static_cast<std::uint8_t>(chosen);

    kit::add_space(ui, gap);
    // Read after the control, so a newly picked tuning shows its strings in the same frame.
    const std::span<const TunerString> strings = tuning_strings(tuning_reference);
    // has_note is set only after tuner_texts has found a reading, which is what makes the
    // dereference valid. Without a note the optional is empty and equals no index, so no chip is
    // selected.
    const std::optional<std::size_t> lit =
        texts.has_note ? std::optional(nearest_string(strings, reading->frequency)) : std::nullopt;
    // Taken before the first chip, while the cursor still stands at the left edge of the row.
    const float right = kit::cursor_position(ui).x + width;
    // The last chip's width stands in for the next one's, which is not known yet. With the right
    // edge at 240, a chip from 100 to 170 gives 170 + 4 + 70 = 244, so the next one starts a new
    // line.
    kit::Rect previous;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        // Wraps when a chip as wide as the last one would pass the right edge.
        if (i > 0 && previous.max.x + chip_gap + previous.width() <= right) kit::same_line(ui, chip_gap);
        else if (i > 0) kit::add_space(ui, chip_gap);
        const std::string label = tuner_string_label(strings[i]);
        kit::RemovableChip chip;
        chip.label = label;
        chip.selected = lit == i;
        chip.size = kit::ControlSize::Small;
        chip.show(ui, kit::id_with_index(base.with("tuner-string"), i));
        // Has to follow show directly, as another item in between would become the last one.
        previous = kit::last_item_allocation(ui).rect;
    }
}

}  // namespace tv::ui
