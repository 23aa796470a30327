/*
 * Draws editing symbols such as undo, trash can and text alignment as strokes, dots and paths on a
 * small grid where x grows to the right and y grows downward. paint_editing picks a recipe by icon
 * number, sends its geometry straight to the pen and reports whether the number was known. Two
 * helpers hold the page shapes that the copy and duplicate icons share. The palette and the drop
 * first collect their points in a local vector and reach the pen as one path, so their pieces must
 * be appended in drawing order.
 */
#include "kit/icons/icon_recipes.hpp"

namespace tv::kit::icon_recipes {

namespace {

// The rear sheet is an open path that stops where the front sheet begins. Its right edge ends at y
// 5.6, just above the front sheet's top at 5.8, and its bottom edge ends at x 6.8, short of the
// front sheet's left side at 7.4. If front_page moves, these two ends must move too, or the sheets
// will cross.
void back_page(const IconPen& pen) {
    poly(pen, {{12.0f, 5.6f}, {12.0f, 2.8f}, {3.4f, 2.8f}, {3.4f, 14.4f}, {6.8f, 14.4f}}, 1.0f);
}

void front_page(const IconPen& pen) {
    // The slanted step from (13.4, 5.8) to (16.6, 9.0) cuts off the page corner, and the path
    // after it draws the fold 0.2 inside that cut.
    outline(pen, {{7.4f, 5.8f}, {13.4f, 5.8f}, {16.6f, 9.0f}, {16.6f, 17.2f}, {7.4f, 17.2f}}, 1.0f);
    poly(pen, {{13.2f, 6.0f}, {13.2f, 9.2f}, {16.4f, 9.2f}}, 0.5f);
}

}  // namespace

// Returns true after the recipe has gone to the pen, and false with nothing drawn for a number
// that has no case. The numbers 74 to 99 handled here do not overlap those of the painters for
// layout, media, navigation and people.
bool paint_editing(const IconPen& pen, KitIcon icon) {
    switch (icon) {
        case 74: pen.line(10.0f, 2.6f, 10.0f, 17.4f, 1.95f); return true;
        case 75: pen.line(2.6f, 10.0f, 17.4f, 10.0f, 1.95f); return true;
        case 76:  // cross (close)
            pen.line(5.0f, 5.0f, 15.0f, 15.0f);
            pen.line(15.0f, 5.0f, 5.0f, 15.0f);
            return true;
        case 77:  // undo
            poly(pen, {{7.2f, 4.2f}, {3.8f, 7.6f}, {7.2f, 11.0f}});
            pen.line(4.2f, 7.6f, 11.8f, 7.6f);
            // Half circle around (11.8, 11.6) with radius 4: it starts at (11.8, 7.6), where the
            // upper line ends, and finishes at (11.8, 15.6), where the lower line starts. Changing
            // the radius means moving both lines.
            pen.arc(16, 11.8f, 11.6f, 4.0f, 4.0f, -0.5f * pi, 0.5f * pi);
            pen.line(11.8f, 15.6f, 7.6f, 15.6f);
            return true;
        case 78:  // redo
            poly(pen, {{12.8f, 4.2f}, {16.2f, 7.6f}, {12.8f, 11.0f}});
            pen.line(15.8f, 7.6f, 8.2f, 7.6f);
            // This is the undo icon mirrored with x becoming 20 - x. The end angle is -1.5 pi
            // rather than 0.5 pi so that the sweep runs backwards through the left side; with 0.5
            // pi it would bulge to the right.
            pen.arc(16, 8.2f, 11.6f, 4.0f, 4.0f, -0.5f * pi, -1.5f * pi);
            pen.line(8.2f, 15.6f, 12.4f, 15.6f);
            return true;
        case 79:  // two overlapping pages (copy)
            back_page(pen);
            front_page(pen);
            return true;
        case 80:  // two overlapping pages with plus (duplicate)
            back_page(pen);
            front_page(pen);
            // The plus is centred on x 12, the middle of the front sheet, and starts at y 10.8 to
            // stay below the fold at 9.2.
            pen.line(12.0f, 10.8f, 12.0f, 14.8f, 1.3f);
            pen.line(10.0f, 12.8f, 14.0f, 12.8f, 1.3f);
            return true;
        case 81:  // trash can
            pen.line(3.4f, 5.4f, 16.6f, 5.4f);
            poly(pen, {{7.6f, 5.2f}, {7.6f, 3.0f}, {12.4f, 3.0f}, {12.4f, 5.2f}}, 0.6f);
            poly(pen, {{5.0f, 5.8f}, {5.8f, 17.0f}, {14.2f, 17.0f}, {15.0f, 5.8f}}, 1.2f);
            pen.line(8.6f, 9.0f, 8.6f, 14.0f);
            pen.line(11.4f, 9.0f, 11.4f, 14.0f);
            return true;
        case 82:  // pencil
            outline(pen, {{13.2f, 3.4f}, {16.6f, 6.8f}, {7.2f, 16.2f}, {3.2f, 16.8f}, {3.8f, 12.8f}}, 0.7f);
            // Runs parallel to the blunt end of the pencil, which is shifted by (-2, 2) to get
            // this line, so both ends land on the long sides.
            pen.line(11.2f, 5.4f, 14.6f, 8.8f);
            return true;
        case 83:  // scissors
            ring(pen, 6.0f, 14.4f, 2.6f);
            ring(pen, 14.0f, 14.4f, 2.6f);
            // The blade starts 1.5 right of and 2.1 above the ring centre, a distance of about
            // 2.6, which is the ring radius. So it touches the handle without entering it.
            pen.line(7.5f, 12.3f, 14.2f, 3.0f);
            pen.line(12.5f, 12.3f, 5.8f, 3.0f);
            return true;
        case 84:  // eraser
            outline(pen, {{11.0f, 3.6f}, {16.6f, 9.2f}, {10.0f, 15.8f}, {6.6f, 15.8f}, {3.4f, 12.6f}, {3.4f, 11.2f}}, 0.8f);
            pen.line(7.0f, 7.6f, 12.8f, 13.4f);
            pen.line(11.6f, 16.6f, 16.8f, 16.6f);
            return true;
        case 85:  // magic wand with sparkles
            pen.line(3.4f, 16.6f, 12.4f, 7.6f);
            pen.line(14.6f, 2.4f, 14.6f, 6.2f, 1.2f);
            pen.line(12.7f, 4.3f, 16.5f, 4.3f, 1.2f);
            pen.line(16.4f, 9.2f, 16.4f, 11.8f, 1.2f);
            pen.line(15.1f, 10.5f, 17.7f, 10.5f, 1.2f);
            pen.line(8.6f, 2.6f, 8.6f, 5.2f, 1.2f);
            pen.line(7.3f, 3.9f, 9.9f, 3.9f, 1.2f);
            return true;
        case 86:  // die showing five
            pen.rounded_rect_b(3.0f, 3.0f, 17.0f, 17.0f, 3.0f);
            // The first point names its type because the bare pairs after it give the compiler
            // nothing to deduce the list's element type from.
            for (IconPoint p : {IconPoint{6.8f, 6.8f}, {13.2f, 6.8f}, {10.0f, 10.0f}, {6.8f, 13.2f}, {13.2f, 13.2f}}) {
                pen.dot(p.x, p.y, 1.05f);
            }
            return true;
        case 87:  // vertical dashes
            pen.line(10.0f, 2.8f, 10.0f, 5.4f);
            pen.line(10.0f, 8.7f, 10.0f, 11.3f);
            pen.line(10.0f, 14.6f, 10.0f, 17.2f);
            return true;
        case 88:  // two arrowheads pointing inward
            poly(pen, {{5.0f, 3.4f}, {10.0f, 8.0f}, {15.0f, 3.4f}});
            poly(pen, {{5.0f, 16.6f}, {10.0f, 12.0f}, {15.0f, 16.6f}});
            pen.line(3.4f, 10.0f, 16.6f, 10.0f);
            return true;
        case 89:  // plus
            pen.line(10.0f, 4.0f, 10.0f, 16.0f);
            pen.line(4.0f, 10.0f, 16.0f, 10.0f);
            return true;
        // Same bar as the horizontal stroke of the plus in case 89, so swapping the two icons
        // leaves that stroke in place.
        case 90: pen.line(4.0f, 10.0f, 16.0f, 10.0f); return true;  // minus
        case 91:  // funnel (filter)
            outline(pen, {{3.0f, 4.0f}, {17.0f, 4.0f}, {11.6f, 10.6f}, {11.6f, 16.4f}, {8.4f, 14.8f}, {8.4f, 10.6f}}, 0.8f);
            return true;
        case 92:  // up and down arrows (sort)
            pen.line(6.4f, 16.0f, 6.4f, 4.2f);
            poly(pen, {{3.6f, 7.0f}, {6.4f, 4.2f}, {9.2f, 7.0f}});
            pen.line(13.6f, 4.0f, 13.6f, 15.8f);
            poly(pen, {{10.8f, 13.0f}, {13.6f, 15.8f}, {16.4f, 13.0f}});
            return true;
        case 93:  // circular arrow (refresh)
            // The sweep of 5.4 radians leaves a gap of about 0.9 at the top. Its end angle 4.4
            // lies at about (8.1, 4.1), which is the middle point of the arrowhead below, so a new
            // angle or radius needs a new arrowhead.
            pen.arc(28, 10.0f, 10.0f, 6.2f, 6.2f, -1.0f, 4.4f);
            poly(pen, {{4.8f, 2.4f}, {8.1f, 4.1f}, {6.4f, 7.4f}});
            return true;
        case 94:  // lines aligned left
            // The three alignment icons share the rows 4.8, 8.4, 11.8 and 15.2 and the same two
            // long lines; just the short lines move sideways.
            pen.line(3.4f, 4.8f, 16.6f, 4.8f);
            pen.line(3.4f, 8.4f, 12.0f, 8.4f);
            pen.line(3.4f, 11.8f, 16.6f, 11.8f);
            pen.line(3.4f, 15.2f, 10.4f, 15.2f);
            return true;
        case 95:  // lines centred
            pen.line(3.4f, 4.8f, 16.6f, 4.8f);
            pen.line(6.0f, 8.4f, 14.0f, 8.4f);
            pen.line(3.4f, 11.8f, 16.6f, 11.8f);
            pen.line(6.8f, 15.2f, 13.2f, 15.2f);
            return true;
        case 96:  // lines aligned right
            pen.line(3.4f, 4.8f, 16.6f, 4.8f);
            pen.line(8.0f, 8.4f, 16.6f, 8.4f);
            pen.line(3.4f, 11.8f, 16.6f, 11.8f);
            pen.line(9.6f, 15.2f, 16.6f, 15.2f);
            return true;
        case 97:  // letter T (text)
            pen.line(4.4f, 4.4f, 15.6f, 4.4f);
            pen.line(10.0f, 4.4f, 10.0f, 16.0f);
            pen.line(7.6f, 16.0f, 12.4f, 16.0f);
            return true;
        case 98: {  // palette
            std::vector<IconPoint> p;
            arc_points(p, 10.0f, 10.0f, 7.0f, 7.0f, 0.7f, 2.0f * pi - 0.2f, 28);
            // Closes the gap in the circle with an inward dent. It starts at the arc's last point
            // and ends at (15.36, 14.51), which is the arc's start: 10 + 7 cos 0.7 and 10 + 7 sin
            // 0.7. Those numbers must be worked out again if the arc changes.
            bezier_points(p, p.back(), {12.6f, 10.4f}, {12.4f, 13.4f}, {15.36f, 14.51f}, 8);
            pen.polyline(p, 0.0f);
            for (IconPoint d : {IconPoint{6.8f, 8.2f}, {9.6f, 5.8f}, {13.0f, 6.8f}, {6.6f, 12.2f}}) pen.dot(d.x, d.y, 1.0f);
            return true;
        }
        case 99: {  // drop
            std::vector<IconPoint> p{{10.0f, 2.8f}};
            bezier_points(p, {10.0f, 2.8f}, {8.0f, 6.0f}, {4.8f, 8.6f}, {4.8f, 12.0f}, 10);
            // Going from pi down to 0 takes the arc through the bottom at y 17.2, from (4.8, 12)
            // to (15.2, 12), the ends of the two side curves.
            arc_points(p, 10.0f, 12.0f, 5.2f, 5.2f, pi, 0.0f, 16);
            bezier_points(p, {15.2f, 12.0f}, {15.2f, 8.6f}, {12.0f, 6.0f}, {10.0f, 2.8f}, 10);
            // The last curve comes back to the tip that seeded the path, so the repeated point is
            // removed before the shape is drawn.
            p.pop_back();
            pen.shape(p, 0.3f);
            return true;
        }
        default: return false;
    }
}

}  // namespace tv::kit::icon_recipes
