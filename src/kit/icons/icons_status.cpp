/*
 * Draws the icons with ids 131 to 152 from rings, strokes, dots and outlines. paint_status
 * switches on the id and sends every stroke through the caller's IconPen; the helpers above it
 * hold the shapes that several icons share, so a change to one of them changes each icon built on
 * it. Coordinates are centred on (10, 10) with y growing downward. A true result means the icon
 * was drawn; false means the id is not one of these and nothing was drawn.
 */
#include "kit/icons/icon_recipes.hpp"

namespace tv::kit::icon_recipes {

namespace {

void status_circle(const IconPen& pen) { ring(pen, 10.0f, 10.0f, 7.2f); }

// Samples the two lids as cubic Bezier curves into one outline, left to right over the top and
// then back underneath.
void eye(const IconPen& pen) {
    std::vector<IconPoint> lids;
    lids.reserve(32);
    const auto lid = [&](IconPoint p0, IconPoint p1, IconPoint p2, IconPoint p3) {
        // t stops at 15/16 because each curve ends where the other starts; with t = 1 both corners
        // of the eye would be in the list twice.
        for (int k = 0; k < 16; ++k) {
            const float t = static_cast<float>(k) / 16.0f;
            const float u = 1 - t;
            lids.push_back({u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                            u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y});
        }
    };
    lid({2.2f, 10.0f}, {6.0f, 3.8f}, {14.0f, 3.8f}, {17.8f, 10.0f});
    lid({17.8f, 10.0f}, {14.0f, 16.2f}, {6.0f, 16.2f}, {2.2f, 10.0f});
    pen.shape(lids, 0.45f);
    pen.circle(40, 10.0f, 10.0f, 2.35f, 2.35f);
}

void padlock(const IconPen& pen, bool closed) {
    pen.rounded_rect(4.5f, 9.2f, 15.5f, 16.8f, 2.0f);
    const float cy = closed ? 7.0f : 6.8f;
    // Angles grow clockwise on screen, so pi to 2 pi goes over the top from the left foot at x =
    // 10 - 3.3 = 6.7. When open, the arc stops at about (12.8, 5.1) and the right leg is left out,
    // so that side hangs free.
    pen.arc(24, 10.0f, cy, 3.3f, 3.3f, pi, closed ? 2.0f * pi : 5.7332f);
    pen.line(6.7f, cy, 6.7f, 9.2f);
    if (closed) pen.line(13.3f, 7.0f, 13.3f, 9.2f);
    pen.dot(10.0f, 13.0f, 1.0f);
}

std::vector<IconPoint> shield_points() {
    // The left half mirrors the right with x becoming 20 - x, as in 13.2 and 6.8, so change both
    // halves together to keep the shield even.
    std::vector<IconPoint> p{{10.0f, 2.6f}, {16.0f, 4.8f}, {16.0f, 9.4f}};
    bezier_points(p, {16.0f, 9.4f}, {16.0f, 13.4f}, {13.2f, 15.8f}, {10.0f, 17.4f}, 8);
    bezier_points(p, {10.0f, 17.4f}, {6.8f, 15.8f}, {4.0f, 13.4f}, {4.0f, 9.4f}, 8);
    p.push_back({4.0f, 4.8f});
    return p;
}

void shield(const IconPen& pen) { pen.shape(shield_points(), 0.9f); }

}  // namespace

bool paint_status(const IconPen& pen, KitIcon icon) {
    switch (icon) {
        case 131: poly(pen, {{4.0f, 10.2f}, {8.0f, 14.2f}, {16.0f, 6.0f}}); return true;
        case 132:  // information
            status_circle(pen);
            pen.dot(10.0f, 6.6f, 0.9f);
            pen.line(10.0f, 9.4f, 10.0f, 14.0f);
            return true;
        case 133:  // warning
            outline(pen, {{10.0f, 2.9f}, {17.5f, 16.3f}, {2.5f, 16.3f}}, 1.45f);
            pen.line(10.0f, 8.2f, 10.0f, 12.1f);
            pen.dot(10.0f, 14.3f, 0.85f);
            return true;
        case 134:  // error
            status_circle(pen);
            pen.line(10.0f, 6.2f, 10.0f, 11.2f);
            pen.dot(10.0f, 13.8f, 0.9f);
            return true;
        case 135: eye(pen); return true;
        case 136: eye(pen); pen.line(3.6f, 3.6f, 16.4f, 16.4f); return true;
        case 137: padlock(pen, true); return true;
        case 138: padlock(pen, false); return true;
        case 139:  // check in a circle
            status_circle(pen);
            poly(pen, {{6.8f, 10.2f}, {9.0f, 12.4f}, {13.4f, 7.8f}});
            return true;
        case 140:  // cross in a circle
            status_circle(pen);
            pen.line(7.4f, 7.4f, 12.6f, 12.6f);
            pen.line(12.6f, 7.4f, 7.4f, 12.6f);
            return true;
        case 141:  // question mark in a circle (help)
            status_circle(pen);
            // The arc ends 45 degrees past its right end, at about (11.7, 9.53), where the next
            // stroke picks it up.
            pen.arc(14, 10.0f, 7.9f, 2.4f, 2.3f, pi, 2.25f * pi);
            poly(pen, {{11.7f, 9.55f}, {10.0f, 10.9f}, {10.0f, 11.6f}}, 0.5f);
            pen.dot(10.0f, 14.0f, 0.9f);
            return true;
        case 142: status_circle(pen); pen.line(6.6f, 10.0f, 13.4f, 10.0f); return true;
        case 143:
            status_circle(pen);
            pen.line(6.6f, 10.0f, 13.4f, 10.0f);
            pen.line(10.0f, 6.6f, 10.0f, 13.4f);
            return true;
        // The slash ends on the ring: 7.2 * cos(45 degrees) is about 5.1, which gives 4.9 and
        // 15.1.
        case 144: status_circle(pen); pen.line(4.9f, 15.1f, 15.1f, 4.9f); return true;
        case 145: shield(pen); return true;
        case 146: shield(pen); poly(pen, {{7.0f, 10.0f}, {9.2f, 12.2f}, {13.2f, 8.0f}}); return true;
        case 147:
            shield(pen);
            pen.line(10.0f, 6.4f, 10.0f, 10.6f);
            pen.dot(10.0f, 13.2f, 0.85f);
            return true;
        case 148:  // key
            ring(pen, 6.8f, 13.2f, 3.6f);
            pen.line(9.4f, 10.6f, 16.6f, 3.4f);
            // Both teeth start on the shaft, where x + y = 20, and stand at a right angle to it.
            pen.line(14.2f, 5.8f, 16.2f, 7.8f);
            pen.line(12.0f, 8.0f, 13.6f, 9.6f);
            return true;
        case 149:  // arc with a hooked stroke
            pen.arc(20, 10.0f, 10.0f, 7.0f, 6.2f, pi, 2.0f * pi);
            pen.line(3.0f, 10.0f, 17.0f, 10.0f);
            pen.line(10.0f, 10.0f, 10.0f, 15.0f);
            // The hook starts at x = 8.2 + 1.8 = 10, the foot of the stem, and curls below it to
            // the left.
            pen.arc(8, 8.2f, 15.0f, 1.8f, 1.8f, 0.0f, pi);
            return true;
        case 150: {  // rosette with check
            std::vector<IconPoint> p;
            // Sixteen points 22.5 degrees apart, from the top at (10, 2.4), alternate between two
            // radii and so form eight lobes.
            for (int i = 0; i < 16; ++i) {
                const float a = static_cast<float>(i) * pi / 8.0f - pi / 2.0f;
                const float r = i % 2 == 0 ? 7.6f : 6.0f;
                p.push_back({10.0f + std::cos(a) * r, 10.0f + std::sin(a) * r});
            }
            pen.shape(p, 0.9f);
            poly(pen, {{7.0f, 10.2f}, {9.1f, 12.3f}, {13.0f, 8.2f}});
            return true;
        }
        case 151:  // eight radial spokes
            for (int i = 0; i < 8; ++i) {
                const float a = static_cast<float>(i) * pi / 4.0f;
                pen.line(10.0f + std::cos(a) * 3.2f, 10.0f + std::sin(a) * 3.2f, 10.0f + std::cos(a) * 7.0f,
                         10.0f + std::sin(a) * 7.0f);
            }
            return true;
        case 152:  // hourglass
            pen.line(4.4f, 3.0f, 15.6f, 3.0f);
            pen.line(4.4f, 17.0f, 15.6f, 17.0f);
            outline(pen, {{6.0f, 3.2f}, {14.0f, 3.2f}, {14.0f, 5.4f}, {10.0f, 9.6f}, {6.0f, 5.4f}}, 0.8f);
            // The upper bulb mirrored with y becoming 20 - y; the tips at 9.6 and 10.4 leave a gap
            // of 0.8.
            outline(pen, {{6.0f, 16.8f}, {14.0f, 16.8f}, {14.0f, 14.6f}, {10.0f, 10.4f}, {6.0f, 14.6f}}, 0.8f);
            return true;
        default: return false;
    }
}

}  // namespace tv::kit::icon_recipes
