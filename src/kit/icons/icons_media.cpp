/*
 * Draws playback, audio and camera symbols. paint_media selects a recipe by icon number and issues
 * pen calls, some with fixed coordinates and some from short loops that compute the positions of
 * bars, knobs or dots. Loudspeaker, microphone and repeat arrows are helpers because several icons
 * show the same base with a different addition, such as sound arcs, a cross or a slash. The
 * additions are drawn after the base and positioned to fit it, so moving a helper's shape means
 * checking the icons that use it.
 */
#include "kit/icons/icon_recipes.hpp"

namespace tv::kit::icon_recipes {

namespace {

// The front edge is the vertical side at x 10.2 from y 4 to 16. Its middle, (10.2, 10), is the
// centre of the sound arcs in cases 116 and 117.
void speaker(const IconPen& pen) {
    outline(pen, {{3.0f, 7.6f}, {6.2f, 7.6f}, {10.2f, 4.0f}, {10.2f, 16.0f}, {6.2f, 12.4f}, {3.0f, 12.4f}}, 0.7f);
}

void microphone(const IconPen& pen) {
    // The corner radius 2.8 is half the width of 5.6, which turns the top and bottom into half
    // circles.
    pen.rounded_rect_b(7.2f, 2.8f, 12.8f, 12.0f, 2.8f);
    // Lower half of a circle around (10, 9.4); its lowest point is 9.4 + 5.2 = 14.6, where the
    // stand begins.
    pen.arc(16, 10.0f, 9.4f, 5.2f, 5.2f, 0.0f, pi);
    pen.line(10.0f, 14.6f, 10.0f, 17.2f);
    pen.line(7.0f, 17.2f, 13.0f, 17.2f);
}

void repeat_arrows(const IconPen& pen) {
    poly(pen, {{3.6f, 11.0f}, {3.6f, 6.0f}, {15.4f, 6.0f}}, 1.8f);
    poly(pen, {{13.0f, 3.6f}, {15.4f, 6.0f}, {13.0f, 8.4f}});
    // The second arrow is the first one turned by 180 degrees around (10, 10), so (3.6, 11)
    // becomes (16.4, 9). Edit both together to keep the loop balanced.
    poly(pen, {{16.4f, 9.0f}, {16.4f, 14.0f}, {4.6f, 14.0f}}, 1.8f);
    poly(pen, {{7.0f, 11.6f}, {4.6f, 14.0f}, {7.0f, 16.4f}});
}

}  // namespace

// Handles the numbers 100 to 130. A false result means that no pen call was made.
bool paint_media(const IconPen& pen, KitIcon icon) {
    switch (icon) {
        case 100:  // vertical sliders
            // In each pair x places the track and y the knob on it. Case 101 holds the same pairs
            // swapped, so there x places the knob and y the track.
            for (IconPoint k : {IconPoint{5.0f, 12.4f}, {10.0f, 6.4f}, {15.0f, 10.6f}}) {
                pen.line(k.x, 3.0f, k.x, 17.0f);
                pen.disc(k.x, k.y, 2.1f);
            }
            return true;
        case 101:  // horizontal sliders
            for (IconPoint k : {IconPoint{12.4f, 5.0f}, {6.4f, 10.0f}, {10.6f, 15.0f}}) {
                pen.line(3.0f, k.y, 17.0f, k.y);
                pen.disc(k.x, k.y, 2.1f);
            }
            return true;
        case 102: {  // bars symmetric about the middle (waveform)
            // Half heights, measured up and down from y 10. The loop count is written out
            // separately and has to match the number of entries.
            const float half[] = {1.8f, 4.6f, 6.8f, 3.6f, 1.4f};
            for (int i = 0; i < 5; ++i) {
                // Gives 3.4, 6.7, 10.0, 13.3 and 16.6, which puts the tallest bar exactly in the
                // middle.
                const float x = 3.4f + 3.3f * static_cast<float>(i);
                pen.line(x, 10.0f - half[i], x, 10.0f + half[i]);
            }
            return true;
        }
        case 103: {  // bars rising from the base (levels)
            // These are y positions of the bar tops, not heights: 12.6 gives a bar of 4 above the
            // base at 16.6, and 3.4 gives one of 13.2.
            const float top[] = {12.6f, 9.6f, 6.2f, 3.4f};
            for (int i = 0; i < 4; ++i) {
                const float x = 4.0f + 4.0f * static_cast<float>(i);
                pen.line(x, 16.6f, x, top[i], 1.75f);
            }
            return true;
        }
        // The triangle reaches further right than left because its weight lies near the flat side:
        // the mean of its corners is x 9.6, close to the centre.
        case 104: solid(pen, {{6.4f, 3.8f}, {16.0f, 10.0f}, {6.4f, 16.2f}}, 1.0f); return true;
        case 105:
            pen.fill_rounded_rect(5.2f, 4.0f, 8.4f, 16.0f, 1.0f);
            pen.fill_rounded_rect(11.6f, 4.0f, 14.8f, 16.0f, 1.0f);
            return true;
        case 106: pen.fill_rounded_rect(4.6f, 4.6f, 15.4f, 15.4f, 2.0f); return true;
        case 107: pen.disc(10.0f, 10.0f, 5.8f); return true;
        case 108:  // skip to start
            solid(pen, {{15.2f, 4.4f}, {15.2f, 15.6f}, {7.4f, 10.0f}}, 0.8f);
            pen.line(5.0f, 4.4f, 5.0f, 15.6f, 1.75f);
            return true;
        case 109:  // skip to end
            // Mirror image of case 108 around x 10: the tip moves from 7.4 to 12.6 and the bar
            // from 5 to 15.
            solid(pen, {{4.8f, 4.4f}, {12.6f, 10.0f}, {4.8f, 15.6f}}, 0.8f);
            pen.line(15.0f, 4.4f, 15.0f, 15.6f, 1.75f);
            return true;
        case 110:  // rewind
            // The two triangles meet at x 10, where the tip of the right one touches the flat side
            // of the left one. Case 111 mirrors this.
            solid(pen, {{10.0f, 5.0f}, {10.0f, 15.0f}, {2.8f, 10.0f}}, 0.6f);
            solid(pen, {{17.2f, 5.0f}, {17.2f, 15.0f}, {10.0f, 10.0f}}, 0.6f);
            return true;
        case 111:  // fast forward
            solid(pen, {{2.8f, 5.0f}, {10.0f, 10.0f}, {2.8f, 15.0f}}, 0.6f);
            solid(pen, {{10.0f, 5.0f}, {17.2f, 10.0f}, {10.0f, 15.0f}}, 0.6f);
            return true;
        case 112: repeat_arrows(pen); return true;
        case 113:  // repeat once
            repeat_arrows(pen);
            // The small digit is centred on y 10, between the arrow lines at 6 and 14.
            poly(pen, {{8.8f, 8.8f}, {10.4f, 7.8f}, {10.4f, 12.2f}}, 0.3f);
            return true;
        case 114:  // shuffle
            poly(pen, {{3.0f, 6.0f}, {6.4f, 6.0f}, {13.0f, 14.0f}, {16.4f, 14.0f}}, 1.2f);
            poly(pen, {{3.0f, 14.0f}, {6.4f, 14.0f}, {13.0f, 6.0f}, {16.4f, 6.0f}}, 1.2f);
            poly(pen, {{14.2f, 3.8f}, {16.4f, 6.0f}, {14.2f, 8.2f}});
            poly(pen, {{14.2f, 11.8f}, {16.4f, 14.0f}, {14.2f, 16.2f}});
            return true;
        case 115:  // beamed music notes
            pen.line(7.8f, 5.2f, 7.8f, 14.2f);
            pen.line(15.2f, 3.8f, 15.2f, 12.8f);
            pen.line(7.8f, 5.2f, 15.2f, 3.8f, 1.95f);
            // The note head's centre is 2.0 left of its stem and its radius is 2.1, so the two
            // just overlap. The second note keeps the same offset.
            pen.disc(5.8f, 14.4f, 2.1f);
            pen.disc(13.2f, 13.0f, 2.1f);
            return true;
        case 116:  // loudspeaker loud
            speaker(pen);
            pen.arc(12, 10.2f, 10.0f, 3.2f, 3.2f, -0.9f, 0.9f);
            pen.arc(16, 10.2f, 10.0f, 6.0f, 6.0f, -0.95f, 0.95f);
            return true;
        case 117:  // loudspeaker soft
            speaker(pen);
            pen.arc(12, 10.2f, 10.0f, 3.2f, 3.2f, -0.9f, 0.9f);
            return true;
        case 118:  // loudspeaker muted
            speaker(pen);
            // The cross takes the space right of the speaker where the louder icons have their
            // arcs.
            pen.line(12.8f, 7.8f, 17.0f, 12.2f);
            pen.line(17.0f, 7.8f, 12.8f, 12.2f);
            return true;
        case 119: microphone(pen); return true;
        case 120: microphone(pen); pen.line(3.4f, 3.4f, 16.6f, 16.6f); return true;
        case 121:  // headphones
            // Upper half circle whose ends, (3.2, 11) and (16.8, 11), rest on the top edges of the
            // ear pads at y 11.
            pen.arc(24, 10.0f, 11.0f, 6.8f, 6.8f, pi, 2.0f * pi);
            pen.rounded_rect_b(2.6f, 11.0f, 6.0f, 16.8f, 1.4f);
            pen.rounded_rect_b(14.0f, 11.0f, 17.4f, 16.8f, 1.4f);
            return true;
        case 122:  // loudspeaker cabinet
            pen.rounded_rect_b(4.0f, 2.8f, 16.0f, 17.2f, 2.0f);
            ring(pen, 10.0f, 12.2f, 2.9f);
            pen.dot(10.0f, 6.2f, 1.1f);
            return true;
        case 123:  // piano keys
            pen.rounded_rect_b(2.8f, 3.4f, 17.2f, 16.6f, 1.6f);
            // The lines between the white keys start at y 10.4, slightly above the lower end of
            // the black keys at 10.6, so no gap shows. Each black key is centred on its line.
            pen.line(7.6f, 10.4f, 7.6f, 16.2f);
            pen.line(12.4f, 10.4f, 12.4f, 16.2f);
            pen.fill_rounded_rect(6.3f, 3.6f, 8.9f, 10.6f, 0.5f);
            pen.fill_rounded_rect(11.1f, 3.6f, 13.7f, 10.6f, 0.5f);
            return true;
        case 124:  // metronome
            outline(pen, {{7.6f, 2.8f}, {12.4f, 2.8f}, {15.8f, 17.0f}, {4.2f, 17.0f}}, 1.0f);
            pen.line(5.4f, 13.4f, 14.6f, 13.4f);
            pen.line(10.0f, 13.4f, 14.4f, 5.4f);
            return true;
        case 125:  // bent arrow with plus
            poly(pen, {{4.0f, 16.4f}, {4.0f, 9.0f}, {13.4f, 9.0f}}, 2.0f);
            poly(pen, {{10.8f, 6.4f}, {13.4f, 9.0f}, {10.8f, 11.6f}});
            pen.line(14.8f, 12.4f, 14.8f, 17.0f);
            pen.line(12.5f, 14.7f, 17.1f, 14.7f);
            return true;
        case 126:  // tuning fork
            poly(pen, {{7.0f, 3.0f}, {7.0f, 9.2f}, {10.0f, 11.6f}, {13.0f, 9.2f}, {13.0f, 3.0f}}, 1.6f);
            pen.line(10.0f, 11.6f, 10.0f, 17.0f);
            return true;
        case 127:  // dial with five dots on a base
            ring(pen, 10.0f, 11.4f, 3.8f);
            pen.line(10.0f, 11.4f, 10.0f, 8.6f);
            for (int i = 0; i < 5; ++i) {
                // Yields -150, -120, -90, -60 and -30 degrees. Negative angles point up because y
                // grows downward; i = 2 puts the middle dot at (10, 4.6), straight above the
                // pointer.
                const float a = -pi * (5.0f - static_cast<float>(i)) / 6.0f;
                pen.dot(10.0f + std::cos(a) * 6.8f, 11.4f + std::sin(a) * 6.8f, 0.85f);
            }
            pen.line(3.6f, 17.0f, 16.4f, 17.0f);
            return true;
        case 128:  // cable with plug
            pen.rounded_rect_b(9.0f, 4.4f, 15.0f, 10.0f, 1.2f);
            pen.line(10.8f, 2.2f, 10.8f, 4.2f);
            pen.line(13.2f, 2.2f, 13.2f, 4.2f);
            // The cable leaves the plug's underside at x 12, midway between the prongs, and its
            // two control points bend it into an S that ends at (5, 17.2).
            pen.cubic(16, 12.0f, 10.2f, 12.0f, 15.0f, 5.0f, 10.0f, 5.0f, 17.2f);
            return true;
        case 129:  // video camera
            pen.rounded_rect_b(2.8f, 5.4f, 12.8f, 14.6f, 2.0f);
            outline(pen, {{13.2f, 8.4f}, {17.2f, 6.0f}, {17.2f, 14.0f}, {13.2f, 11.6f}}, 0.6f);
            return true;
        case 130:  // photo camera
            outline(pen, {{2.8f, 6.4f}, {6.6f, 6.4f}, {8.0f, 4.2f}, {12.0f, 4.2f}, {13.4f, 6.4f}, {17.2f, 6.4f},
                          {17.2f, 16.0f}, {2.8f, 16.0f}}, 1.2f);
            ring(pen, 10.0f, 11.0f, 3.2f);
            return true;
        default: return false;
    }
}

}  // namespace tv::kit::icon_recipes
