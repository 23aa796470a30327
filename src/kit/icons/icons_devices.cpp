/*
 * Draws the icons for hardware, connections, code and version control. One switch selects a recipe
 * by id; each recipe places pen primitives at fixed grid coordinates and returns true, while an id
 * without a case draws nothing and returns false. Two local helpers carry what recipes share: the
 * wireless waves, and strokes repeated in mirror image around the vertical centre line. Many end
 * points are derived from the size of a neighbouring shape, so moving or resizing one part means
 * adjusting the lines that meet it.
 */
#include "kit/icons/icon_recipes.hpp"

namespace tv::kit::icon_recipes {

namespace {

// Three quarter-turn arcs open upwards around (10, 16), from -135 to -45 degrees. The largest
// peaks at y = 4.8 and spans about 2.1 to 17.9 in x, so a larger radius would soon leave the grid.
void wireless(const IconPen& pen) {
    for (float r : {4.0f, 7.6f, 11.2f}) pen.arc(16, 10.0f, 16.0f, r, r, -0.75f * pi, -0.25f * pi);
    pen.dot(10.0f, 15.6f, 1.2f);
}

// Strokes the path, then the same path with x replaced by 20 - x: 7.6 becomes 12.4. The list is
// taken by value because it is changed in place between the two strokes.
void mirror_poly(const IconPen& pen, std::vector<IconPoint> p) {
    pen.polyline(p, 0.6f);
    for (IconPoint& q : p) q.x = 20.0f - q.x;
    pen.polyline(p, 0.6f);
}

}  // namespace

bool paint_devices(const IconPen& pen, KitIcon icon) {
    switch (icon) {
        case 153:  // square with corner ticks
            pen.rounded_rect_b(5.6f, 5.6f, 14.4f, 14.4f, 1.4f);
            pen.line(2.8f, 2.8f, 3.8f, 3.8f);
            pen.line(17.2f, 2.8f, 16.2f, 3.8f);
            pen.line(2.8f, 17.2f, 3.8f, 16.2f);
            pen.line(17.2f, 17.2f, 16.2f, 16.2f);
            return true;
        case 154:  // terminal prompt
            pen.rounded_rect_b(2.8f, 3.4f, 17.2f, 16.6f, 2.0f);
            poly(pen, {{6.0f, 7.6f}, {8.6f, 10.0f}, {6.0f, 12.4f}});
            pen.line(10.0f, 12.6f, 14.0f, 12.6f);
            return true;
        case 155:  // code tags
            poly(pen, {{6.6f, 5.2f}, {2.8f, 10.0f}, {6.6f, 14.8f}});
            poly(pen, {{13.4f, 5.2f}, {17.2f, 10.0f}, {13.4f, 14.8f}});
            pen.line(11.4f, 4.0f, 8.6f, 16.0f);
            return true;
        case 156:  // braces
            // Describes the left brace from top to bottom, with its point at (4.2, 10.0); the
            // right one comes from the mirroring.
            mirror_poly(pen, {{7.6f, 3.2f}, {6.4f, 3.4f}, {5.8f, 4.4f}, {5.8f, 8.4f}, {4.2f, 10.0f}, {5.8f, 11.6f},
                              {5.8f, 15.6f}, {6.4f, 16.6f}, {7.6f, 16.8f}});
            return true;
        case 157:  // square brackets
            mirror_poly(pen, {{7.8f, 3.2f}, {4.8f, 3.2f}, {4.8f, 16.8f}, {7.8f, 16.8f}});
            return true;
        case 158:  // beetle
            pen.rounded_rect_b(6.4f, 6.6f, 13.6f, 16.8f, 3.6f);
            // The head is a half circle centred on the body's top edge, reaching up to y = 4.2.
            pen.arc(12, 10.0f, 6.6f, 2.4f, 2.4f, pi, 2.0f * pi);
            pen.line(10.0f, 9.4f, 10.0f, 16.0f);
            // One call gives a leg on both sides, so three calls draw six legs and the last draws
            // both feelers.
            mirror_poly(pen, {{6.4f, 9.6f}, {3.4f, 8.2f}});
            mirror_poly(pen, {{6.4f, 12.6f}, {3.2f, 12.6f}});
            mirror_poly(pen, {{6.6f, 15.2f}, {3.6f, 16.8f}});
            mirror_poly(pen, {{8.6f, 4.6f}, {7.2f, 2.8f}});
            return true;
        case 159:  // chip
            pen.rounded_rect_b(5.6f, 5.6f, 14.4f, 14.4f, 1.6f);
            pen.rounded_rect_b(8.4f, 8.4f, 11.6f, 11.6f, 0.6f);
            // c serves as x for the pins above and below and as y for those at the sides, so two
            // values give eight pins. Pins stop at 5.0, and their round ends bridge the gap to the
            // case's stroke.
            for (float c : {8.0f, 12.0f}) {
                pen.line(c, 2.8f, c, 5.0f);
                pen.line(c, 15.0f, c, 17.2f);
                pen.line(2.8f, c, 5.0f, c);
                pen.line(15.0f, c, 17.2f, c);
            }
            return true;
        case 160:  // memory module
            pen.rounded_rect_b(2.8f, 5.4f, 17.2f, 13.0f, 1.4f);
            // Cells are 2.6 wide at a step of 3.5, which leaves gaps of 0.9 and centres the row
            // between 5.2 and 14.8.
            for (float x : {5.2f, 8.7f, 12.2f}) pen.fill_rounded_rect(x, 7.6f, x + 2.6f, 10.8f, 0.4f);
            for (float x : {5.0f, 8.4f, 11.6f, 15.0f}) pen.line(x, 13.4f, x, 15.8f);
            return true;
        case 161:  // disk drive
            pen.rounded_rect_b(2.8f, 6.0f, 17.2f, 14.0f, 2.0f);
            pen.dot(13.8f, 10.0f, 0.95f);
            pen.line(5.6f, 10.0f, 9.6f, 10.0f);
            return true;
        case 162:  // database
            pen.circle(32, 10.0f, 5.0f, 6.6f, 2.2f);
            // The sides stand at 10 - 6.6 and 10 + 6.6, where the ellipses are widest; a new
            // radius needs new sides.
            pen.line(3.4f, 5.0f, 3.4f, 15.0f);
            pen.line(16.6f, 5.0f, 16.6f, 15.0f);
            // Half a turn from 0 to pi draws the front edge of a layer and leaves its hidden back
            // out.
            pen.arc(16, 10.0f, 10.0f, 6.6f, 2.2f, 0.0f, pi);
            pen.arc(16, 10.0f, 15.0f, 6.6f, 2.2f, 0.0f, pi);
            return true;
        case 163:  // two stacked server units
            pen.rounded_rect_b(2.8f, 3.2f, 17.2f, 9.4f, 1.6f);
            pen.rounded_rect_b(2.8f, 10.6f, 17.2f, 16.8f, 1.6f);
            // These are the middles of the two units: (3.2 + 9.4) / 2 and (10.6 + 16.8) / 2.
            for (float y : {6.3f, 13.7f}) {
                pen.dot(6.0f, y, 0.9f);
                pen.line(9.6f, y, 14.0f, y);
            }
            return true;
        case 164:  // USB symbol
            pen.line(10.0f, 4.6f, 10.0f, 15.0f);
            // The base at 5.2 lies below the stem's start at 4.6, so the arrowhead covers the
            // stem's round end.
            solid(pen, {{10.0f, 2.2f}, {12.2f, 5.2f}, {7.8f, 5.2f}}, 0.2f);
            // The branch ends at 8.8, the lowest point of the ring above it (7.6 + 1.2).
            poly(pen, {{10.0f, 13.0f}, {6.0f, 10.6f}, {6.0f, 8.8f}}, 0.6f);
            ring(pen, 6.0f, 7.6f, 1.2f);
            poly(pen, {{10.0f, 11.0f}, {14.0f, 8.6f}, {14.0f, 7.2f}}, 0.6f);
            pen.fill_rounded_rect(12.8f, 5.2f, 15.2f, 7.4f, 0.0f);
            // Spans 14.3 to 17.7 and so covers the stem's lower end at 15.0.
            pen.disc(10.0f, 16.0f, 1.7f);
            return true;
        case 165:  // mains plug
            outline(pen, {{5.0f, 7.0f}, {15.0f, 7.0f}, {15.0f, 10.0f}, {12.6f, 14.0f}, {7.4f, 14.0f}, {5.0f, 10.0f}}, 1.2f);
            pen.line(7.8f, 3.0f, 7.8f, 6.8f);
            pen.line(12.2f, 3.0f, 12.2f, 6.8f);
            pen.line(10.0f, 14.2f, 10.0f, 17.4f);
            return true;
        case 166:  // winding cable with connectors
            // The control points pull right to 17 and then left to 3, beyond the opposite ends,
            // which bends the cable into an S through (10, 10). Its ends lie on the inner edges of
            // the two connectors.
            pen.cubic(20, 5.6f, 5.0f, 17.0f, 5.0f, 3.0f, 15.0f, 14.4f, 15.0f);
            pen.fill_rounded_rect(2.4f, 3.4f, 5.6f, 6.6f, 0.6f);
            pen.fill_rounded_rect(14.4f, 13.4f, 17.6f, 16.6f, 0.6f);
            return true;
        case 167: wireless(pen); return true;
        // The plain wireless icon with a diagonal stroke across it; changes to the waves affect
        // both.
        case 168: wireless(pen); pen.line(3.2f, 3.2f, 16.8f, 16.8f); return true;
        case 169:  // broadcast waves
            pen.dot(10.0f, 10.0f, 1.3f);
            // Each radius gives two arcs of 0.8 radians, about 46 degrees, to either side of the
            // horizontal: one facing right, one centred on pi facing left.
            for (float r : {3.8f, 6.8f}) {
                pen.arc(10, 10.0f, 10.0f, r, r, -0.8f, 0.8f);
                pen.arc(10, 10.0f, 10.0f, r, r, pi - 0.8f, pi + 0.8f);
            }
            return true;
        case 170:  // hierarchy
            pen.rounded_rect_b(7.6f, 2.8f, 12.4f, 7.0f, 1.0f);
            pen.rounded_rect_b(2.8f, 13.0f, 7.6f, 17.2f, 1.0f);
            pen.rounded_rect_b(12.4f, 13.0f, 17.2f, 17.2f, 1.0f);
            // The ends stand over the middles of the lower boxes, 5.2 and 14.8, and stop 0.2 above
            // their top edges.
            poly(pen, {{5.2f, 12.8f}, {5.2f, 10.0f}, {14.8f, 10.0f}, {14.8f, 12.8f}}, 0.8f);
            pen.line(10.0f, 7.2f, 10.0f, 10.0f);
            return true;
        case 171:  // two nodes joined by a curve (merge)
            ring(pen, 5.6f, 4.8f, 2.2f);
            ring(pen, 14.4f, 15.2f, 2.2f);
            // Leaves the first ring at its bottom (4.8 + 2.2) and enters the second at its left
            // (14.4 - 2.2). The control points share x with the start and y with the end, so it
            // sets off straight down and arrives level.
            pen.cubic(16, 5.6f, 7.0f, 5.6f, 12.6f, 8.8f, 15.2f, 12.2f, 15.2f);
            return true;
        case 172:  // node on a line (commit)
            ring(pen, 10.0f, 10.0f, 3.2f);
            // Ends at 6.8, the ring's left edge (10 - 3.2), so the ring stays empty.
            pen.line(2.8f, 10.0f, 6.8f, 10.0f);
            pen.line(13.2f, 10.0f, 17.2f, 10.0f);
            return true;
        case 173:  // node with a side branch (branch)
            ring(pen, 5.6f, 15.2f, 2.1f);
            ring(pen, 5.6f, 4.8f, 2.1f);
            ring(pen, 14.4f, 6.4f, 2.1f);
            pen.line(5.6f, 6.9f, 5.6f, 13.1f);
            // Runs from the bottom of the side ring (6.4 + 2.1) to the top of the lower ring,
            // where the straight line also ends.
            pen.cubic(12, 14.4f, 8.5f, 14.4f, 12.0f, 5.6f, 10.4f, 5.6f, 13.1f);
            return true;
        case 174:  // digits 0 and 1
            pen.circle(28, 6.4f, 10.0f, 2.8f, 5.2f);
            poly(pen, {{12.4f, 6.6f}, {14.8f, 4.8f}, {14.8f, 15.2f}}, 0.3f);
            pen.line(12.6f, 15.2f, 17.0f, 15.2f);
            return true;
        case 175:  // QR code
            pen.rounded_rect_b(3.0f, 3.0f, 8.4f, 8.4f, 1.0f);
            pen.rounded_rect_b(11.6f, 3.0f, 17.0f, 8.4f, 1.0f);
            pen.rounded_rect_b(3.0f, 11.6f, 8.4f, 17.0f, 1.0f);
            // Each solid square is 1.6 wide and shares its frame's centre: 5.7 for a frame from
            // 3.0 to 8.4.
            pen.fill_rounded_rect(4.9f, 4.9f, 6.5f, 6.5f, 0.0f);
            pen.fill_rounded_rect(13.5f, 4.9f, 15.1f, 6.5f, 0.0f);
            pen.fill_rounded_rect(4.9f, 13.5f, 6.5f, 15.1f, 0.0f);
            // The corner without a frame holds four loose blocks; the last is 1.6 wide instead of
            // 2.4, which makes the pattern uneven.
            pen.fill_rounded_rect(11.4f, 11.4f, 13.8f, 13.8f, 0.3f);
            pen.fill_rounded_rect(14.8f, 14.8f, 17.2f, 17.2f, 0.3f);
            pen.fill_rounded_rect(14.8f, 11.4f, 17.2f, 13.8f, 0.3f);
            pen.fill_rounded_rect(11.4f, 14.8f, 13.0f, 16.4f, 0.3f);
            return true;
        case 176:  // three curved blades around a centre
            for (int i = 0; i < 3; ++i) {
                // Blades are a third of a turn apart, starting at the top: -90, 30 and 150
                // degrees.
                const float a = static_cast<float>(i) * 2.0f * pi / 3.0f - pi / 2.0f;
                std::vector<IconPoint> p{{10.0f + std::cos(a - 0.2f) * 2.9f, 10.0f + std::sin(a - 0.2f) * 2.9f}};
                // Nine points on the outer circle sit between two inner points at radius 2.9, and
                // the later angles lean the blade to one side. It covers 1.2 of the 2.09 radians
                // per blade, which leaves a gap before the next.
                arc_points(p, 10.0f, 10.0f, 7.3f, 7.3f, a - 0.05f, a + 1.0f, 8);
                p.push_back({10.0f + std::cos(a + 0.9f) * 2.9f, 10.0f + std::sin(a + 0.9f) * 2.9f});
                // The outer points are about 0.96 apart, so the 45 percent limit in the corner
                // rounding holds the cut there to about 0.43, however large the rounding asked
                // for.
                pen.shape(p, 1.1f);
            }
            ring(pen, 10.0f, 10.0f, 1.5f);
            return true;
        default: return false;
    }
}

}  // namespace tv::kit::icon_recipes
