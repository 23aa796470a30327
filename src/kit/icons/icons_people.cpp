/*
 * Draws symbols around people, messages and marks of favour: bells, persons, an envelope, stars, a
 * heart and a flame. paint_people chooses the recipe by icon number and returns whether it had
 * one. Curved shapes are built as a point list, with each curve starting where the previous piece
 * ended, and then given to the pen in one call. Stars come from a helper that returns their
 * corners, and the bell is a helper because it is also shown with a slash.
 */
#include "kit/icons/icon_recipes.hpp"

namespace tv::kit::icon_recipes {

namespace {

// The path starts at the crown, runs down the right side, crosses the rim and climbs the left
// side, whose points mirror the right ones with x becoming 20 - x. Change both sides together to
// keep the bell even.
void bell(const IconPen& pen) {
    std::vector<IconPoint> p{{10.0f, 3.2f}};
    bezier_points(p, {10.0f, 3.2f}, {13.8f, 3.2f}, {14.8f, 6.4f}, {14.8f, 9.4f}, 8);
    bezier_points(p, {14.8f, 9.4f}, {14.8f, 12.0f}, {16.4f, 13.2f}, {16.4f, 14.4f}, 6);
    p.push_back({3.6f, 14.4f});
    bezier_points(p, {3.6f, 14.4f}, {3.6f, 13.2f}, {5.2f, 12.0f}, {5.2f, 9.4f}, 6);
    bezier_points(p, {5.2f, 9.4f}, {5.2f, 6.4f}, {6.2f, 3.2f}, {10.0f, 3.2f}, 8);
    // The left side ends at the crown point that seeded the list, so that duplicate is taken off.
    p.pop_back();
    pen.shape(p, 0.6f);
    // The clapper is the lower half of a flat ellipse, set 1.0 below the rim at y 14.4.
    pen.arc(10, 10.0f, 15.4f, 2.0f, 1.8f, 0.0f, pi);
}

// Places 2 x tips points at equal angles, alternating between the outer and inner radius, and does
// not repeat the first point at the end. With 5 tips the step is 36 degrees. A start of -pi / 2
// puts the first tip straight up, so centre (10, 10.6) and outer radius 7.6 begin at (10, 3.0).
// Zero or fewer tips give an empty list, as the loop with its division never runs.
std::vector<IconPoint> star_points(float cx, float cy, int tips, float outer, float inner, float start) {
    std::vector<IconPoint> p;
    for (int i = 0; i < tips * 2; ++i) {
        const float a = start + static_cast<float>(i) * pi / static_cast<float>(tips);
        const float r = i % 2 == 0 ? outer : inner;
        p.push_back({cx + std::cos(a) * r, cy + std::sin(a) * r});
    }
    return p;
}

}  // namespace

// Handles the numbers 213 to 229 and returns false for others before any drawing.
bool paint_people(const IconPen& pen, KitIcon icon) {
    switch (icon) {
        case 213: bell(pen); return true;
        case 214: bell(pen); pen.line(3.0f, 3.0f, 17.0f, 17.0f); return true;
        case 215:  // tag
            outline(pen, {{3.0f, 3.0f}, {10.2f, 3.0f}, {17.0f, 9.8f}, {9.8f, 17.0f}, {3.0f, 10.2f}}, 1.0f);
            ring(pen, 7.0f, 7.0f, 1.3f);
            return true;
        case 216:  // hash sign
            pen.line(8.0f, 3.2f, 6.6f, 16.8f);
            pen.line(13.4f, 3.2f, 12.0f, 16.8f);
            // The crossbars are shifted by 0.4 against each other to follow the lean of the
            // upright strokes.
            pen.line(3.6f, 7.4f, 16.8f, 7.4f);
            pen.line(3.2f, 12.6f, 16.4f, 12.6f);
            return true;
        case 217:  // sparkles
            pen.fill(star_points(8.4f, 11.2f, 4, 6.0f, 1.7f, -pi / 2.0f), 0.3f);
            pen.fill(star_points(15.0f, 5.0f, 4, 3.0f, 0.9f, -pi / 2.0f), 0.2f);
            return true;
        case 218:  // star
            // The centre lies below 10 because a five-pointed star reaches less far down than up:
            // it spans y 3.0 to about 16.7.
            pen.shape(star_points(10.0f, 10.6f, 5, 7.6f, 3.3f, -pi / 2.0f), 0.7f);
            return true;
        case 219: {  // heart
            std::vector<IconPoint> p{{10.0f, 6.2f}};
            // From the notch at (10, 6.2) the path goes around the left lobe to the bottom tip,
            // then back up the mirrored right lobe to the notch.
            bezier_points(p, {10.0f, 6.2f}, {8.6f, 3.4f}, {3.0f, 3.4f}, {3.0f, 8.2f}, 10);
            bezier_points(p, {3.0f, 8.2f}, {3.0f, 11.6f}, {7.0f, 14.6f}, {10.0f, 16.8f}, 10);
            bezier_points(p, {10.0f, 16.8f}, {13.0f, 14.6f}, {17.0f, 11.6f}, {17.0f, 8.2f}, 10);
            bezier_points(p, {17.0f, 8.2f}, {17.0f, 3.4f}, {11.4f, 3.4f}, {10.0f, 6.2f}, 10);
            p.pop_back();
            pen.shape(p, 0.4f);
            return true;
        }
        case 220:  // person
            ring(pen, 10.0f, 6.6f, 3.4f);
            // Upper half of an ellipse for the shoulders. Its top is at 17.4 - 5.6 = 11.8, leaving
            // 1.8 below the head.
            pen.arc(20, 10.0f, 17.4f, 6.2f, 5.6f, pi, 2.0f * pi);
            return true;
        case 221:  // two persons
            ring(pen, 7.4f, 7.0f, 3.0f);
            pen.arc(16, 7.4f, 17.4f, 5.0f, 5.0f, pi, 2.0f * pi);
            ring(pen, 14.0f, 5.8f, 2.5f);
            // Just the right quarter of the shoulders is drawn for the rear person, because the
            // front one covers the other side.
            pen.arc(12, 13.6f, 14.6f, 4.0f, 4.0f, -0.5f * pi, 0.0f);
            return true;
        case 222:  // person with plus
            ring(pen, 8.0f, 6.6f, 3.2f);
            pen.arc(16, 8.0f, 17.4f, 5.6f, 5.4f, pi, 2.0f * pi);
            pen.line(15.6f, 7.2f, 15.6f, 12.0f);
            pen.line(13.2f, 9.6f, 18.0f, 9.6f);
            return true;
        case 223:  // envelope
            pen.rounded_rect_b(2.6f, 4.6f, 17.4f, 15.4f, 1.8f);
            poly(pen, {{3.2f, 5.4f}, {10.0f, 10.8f}, {16.8f, 5.4f}}, 0.6f);
            return true;
        case 224:  // paper plane (send)
            outline(pen, {{17.2f, 2.8f}, {2.8f, 9.0f}, {8.4f, 11.6f}, {11.0f, 17.2f}}, 0.7f);
            pen.line(8.4f, 11.6f, 17.0f, 3.0f);
            return true;
        case 225:  // speech bubble
            // The bottom edge is walked from right to left and dips to (5.6, 16.8) on the way,
            // which makes the tail part of the outline.
            outline(pen, {{3.0f, 4.0f}, {17.0f, 4.0f}, {17.0f, 13.6f}, {9.0f, 13.6f}, {5.6f, 16.8f}, {5.6f, 13.6f}, {3.0f, 13.6f}}, 1.6f);
            return true;
        case 226:  // flag
            pen.line(4.4f, 2.8f, 4.4f, 17.4f);
            outline(pen, {{4.6f, 3.6f}, {15.8f, 3.6f}, {13.2f, 7.4f}, {15.8f, 11.2f}, {4.6f, 11.2f}}, 0.6f);
            return true;
        case 227:  // medal with ribbon
            ring(pen, 10.0f, 12.6f, 4.6f);
            // The ribbon's open ends at y 8.2 meet the rim of the ring, which is at about that
            // height 1.4 either side of its centre.
            poly(pen, {{8.6f, 8.2f}, {6.2f, 2.8f}, {13.8f, 2.8f}, {11.4f, 8.2f}}, 0.6f);
            pen.dot(10.0f, 12.6f, 1.2f);
            return true;
        case 228: {  // flame
            std::vector<IconPoint> p{{10.0f, 17.2f}};
            bezier_points(p, {10.0f, 17.2f}, {6.2f, 17.2f}, {4.2f, 14.2f}, {4.8f, 11.2f}, 10);
            bezier_points(p, {4.8f, 11.2f}, {5.4f, 8.2f}, {8.6f, 7.0f}, {9.0f, 2.8f}, 10);
            bezier_points(p, {9.0f, 2.8f}, {12.4f, 5.0f}, {15.6f, 8.6f}, {15.4f, 12.2f}, 10);
            bezier_points(p, {15.4f, 12.2f}, {15.2f, 15.4f}, {13.0f, 17.2f}, {10.0f, 17.2f}, 10);
            p.pop_back();
            pen.shape(p, 0.5f);
            pen.cubic(10, 10.0f, 15.4f, 8.2f, 15.4f, 8.4f, 12.6f, 10.6f, 11.0f);
            return true;
        }
        case 229: {  // light bulb
            std::vector<IconPoint> p{{7.6f, 13.6f}};
            // Sweeps over the top from lower left to lower right, about 260 degrees, between the
            // two neck points. No point is dropped here, since the path stays open at the neck and
            // the lines below form the base.
            arc_points(p, 10.0f, 7.8f, 5.2f, 5.2f, pi - 0.7f, 2.0f * pi + 0.7f, 24);
            p.push_back({12.4f, 13.6f});
            pen.polyline(p, 0.6f);
            pen.line(7.8f, 14.6f, 12.2f, 14.6f);
            pen.line(8.4f, 16.8f, 11.6f, 16.8f);
            return true;
        }
        default: return false;
    }
}

}  // namespace tv::kit::icon_recipes
