/*
 * Checks how triangle meshes become pixels. prepare_mesh validates, scales and orients a mesh,
 * plan_mesh lists its drawing steps, and rasterize_mesh draws the prepared mesh into a Surface and
 * can record a MeshOp for what it drew. Several tests compare two routes to one result: a
 * rectangle against its two triangles, a band against the whole drawing, a checked mesh against
 * one tested triangle by triangle. prepare_mesh can refuse a mesh, so its result must be tested
 * before it is used.
 */
#include "raster/mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "raster/pixel.hpp"
#include "simd_levels.hpp"

namespace tv::raster {
namespace {

using test::word;

constexpr TextureId kWhite{TextureId::kManaged, 0};

// A 2 x 1 texture: texel 0 opaque white (the toolkit's white texel), texel 1 half red.
TextureStore store_with_white() {
    TextureStore store(false);
    // The second texel is premultiplied: its red of 128 equals its alpha of 128.
    const std::pair<TextureId, ImageDelta> up{
        kWhite, ImageDelta{2, 1, {0xFFFFFFFFu, word(128, 0, 0, 128)}, {0, 0, 0, 0}, std::nullopt}};
    store.update_textures({&up, 1});
    return store;
}

// Without u and v a vertex samples texel 0, opaque white, so its colour alone decides what is
// drawn.
Vertex vtx(float x, float y, std::uint32_t colour, float u = 0, float v = 0) { return Vertex{{x, y}, {u, v}, colour}; }

// Rectangle (x0, y0)-(x1, y1) as triangles (0, 1, 2), (0, 2, 3).
void add_rect(Mesh& m, float x0, float y0, float x1, float y1, std::uint32_t colour, bool textured = false) {
    // Read before the pushes, so the six indices point at the new corners even if the mesh already
    // has vertices.
    const auto base = static_cast<std::uint32_t>(m.vertices.size());
    // Untextured corners share the coordinate (0, 0), so the texture has one value over the
    // rectangle and the pair can be drawn as a solid fill.
    const float u1 = textured ? 1.0f : 0.0f, v1 = textured ? 1.0f : 0.0f;
    m.vertices.push_back(vtx(x0, y0, colour, 0, 0));
    m.vertices.push_back(vtx(x1, y0, colour, u1, 0));
    m.vertices.push_back(vtx(x1, y1, colour, u1, v1));
    m.vertices.push_back(vtx(x0, y1, colour, 0, v1));
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(base + i);
}

// Result of one drawing: the 32 x 24 pixels row by row, and the operations in the order they were
// recorded.
struct Drawn {
    std::vector<std::uint32_t> pixels;
    std::vector<MeshOp> ops;
};

// Draws on a zeroed canvas. A mesh that prepare_mesh refuses gives back the zeros and an empty
// operation list, with no other sign of the refusal.
Drawn draw(const Mesh& mesh, SimdLevel level = SimdLevel::Scalar, const TextureStore& store = store_with_white()) {
    Drawn out{std::vector<std::uint32_t>(32 * 24, 0), {}};
    Surface s(out.pixels.data(), out.pixels.size(), 32, 24);
    const auto prepared = prepare_mesh(mesh, false, 1.0f);
    if (prepared) rasterize_mesh(level, store, s, {0, 0, 32, 24}, prepared->mesh, Point{0, 0}, SubpixelPrecision::Fine, &out.ops);
    return out;
}

// The operation list shows which path was taken, which pixels alone may not, since two paths can
// draw the same picture. Two triangles found to form a rectangle give one operation; a triangle
// left alone gives its own.
TEST(MeshRaster, ClassifiesTrianglesAndPairsRectangles) {
    using enum MeshOp;
    const std::uint32_t opaque = word(10, 20, 30, 255), half = word(10, 20, 30, 128);
    struct Case {
        const char* what;
        Mesh mesh;
        std::vector<MeshOp> ops;
    };
    std::vector<Case> cases;
    {
        Mesh m{kWhite, {}, {}};
        add_rect(m, 1, 1, 9, 9, opaque);
        cases.push_back({"opaque rectangle", m, {FillRectSolid}});
    }
    {
        Mesh m{kWhite, {}, {}};
        // The rectangles span 1-7, 8-14, 15-21 and 22-28 across, one pixel apart. Each must pair
        // its own two triangles and give one operation.
        for (int k = 0; k < 4; ++k) add_rect(m, 1.0f + 7 * k, 1, 7.0f + 7 * k, 9, half);
        cases.push_back({"four translucent rectangles", m, {BlendRectSolid, BlendRectSolid, BlendRectSolid, BlendRectSolid}});
    }
    {
        Mesh m{kWhite, {}, {}};
        add_rect(m, 1, 1, 9, 9, opaque);
        m.indices.resize(9, 0);
        // Triangle (0, 1, 3) has no partner after it, so one rectangle fill is followed by one
        // span fill.
        m.indices[6] = 0, m.indices[7] = 1, m.indices[8] = 3;
        cases.push_back({"unpaired last triangle", m, {FillRectSolid, FillSpanSolid}});
    }
    {
        Mesh m{kWhite, {}, {}};
        add_rect(m, 1, 1, 9, 9, opaque);
        // Vertex 3 belongs to the second triangle alone. The first, (0, 1, 2), keeps one opaque
        // colour and is filled; the second, (0, 2, 3), now mixes two colours and alphas, so it is
        // shaded and blended.
        m.vertices[3].colour = half;  // the partner has another colour
        cases.push_back({"partner of another colour", m, {FillSpanSolid, ShadeSpanBlend}});
    }
    {
        Mesh m{kWhite, {0, 1, 2}, {vtx(0, 0, word(255, 0, 0, 255)), vtx(20, 0, word(0, 255, 0, 255)), vtx(0, 20, word(0, 0, 255, 255))}};
        cases.push_back({"opaque gradient", m, {ShadeSpanOpaque}});
        Mesh t = m;
        // One vertex with alpha 100 is enough to rule out the opaque path.
        t.vertices[1].colour = word(0, 100, 0, 100);
        cases.push_back({"translucent gradient", t, {ShadeSpanBlend}});
        Mesh u = m;
        // u = 0.75 across 2 texels is 1.5, inside texel 1. The vertex colours are opaque, so the
        // texel's alpha of 128 is what forces blending.
        for (Vertex& v : u.vertices) v.uv = {0.75f, 0};  // the half-red texel
        cases.push_back({"translucent texel", u, {ShadeSpanBlend}});
    }
    {
        Mesh m{kWhite, {}, {}};
        add_rect(m, 2, 2, 10, 10, opaque, true);
        cases.push_back({"glyph quad", m, {TextureRect}});
        Mesh skew = m;
        // Moving one corner breaks the right angles, so the pair falls back to two separate
        // triangles.
        skew.vertices[2].pos.x = 11;
        cases.push_back({"glyph not a rectangle", skew, {TextureSpanBlend, TextureSpanBlend}});
        Mesh shaded = m;
        // Vertex 0 is in both triangles, so both carry a gradient and they are not drawn as a
        // rectangle.
        shaded.vertices[0].colour = half;
        cases.push_back({"textured gradient", shaded, {TextureShadeSpan, TextureShadeSpan}});
    }
    for (const Case& c : cases) EXPECT_EQ(draw(c.mesh).ops, c.ops) << c.what;
}

// A pair taken as a rectangle must draw what its two triangles drawn one by one draw, over
// a background of every kind of alpha, at every level. A textured rectangle off texel
// centres steps its coordinates along its rows rather than by the triangles' planes, so it
// is compared across levels only (rect_test).
TEST(MeshRaster, RectanglePathDrawsWhatItsTwoTrianglesDraw) {
    using enum MeshOp;
    constexpr std::size_t kW = 48, kH = 40;
    constexpr TextureId kGlyphs{TextureId::kUser, 7};
    std::mt19937 rng(80);
    TextureStore store = store_with_white();
    // A linear 16 x 16 texture, as the font atlas is filtered.
    const std::pair<TextureId, ImageDelta> glyphs{kGlyphs, ImageDelta{16, 16, test::edge_words(256, rng), {1, 0, 0, 0}, std::nullopt}};
    // Adds a second texture to the same store; the white one stays in use for the untextured
    // cases.
    store.update_textures({&glyphs, 1});
    const auto background = test::edge_words(kW * kH, rng);
    const std::uint32_t opaque = word(10, 200, 30, 255), half = word(100, 20, 30, 128);
    struct Case {
        const char* what;
        std::array<float, 4> rect;  // x0, y0, x1, y1
        std::array<float, 4> clip;
        std::uint32_t colour;
        bool textured;
        std::array<float, 4> uv;    // u0, v0, u1, v1 (textured)
        MeshOp op;
    };
    const std::array<float, 4> all{0, 0, float(kW), float(kH)};
    // Pixel centres lie at .5, so these edges probe which centres count as inside: 2.4 to 5.4
    // covers centres 2.5, 3.5 and 4.5, while 2.5001 starts at 3.5. The strip from 7.1 to 7.4 holds
    // no centre, yet its operation is still reported. The textured cases map one texel to one
    // pixel, as in the last one: half of 16 texels over 8 pixels.
    const Case cases[] = {
        {"aligned opaque", {2, 3, 30, 19}, all, opaque, false, {}, FillRectSolid},
        {"aligned translucent", {2, 3, 30, 19}, all, half, false, {}, BlendRectSolid},
        {"half-pixel edges", {2.5f, 3.5f, 5.5f, 9.5f}, all, opaque, false, {}, FillRectSolid},
        {"fractional edges", {2.4f, 3.25f, 5.4f, 9.75f}, all, half, false, {}, BlendRectSolid},
        {"edges just past a centre", {2.5001f, 3.4999f, 17.5001f, 9.4999f}, all, opaque, false, {}, FillRectSolid},
        {"one pixel", {7, 7, 8, 8}, all, opaque, false, {}, FillRectSolid},
        {"thinner than a pixel, no centre", {7.1f, 2, 7.4f, 30}, all, opaque, false, {}, FillRectSolid},
        {"clipped on every side", {-5, -3, 60, 50}, {4.5f, 6, 20.25f, 33}, half, false, {}, BlendRectSolid},
        {"texel per pixel", {10, 20, 26, 36}, all, opaque, true, {0, 0, 1, 1}, TextureRect},
        {"texel per pixel, tinted and clipped", {10, 20, 26, 36}, {12, 22, 40, 30}, half, true, {0, 0, 1, 1}, TextureRect},
        {"part of the texture", {3, 4, 11, 8}, all, opaque, true, {0.25f, 0.5f, 0.75f, 0.75f}, TextureRect},
    };
    for (SimdLevel level : test::kAllLevels) {
        if (!simd_level_supported(level)) continue;
        for (const Case& c : cases) {
            Mesh quad{c.textured ? kGlyphs : kWhite, {}, {}};
            const auto [x0, y0, x1, y1] = c.rect;
            const auto [u0, v0, u1, v1] = c.textured ? c.uv : std::array<float, 4>{};
            quad.vertices = {vtx(x0, y0, c.colour, u0, v0), vtx(x1, y0, c.colour, u1, v0), vtx(x1, y1, c.colour, u1, v1),
                             vtx(x0, y1, c.colour, u0, v1)};
            quad.indices = {0, 1, 2, 0, 2, 3};
            const auto draw_into = [&](const Mesh& mesh, std::vector<std::uint32_t>& pixels, std::vector<MeshOp>* ops) {
                Surface s(pixels.data(), pixels.size(), kW, kH);
                const auto prepared = prepare_mesh(mesh, false, 1.0f);
                // A failed ASSERT leaves the lambda, not the whole test. It keeps an empty result
                // from being dereferenced on the next line.
                ASSERT_TRUE(prepared);
                rasterize_mesh(level, store, s, c.clip, prepared->mesh, Point{0, 0}, SubpixelPrecision::Fine, ops);
            };
            // Both routes start from the same background, so a pixel left out, or a translucent
            // one blended twice along the shared diagonal, makes them differ.
            std::vector<std::uint32_t> fast = background, triangles = background;
            std::vector<MeshOp> ops;
            draw_into(quad, fast, &ops);
            EXPECT_EQ(ops, std::vector<MeshOp>{c.op}) << c.what;
            for (std::size_t t = 0; t < 2; ++t) {
                Mesh one = quad;
                // Takes indices 0-2, then 3-5, and keeps the vertices, so each mesh has a lone
                // triangle with nothing to pair with. Both draw into one buffer, in the order the
                // quad lists them.
                one.indices.assign(quad.indices.begin() + 3 * t, quad.indices.begin() + 3 * t + 3);
                draw_into(one, triangles, nullptr);
            }
            EXPECT_EQ(fast, triangles) << c.what << " at " << simd_level_name(level);
        }
    }
}

TEST(MeshRaster, EitherWindingGivesTheSamePixels) {
    Mesh ccw{kWhite, {0, 1, 2}, {vtx(1, 1, word(255, 0, 0, 255)), vtx(25, 3, word(0, 255, 0, 200)), vtx(4, 20, word(0, 0, 255, 255))}};
    Mesh cw = ccw;
    // Swapping two indices reverses the winding; the triangle covers the same area with the same
    // colours at its corners.
    cw.indices = {0, 2, 1};
    for (SimdLevel level : test::kAllLevels) {
        if (!simd_level_supported(level)) continue;
        const Drawn a = draw(ccw, level), b = draw(cw, level);
        EXPECT_EQ(a.pixels, b.pixels);
        // Rules out that the two agree because nothing was drawn.
        EXPECT_NE(a.pixels, std::vector<std::uint32_t>(a.pixels.size(), 0));
    }
}

// A band is set up over the whole triangle and starts partway down it: its rows must be
// those of the whole drawing, for every plane a walk interpolates, and no other row written.
TEST(MeshRaster, BandsGiveTheRowsOfTheWholeDrawing) {
    Mesh m{kWhite, {}, {}};
    // Appends three vertices of its own per triangle, so neighbouring shapes share no corner and
    // cannot be taken for a rectangle by index.
    const auto add = [&](Vertex a, Vertex b, Vertex c) {
        const auto base = static_cast<std::uint32_t>(m.vertices.size());
        m.vertices.insert(m.vertices.end(), {a, b, c});
        for (std::uint32_t i : {0u, 1u, 2u}) m.indices.push_back(base + i);
    };
    const std::uint32_t tint = word(200, 150, 100, 220);
    add(vtx(0.5f, 0.3f, tint), vtx(9.7f, 1.1f, tint), vtx(3.2f, 23.6f, tint));  // solid
    add(vtx(10.2f, 0.8f, word(255, 0, 0, 255)), vtx(17.9f, 2.4f, word(0, 255, 0, 90)),
        vtx(12.1f, 22.7f, word(0, 0, 255, 200)));                                    // shaded
    add(vtx(18.3f, 1.6f, tint, 0.1f, 0.2f), vtx(25.8f, 0.4f, tint, 0.9f, 0.6f),
        vtx(21.4f, 23.2f, tint, 0.4f, 0.9f));                                        // textured
    add(vtx(26.1f, 5.3f, word(255, 255, 0, 255), 0.0f, 0.5f), vtx(31.7f, 6.2f, word(0, 255, 255, 180), 1.0f, 0.5f),
        vtx(27.9f, 20.8f, word(255, 0, 255, 255), 0.5f, 0.5f));                       // both
    add(vtx(4.4f, 9.2f, word(30, 60, 90, 255)), vtx(8.6f, 10.1f, word(90, 60, 30, 160)),
        vtx(6.3f, 12.7f, word(60, 90, 30, 255)));                                     // a few rows
    // Rectangles across several bands: opaque, translucent, textured.
    const auto add_quad = [&](float x0, float y0, float x1, float y1, std::uint32_t colour, bool textured) {
        const auto base = static_cast<std::uint32_t>(m.vertices.size());
        const float u1 = textured ? 1.0f : 0.0f;
        m.vertices.insert(m.vertices.end(), {vtx(x0, y0, colour, 0, 0), vtx(x1, y0, colour, u1, 0),
                                             vtx(x1, y1, colour, u1, u1), vtx(x0, y1, colour, 0, u1)});
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(base + i);
    };
    add_quad(1.5f, 2.5f, 6.5f, 18.5f, word(10, 200, 30, 255), false);
    add_quad(14.25f, 3.75f, 29.5f, 21.25f, word(100, 20, 30, 128), false);
    add_quad(2.4f, 13.3f, 30.6f, 22.8f, tint, true);
    // The background is neither zero nor opaque, so an untouched row can be told from a cleared
    // one, and blending depends on what was there.
    const std::uint32_t background = word(20, 40, 60, 200);
    const auto prepared = prepare_mesh(m, false, 1.0f);
    ASSERT_TRUE(prepared);
    const TextureStore store = store_with_white();
    for (SimdLevel level : test::kAllLevels) {
        if (!simd_level_supported(level)) continue;
        // Draws rows y0 up to but not including y1 onto a full canvas with a fresh background.
        const auto render = [&](std::int64_t y0, std::int64_t y1) {
            std::vector<std::uint32_t> pixels(32 * 24, background);
            Surface s(pixels.data(), pixels.size(), 32, 24);
            rasterize_mesh(level, store, s, {0, 0, 32, 24}, prepared->mesh, Point{0, 0}, SubpixelPrecision::Fine,
                           nullptr, y0, y1);
            return pixels;
        };
        const std::vector<std::uint32_t> whole = render(0, INT64_MAX);
        ASSERT_NE(whole, std::vector<std::uint32_t>(whole.size(), background));
        // Takes single rows, bands that begin partway down a shape, and one that runs past the
        // bottom: of 23-40, row 23 alone exists on the canvas.
        for (const auto& [y0, y1] : std::vector<std::pair<std::int64_t, std::int64_t>>{
                 {0, 1}, {1, 7}, {7, 8}, {8, 16}, {11, 12}, {5, 19}, {16, 24}, {23, 40}}) {
            const std::vector<std::uint32_t> band = render(y0, y1);
            for (std::int64_t y = 0; y < 24; ++y) {
                const bool inside = y >= y0 && y < y1;
                for (std::size_t x = 0; x < 32; ++x) {
                    const std::size_t i = static_cast<std::size_t>(y) * 32 + x;
                    ASSERT_EQ(band[i], inside ? whole[i] : background)
                        << "band " << y0 << "-" << y1 << " at " << x << ", " << y;
                }
            }
            // A buffer that holds the band's rows alone gives them too.
            const auto first = static_cast<std::size_t>(y0), last = std::min<std::size_t>(static_cast<std::size_t>(y1), 24);
            // For band 23-40 the end is cut to 24, which leaves one row of 32 words; band 5-19
            // needs 14 rows, 448 words.
            std::vector<std::uint32_t> rows((last - first) * 32, background);
            // The surface still states the full 24 rows, because the mesh keeps its canvas
            // coordinates.
            Surface s(rows.data(), rows.size(), 32, 24);
            // Tells which canvas row the buffer begins with. Without it, canvas row 5 would be
            // looked up five rows into a buffer that already begins at row 5.
            s.first_row = first;
            rasterize_mesh(level, store, s, {0, 0, 32, 24}, prepared->mesh, Point{0, 0}, SubpixelPrecision::Fine, nullptr,
                           y0, y1);
            // The buffer's first row is canvas row y0, so band 5-19 is compared from word 5 * 32 =
            // 160 of the whole drawing.
            ASSERT_TRUE(std::equal(rows.begin(), rows.end(), whole.begin() + static_cast<std::ptrdiff_t>(first * 32)))
                << "band buffer " << y0 << "-" << y1 << " at " << simd_level_name(level);
        }
    }
}

TEST(MeshRaster, UnusableTrianglesAreSkippedAndTheRestDrawn) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Mesh good{kWhite, {}, {}};
    add_rect(good, 2, 2, 8, 8, word(50, 60, 70, 255));
    const Drawn expected = draw(good);
    for (const Point bad : {Point{nan, 0}, Point{inf, 3}, Point{1e30f, 5}, Point{3, 3}}) {
        Mesh m = good;
        // A triangle in front of the rectangle; Point{3, 3} makes it zero-area.
        const auto base = static_cast<std::uint32_t>(m.vertices.size());
        m.vertices.push_back(vtx(bad.x, bad.y, word(255, 0, 0, 255)));
        m.vertices.push_back(vtx(3, 3, word(255, 0, 0, 255)));
        m.vertices.push_back(vtx(bad.x == 3 ? 3 : 3, bad.y == 3 ? 3 : 20, word(255, 0, 0, 255)));
        // Triangles are taken in index order, so the bad one comes first and must not stop the
        // rectangle after it.
        m.indices.insert(m.indices.begin(), {base, base + 1, base + 2});
        // The draw runs for 1e30 as well and has to return, though its pixels are not compared.
        const Drawn got = draw(m);
        if (bad.x == 1e30f) continue;  // huge but finite: drawn, clipped
        EXPECT_EQ(got.pixels, expected.pixels) << bad.x;
    }
}

TEST(MeshRaster, MissingTextureDrawsNothing) {
    Mesh m{TextureId{TextureId::kUser, 99}, {}, {}};
    add_rect(m, 1, 1, 9, 9, word(1, 2, 3, 255));
    // The mesh itself is well formed; what stops the drawing is texture id 99, which the store
    // does not hold.
    const Drawn d = draw(m);
    EXPECT_TRUE(d.ops.empty());
    EXPECT_EQ(d.pixels, std::vector<std::uint32_t>(d.pixels.size(), 0));
}

TEST(MeshPrepare, ScalesSwapsOrientsAndRefusesMalformedMeshes) {
    // No index names vertex 3. Its NaN x is there for the bounds, which cover unused vertices too.
    Mesh m{kWhite, {0, 1, 2}, {vtx(0, 0, word(255, 0, 0, 255)), vtx(0, 4, 0), vtx(4, 0, 0), vtx(std::nanf(""), 1, 0)}};
    const auto p = prepare_mesh(m, true, 2.0f);
    ASSERT_TRUE(p);
    // The triangle is turned to one orientation by swapping its last two indices: edges (0, 4) and
    // (4, 0) have cross product -16, while edges (4, 0) and (0, 4) have +16.
    EXPECT_EQ(p->mesh.indices, (std::vector<std::uint32_t>{0, 2, 1}));
    EXPECT_EQ(p->mesh.vertices[1].pos.y, 8.0f);
    // The true passed to prepare_mesh exchanges red and blue, so opaque red becomes opaque blue.
    EXPECT_EQ(p->mesh.vertices[0].colour, word(0, 0, 255, 255));
    EXPECT_EQ(p->min.x, 0.0f);  // the NaN vertex moves no bound
    EXPECT_EQ(p->max.x, 8.0f);
    EXPECT_EQ(p->max.y, 8.0f);
    Mesh past = m;
    // The mesh has vertices 0 to 3, so index 4 is out of range and the whole mesh is refused, not
    // just the triangle.
    past.indices = {0, 1, 4};
    EXPECT_FALSE(prepare_mesh(past, false, 1.0f));
    Mesh uneven = m;
    // Four indices do not make a whole number of triangles.
    uneven.indices = {0, 1, 2, 0};
    EXPECT_FALSE(prepare_mesh(uneven, false, 1.0f));
}


// The bounds over every vertex and over the vertices the indices name, against a plain
// walk, for meshes with NaN and infinite positions, unused vertices and lengths past each
// multiple of four.
TEST(MeshPrepare, BoundsAreThoseOfTheScaledPositions) {
    std::mt19937 rng(64);
    std::uniform_real_distribution<float> coord(-50.0f, 900.0f);
    const float odd[] = {std::nanf(""), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                         0.0f, -0.0f};
    for (int t = 0; t < 300; ++t) {
        Mesh m{kWhite, {}, {}};
        const std::size_t n = 1 + rng() % 23;
        for (std::size_t i = 0; i < n; ++i) {
            float x = coord(rng), y = coord(rng);
            if (rng() % 7 == 0) x = odd[rng() % 5];
            if (rng() % 7 == 0) y = odd[rng() % 5];
            m.vertices.push_back(vtx(x, y, 0));
        }
        const std::size_t triangles = rng() % 9;
        // Indices stop at n / 2, so with n = 23 vertices 12 to 22 stay unused and the two sets of
        // bounds can differ. Zero triangles also occur, which leaves the used bounds at their
        // start values.
        for (std::size_t i = 0; i < 3 * triangles; ++i) m.indices.push_back(static_cast<std::uint32_t>(rng() % (n / 2 + 1)));
        const float ppp = t % 3 == 0 ? 1.0f : 1.75f;
        const auto p = prepare_mesh(m, false, ppp);
        ASSERT_TRUE(p);
        // The parameter each is a walk that calls a given function on the vertices it covers, so
        // one reference loop serves both sets of bounds.
        const auto expect = [&](auto each, Point lo, Point hi) {
            // The start values are the largest finite floats, inverted. NaN fails both comparisons
            // and moves nothing. Positive infinity fails the minimum test but becomes the maximum.
            // If no vertex counts, the minimum stays above the maximum.
            float min_x = 3.4028235e38f, min_y = 3.4028235e38f, max_x = -3.4028235e38f, max_y = -3.4028235e38f;
            each([&](const Vertex& v) {
                const float x = v.pos.x * ppp, y = v.pos.y * ppp;
                if (x < min_x) min_x = x;
                if (y < min_y) min_y = y;
                if (x > max_x) max_x = x;
                if (y > max_y) max_y = y;
            });
            EXPECT_EQ(lo.x, min_x) << t;
            EXPECT_EQ(lo.y, min_y) << t;
            EXPECT_EQ(hi.x, max_x) << t;
            EXPECT_EQ(hi.y, max_y) << t;
        };
        expect([&](auto f) { for (const Vertex& v : m.vertices) f(v); }, p->min, p->max);
        expect([&](auto f) { for (std::uint32_t i : m.indices) f(m.vertices[i]); }, p->used_min, p->used_max);
    }
}

// A mesh prepare_mesh finds usable throughout is planned without testing each triangle:
// the same steps as with every triangle tested, for meshes of rectangles, slivers, repeated
// and degenerate triangles; any NaN or infinite position, also one that scaling makes
// infinite, leaves the mesh to be tested.
TEST(MeshPlan, ACheckedMeshGivesTheStepsOfOneTestedThroughout) {
    std::mt19937 rng(90);
    std::uniform_real_distribution<float> coord(-5.0f, 40.0f);
    const float inf = std::numeric_limits<float>::infinity();
    for (int t = 0; t < 400; ++t) {
        Mesh m{kWhite, {}, {}};
        if (t % 3 == 0) add_rect(m, coord(rng), coord(rng), coord(rng), coord(rng), word(1, 2, 3, 255));
        const std::size_t n = 3 + rng() % 12;
        const auto base = static_cast<std::uint32_t>(m.vertices.size());
        // About one y in four is exactly 7, which makes level edges and flat triangles likely.
        for (std::size_t i = 0; i < n; ++i) m.vertices.push_back(vtx(coord(rng), rng() % 4 == 0 ? 7.0f : coord(rng), word(9, 9, 9, rng() % 2 ? 255 : 9)));
        const std::size_t triangles = rng() % 8;
        // Indices are drawn with repeats, so a triangle may name one vertex twice and have no
        // area.
        for (std::size_t i = 0; i < 3 * triangles; ++i) m.indices.push_back(base + static_cast<std::uint32_t>(rng() % n));
        const bool odd = t % 5 == 4;
        // The bad vertex must clear the flag even when no index happens to name it, since the
        // expected value below does not look at the indices.
        if (odd) m.vertices[base].pos.x = t % 10 == 4 ? std::nanf("") : inf;
        // 2e38 * 1.5 = 3e38 still fits a float, but adding the offset 1e38 passes the limit of
        // about 3.4e38. So a checked mesh can still meet an infinite position while it is planned.
        if (t % 4 == 1) m.vertices[base + 1].pos.x = 2e38f;  // finite, but not with the largest offset
        const float ppp = t % 7 == 6 ? 1e38f : 1.5f;  // 1e38 scales every position past the float range
        const auto p = prepare_mesh(m, false, ppp);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->mesh.checked, !odd && ppp != 1e38f) << t;
        PreparedMesh tested = p->mesh;
        // Clearing the flag forces the test of each triangle on otherwise identical data, which
        // gives the reference plan.
        tested.checked = false;
        for (const Point offset : {Point{0, 0}, Point{-3.0f, -17.0f}, Point{2e30f, 0}, Point{1e38f, 0}}) {
            std::vector<MeshStep> fast, slow;
            plan_mesh(p->mesh, offset, fast);
            plan_mesh(tested, offset, slow);
            // Must be fatal, because the loop below indexes both lists by the length of the first.
            ASSERT_EQ(fast.size(), slow.size()) << t;
            for (std::size_t k = 0; k < fast.size(); ++k) {
                EXPECT_EQ(fast[k].index, slow[k].index) << t;
                EXPECT_EQ(fast[k].quad, slow[k].quad) << t;
                EXPECT_EQ(fast[k].min_y, slow[k].min_y) << t;
                EXPECT_EQ(fast[k].max_y, slow[k].max_y) << t;
            }
        }
    }
}

}  // namespace
}  // namespace tv::raster
