/*
 * Checks the icon drawing code by its geometry, without reading pixels. The fixture runs a drawing
 * inside a headless frame and returns the captured vertices, whose bounds, counts and colours are
 * compared with values worked out by hand. Corner rounding, file name lookup and badge radius are
 * plain functions and are called directly. Expected numbers rest on a 20 unit icon grid and a
 * stroke 1.42 units wide.
 */
#include "../draw_capture.hpp"
#include "../kit_fixture.hpp"

#include "kit/icons/icon_pen.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tv::kit {
namespace {

using test::DrawCapture;
using test::HeadlessKit;

class KitIcons : public ::testing::Test {
protected:
    // The capture has to run while the frame is open, so the result is handed out through a local
    // that the callback fills by reference.
    template <typename F>
    DrawCapture paint(F&& f) {
        DrawCapture out;
        kit.frame({}, [&](Context&) { out = test::capture_drawing(f); });
        return out;
    }
    DrawCapture icon(KitIcon id, Rect rect, Color color = Color::white()) {
        return paint([&](const Painter& p) { paint_icon(id, p, rect, color); });
    }
    // GoogleTest builds a new fixture object for each test, so no frame state carries over from
    // one to the next.
    HeadlessKit kit;
};

// The rectangle is 16 wide and 24 high, so the square has side 16: one unit is 16 / 20 = 0.8 and
// the stroke 1.42 * 0.8 = 1.136. The spare height of 8 is split evenly, which puts the origin at y
// = 20 + 4 = 24.
TEST_F(KitIcons, PenUsesTheCentredSquare) {
    const std::optional<IconPen> pen = IconPen::make(Painter(nullptr), Rect{{10, 20}, {26, 44}}, Color::white());
    ASSERT_TRUE(pen.has_value());
    EXPECT_FLOAT_EQ(pen->unit(), 0.8f);
    EXPECT_NEAR(pen->stroke_width(), 1.136f, 1e-5f);
    EXPECT_FLOAT_EQ(pen->origin().x, 10.0f);
    EXPECT_FLOAT_EQ(pen->origin().y, 24.0f);
    // A zero width, an inverted rectangle and a NaN size must all yield no pen. NaN needs its own
    // case because every ordered comparison with it is false, so a plain "side <= 0" test would
    // let it through.
    for (Rect bad : {Rect{{0, 0}, {0, 10}}, Rect{{10, 10}, {0, 0}}, Rect{{0, 0}, {NAN, 10}}}) {
        EXPECT_FALSE(IconPen::make(Painter(nullptr), bad, Color::white()).has_value());
    }
    // Drawn, the ink stays inside the centred 16 x 16 square.
    const Rect b = icon(icons::search, Rect{{10, 20}, {26, 44}}).bounds(1);
    // The 0.6 allowance is for the soft anti-aliased edge, which reaches slightly past the ink.
    EXPECT_GE(b.min.y, 24.0f - 0.6f);
    EXPECT_LE(b.max.y, 40.0f + 0.6f);
    EXPECT_GE(b.min.x, 10.0f - 0.6f);
}

TEST_F(KitIcons, EveryIdDrawsAndNoIconDrawsNothing) {
    for (int id = 0; id < icon_count; ++id) {
        EXPECT_FALSE(icon(static_cast<KitIcon>(id), Rect{{0, 0}, {20, 20}}).empty()) << id;
    }
    // Ids outside the set must give an empty drawing, including 255.
    for (int id : {230, 231, 255}) EXPECT_TRUE(icon(static_cast<KitIcon>(id), Rect{{0, 0}, {20, 20}}).empty()) << id;
    EXPECT_TRUE(icon(icons::house, Rect{{10, 10}, {10, 30}}).empty());
    EXPECT_TRUE(icon(icons::house, Rect{{10, 10}, {0, 0}}).empty());
}

TEST_F(KitIcons, ZeroLengthLineIsADotOfAtLeast0_45) {
    struct Case {
        float side;
        float radius;
    };
    // Side 100 makes a unit 5 points, so half the stroke is 0.71 * 5 = 3.55. Side 2 would give
    // only 0.071, and there the minimum of 0.45 takes over. The point (10, 10) is the middle of
    // the grid, hence the disc at side / 2.
    for (Case c : {Case{2.0f, 0.45f}, Case{100.0f, 3.55f}}) {
        const DrawCapture dot = paint([&](const Painter& p) {
            IconPen::make(p, Rect{{0, 0}, {c.side, c.side}}, Color::white())->line(10, 10, 10, 10);
        });
        const DrawCapture disc = paint([&](const Painter& p) {
            p.fill_circle({c.side / 2.0f, c.side / 2.0f}, c.radius, Color::white());
        });
        // Must be fatal, as the loop below uses the dot's vertex count to index the disc.
        ASSERT_EQ(dot.vertices.size(), disc.vertices.size()) << c.side;
        for (std::size_t i = 0; i < dot.vertices.size(); ++i) {
            EXPECT_NEAR(dot.vertices[i].pos.x, disc.vertices[i].pos.x, 1e-4f);
            EXPECT_NEAR(dot.vertices[i].pos.y, disc.vertices[i].pos.y, 1e-4f);
        }
    }
}

// A translucent cap overlapping its line would be blended twice and show as a denser patch, so
// only opaque strokes get caps. One unit is 10 points here, and the path starts at x = 40.
TEST_F(KitIcons, TranslucentStrokesHaveNoCaps) {
    const IconPoint path[] = {{4, 10}, {16, 10}};
    const auto draw = [&](Color color) {
        return paint([&](const Painter& p) { IconPen::make(p, Rect{{0, 0}, {200, 200}}, color)->polyline(path, 0.0f); });
    };
    const DrawCapture opaque = draw(Color::white());
    const DrawCapture faint = draw(premultiply({255, 255, 255, 128}));
    // The caps reach half the stroke (7.1 points) past the ends.
    EXPECT_NEAR(opaque.bounds(1).min.x, 40.0f - 7.1f, 1.0f);
    // Without a cap the faint line begins at its first point, with just the soft edge beyond it.
    EXPECT_NEAR(faint.bounds(1).min.x, 40.0f, 0.6f);
    EXPECT_GT(opaque.vertices.size(), faint.vertices.size());
}

TEST_F(KitIcons, RoundedCornerFollowsTheTangentCircle) {
    const IconPoint check[] = {{4.0f, 10.2f}, {8.0f, 14.2f}, {16.0f, 6.0f}};
    const std::vector<IconPoint> out = round_icon_corners(check, false, 0.38f);
    // The two end points stay, and the one corner becomes six arc points: 2 + 6 = 8.
    ASSERT_EQ(out.size(), 8u);
    EXPECT_FLOAT_EQ(out.front().x, 4.0f);
    EXPECT_FLOAT_EQ(out.back().y, 6.0f);
    // Worked by hand: the half angle at (8, 14.2) is 44.64 degrees, so the tangent
    // distance is 0.38 / tan = 0.3848 and the arc radius 0.38.
    EXPECT_NEAR(out[1].x, 8.0f - 0.3848f * 0.70711f, 2e-3f);
    // The first arc point lies back along the incoming leg, whose direction is (0.70711, 0.70711).
    // The last, out[6], lies forward along the outgoing leg, so its x offset changes sign.
    EXPECT_NEAR(out[1].y, 14.2f - 0.3848f * 0.70711f, 2e-3f);
    EXPECT_NEAR(out[6].x, 8.0f + 0.3848f * 0.69813f, 2e-3f);
    EXPECT_NEAR(out[6].y, 14.2f - 0.3848f * 0.71597f, 2e-3f);
    // The arc's centre is on the bisector at 0.38 / sin(44.64 degrees) = 0.5408 from the corner,
    // almost straight towards smaller y. All six arc points must be one radius away from it.
    const float cx = 8.0f - 0.0030f, cy = 14.2f - 0.5408f;
    for (int i = 1; i <= 6; ++i) EXPECT_NEAR(std::hypot(out[i].x - cx, out[i].y - cy), 0.38f, 4e-3f) << i;

    // Straight runs, folds and tiny roundings stay as they are.
    const IconPoint straight[] = {{0, 0}, {5, 0}, {10, 0.01f}};
    EXPECT_EQ(round_icon_corners(straight, false, 1.0f).size(), 3u);
    EXPECT_EQ(round_icon_corners(check, false, 0.02f).size(), 3u);
    const IconPoint triangle[] = {{0, 0}, {10, 0}, {5, 8}};
    // A closed path has no ends to keep, so each of the three corners turns into six points: 3 * 6
    // = 18.
    EXPECT_EQ(round_icon_corners(triangle, true, 1.0f).size(), 18u);
}

TEST_F(KitIcons, GivenRecipesReachTheirPoints) {
    // At 10 points per unit the stroke is 14.2 points; edges are the points pushed out
    // by half a stroke (caps), worked by hand from the recipes' coordinates.
    struct Case {
        KitIcon id;
        Rect edges;  // in units
    };
    // For the close icon, the outermost points at 5 and 15 units move out by half a stroke, 0.71,
    // to 4.29 and 15.71. At 10 points per unit the left edge is then expected at 42.9.
    const Case cases[] = {
        {icons::close, Rect{{4.29f, 4.29f}, {15.71f, 15.71f}}},
        {icons::check_mark, Rect{{3.29f, 5.29f}, {16.71f, 14.75f}}},
        {icons::house, Rect{{2.29f, 2.42f}, {17.71f, 17.51f}}},
        {icons::eye, Rect{{1.59f, 4.64f}, {18.41f, 15.36f}}},
    };
    for (const Case& c : cases) {
        const Rect b = icon(c.id, Rect{{0, 0}, {200, 200}}).bounds(255);
        // The opaque core ends half a pixel inside the anti-aliased edge.
        EXPECT_NEAR(b.min.x, c.edges.min.x * 10.0f, 1.2f) << int(c.id);
        EXPECT_NEAR(b.min.y, c.edges.min.y * 10.0f, 1.2f) << int(c.id);
        EXPECT_NEAR(b.max.x, c.edges.max.x * 10.0f, 1.2f) << int(c.id);
        EXPECT_NEAR(b.max.y, c.edges.max.y * 10.0f, 1.2f) << int(c.id);
    }
}

TEST(KitIconFiles, FileNamesMapToDocumentIcons) {
    struct Case {
        const char* name;
        KitIcon icon;
    };
    // Matching ignores case and looks only at what follows the last dot, so "name.wav.bak" counts
    // as an unknown type. Unknown extensions, the empty name and names without a dot, such as
    // "wav", get the clock.
    const Case cases[] = {
        {"Notes.TXT", icons::document_with_text_lines}, {"a.md", icons::document_with_text_lines},        {"Readme.pdf", icons::document_with_text_lines},  {"take.FLAC", icons::document_with_a_music_note}, {"x.wav", icons::document_with_a_music_note},
        {"b.aiff", icons::document_with_a_music_note},    {"song.mid", icons::beamed_music_notes},   {"s.MusicXML", icons::beamed_music_notes}, {"x.json", icons::document_with_code_brackets},    {"cap.pcapng", icons::document_with_code_brackets},
        {"archive.zip", icons::clock}, {"md", icons::clock},      {"", icons::clock},           {"wav", icons::clock},      {"name.wav.bak", icons::clock},
    };
    for (const Case& c : cases) EXPECT_EQ(icon_for_file_name(c.name), c.icon) << c.name;
}

TEST(KitToneBadge, RadiusIsLimitedTo8Through16) {
    // The middle case fits 0.24 of the size (50 * 0.24 = 12). By that rule 20 would give 4.8 and
    // 80 would give 19.2, so those two exercise the lower and upper limits.
    EXPECT_FLOAT_EQ(tone_badge_radius(20.0f), 8.0f);
    EXPECT_FLOAT_EQ(tone_badge_radius(80.0f), 16.0f);
    EXPECT_FLOAT_EQ(tone_badge_radius(50.0f), 12.0f);
}

TEST_F(KitIcons, BadgePaintsItsToneColours) {
    const KitTheme theme = KitTheme::dark_preset();
    struct Case {
        Tone tone;
        Color fill;
        Color glyph;
    };
    // Each fill is the theme's surface colour shifted part of the way towards another theme
    // colour, with a share that depends on the tone. The glyph uses a theme colour unmixed.
    const Case cases[] = {
        {Tone::Info, lerp_color(theme.surface, theme.accent, 0.18f), theme.accent_strong},
        {Tone::Danger, lerp_color(theme.surface, theme.danger, 0.15f), theme.danger},
        {Tone::Neutral, lerp_color(theme.surface, theme.raised, 0.45f), theme.text_muted},
    };
    for (const Case& c : cases) {
        DrawCapture drawn;
        kit.frame({}, [&](Context& ctx) {
            Ui ui(ctx);
            drawn = test::capture_drawing([&](const Painter&) {
                tone_icon_badge(ui, theme, BadgeContent{icons::information, {}}, c.tone, true, 40.0f, 0.25f);
            });
        });
        // One vertex of exactly the expected colour is enough for each flag. Vertices with other
        // colours, such as faded edge ones, are ignored, and both flags start afresh for every
        // tone.
        bool fill = false;
        bool glyph = false;
        for (const ImDrawVert& v : drawn.vertices) {
            fill = fill || DrawCapture::kit_color(v) == c.fill;
            glyph = glyph || DrawCapture::kit_color(v) == c.glyph;
        }
        EXPECT_TRUE(fill) << int(c.tone);
        EXPECT_TRUE(glyph) << int(c.tone);
    }
}

}  // namespace
}  // namespace tv::kit
