/*
 * Draws the icons with ids 195 to 212: weather, time, devices and power. paint_system picks the
 * recipe by id and draws it through the caller's IconPen, returning false without drawing for an
 * id it does not know. Most recipes are fixed strokes, while the cog, the sun, the cloud and the
 * moon compute their points from angles, with y growing downward. The three cloud icons share one
 * outline and differ only in the arrow drawn over it.
 */
#include "kit/icons/icon_recipes.hpp"

namespace tv::kit::icon_recipes {

namespace {

// Joins three arcs, left, top and right, in clockwise order on screen. The outer two both reach
// down to y = 15 (11.6 + 3.4 and 11.8 + 3.2), which makes the base flat; keep those sums equal
// when changing a radius. dy moves the whole cloud down.
std::vector<IconPoint> cloud_points(float dy) {
    std::vector<IconPoint> p;
    arc_points(p, 5.8f, 11.6f + dy, 3.4f, 3.4f, 0.5f * pi, 1.4f * pi, 8);
    arc_points(p, 10.4f, 8.6f + dy, 4.6f, 4.6f, -2.6f, -0.3f, 12);
    arc_points(p, 14.2f, 11.8f + dy, 3.2f, 3.2f, -1.1f, 0.5f * pi, 10);
    return p;
}

void cloud(const IconPen& pen) { pen.shape(cloud_points(0.0f), 0.6f); }

}  // namespace

bool paint_system(const IconPen& pen, KitIcon icon) {
    switch (icon) {
        case 195: {  // cog (settings)
            std::vector<IconPoint> p;
            for (int k = 0; k < 8; ++k) {
                const float base = static_cast<float>(k) * pi / 4.0f;
                // Each tooth is wide at radius 5.6 and narrow at 7.6. The angles must rise from
                // -0.30 to 0.30, or the outline would cross itself; 0.785 - 0.60 leaves about
                // 0.185 radians between teeth. Only the first pair names its type, and the list
                // takes its element type from that one.
                for (auto [r, da] : {std::pair{5.6f, -0.30f}, {7.6f, -0.16f}, {7.6f, 0.16f}, {5.6f, 0.30f}}) {
                    p.push_back({10.0f + std::cos(base + da) * r, 10.0f + std::sin(base + da) * r});
                }
            }
            pen.shape(p, 0.4f);
            ring(pen, 10.0f, 10.0f, 2.4f);
            return true;
        }
        case 196:  // globe
            ring(pen, 10.0f, 10.0f, 7.2f);
            // An ellipse as tall as the ring but 3.2 wide to each side, so it touches the ring at
            // top and bottom like a meridian.
            pen.circle(28, 10.0f, 10.0f, 3.2f, 7.2f);
            pen.line(2.8f, 10.0f, 17.2f, 10.0f);
            return true;
        case 197:  // clock
            ring(pen, 10.0f, 10.0f, 7.2f);
            poly(pen, {{10.0f, 5.6f}, {10.0f, 10.0f}, {13.2f, 12.0f}}, 0.4f);
            return true;
        case 198:  // stopwatch
            ring(pen, 10.0f, 11.0f, 6.2f);
            pen.line(8.2f, 2.6f, 11.8f, 2.6f);
            // The stem ends on the top of the ring, at 11.0 - 6.2 = 4.8.
            pen.line(10.0f, 2.8f, 10.0f, 4.8f);
            pen.line(10.0f, 11.0f, 10.0f, 7.6f);
            pen.line(15.0f, 5.6f, 16.2f, 4.4f);
            return true;
        case 199:  // calendar
            pen.rounded_rect_b(2.8f, 4.0f, 17.2f, 17.0f, 2.0f);
            pen.line(3.2f, 8.2f, 16.8f, 8.2f);
            pen.line(6.6f, 2.6f, 6.6f, 5.4f);
            pen.line(13.4f, 2.6f, 13.4f, 5.4f);
            for (IconPoint d : {IconPoint{6.8f, 11.6f}, {10.0f, 11.6f}, {13.2f, 11.6f}, {6.8f, 14.4f}, {10.0f, 14.4f}}) {
                pen.dot(d.x, d.y, 0.8f);
            }
            return true;
        case 200:  // sun
            ring(pen, 10.0f, 10.0f, 3.4f);
            for (int i = 0; i < 8; ++i) {
                const float a = static_cast<float>(i) * pi / 4.0f;
                pen.line(10.0f + std::cos(a) * 5.8f, 10.0f + std::sin(a) * 5.8f, 10.0f + std::cos(a) * 7.6f,
                         10.0f + std::sin(a) * 7.6f);
            }
            return true;
        case 201: {  // moon
            // A crescent: the outer disc's long arc and, back, the arc of the disc that bites it.
            const float r1 = 7.0f, r2 = 5.8f;
            const IconPoint c1{10.0f, 10.4f}, c2{13.8f, 6.6f};
            const float dx = c2.x - c1.x, dy = c2.y - c1.y;
            const float d = std::hypot(dx, dy);
            // Distance from c1 along the line of centres to the chord through the two crossings,
            // about 4.12 here. The centres must differ, since d is a divisor.
            const float a = (r1 * r1 - r2 * r2 + d * d) / (2 * d);
            // Half the chord, about 5.66. The max keeps the root from becoming NaN if the radii
            // are changed so that the circles no longer cross.
            const float h = std::sqrt(std::max(r1 * r1 - a * a, 0.0f));
            const IconPoint m{c1.x + dx * a / d, c1.y + dy * a / d};
            const IconPoint p1{m.x + h * dy / d, m.y - h * dx / d};
            const IconPoint p2{m.x - h * dy / d, m.y + h * dx / d};
            float a1 = std::atan2(p1.y - c1.y, p1.x - c1.x);
            float a2 = std::atan2(p2.y - c1.y, p2.x - c1.x);
            while (a2 < a1) a2 += 2 * pi;
            std::vector<IconPoint> pts;
            // The crescent needs the long way round the outer disc. Here the angles come out as
            // about -1.73 and 0.16, only 1.88 apart, so they are swapped and the arc runs from
            // 0.16 to 4.56.
            if (a2 - a1 < pi) std::swap(a1, a2), a2 += 2 * pi;
            arc_points(pts, c1.x, c1.y, r1, r1, a1, a2, 28);
            float b1 = std::atan2(pts.back().y - c2.y, pts.back().x - c2.x);
            float b2 = std::atan2(pts.front().y - c2.y, pts.front().x - c2.x);
            // Back along the biting disc on the side inside the outer one.
            while (b2 > b1) b2 -= 2 * pi;
            // Takes the shorter way, which passes through the outer disc: b1 is about -2.57 and b2
            // about -5.28, a sweep of 2.70, so nothing is added here.
            if (b1 - b2 > pi) b2 += 2 * pi;
            std::vector<IconPoint> inner;
            arc_points(inner, c2.x, c2.y, r2, r2, b1, b2, 16);
            // The two ends of the inner arc are the horn tips already in pts, so they are dropped
            // to avoid doubled points.
            pts.insert(pts.end(), inner.begin() + 1, inner.end() - 1);
            pen.shape(pts, 0.5f);
            return true;
        }
        case 202:  // monitor
            pen.rounded_rect_b(2.6f, 3.4f, 17.4f, 13.6f, 1.8f);
            pen.line(10.0f, 13.8f, 10.0f, 16.6f);
            pen.line(6.4f, 16.8f, 13.6f, 16.8f);
            return true;
        case 203:  // laptop
            pen.rounded_rect_b(4.2f, 4.2f, 15.8f, 12.8f, 1.4f);
            pen.line(2.2f, 15.8f, 17.8f, 15.8f, 1.75f);
            return true;
        case 204:  // phone
            pen.rounded_rect_b(5.6f, 2.6f, 14.4f, 17.4f, 2.2f);
            pen.line(8.8f, 15.0f, 11.2f, 15.0f);
            return true;
        case 205:  // keyboard
            pen.rounded_rect_b(2.4f, 5.0f, 17.6f, 15.0f, 1.8f);
            for (float x : {5.6f, 8.5f, 11.5f, 14.4f}) pen.dot(x, 8.4f, 0.75f);
            pen.line(6.8f, 11.8f, 13.2f, 11.8f);
            return true;
        case 206:  // printer
            pen.rounded_rect_b(2.8f, 7.0f, 17.2f, 14.0f, 1.8f);
            poly(pen, {{6.0f, 7.0f}, {6.0f, 3.0f}, {14.0f, 3.0f}, {14.0f, 7.0f}}, 0.6f);
            pen.rounded_rect_b(6.0f, 11.0f, 14.0f, 17.0f, 0.6f);
            pen.dot(14.6f, 9.4f, 0.75f);
            return true;
        case 207: cloud(pen); return true;
        case 208:  // cloud with up arrow
            cloud(pen);
            pen.line(10.0f, 14.0f, 10.0f, 9.6f);
            poly(pen, {{7.8f, 11.8f}, {10.0f, 9.6f}, {12.2f, 11.8f}});
            return true;
        case 209:  // cloud with down arrow
            cloud(pen);
            pen.line(10.0f, 9.0f, 10.0f, 13.4f);
            poly(pen, {{7.8f, 11.2f}, {10.0f, 13.4f}, {12.2f, 11.2f}});
            return true;
        case 210:  // lightning bolt
            outline(pen, {{11.4f, 2.4f}, {4.6f, 11.4f}, {9.6f, 11.4f}, {8.6f, 17.6f}, {15.4f, 8.6f}, {10.4f, 8.6f}}, 0.6f);
            return true;
        case 211:  // power symbol
            // Leaves a gap of 2 * 0.75 = 1.5 radians centred on the top, where the bar passes
            // through.
            pen.arc(24, 10.0f, 10.8f, 6.2f, 6.2f, -0.5f * pi + 0.75f, 1.5f * pi - 0.75f);
            pen.line(10.0f, 2.8f, 10.0f, 9.4f);
            return true;
        case 212:  // battery
            pen.rounded_rect_b(2.4f, 6.0f, 15.6f, 14.0f, 1.8f);
            pen.fill_rounded_rect(16.2f, 8.4f, 17.8f, 11.6f, 0.6f);
            pen.fill_rounded_rect(4.6f, 8.2f, 10.2f, 11.8f, 0.6f);
            return true;
        default: return false;
    }
}

}  // namespace tv::kit::icon_recipes
