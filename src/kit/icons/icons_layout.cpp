/*
 * Draws layout symbols: grids, split panels, lists, tables, layers and pins. paint_layout maps an
 * icon number to pen calls, and many of its recipes start from one shared panel frame and add
 * dividers or small marks. Since those dividers are placed by hand to fit the frame, a change to
 * the frame affects each recipe built on it.
 */
#include "kit/icons/icon_recipes.hpp"

namespace tv::kit::icon_recipes {

namespace {

// The frame is 14.4 wide and 13.2 high, centred on (10, 10). Dividers in the cases below start and
// end 0.4 inside it, at x 3.2 and 16.8 or y 3.8 and 16.2, so these values depend on the frame's
// edges.
void panel(const IconPen& pen) { pen.rounded_rect_b(2.8f, 3.4f, 17.2f, 16.6f, 2.0f); }

void pin(const IconPen& pen) {
    outline(pen, {{7.0f, 3.0f}, {13.0f, 3.0f}, {12.2f, 8.2f}, {15.0f, 11.8f}, {5.0f, 11.8f}, {7.8f, 8.2f}}, 0.9f);
    pen.line(10.0f, 12.0f, 10.0f, 17.2f);
}

}  // namespace

// Handles the numbers 30 to 49; for others it returns false and leaves the pen untouched.
bool paint_layout(const IconPen& pen, KitIcon icon) {
    switch (icon) {
        case 30:  // four squares (grid)
            // The squares have sides of 5.4 and a gap of 2.4 between them, which centres the group
            // on 10.
            pen.rounded_rect_b(3.4f, 3.4f, 8.8f, 8.8f, 1.4f);
            pen.rounded_rect_b(11.2f, 3.4f, 16.6f, 8.8f, 1.4f);
            pen.rounded_rect_b(3.4f, 11.2f, 8.8f, 16.6f, 1.4f);
            pen.rounded_rect_b(11.2f, 11.2f, 16.6f, 16.6f, 1.4f);
            return true;
        case 31: panel(pen); pen.line(7.8f, 3.8f, 7.8f, 16.2f); return true;
        case 32: panel(pen); pen.line(12.2f, 3.8f, 12.2f, 16.2f); return true;
        case 33: panel(pen); pen.line(3.2f, 7.6f, 16.8f, 7.6f); return true;
        case 34: panel(pen); pen.line(3.2f, 12.4f, 16.8f, 12.4f); return true;
        case 35:  // panel split into columns with arrows
            panel(pen);
            pen.line(10.0f, 3.8f, 10.0f, 16.2f);
            // The tips point away from the divider, at x 5 and 15, mirrored around the middle.
            poly(pen, {{7.0f, 8.0f}, {5.0f, 10.0f}, {7.0f, 12.0f}});
            poly(pen, {{13.0f, 8.0f}, {15.0f, 10.0f}, {13.0f, 12.0f}});
            return true;
        case 36:  // panel split into rows with arrows
            panel(pen);
            pen.line(3.2f, 10.0f, 16.8f, 10.0f);
            poly(pen, {{8.0f, 7.6f}, {10.0f, 5.6f}, {12.0f, 7.6f}});
            poly(pen, {{8.0f, 12.4f}, {10.0f, 14.4f}, {12.0f, 12.4f}});
            return true;
        // Splits the width into exact thirds: 14.4 / 3 = 4.8, giving 2.8 + 4.8 = 7.6 and then
        // 12.4. Case 38 does the same with the height, 13.2 / 3 = 4.4, giving 7.8 and 12.2.
        case 37: panel(pen); pen.line(7.6f, 3.8f, 7.6f, 16.2f); pen.line(12.4f, 3.8f, 12.4f, 16.2f); return true;
        case 38: panel(pen); pen.line(3.2f, 7.8f, 16.8f, 7.8f); pen.line(3.2f, 12.2f, 16.8f, 12.2f); return true;
        case 39:  // bulleted list
            for (float y : {5.4f, 10.0f, 14.6f}) {
                pen.dot(4.4f, y, 1.05f);
                pen.line(8.0f, y, 16.6f, y);
            }
            return true;
        case 40:  // indented list
            pen.line(3.4f, 4.8f, 16.6f, 4.8f);
            pen.line(7.6f, 8.4f, 16.6f, 8.4f);
            pen.line(7.6f, 11.8f, 16.6f, 11.8f);
            pen.line(3.4f, 15.2f, 16.6f, 15.2f);
            return true;
        case 41:  // frame with vertical bars of different heights
            pen.rounded_rect_b(2.8f, 2.8f, 17.2f, 17.2f, 2.4f);
            // The bars stand on a common base at y 13.8. The second y is the top, so the smaller
            // value 6.2 makes the tallest bar.
            pen.line(6.8f, 13.8f, 6.8f, 10.4f);
            pen.line(10.0f, 13.8f, 10.0f, 6.2f);
            pen.line(13.2f, 13.8f, 13.2f, 8.6f);
            return true;
        case 42:  // table
            panel(pen);
            pen.line(3.2f, 7.8f, 16.8f, 7.8f);
            pen.line(3.2f, 12.2f, 16.8f, 12.2f);
            pen.line(8.2f, 3.8f, 8.2f, 16.2f);
            return true;
        case 43:  // stacked layers
            outline(pen, {{10.0f, 3.0f}, {17.0f, 6.8f}, {10.0f, 10.6f}, {3.0f, 6.8f}}, 0.9f);
            // The lower layers show just their front edges, as the layer above hides the rest.
            // Each is the lower edge of the one above moved down by 3.4: 6.8, 10.2, 13.6 at the
            // sides.
            poly(pen, {{3.0f, 10.2f}, {10.0f, 14.0f}, {17.0f, 10.2f}}, 0.9f);
            poly(pen, {{3.0f, 13.6f}, {10.0f, 17.4f}, {17.0f, 13.6f}}, 0.9f);
            return true;
        case 44:  // plus with a diagonal stroke
            // The plus is centred on (6.4, 6.4), above the diagonal, and the minus of case 45 on
            // (13.6, 13.6), the opposite spot below the same diagonal.
            pen.line(6.4f, 3.4f, 6.4f, 9.4f);
            pen.line(3.4f, 6.4f, 9.4f, 6.4f);
            pen.line(16.2f, 3.8f, 3.8f, 16.2f);
            return true;
        case 45:  // minus with a diagonal stroke
            pen.line(10.6f, 13.6f, 16.6f, 13.6f);
            pen.line(16.2f, 3.8f, 3.8f, 16.2f);
            return true;
        case 46:  // crosshair
            ring(pen, 10.0f, 10.0f, 6.0f);
            pen.line(10.0f, 2.6f, 10.0f, 6.4f);
            pen.line(10.0f, 13.6f, 10.0f, 17.4f);
            pen.line(2.6f, 10.0f, 6.4f, 10.0f);
            pen.line(13.6f, 10.0f, 17.4f, 10.0f);
            pen.dot(10.0f, 10.0f, 0.9f);
            return true;
        case 47: pin(pen); return true;
        case 48: pin(pen); pen.line(3.2f, 3.2f, 16.8f, 16.8f); return true;
        case 49:  // window with a title bar
            panel(pen);
            pen.line(3.2f, 7.4f, 16.8f, 7.4f);
            // The dots sit at y 5.4, halfway between the frame's top at 3.4 and the title line at
            // 7.4.
            pen.dot(5.4f, 5.4f, 0.7f);
            pen.dot(7.6f, 5.4f, 0.7f);
            return true;
        default: return false;
    }
}

}  // namespace tv::kit::icon_recipes
