/*
 * Draws navigation symbols: chevrons, arrows, drag grips, window controls and a few objects such
 * as a house and a compass. paint_navigation turns an icon number into pen calls directly, with no
 * helper shapes and nothing kept between calls. Many recipes come in families that are mirrored or
 * turned copies of one another, so a change to one usually belongs in its relatives as well. An
 * arrow is a straight shaft plus a separate open path for the head, and the two have to agree on
 * the tip.
 */
#include "kit/icons/icon_recipes.hpp"

namespace tv::kit::icon_recipes {

// Covers the numbers 0 to 29 and returns true for them; the default branch returns false without
// drawing.
bool paint_navigation(const IconPen& pen, KitIcon icon) {
    switch (icon) {
        case 0:  // house
            // The roof is a path of its own. The walls start at y 8.0, just under the roof slope,
            // which is at about 7.4 where x is 5.
            poly(pen, {{3.0f, 9.2f}, {10.0f, 3.0f}, {17.0f, 9.2f}});
            // One open path goes down the left wall, around the doorway between x 8.6 and 11.4,
            // and up the right wall, so the floor line stays open at the door.
            poly(pen, {{5.0f, 8.0f}, {5.0f, 16.8f}, {8.6f, 16.8f}, {8.6f, 12.0f}, {11.4f, 12.0f}, {11.4f, 16.8f},
                       {15.0f, 16.8f}, {15.0f, 8.0f}});
            return true;
        case 1:  // magnifier
            ring(pen, 8.6f, 8.6f, 5.1f);
            // The handle starts where the rim faces down and right: 8.6 + 5.1 x 0.707 is about
            // 12.2 on both axes.
            pen.line(12.3f, 12.3f, 17.0f, 17.0f);
            return true;
        // Cases 2 to 5 are one chevron, 5 deep and 10 across, in four directions. Left and right
        // mirror each other with x becoming 20 - x, and up and down do so with y.
        case 2: poly(pen, {{12.2f, 5.0f}, {7.2f, 10.0f}, {12.2f, 15.0f}}); return true;
        case 3: poly(pen, {{7.8f, 5.0f}, {12.8f, 10.0f}, {7.8f, 15.0f}}); return true;
        case 4: poly(pen, {{5.0f, 12.2f}, {10.0f, 7.2f}, {15.0f, 12.2f}}); return true;
        case 5: poly(pen, {{5.0f, 7.8f}, {10.0f, 12.8f}, {15.0f, 7.8f}}); return true;
        case 6:  // double chevron left
            // The second chevron is the first moved right by 5, its own depth, so its tip at x
            // 10.2 is level with the open ends of the first.
            poly(pen, {{10.2f, 5.0f}, {5.2f, 10.0f}, {10.2f, 15.0f}});
            poly(pen, {{15.2f, 5.0f}, {10.2f, 10.0f}, {15.2f, 15.0f}});
            return true;
        case 7:  // double chevron right
            poly(pen, {{4.8f, 5.0f}, {9.8f, 10.0f}, {4.8f, 15.0f}});
            poly(pen, {{9.8f, 5.0f}, {14.8f, 10.0f}, {9.8f, 15.0f}});
            return true;
        case 8:  // chevrons up and down
            poly(pen, {{6.0f, 7.6f}, {10.0f, 3.6f}, {14.0f, 7.6f}});
            poly(pen, {{6.0f, 12.4f}, {10.0f, 16.4f}, {14.0f, 12.4f}});
            return true;
        case 9:  // arrow left
            // The shaft ends exactly on the middle point of the head, (4.2, 10). Cases 10 to 12
            // are the same arrow in the other directions, so a change in length or head size
            // applies to the four of them.
            pen.line(16.0f, 10.0f, 4.2f, 10.0f);
            poly(pen, {{9.4f, 4.8f}, {4.2f, 10.0f}, {9.4f, 15.2f}});
            return true;
        case 10:  // arrow right
            pen.line(4.0f, 10.0f, 15.8f, 10.0f);
            poly(pen, {{10.6f, 4.8f}, {15.8f, 10.0f}, {10.6f, 15.2f}});
            return true;
        case 11:  // arrow up
            pen.line(10.0f, 16.0f, 10.0f, 4.2f);
            poly(pen, {{4.8f, 9.4f}, {10.0f, 4.2f}, {15.2f, 9.4f}});
            return true;
        case 12:  // arrow down
            pen.line(10.0f, 4.0f, 10.0f, 15.8f);
            poly(pen, {{4.8f, 10.6f}, {10.0f, 15.8f}, {15.2f, 10.6f}});
            return true;
        case 13:  // arrow up-right
            // The shaft stops 0.2 short of the head's corner on both axes. Case 14 is this icon
            // turned by 180 degrees around (10, 10).
            pen.line(5.0f, 15.0f, 14.6f, 5.4f);
            poly(pen, {{7.4f, 5.2f}, {14.8f, 5.2f}, {14.8f, 12.6f}});
            return true;
        case 14:  // arrow down-left
            pen.line(15.0f, 5.0f, 5.4f, 14.6f);
            poly(pen, {{5.2f, 7.4f}, {5.2f, 14.8f}, {12.6f, 14.8f}});
            return true;
        case 15:  // arrow down then right
            poly(pen, {{5.0f, 3.4f}, {5.0f, 11.6f}, {15.6f, 11.6f}}, 1.6f);
            poly(pen, {{12.0f, 8.0f}, {15.6f, 11.6f}, {12.0f, 15.2f}});
            return true;
        case 16:  // arrow bending to the left (return)
            poly(pen, {{15.6f, 3.6f}, {15.6f, 11.0f}, {4.8f, 11.0f}}, 2.0f);
            poly(pen, {{8.6f, 7.2f}, {4.8f, 11.0f}, {8.6f, 14.8f}});
            return true;
        case 17:  // square with outgoing arrow (external link)
            // The box is left open at the upper right, between (9, 4) and (16, 11), to make room
            // for the arrow whose tip is at (16, 4).
            poly(pen, {{9.0f, 4.0f}, {4.0f, 4.0f}, {4.0f, 16.0f}, {16.0f, 16.0f}, {16.0f, 11.0f}}, 1.2f);
            pen.line(9.6f, 10.4f, 16.0f, 4.0f);
            poly(pen, {{11.4f, 4.0f}, {16.0f, 4.0f}, {16.0f, 8.6f}});
            return true;
        case 18:  // three dots in a row
            for (float x : {4.4f, 10.0f, 15.6f}) pen.dot(x, 10.0f, 1.3f);
            return true;
        case 19:  // three dots in a column
            for (float y : {4.4f, 10.0f, 15.6f}) pen.dot(10.0f, y, 1.3f);
            return true;
        case 20:  // four-way arrows (move)
            // Two full-length shafts serve the four arrows; each end, at 2.8 or 17.2, is also the
            // tip of one head.
            pen.line(10.0f, 2.8f, 10.0f, 17.2f);
            pen.line(2.8f, 10.0f, 17.2f, 10.0f);
            poly(pen, {{7.6f, 5.2f}, {10.0f, 2.8f}, {12.4f, 5.2f}});
            poly(pen, {{7.6f, 14.8f}, {10.0f, 17.2f}, {12.4f, 14.8f}});
            poly(pen, {{5.2f, 7.6f}, {2.8f, 10.0f}, {5.2f, 12.4f}});
            poly(pen, {{14.8f, 7.6f}, {17.2f, 10.0f}, {14.8f, 12.4f}});
            return true;
        case 21:  // grip of two columns of three dots
            // The dots are 5.2 apart in both directions, so the grip is an even lattice. Case 22
            // swaps x and y.
            for (float x : {7.4f, 12.6f}) {
                for (float y : {4.8f, 10.0f, 15.2f}) pen.dot(x, y, 1.15f);
            }
            return true;
        case 22:  // grip of two rows of three dots
            for (float y : {7.4f, 12.6f}) {
                for (float x : {4.8f, 10.0f, 15.2f}) pen.dot(x, y, 1.15f);
            }
            return true;
        case 23:  // arrows out to two corners (expand)
            // Here the heads sit at the outer ends of the shafts, while in case 24 they sit at the
            // inner ends; that alone turns expand into collapse. In both icons the second arrow is
            // the first turned by 180 degrees around the centre.
            pen.line(11.4f, 8.6f, 16.2f, 3.8f);
            poly(pen, {{11.6f, 3.8f}, {16.2f, 3.8f}, {16.2f, 8.4f}});
            pen.line(8.6f, 11.4f, 3.8f, 16.2f);
            poly(pen, {{3.8f, 11.6f}, {3.8f, 16.2f}, {8.4f, 16.2f}});
            return true;
        case 24:  // arrows in from two corners (collapse)
            pen.line(16.4f, 3.6f, 11.6f, 8.4f);
            poly(pen, {{11.6f, 4.2f}, {11.6f, 8.4f}, {15.8f, 8.4f}});
            pen.line(3.6f, 16.4f, 8.4f, 11.6f);
            poly(pen, {{4.2f, 11.6f}, {8.4f, 11.6f}, {8.4f, 15.8f}});
            return true;
        case 25:  // four corner brackets (full screen)
            // The arms are 4.2 long on a square from 3.4 to 16.6, which leaves an opening of 4.8
            // in the middle of each side.
            poly(pen, {{3.4f, 7.6f}, {3.4f, 3.4f}, {7.6f, 3.4f}}, 0.8f);
            poly(pen, {{12.4f, 3.4f}, {16.6f, 3.4f}, {16.6f, 7.6f}}, 0.8f);
            poly(pen, {{16.6f, 12.4f}, {16.6f, 16.6f}, {12.4f, 16.6f}}, 0.8f);
            poly(pen, {{7.6f, 16.6f}, {3.4f, 16.6f}, {3.4f, 12.4f}}, 0.8f);
            return true;
        case 26:  // two overlapping squares (copy)
            pen.rounded_rect_b(7.2f, 7.2f, 16.6f, 16.6f, 2.0f);
            // The rear square is left open and ends at 7.0, just before the front square's edge at
            // 7.2, so it appears to lie behind.
            poly(pen, {{12.8f, 7.0f}, {12.8f, 3.4f}, {3.4f, 3.4f}, {3.4f, 12.8f}, {7.0f, 12.8f}}, 1.4f);
            return true;
        case 27:  // arrow into a bracket (sign in)
            poly(pen, {{11.6f, 3.4f}, {16.2f, 3.4f}, {16.2f, 16.6f}, {11.6f, 16.6f}}, 1.4f);
            // The arrow comes from outside and stops at x 12, short of the bracket's back at 16.2.
            // In case 28 it starts inside the bracket and passes out through the open side.
            pen.line(3.4f, 10.0f, 12.0f, 10.0f);
            poly(pen, {{8.8f, 6.8f}, {12.0f, 10.0f}, {8.8f, 13.2f}});
            return true;
        case 28:  // arrow out of a bracket (sign out)
            poly(pen, {{8.4f, 3.4f}, {3.8f, 3.4f}, {3.8f, 16.6f}, {8.4f, 16.6f}}, 1.4f);
            pen.line(8.0f, 10.0f, 16.6f, 10.0f);
            poly(pen, {{13.4f, 6.8f}, {16.6f, 10.0f}, {13.4f, 13.2f}});
            return true;
        case 29:  // compass
            ring(pen, 10.0f, 10.0f, 7.2f);
            outline(pen, {{13.2f, 6.8f}, {11.2f, 11.2f}, {6.8f, 13.2f}, {8.8f, 8.8f}}, 0.3f);
            // Fills the half of the needle towards (13.2, 6.8). It reuses the two waist corners of
            // the outline above, so the corners must be changed in both lists.
            solid(pen, {{13.2f, 6.8f}, {11.2f, 11.2f}, {8.8f, 8.8f}}, 0.2f);
            return true;
        default: return false;
    }
}

}  // namespace tv::kit::icon_recipes
