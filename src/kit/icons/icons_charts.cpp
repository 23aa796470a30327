/*
 * Draws the icons for charts, money and trade from fixed coordinates on the icon grid. One switch
 * picks the recipe by id, and each recipe issues a few pen calls, directly or through the shared
 * shorthands, then returns true. An id without a case draws nothing and returns false. Outlines
 * that mix straight edges and curves are first gathered in a point vector and then stroked as one
 * path.
 */
#include "kit/icons/icon_recipes.hpp"

namespace tv::kit::icon_recipes {

namespace {

// The shared frame of the bar and line charts; y grows downwards, so the bend at 16.8 is the lower
// left.
void axes(const IconPen& pen) { poly(pen, {{3.2f, 3.0f}, {3.2f, 16.8f}, {17.0f, 16.8f}}, 0.8f); }

}  // namespace

bool paint_charts(const IconPen& pen, KitIcon icon) {
    switch (icon) {
        case 177:  // pulse line
            poly(pen, {{2.8f, 10.0f}, {6.4f, 10.0f}, {8.2f, 5.0f}, {11.2f, 15.0f}, {13.2f, 10.0f}, {17.2f, 10.0f}}, 0.5f);
            return true;
        case 178:  // trend up
            poly(pen, {{2.8f, 15.0f}, {7.6f, 10.2f}, {10.8f, 13.4f}, {16.8f, 7.4f}}, 0.5f);
            // Rounding by 0.38 pulls the tip of the head from (17.0, 7.2) to about (16.89, 7.31),
            // so the trend line stops slightly short of the corner.
            poly(pen, {{12.8f, 7.2f}, {17.0f, 7.2f}, {17.0f, 11.4f}});
            return true;
        case 179:  // trend down
            // The trend-up icon with every y replaced by 20 - y; change the two together.
            poly(pen, {{2.8f, 5.0f}, {7.6f, 9.8f}, {10.8f, 6.6f}, {16.8f, 12.6f}}, 0.5f);
            poly(pen, {{12.8f, 12.8f}, {17.0f, 12.8f}, {17.0f, 8.6f}});
            return true;
        case 180:  // bar chart
            axes(pen);
            // The round end adds half the width, so a bar reaches 14.975 and stays clear of the
            // axis, whose stroke begins near 16.09.
            pen.line(7.0f, 14.0f, 7.0f, 10.4f, 1.95f);
            pen.line(10.6f, 14.0f, 10.6f, 5.8f, 1.95f);
            pen.line(14.2f, 14.0f, 14.2f, 8.4f, 1.95f);
            return true;
        case 181:  // line chart
            axes(pen);
            poly(pen, {{6.0f, 13.0f}, {9.2f, 8.8f}, {12.0f, 11.4f}, {16.2f, 5.6f}}, 0.5f);
            return true;
        case 182: {  // pie chart
            // Three quarters of a turn from the right, by way of the bottom, to the top; the two
            // radii close the open quarter.
            pen.arc(24, 10.0f, 10.6f, 6.6f, 6.6f, 0.0f, 1.5f * pi);
            pen.line(10.0f, 10.6f, 16.6f, 10.6f);
            pen.line(10.0f, 10.6f, 10.0f, 4.0f);
            // Starts with the wedge's tip, set 1.6 right of and above the pie's centre. The arc
            // adds 11 points and shape closes the path back to the tip.
            std::vector<IconPoint> wedge{{11.6f, 9.0f}};
            arc_points(wedge, 11.6f, 9.0f, 6.0f, 6.0f, -0.5f * pi, 0.0f, 10);
            pen.shape(wedge, 0.4f);
            return true;
        }
        case 183:  // gauge
            pen.arc(24, 10.0f, 12.6f, 7.0f, 7.0f, pi, 2.0f * pi);
            // The needle is 6 units long (3.6 across, 4.8 up), one less than the dial's radius.
            pen.line(10.0f, 12.6f, 13.6f, 7.8f);
            pen.dot(10.0f, 12.6f, 1.2f);
            pen.line(3.0f, 15.6f, 17.0f, 15.6f);
            return true;
        case 184:  // percent sign
            pen.line(15.0f, 4.0f, 5.0f, 16.0f);
            ring(pen, 5.8f, 5.8f, 2.2f);
            ring(pen, 14.2f, 14.2f, 2.2f);
            return true;
        case 185: {  // dollar sign
            // The first point is entered by hand because bezier_points leaves it out. Each curve
            // starts where the last ended, which gives 1 + 30 points without duplicates.
            std::vector<IconPoint> s{{13.6f, 6.0f}};
            bezier_points(s, {13.6f, 6.0f}, {12.6f, 4.4f}, {6.2f, 4.0f}, {6.2f, 7.4f}, 10);
            bezier_points(s, {6.2f, 7.4f}, {6.2f, 10.4f}, {13.8f, 9.4f}, {13.8f, 12.8f}, 10);
            bezier_points(s, {13.8f, 12.8f}, {13.8f, 16.0f}, {7.2f, 16.0f}, {6.2f, 14.0f}, 10);
            // The curves are already finely sampled, so rounding is switched off.
            pen.polyline(s, 0.0f);
            pen.line(10.0f, 2.6f, 10.0f, 17.4f);
            return true;
        }
        case 186:  // stack of coins
            pen.circle(28, 7.6f, 5.0f, 4.6f, 1.8f);
            // The lower coins show just their front halves.
            pen.arc(12, 7.6f, 8.4f, 4.6f, 1.8f, 0.0f, pi);
            pen.arc(12, 7.6f, 11.8f, 4.6f, 1.8f, 0.0f, pi);
            pen.line(3.0f, 5.0f, 3.0f, 11.8f);
            // Ends at 8.6, where it meets the ring of the coin in front; the left side runs the
            // full height.
            pen.line(12.2f, 5.0f, 12.2f, 8.6f);
            ring(pen, 12.6f, 12.8f, 4.4f);
            pen.line(12.6f, 10.6f, 12.6f, 15.0f, 1.2f);
            return true;
        case 187:  // bank card
            pen.rounded_rect_b(2.6f, 4.4f, 17.4f, 15.6f, 2.0f);
            // The thick band's round ends reach 2.025, still within the frame's stroke, whose
            // outer edge is near 1.89.
            pen.line(2.9f, 8.0f, 17.1f, 8.0f, 1.75f);
            pen.line(5.4f, 12.4f, 8.6f, 12.4f);
            return true;
        case 188:  // receipt
            // The lower edge runs right to left, alternating between 17.2 and 15.8 for the torn
            // paper.
            outline(pen, {{4.4f, 2.8f}, {15.6f, 2.8f}, {15.6f, 17.2f}, {13.7f, 15.8f}, {11.9f, 17.2f}, {10.0f, 15.8f},
                          {8.1f, 17.2f}, {6.3f, 15.8f}, {4.4f, 17.2f}}, 0.4f);
            pen.line(7.2f, 6.6f, 12.8f, 6.6f);
            pen.line(7.2f, 9.6f, 12.8f, 9.6f);
            pen.line(7.2f, 12.6f, 10.4f, 12.6f);
            return true;
        case 189:  // wallet
            pen.rounded_rect_b(2.8f, 5.0f, 17.2f, 16.2f, 2.0f);
            poly(pen, {{4.2f, 5.2f}, {12.8f, 2.9f}, {14.0f, 5.0f}}, 0.6f);
            pen.rounded_rect_b(11.6f, 8.6f, 17.2f, 12.6f, 1.2f);
            pen.dot(14.0f, 10.6f, 0.8f);
            return true;
        case 190:  // calculator
            pen.rounded_rect_b(4.0f, 2.8f, 16.0f, 17.2f, 2.0f);
            pen.rounded_rect_b(6.4f, 5.0f, 13.6f, 8.4f, 0.6f);
            for (float y : {11.4f, 14.4f}) {
                for (float x : {7.4f, 10.0f, 12.6f}) pen.dot(x, y, 0.8f);
            }
            return true;
        case 191:  // balance scale
            pen.line(10.0f, 3.4f, 10.0f, 16.6f);
            pen.line(5.6f, 16.8f, 14.4f, 16.8f);
            pen.line(4.0f, 5.6f, 16.0f, 5.6f);
            // Each pass draws one pan around its beam end x: two cords spreading 2 units each way
            // and a bowl 2.4 wide each way.
            for (float x : {4.0f, 16.0f}) {
                poly(pen, {{x - 2.0f, 11.0f}, {x, 5.8f}, {x + 2.0f, 11.0f}}, 0.3f);
                pen.arc(12, x, 11.0f, 2.4f, 1.8f, 0.0f, pi);
            }
            return true;
        case 192:  // briefcase
            pen.rounded_rect_b(2.8f, 6.0f, 17.2f, 16.4f, 2.0f);
            poly(pen, {{7.4f, 6.0f}, {7.4f, 3.6f}, {12.6f, 3.6f}, {12.6f, 6.0f}}, 0.8f);
            pen.line(3.0f, 10.6f, 17.0f, 10.6f);
            return true;
        case 193:  // cube (package)
            outline(pen, {{10.0f, 2.6f}, {16.6f, 6.2f}, {16.6f, 13.8f}, {10.0f, 17.4f}, {3.4f, 13.8f}, {3.4f, 6.2f}}, 0.8f);
            // The inner edges start 0.2 inside the outline's corners, so their ends sit under its
            // stroke.
            poly(pen, {{3.6f, 6.3f}, {10.0f, 9.8f}, {16.4f, 6.3f}}, 0.5f);
            pen.line(10.0f, 9.8f, 10.0f, 17.2f);
            return true;
        case 194:  // shopping bag
            outline(pen, {{4.0f, 6.4f}, {16.0f, 6.4f}, {16.8f, 17.0f}, {3.2f, 17.0f}}, 1.0f);
            // The upper half circle stands on the bag's top edge, from x = 7 to 13.
            pen.arc(12, 10.0f, 6.4f, 3.0f, 3.0f, pi, 2.0f * pi);
            return true;
        default: return false;
    }
}

}  // namespace tv::kit::icon_recipes
