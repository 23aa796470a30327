/*
 * Turns an icon id into strokes, picks an icon for a file name, and draws the toned badge that can
 * hold an icon. paint_icon builds an IconPen for the target square, finds the group whose id range
 * holds the icon and lets that group's function draw it; paint_files is the group for ids 50 to
 * 73. tone_icon_badge reserves its space in the Dear ImGui layout first, then paints background,
 * border, highlight, optional ring and content in that order, each over the last. It keeps no
 * state between frames: the caller supplies the ring's phase.
 */
#include "kit/icons/icon_recipes.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/theme/theme.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace tv::kit {

using namespace icon_recipes;

namespace {

// The document outline and its folded corner, shared by ids 53 to 60.
constexpr IconPoint document_outline[] = {{4.5f, 2.8f}, {11.8f, 2.8f}, {15.5f, 6.5f}, {15.5f, 17.2f}, {4.5f, 17.2f}};
// Runs 0.2 inside the cut corner of the outline: (11.8, 2.8) there becomes (11.6, 3.0) here, and
// (15.5, 6.5) becomes (15.3, 6.7). Move both together.
constexpr IconPoint document_fold[] = {{11.6f, 3.0f}, {11.6f, 6.7f}, {15.3f, 6.7f}};

void document(const IconPen& pen) {
    pen.shape(document_outline, 1.3f);
    pen.polyline(document_fold, 0.8f);
}

void folder_outline(const IconPen& pen) {
    outline(pen, {{2.8f, 5.2f}, {7.6f, 5.2f}, {9.4f, 7.0f}, {17.2f, 7.0f}, {17.2f, 15.8f}, {2.8f, 15.8f}}, 1.2f);
}

void tray(const IconPen& pen) {
    poly(pen, {{3.2f, 11.8f}, {3.2f, 16.4f}, {16.8f, 16.4f}, {16.8f, 11.8f}}, 1.0f);
}

// A stadium outline along the rising diagonal.
void diagonal_capsule(const IconPen& pen, float cx, float cy, float length, float width) {
    // The sine and cosine of 45 degrees, which turn a distance along the diagonal into equal steps
    // in x and y.
    const float u = 0.70710678f;
    // The long axis is (hl, -hl), up and to the right, and the short axis (hw, hw). For length 9
    // and width 5 they are about 3.18 and 1.77, so the first corner of a capsule at (7.4, 12.6) is
    // about (2.45, 14.01).
    const float hl = length * 0.5f * u;
    const float hw = width * 0.5f * u;
    outline(pen, {{cx - hl - hw, cy + hl - hw}, {cx + hl - hw, cy - hl - hw}, {cx + hl + hw, cy - hl + hw},
                  {cx - hl + hw, cy + hl + hw}}, width * 0.48f);
}

}  // namespace

namespace icon_recipes {

bool paint_files(const IconPen& pen, KitIcon icon) {
    switch (icon) {
        case 50:  // folder
            folder_outline(pen);
            return true;
        case 51:  // open folder
            poly(pen, {{4.4f, 15.8f}, {2.8f, 15.8f}, {2.8f, 5.2f}, {7.6f, 5.2f}, {9.4f, 7.0f}, {15.2f, 7.0f}, {15.2f, 9.2f}}, 1.0f);
            // The front flap leans to the right and overlaps the back, whose line is left open at
            // the lower right for it.
            outline(pen, {{4.8f, 9.4f}, {18.0f, 9.4f}, {15.6f, 15.8f}, {2.8f, 15.8f}}, 0.9f);
            return true;
        case 52:  // folder with plus
            folder_outline(pen);
            pen.line(10.0f, 9.2f, 10.0f, 13.8f);
            pen.line(7.7f, 11.5f, 12.3f, 11.5f);
            return true;
        case 53:  // blank document
            document(pen);
            return true;
        case 54:  // document with text lines
            document(pen);
            pen.line(7.2f, 9.4f, 12.8f, 9.4f);
            pen.line(7.2f, 12.0f, 12.8f, 12.0f);
            pen.line(7.2f, 14.6f, 10.8f, 14.6f);
            return true;
        case 55:  // document with plus
            document(pen);
            pen.line(10.0f, 9.2f, 10.0f, 14.4f);
            pen.line(7.4f, 11.8f, 12.6f, 11.8f);
            return true;
        case 56:  // document with code brackets
            document(pen);
            poly(pen, {{8.4f, 9.4f}, {6.6f, 11.8f}, {8.4f, 14.2f}});
            poly(pen, {{11.6f, 9.4f}, {13.4f, 11.8f}, {11.6f, 14.2f}});
            return true;
        case 57:  // document with a music note
            document(pen);
            pen.line(11.6f, 9.0f, 11.6f, 13.6f);
            poly(pen, {{11.6f, 9.0f}, {13.2f, 9.8f}});
            pen.disc(10.0f, 13.9f, 1.65f);
            return true;
        case 58:  // document with a picture
            document(pen);
            poly(pen, {{6.8f, 14.8f}, {9.2f, 11.4f}, {11.0f, 13.4f}, {12.0f, 12.2f}, {13.4f, 14.8f}});
            pen.dot(8.0f, 9.0f, 0.95f);
            return true;
        case 59:  // document with a zipper
            document(pen);
            for (int i = 0; i < 4; ++i) {
                // The teeth sit at y = 4, 6, 8 and 10, in turn left and right of x = 9, which is
                // also the middle of the pull below them.
                const float y = 4.0f + 2.0f * static_cast<float>(i);
                pen.line(i % 2 == 0 ? 7.2f : 9.0f, y, i % 2 == 0 ? 9.0f : 10.8f, y, 1.2f);
            }
            pen.rounded_rect_b(7.6f, 12.0f, 10.4f, 15.0f, 0.8f);
            return true;
        case 60:  // document with a check
            document(pen);
            poly(pen, {{7.0f, 12.0f}, {9.0f, 14.0f}, {13.0f, 9.8f}});
            return true;
        case 61:  // arrow into a tray (download)
            tray(pen);
            pen.line(10.0f, 3.2f, 10.0f, 11.8f);
            poly(pen, {{6.6f, 8.6f}, {10.0f, 12.0f}, {13.4f, 8.6f}});
            return true;
        case 62:  // arrow out of a tray (upload)
            tray(pen);
            pen.line(10.0f, 12.4f, 10.0f, 3.6f);
            poly(pen, {{6.6f, 7.0f}, {10.0f, 3.6f}, {13.4f, 7.0f}});
            return true;
        case 63:  // arrow into a document (import)
            outline(pen, {{8.0f, 2.8f}, {16.8f, 2.8f}, {16.8f, 17.2f}, {8.0f, 17.2f}}, 1.3f);
            pen.line(2.6f, 10.0f, 11.8f, 10.0f);
            poly(pen, {{9.0f, 7.0f}, {12.0f, 10.0f}, {9.0f, 13.0f}});
            return true;
        case 64:  // arrow out of a document (export)
            // The right side stays open between y = 6.4 and 13.6 so that the arrow at y = 10 can
            // leave through it.
            poly(pen, {{12.0f, 6.4f}, {12.0f, 2.8f}, {3.2f, 2.8f}, {3.2f, 17.2f}, {12.0f, 17.2f}, {12.0f, 13.6f}}, 1.3f);
            pen.line(7.4f, 10.0f, 17.2f, 10.0f);
            poly(pen, {{14.2f, 7.0f}, {17.2f, 10.0f}, {14.2f, 13.0f}});
            return true;
        case 65:  // floppy disk (save)
            outline(pen, {{3.2f, 3.2f}, {13.6f, 3.2f}, {16.8f, 6.4f}, {16.8f, 16.8f}, {3.2f, 16.8f}}, 1.2f);
            poly(pen, {{6.6f, 3.4f}, {6.6f, 6.8f}, {12.4f, 6.8f}, {12.4f, 3.4f}}, 0.4f);
            pen.rounded_rect_b(6.2f, 11.0f, 13.8f, 16.6f, 0.8f);
            return true;
        case 66:  // archive box
            pen.rounded_rect_b(2.8f, 3.6f, 17.2f, 7.2f, 1.0f);
            poly(pen, {{4.2f, 7.4f}, {4.2f, 16.4f}, {15.8f, 16.4f}, {15.8f, 7.4f}}, 1.0f);
            pen.line(8.2f, 10.4f, 11.8f, 10.4f);
            return true;
        case 67:  // inbox tray
            outline(pen, {{5.2f, 4.0f}, {14.8f, 4.0f}, {17.2f, 11.0f}, {17.2f, 16.0f}, {2.8f, 16.0f}, {2.8f, 11.0f}}, 1.2f);
            poly(pen, {{3.0f, 11.0f}, {7.0f, 11.0f}, {8.0f, 13.0f}, {12.0f, 13.0f}, {13.0f, 11.0f}, {17.0f, 11.0f}}, 0.6f);
            return true;
        case 68:  // clipboard
        case 69:  // clipboard with check
            poly(pen, {{7.0f, 4.2f}, {4.4f, 4.2f}, {4.4f, 17.4f}, {15.6f, 17.4f}, {15.6f, 4.2f}, {13.0f, 4.2f}}, 1.3f);
            pen.rounded_rect_b(7.2f, 2.8f, 12.8f, 5.6f, 1.0f);
            // Both clipboards share the board and the clip; only the mark on the board depends on
            // the id.
            if (icon == 69) poly(pen, {{7.2f, 11.4f}, {9.2f, 13.4f}, {13.0f, 9.4f}});
            else {
                pen.line(7.4f, 10.0f, 12.6f, 10.0f);
                pen.line(7.4f, 13.2f, 11.0f, 13.2f);
            }
            return true;
        case 70:  // diagonal stem with a round head at the upper right
            ring(pen, 13.2f, 6.8f, 3.2f);
            pen.line(10.9f, 9.1f, 3.6f, 16.4f);
            return true;
        case 71:  // chain link
            // The centres are about 7.35 apart along the diagonal and each capsule is 9 long, so
            // the links overlap by about 1.65.
            diagonal_capsule(pen, 7.4f, 12.6f, 9.0f, 5.0f);
            diagonal_capsule(pen, 12.6f, 7.4f, 9.0f, 5.0f);
            return true;
        case 72:  // broken chain link
            // Here the centres are about 10.75 apart and the capsules 7.4 long, which leaves a gap
            // of about 3.35 between the halves.
            diagonal_capsule(pen, 6.2f, 13.8f, 7.4f, 5.0f);
            diagonal_capsule(pen, 13.8f, 6.2f, 7.4f, 5.0f);
            pen.line(12.4f, 12.4f, 14.4f, 14.4f);
            pen.line(7.6f, 7.6f, 5.6f, 5.6f);
            return true;
        case 73:  // bookmark
            outline(pen, {{5.2f, 2.8f}, {14.8f, 2.8f}, {14.8f, 17.2f}, {10.0f, 13.2f}, {5.2f, 17.2f}}, 1.1f);
            return true;
        default: return false;
    }
}

}  // namespace icon_recipes

void paint_icon(KitIcon icon, const Painter& painter, Rect rect, Color color) {
    // no_icon is 230, equal to icon_count, so it ends here as well.
    if (icon >= icon_count) return;
    const std::optional<IconPen> pen = IconPen::make(painter, rect, color);
    if (!pen) return;
    using Group = bool (*)(const IconPen&, KitIcon);
    // Each entry holds the last id of a group, and its first id is one past the entry before. The
    // entries must therefore stay in rising order and end at icon_count - 1. Id 140, for example,
    // is above 130 and not above 152, so paint_status gets it.
    static constexpr std::array<std::pair<int, Group>, 10> groups{{
        {29, paint_navigation}, {49, paint_layout}, {73, paint_files}, {99, paint_editing}, {130, paint_media},
        {152, paint_status}, {176, paint_devices}, {194, paint_charts}, {212, paint_system}, {229, paint_people},
    }};
    int first = 0;
    for (const auto& [last, group] : groups) {
        // If the group returns false the loop goes on, but the later ranges all start above this
        // id, so nothing is drawn.
        if (icon >= first && icon <= last && group(*pen, icon)) return;
        first = last + 1;
    }
}

// Compares the lower-cased name with lists of endings, so "Take.WAV" gets the music note. Each
// ending has its only dot in front, so a name can match at most one and the order of the lists
// does not matter. An empty name or an unlisted ending gets the clock.
KitIcon icon_for_file_name(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) {
        // Only ASCII letters change; the bytes of other UTF-8 characters stay as they are,
        // whatever the locale.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const auto ends = [&](std::string_view suffix) {
        // The size test must come first: for a name shorter than the suffix the subtraction would
        // wrap round and compare would throw.
        return lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    for (std::string_view s : {".wav", ".mp3", ".flac", ".m4a", ".ogg", ".aiff"}) {
        if (ends(s)) return icons::document_with_a_music_note;
    }
    for (std::string_view s : {".mid", ".midi", ".mxl", ".musicxml"}) {
        if (ends(s)) return icons::beamed_music_notes;
    }
    for (std::string_view s : {".json", ".pcap", ".pcapng"}) {
        if (ends(s)) return icons::document_with_code_brackets;
    }
    for (std::string_view s : {".pdf", ".md", ".txt"}) {
        if (ends(s)) return icons::document_with_text_lines;
    }
    return icons::clock;
}

// About a quarter of the size, cut to a whole number and held between 8 and 16: size 40 gives 9,
// size 24 gives 8 and size 80 gives 16.
float tone_badge_radius(float size) { return std::clamp(std::trunc(0.24f * size), 8.0f, 16.0f); }

Response tone_icon_badge(const Ui& ui, const KitTheme& theme, const BadgeContent& content, Tone tone, bool ring_on,
                         float size, float ring_phase) {
    (void)ui;
    // Read before Dummy, which moves the cursor on past the badge.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    Response response;
    // Refers to the last item submitted, so it has to follow Dummy directly, before the caller's
    // content can add items of its own.
    response.hovered = ImGui::IsItemHovered();
    const Rect badge = Rect::from_size({at.x, at.y}, {size, size});
    const Painter painter = Painter::current();
    // Leaves 4 units around the badge and stays in force for all the drawing below, until the
    // pop_clip before the return.
    painter.push_clip(badge.expand(4.0f));

    const bool d = theme.dark;
    Color fill, stroke, glyph_color;
    // Each branch sets all three colours. The toned ones mix a little of the tone into the surface
    // and the border, with a larger share in the dark theme, and other tones stay neutral.
    switch (tone) {
        case Tone::Info:
            fill = lerp_color(theme.surface, theme.accent, d ? 0.18f : 0.10f);
            stroke = lerp_color(theme.border, theme.accent, d ? 0.42f : 0.28f);
            glyph_color = theme.accent_strong;
            break;
        case Tone::Success:
        case Tone::Warning:
        case Tone::Danger: {
            const Color c = theme.tone_color(tone);
            fill = lerp_color(theme.surface, c, d ? 0.15f : 0.085f);
            stroke = lerp_color(theme.border, c, d ? 0.34f : 0.22f);
            glyph_color = c;
            break;
        }
        default:
            fill = d ? lerp_color(theme.surface, theme.raised, 0.45f) : theme.surface;
            stroke = theme.border;
            glyph_color = theme.text_muted;
            break;
    }
    // The radius is already a whole number from 8 to 16, so the cast loses nothing.
    const CornerRadii radii = CornerRadii::same(static_cast<std::uint8_t>(tone_badge_radius(size)));
    painter.fill_rect(badge, radii, fill);
    painter.stroke_rect(badge, radii, 1.0f, stroke, StrokeKind::Inside);
    // Insets the highlight at both ends to clear the rounded corners: at size 40 it starts 9.6 in,
    // past the radius of 9.
    const float t = std::max(0.24f * size, 6.0f);
    painter.line({badge.min.x + t, badge.min.y + 1.5f}, {badge.max.x - t, badge.min.y + 1.5f}, 1.0f,
                 premultiply({255, 255, 255, static_cast<std::uint8_t>(d ? 22 : 180)}));
    if (ring_on) {
        const Vec2 c = badge.center();
        const float r = 0.44f * size;
        // Phase 0 starts the arc at the top, 0.25 at the right, and 1 is a full turn back to the
        // top.
        const float start = ring_phase * 2.0f * pi - pi / 2.0f;
        // Sixteen segments need 17 points, hence the loop up to and including 16. The sweep of
        // 1.7593 radians is 28 percent of a turn.
        Vec2 arc[17];
        for (int i = 0; i <= 16; ++i) {
            const float a = start + 1.7593f * static_cast<float>(i) / 16.0f;
            arc[i] = {c.x + std::cos(a) * r, c.y + std::sin(a) * r};
        }
        painter.polyline(arc, false, 1.6f, theme.tone_color(tone));
    }
    // The caller's own painter wins when both it and an icon are set.
    if (content.paint) {
        content.paint(painter, badge.expand(-6.0f));
    } else if (content.icon != no_icon) {
        // At size 40 the icon gets a square of 18.4, centred in the badge.
        const float side = 0.46f * size;
        const Vec2 c = badge.center();
        paint_icon(content.icon, painter, Rect{{c.x - side / 2, c.y - side / 2}, {c.x + side / 2, c.y + side / 2}},
                   glyph_color);
    }
    painter.pop_clip();
    return response;
}

}  // namespace tv::kit
