#include "raster/renderer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "raster/pixel.hpp"
#include "simd_levels.hpp"

namespace tv::raster {
namespace {

using test::word;

constexpr TextureId kFont{TextureId::kManaged, 0};
constexpr TextureId kPhoto{TextureId::kUser, 3};

TexturesDelta white_font() {
    TexturesDelta d;
    d.set.push_back({kFont, ImageDelta{1, 1, {0xFFFFFFFFu}, {0, 0, 0, 0}, std::nullopt}});
    return d;
}

ClippedPrimitive rect(float x0, float y0, float x1, float y1, std::uint32_t colour, TextureId tex = kFont,
                      std::array<float, 4> clip = {0, 0, 1e6f, 1e6f}) {
    Mesh m{tex, {0, 1, 2, 0, 2, 3}, {}};
    const float u = tex == kFont ? 0.0f : 1.0f;
    m.vertices = {Vertex{{x0, y0}, {0, 0}, colour}, Vertex{{x1, y0}, {u, 0}, colour}, Vertex{{x1, y1}, {u, u}, colour},
                  Vertex{{x0, y1}, {0, u}, colour}};
    return ClippedPrimitive{clip, m};
}

struct Target {
    Target(std::size_t w, std::size_t h, std::uint32_t fill = 0) : width(w), pixels(w * h, fill) {}
    Surface surface() { return Surface(pixels.data(), pixels.size(), width, pixels.size() / width); }
    std::uint32_t at(std::size_t x, std::size_t y) const { return pixels[y * width + x]; }
    std::size_t width;
    std::vector<std::uint32_t> pixels;
};

void render(Renderer& r, Target& t, const std::vector<ClippedPrimitive>& prims, const TexturesDelta& d = {},
            float ppp = 1.0f) {
    Surface s = t.surface();
    r.render(s, prims, d, ppp);
}

const std::uint32_t kRed = word(255, 0, 0, 255);
const std::uint32_t kBlue = word(0, 0, 255, 255);

TEST(Renderer, FirstFrameDrawsAndAnUnchangedFrameOnlyCopies) {
    Renderer r(false);
    Target t(200, 130);
    const std::vector<ClippedPrimitive> prims{rect(10, 10, 100, 50, kRed), rect(50, 30, 150, 120, word(0, 0, 128, 128))};
    render(r, t, prims, white_font());
    EXPECT_EQ(r.counters().new_layers, 2u);
    EXPECT_GT(r.counters().composed_tiles, 0u);
    EXPECT_EQ(r.tiles_x(), 4u);
    EXPECT_EQ(r.tiles_y(), 3u);
    EXPECT_EQ(t.at(20, 20), kRed);
    EXPECT_EQ(t.at(60, 40), source_over(word(0, 0, 128, 128), kRed));
    EXPECT_EQ(t.at(5, 5), 0u);
    const auto first = t.pixels;

    render(r, t, prims);
    EXPECT_EQ(r.counters().new_layers, 0u);
    EXPECT_EQ(r.counters().composed_tiles, 0u);
    EXPECT_GT(r.counters().copied_tiles, 0u);
    // The translucent layer is copied, not blended again: frame 2 equals frame 1.
    EXPECT_EQ(t.pixels, first);
}

TEST(Renderer, ChangesRecomposeTheTilesOfOldAndNewLayers) {
    Renderer r(false);
    Target t(256, 64);
    render(r, t, {rect(10, 10, 20, 20, kRed), rect(200, 10, 210, 20, kBlue)}, white_font());

    // Moved by one pixel: one new layer, the old one vanishes; only tile 0 is composed.
    render(r, t, {rect(11, 10, 21, 20, kRed), rect(200, 10, 210, 20, kBlue)});
    EXPECT_EQ(r.counters().new_layers, 1u);
    EXPECT_EQ(r.counters().composed_tiles, 1u);
    EXPECT_EQ(t.at(10, 15), 0u);
    EXPECT_EQ(t.at(20, 15), kRed);
    EXPECT_EQ(r.cached_layers(), 2u);

    // A colour change of the other one.
    render(r, t, {rect(11, 10, 21, 20, kRed), rect(200, 10, 210, 20, kRed)});
    EXPECT_EQ(r.counters().new_layers, 1u);
    EXPECT_EQ(r.counters().composed_tiles, 1u);
    EXPECT_EQ(t.at(205, 15), kRed);

    // A primitive inserted in front shifts the draw index of every later one.
    render(r, t, {rect(100, 40, 110, 50, kBlue), rect(11, 10, 21, 20, kRed), rect(200, 10, 210, 20, kRed)});
    EXPECT_EQ(r.counters().new_layers, 3u);

    // A paint callback consumes a draw index too.
    std::vector<ClippedPrimitive> with_callback{ClippedPrimitive{{0, 0, 256, 64}, PaintCallback{}},
                                                rect(100, 40, 110, 50, kBlue), rect(11, 10, 21, 20, kRed),
                                                rect(200, 10, 210, 20, kRed)};
    render(r, t, with_callback);
    EXPECT_EQ(r.counters().new_layers, 3u);
    render(r, t, with_callback);
    EXPECT_EQ(r.counters().new_layers, 0u);

    // A change deep inside a long mesh, far from both ends of its lists, is a change.
    ClippedPrimitive strip{{0, 0, 256, 64}, Mesh{kFont, {}, {}}};
    auto& mesh = std::get<Mesh>(strip.primitive);
    for (std::uint32_t k = 0; k < 40; ++k) {
        const auto x = static_cast<float>(4 * k);
        const std::uint32_t base = static_cast<std::uint32_t>(mesh.vertices.size());
        for (const Point p : {Point{x, 30}, Point{x + 4, 30}, Point{x + 4, 34}, Point{x, 34}}) {
            mesh.vertices.push_back(Vertex{p, {0, 0}, kBlue});
        }
        mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    render(r, t, {strip});
    EXPECT_EQ(r.counters().new_layers, 1u);
    for (std::size_t v = 80; v < 84; ++v) mesh.vertices[v].colour = kRed;
    render(r, t, {strip});
    EXPECT_EQ(r.counters().new_layers, 1u);
    EXPECT_EQ(t.at(82, 32), kRed);
}

// A layer that covers a whole tile with opaque pixels hides what lies under it there and
// nowhere else: not in tiles it covers in part, nor where a pixel is translucent.
TEST(Renderer, OpaqueLayersHideOnlyWhatTheyCover) {
    const std::uint32_t green = word(0, 200, 0, 254), glaze = word(40, 0, 0, 100);
    for (SimdLevel level : test::kAllLevels) {
        if (!simd_level_supported(level)) continue;
        Renderer r(false, level);
        Target t(150, 100);  // tiles 3 x 2; the last column 22 wide, the last row 36 high
        render(r, t,
               {rect(0, 0, 150, 100, kRed), rect(0, 0, 128, 64, kBlue), rect(128, 64, 150, 100, kBlue),
                rect(0, 64, 64, 100, green), rect(64, 64, 127, 100, kBlue), rect(10, 10, 30, 30, glaze)},
               white_font());
        EXPECT_EQ(t.at(100, 10), kBlue);
        EXPECT_EQ(t.at(140, 10), kRed);
        EXPECT_EQ(t.at(149, 99), kBlue);
        EXPECT_EQ(t.at(10, 70), source_over(green, kRed));
        EXPECT_EQ(t.at(126, 70), kBlue);
        EXPECT_EQ(t.at(127, 70), kRed);
        EXPECT_EQ(t.at(20, 20), source_over(glaze, kBlue));
    }
}

// Canvases of a megabyte and more live in huge-page mappings that a resize hands on to
// the next frame's canvases: the frame after a resize is the frame a fresh renderer draws,
// whether a reused canvas is drawn onto nothing or over the layer below it.
TEST(Renderer, LargeCanvasesReusedAfterAResizeStartClear) {
    const std::vector<ClippedPrimitive> before{rect(0, 0, 700, 500, kRed), rect(20, 20, 680, 480, kBlue)};
    const std::vector<ClippedPrimitive> clear_below{rect(0, 0, 700, 501, word(0, 0, 0, 0)),
                                                    rect(30, 30, 690, 490, word(10, 100, 10, 128)),
                                                    rect(100, 100, 120, 120, kRed)};
    const std::vector<ClippedPrimitive> drawn_below{rect(0, 0, 700, 501, word(5, 5, 5, 255)),
                                                    rect(30, 30, 690, 490, word(10, 100, 10, 128))};
    for (const auto* after : {&clear_below, &drawn_below}) {
        Renderer warm(false);
        Target first(700, 500);
        render(warm, first, before, white_font());
        Target resized(700, 501), fresh_target(700, 501);
        render(warm, resized, *after);
        Renderer fresh(false);
        render(fresh, fresh_target, *after, white_font());
        EXPECT_EQ(resized.pixels, fresh_target.pixels);
        if (after == &clear_below) EXPECT_EQ(resized.at(10, 10), 0u);
    }
}

TEST(Renderer, VanishedLayerLeavesTheTarget) {
    Renderer r(false);
    Target t(100, 70, word(7, 7, 7, 255));
    render(r, t, {rect(10, 10, 30, 30, word(0, 60, 0, 120))}, white_font());
    EXPECT_EQ(t.at(20, 20), word(0, 60, 0, 120));
    EXPECT_EQ(t.at(90, 60), word(7, 7, 7, 255));  // uncovered tile untouched
    render(r, t, {});
    EXPECT_EQ(t.at(20, 20), 0u);  // covered this frame by the vanished layer: cleared
    t.pixels.assign(t.pixels.size(), word(9, 9, 9, 255));
    render(r, t, {});
    EXPECT_EQ(r.counters().copied_tiles, 0u);  // from now on the tile is not written at all
    EXPECT_EQ(t.at(20, 20), word(9, 9, 9, 255));
}

TEST(Renderer, TextureUpdatesAndFrees) {
    Renderer r(false);
    Target t(64, 64);
    TexturesDelta d = white_font();
    d.set.push_back({kPhoto, ImageDelta{1, 1, {kRed}, {0, 0, 0, 0}, std::nullopt}});
    const std::vector<ClippedPrimitive> prims{rect(0, 0, 10, 10, 0xFFFFFFFFu, kPhoto), rect(20, 0, 30, 10, kBlue)};
    render(r, t, prims, d);
    EXPECT_EQ(t.at(5, 5), kRed);

    // Patching the photo re-rasterises its user only.
    TexturesDelta patch;
    patch.set.push_back({kPhoto, ImageDelta{1, 1, {kBlue}, {0, 0, 0, 0}, std::array<std::size_t, 2>{0, 0}}});
    render(r, t, prims, patch);
    EXPECT_EQ(r.counters().new_layers, 1u);
    EXPECT_EQ(t.at(5, 5), kBlue);

    // Freed in this delta: still serves this frame, gone from the next.
    TexturesDelta freeing;
    freeing.free.push_back(kPhoto);
    render(r, t, {rect(0, 0, 10, 11, 0xFFFFFFFFu, kPhoto)}, freeing);
    EXPECT_EQ(t.at(5, 10), kBlue);
    render(r, t, {rect(0, 0, 10, 12, 0xFFFFFFFFu, kPhoto)});
    EXPECT_EQ(t.at(5, 5), 0u);  // an empty layer: no tile, the vanished one cleared its tile
    EXPECT_EQ(t.at(5, 11), 0u);
}

TEST(Renderer, PartialTilesLayerLimitsAndResize) {
    Renderer r(false);
    Target t(100, 70);
    render(r, t, {rect(0, 0, 100, 70, kRed)}, white_font());
    EXPECT_EQ(r.tiles_x(), 2u);
    EXPECT_EQ(r.tiles_y(), 2u);
    EXPECT_EQ(t.at(99, 69), kRed);  // the second tile column is 36 wide

    // A resize clears the frame and the cache and redraws everything.
    Target bigger(130, 70);
    render(r, bigger, {rect(0, 0, 100, 70, kRed)});
    EXPECT_EQ(r.counters().new_layers, 1u);
    EXPECT_EQ(bigger.at(99, 0), kRed);
    EXPECT_EQ(bigger.at(100, 0), 0u);

    Renderer wide(false);
    Target strip(8200, 1);
    render(wide, strip, {rect(0, 0, 8192, 1, kRed)}, white_font());
    EXPECT_EQ(wide.counters().new_layers, 1u);
    EXPECT_EQ(strip.at(8191, 0), kRed);
    render(wide, strip, {rect(0, 0, 8193, 1, kBlue)});
    EXPECT_EQ(wide.counters().new_layers, 0u);
    EXPECT_EQ(wide.cached_layers(), 0u);
}

TEST(Renderer, BadInputIsSkippedAndTheRestDrawn) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<ClippedPrimitive> prims;
    ClippedPrimitive past = rect(0, 0, 10, 10, kBlue);
    std::get<Mesh>(past.primitive).indices[4] = 4;  // past the vertex list
    prims.push_back(past);
    ClippedPrimitive uneven = rect(0, 0, 10, 10, kBlue);
    std::get<Mesh>(uneven.primitive).indices.pop_back();
    prims.push_back(uneven);
    for (float bad : {nan, inf, 1e30f, -1e30f}) prims.push_back(rect(bad, 0, 10, bad, kBlue));
    prims.push_back(rect(3, 3, 3, 9, kBlue));                                    // zero area
    prims.push_back(rect(0, 0, 10, 10, kBlue, TextureId{TextureId::kUser, 42}));  // unknown texture
    prims.push_back(rect(0, 0, 10, 10, kBlue, kFont, {5, 5, 5, 9}));             // empty clip
    prims.push_back(rect(0, 0, 10, 10, kBlue, kFont, {9, 9, 2, 2}));             // inverted clip
    prims.push_back(rect(0, 0, 10, 10, kBlue, kFont, {nan, 0, 10, 10}));
    prims.push_back(ClippedPrimitive{{0, 0, 10, 10}, Mesh{kFont, {}, {}}});
    prims.push_back(rect(20, 20, 30, 30, kRed));
    Renderer r(false);
    Target t(64, 64);
    render(r, t, prims, white_font());
    EXPECT_EQ(t.at(25, 25), kRed);
    // Only the huge primitives draw (clipped to the frame); the rest leave no trace at (5, 5) besides them.
    Target alone(64, 64);
    Renderer r2(false);
    std::vector<ClippedPrimitive> huge;
    for (float bad : {1e30f, -1e30f}) huge.push_back(rect(bad, 0, 10, bad, kBlue));
    huge.push_back(rect(20, 20, 30, 30, kRed));
    render(r2, alone, huge, white_font());
    // Draw indices differ, so compare pixels, not layers.
    EXPECT_EQ(t.pixels, alone.pixels);
}

TEST(RendererDeathTest, ContractViolationsStop) {
    Renderer r(false);
    EXPECT_DEATH(r.render_frame_tiles(0, 4, {}, {}, 1.0f), "assertion failed: width > 0");
    EXPECT_DEATH(r.render_frame_tiles(4, 0, {}, {}, 1.0f), "assertion failed: height > 0");
    EXPECT_DEATH(r.render_frame_tiles(4, 4, {}, {}, 0.0f), "assertion failed: pixels_per_point > 0.0");
    EXPECT_DEATH(r.render_frame_tiles(4, 4, {}, {}, std::nanf("")), "assertion failed: pixels_per_point > 0.0");
    r.render_frame_tiles(4, 4, {}, {}, 1.0f);
    std::vector<std::uint32_t> small(8);
    Surface s(small.data(), small.size(), 4, 2);
    EXPECT_DEATH(r.copy_tiles_out(s), "left == right");
}

// A busy frame: rectangles, translucent overlaps, gradients, glyph-like textured quads.
std::vector<ClippedPrimitive> busy_frame(std::mt19937& rng, std::size_t w, std::size_t h) {
    std::vector<ClippedPrimitive> prims;
    std::uniform_real_distribution<float> x(-20.0f, float(w) + 20), y(-20.0f, float(h) + 20);
    for (int i = 0; i < 120; ++i) {
        const float x0 = x(rng), y0 = y(rng);
        const auto colour = static_cast<std::uint32_t>(rng());
        const std::uint32_t a = colour >> 24;
        const std::uint32_t premul = word(std::min(a, colour & 0xFF), std::min(a, (colour >> 8) & 0xFF),
                                          std::min(a, (colour >> 16) & 0xFF), a);
        std::array<float, 4> clip{x(rng) * 0.5f, y(rng) * 0.5f, float(w) * 0.5f + x(rng), float(h)};
        switch (i % 4) {
            case 0: prims.push_back(rect(x0, y0, x0 + 40, y0 + 25, premul, kFont, clip)); break;
            case 1: prims.push_back(rect(x0, y0, x0 + 8, y0 + 8, premul, kPhoto)); break;
            case 2: {
                Mesh m{kFont, {0, 1, 2}, {Vertex{{x0, y0}, {0, 0}, premul}, Vertex{{x0 + 60, y0 + 10}, {0, 0}, kRed},
                                          Vertex{{x0 + 5, y0 + 50}, {0, 0}, word(0, 0, 100, 100)}}};
                prims.push_back(ClippedPrimitive{clip, m});
                break;
            }
            default: {
                Mesh m{kPhoto, {0, 1, 2}, {Vertex{{x0, y0}, {0.1f, 0.2f}, premul}, Vertex{{x0 + 30, y0}, {2.0f, 0.1f}, kBlue},
                                           Vertex{{x0, y0 + 30}, {-0.5f, 1.5f}, premul}}};
                prims.push_back(ClippedPrimitive{{0, 0, 1e6f, 1e6f}, m});
            }
        }
    }
    return prims;
}

TexturesDelta busy_textures(std::mt19937& rng) {
    TexturesDelta d = white_font();
    std::vector<std::uint32_t> px(8 * 8);
    for (auto& p : px) {
        const std::uint32_t a = rng() & 0xFF;
        p = word(std::min(a, std::uint32_t(rng() & 0xFF)), std::min(a, std::uint32_t(rng() & 0xFF)), 0, a);
    }
    d.set.push_back({kPhoto, ImageDelta{8, 8, px, {1, 0, 1, 0}, std::nullopt}});
    return d;
}

TEST(RendererIdentity, SamePixelsAtEveryLevelAndThreadCount) {
    std::vector<std::uint32_t> reference;
    for (SimdLevel level : test::kAllLevels) {
        if (!simd_level_supported(level)) continue;
        for (int threads : {1, 4}) {
            std::mt19937 rng(99);
            const auto prims = busy_frame(rng, 300, 170);
            const auto textures = busy_textures(rng);
            Target t(300, 170, word(20, 20, 20, 255));
            JobPool pool(static_cast<std::size_t>(threads));
            {
                Renderer r(true, level);
                r.set_job_pool(&pool);
                render(r, t, prims, textures, 1.25f);
            }
            if (reference.empty()) {
                reference = t.pixels;
                EXPECT_NE(reference, std::vector<std::uint32_t>(reference.size(), word(20, 20, 20, 255)));
            } else {
                EXPECT_EQ(t.pixels, reference) << simd_level_name(level) << " threads " << threads;
            }
        }
    }
}

// Large layers are rasterised in tile-sized parts: never splitting, splitting every layer
// and the default give the same pixels, the same tiles and the same work on the next frame.
TEST(RendererIdentity, TileSplitRasterisingGivesTheSamePixelsAndTiles) {
    std::vector<std::uint32_t> reference;
    std::optional<std::pair<std::size_t, std::size_t>> reference_counts;
    for (std::size_t threshold : {std::numeric_limits<std::size_t>::max(), std::size_t{0}, 2 * TILE_SIZE * TILE_SIZE}) {
        for (int threads : {1, 4}) {
            std::mt19937 rng(7);
            auto prims = busy_frame(rng, 300, 170);
            prims.insert(prims.begin(), rect(-3.5f, 2.25f, 290.75f, 168.5f, word(30, 60, 90, 255)));
            prims.push_back(rect(10.3f, 140.6f, 250.2f, 160.1f, word(120, 10, 10, 128), kFont, {20.5f, 0, 231.5f, 1e6f}));
            const auto textures = busy_textures(rng);
            Target t(300, 170, word(20, 20, 20, 255));
            std::pair<std::size_t, std::size_t> counts;
            JobPool pool(static_cast<std::size_t>(threads));
            {
                Renderer r(true);
                r.set_job_pool(&pool);
                r.set_split_threshold(threshold);
                render(r, t, prims, textures, 1.25f);
                counts.first = r.counters().composed_tiles;
                render(r, t, prims, {}, 1.25f);
                counts.second = r.counters().copied_tiles;
            }
            if (reference.empty()) {
                reference = t.pixels;
                reference_counts = counts;
            } else {
                EXPECT_EQ(t.pixels, reference) << "threshold " << threshold << " threads " << threads;
                EXPECT_EQ(counts, *reference_counts) << "threshold " << threshold;
            }
        }
    }
}

// One primitive as the toolkit makes a window of: translucent shapes overlapping inside
// one mesh (they blend in the layer before it meets the frame), a gradient, and a line of
// glyphs at one texel per pixel from an atlas with translucent edges.
ClippedPrimitive window_primitive(float x0, float y0, std::uint32_t tone, std::array<float, 4> clip) {
    Mesh m{kPhoto, {}, {}};
    const auto quad = [&](float ax, float ay, float bx, float by, Point uv0, Point uv1, std::uint32_t c) {
        const auto base = static_cast<std::uint32_t>(m.vertices.size());
        m.vertices.push_back(Vertex{{ax, ay}, uv0, c});
        m.vertices.push_back(Vertex{{bx, ay}, {uv1.x, uv0.y}, c});
        m.vertices.push_back(Vertex{{bx, by}, uv1, c});
        m.vertices.push_back(Vertex{{ax, by}, {uv0.x, uv1.y}, c});
        m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    };
    const Point white{0.5f / 8, 0.5f / 8};  // a texel of the photo, sampled once
    quad(x0, y0, x0 + 150, y0 + 100, white, white, tone);
    quad(x0 + 20.5f, y0 + 10.25f, x0 + 90, y0 + 70, white, white, word(0, 40, 80, 90));
    quad(x0 + 60, y0 + 30, x0 + 140.75f, y0 + 95.5f, white, white, word(70, 10, 0, 140));
    const auto base = static_cast<std::uint32_t>(m.vertices.size());
    m.vertices.push_back(Vertex{{x0 + 5, y0 + 5}, white, word(120, 0, 0, 200)});
    m.vertices.push_back(Vertex{{x0 + 130, y0 + 20}, white, word(0, 100, 0, 100)});
    m.vertices.push_back(Vertex{{x0 + 30, y0 + 98}, white, word(0, 0, 60, 60)});
    m.indices.insert(m.indices.end(), {base, base + 1, base + 2});
    for (int g = 0; g < 12; ++g) {
        const float gx = x0 + 8 + 9.0f * static_cast<float>(g);
        quad(gx, y0 + 40, gx + 8, y0 + 48, {0, 0}, {1, 1}, word(230, 230, 230, 230));
    }
    return ClippedPrimitive{clip, m};
}

// A frame in which every layer is new is drawn straight into its tiles: its pixels and
// tiles are the layered frame's, and so are those of the frames after it, which compose
// with the canvases that frame left, drawing the rows it kept in the frame only as they
// are first composed.
TEST(RendererIdentity, DirectFramesGiveTheLayeredPixels) {
    std::mt19937 rng(5);
    auto frame = busy_frame(rng, 300, 170);
    frame.insert(frame.begin(), rect(0, 0, 300, 170, word(30, 30, 40, 255)));
    frame.insert(frame.begin() + 20, window_primitive(12.5f, 8.0f, word(20, 20, 20, 200), {0, 0, 1e6f, 1e6f}));
    frame.push_back(window_primitive(130.0f, 60.25f, word(50, 50, 60, 255), {140.5f, 0, 260, 150}));
    // A texture stretched over a rectangle that crosses rows of tiles: sampled, not copied.
    frame.push_back(rect(200.3f, 55.6f, 220.3f, 75.6f, word(255, 255, 255, 255), kPhoto));
    const auto textures = busy_textures(rng);
    auto changed = frame;
    changed[20] = window_primitive(13.5f, 8.0f, word(20, 20, 20, 200), {0, 0, 1e6f, 1e6f});
    // A later change lower down composes rows of tiles that the first change did not.
    auto lower = frame;
    lower.back() = rect(200.3f, 120.6f, 220.3f, 160.6f, word(255, 255, 255, 255), kPhoto);
    const std::vector<const std::vector<ClippedPrimitive>*> frames{&frame, &changed, &frame, &lower, &frame};

    for (SimdLevel level : test::kAllLevels) {
        if (!simd_level_supported(level)) continue;
        for (int threads : {1, 4}) {
            std::vector<std::vector<std::uint32_t>> pixels[2];
            std::vector<std::array<std::size_t, 3>> counts[2];
            for (const bool direct : {false, true}) {
                JobPool pool(static_cast<std::size_t>(threads));
                {
                    Renderer r(true, level);
                    r.set_job_pool(&pool);
                    r.set_direct_frames(direct);
                    Target t(300, 170, word(9, 9, 9, 255));
                    for (std::size_t f = 0; f < frames.size(); ++f) {
                        render(r, t, *frames[f], f == 0 ? textures : TexturesDelta{}, 1.0f);
                        pixels[direct].push_back(t.pixels);
                        counts[direct].push_back(
                            {r.counters().new_layers, r.counters().composed_tiles, r.counters().copied_tiles});
                    }
                    // A resize draws every layer anew, straight into the tiles again.
                    Target bigger(300, 171, word(9, 9, 9, 255));
                    render(r, bigger, frame, {}, 1.0f);
                    pixels[direct].push_back(bigger.pixels);
                }
            }
            const std::string where = std::string(simd_level_name(level)) + " threads " + std::to_string(threads);
            ASSERT_EQ(pixels[0].size(), pixels[1].size());
            for (std::size_t f = 0; f < pixels[0].size(); ++f) EXPECT_EQ(pixels[1][f], pixels[0][f]) << where << " frame " << f;
            EXPECT_EQ(counts[1], counts[0]) << where;
            EXPECT_NE(pixels[0][0], pixels[0][1]);
        }
    }
}

}  // namespace
}  // namespace tv::raster

namespace tv::raster {
namespace {

// A tall primitive as the toolkit makes a panel of: rows of shapes down the frame, each a
// rectangle, a translucent one over it and a shaded triangle.
Mesh panel_mesh() {
    Mesh m{kFont, {}, {}};
    const auto add = [&](std::initializer_list<Vertex> vs, std::initializer_list<std::uint32_t> corners) {
        const auto base = static_cast<std::uint32_t>(m.vertices.size());
        m.vertices.insert(m.vertices.end(), vs);
        for (const std::uint32_t c : corners) m.indices.push_back(base + c);
    };
    for (int row = 0; row < 8; ++row) {
        const float y = 6.0f + 31.5f * static_cast<float>(row);
        for (int col = 0; col < 3; ++col) {
            const float x = 10.25f + 90.0f * static_cast<float>(col);
            const std::uint32_t c = word(40 * col, 20 * row, 90, 255);
            add({Vertex{{x, y}, {0, 0}, c}, Vertex{{x + 50, y}, {0, 0}, c}, Vertex{{x + 50, y + 20}, {0, 0}, c},
                 Vertex{{x, y + 20}, {0, 0}, c}},
                {0, 1, 2, 0, 2, 3});
            const std::uint32_t glaze = word(0, 60, 0, 120);
            add({Vertex{{x + 30.5f, y + 8}, {0, 0}, glaze}, Vertex{{x + 70, y + 8}, {0, 0}, glaze},
                 Vertex{{x + 70, y + 27.75f}, {0, 0}, glaze}, Vertex{{x + 30.5f, y + 27.75f}, {0, 0}, glaze}},
                {0, 1, 2, 0, 2, 3});
            add({Vertex{{x + 2, y + 2}, {0, 0}, word(200, 0, 0, 200)}, Vertex{{x + 45, y + 12}, {0, 0}, word(0, 0, 0, 0)},
                 Vertex{{x + 8, y + 26}, {0, 0}, word(0, 100, 100, 255)}},
                {0, 1, 2});
        }
    }
    return m;
}

// A primitive that changed in a few triangles takes over its last canvas and redraws only
// the rows of tiles those reach, old and new: every frame has the pixels a fresh renderer
// draws, and a change in one row of shapes recomposes only the tiles of its rows.
TEST(RendererIdentity, APartlyChangedPrimitiveRedrawsOnlyItsChangedRows) {
    constexpr std::size_t kW = 300, kH = 260;
    const Mesh base = panel_mesh();
    const auto frame_of = [&](const Mesh& panel) {
        return std::vector<ClippedPrimitive>{rect(0, 0, kW, kH, word(30, 30, 40, 255)),
                                             ClippedPrimitive{{0, 0, 1e6f, 1e6f}, panel},
                                             rect(120.5f, 90, 200, 180, word(50, 0, 50, 128))};
    };
    // Shape (row, col)'s vertices start at 11 * (3 * row + col).
    const auto at = [](int row, int col) { return static_cast<std::size_t>(11 * (3 * row + col)); };
    Mesh recoloured = base;
    for (std::size_t k = 0; k < 4; ++k) recoloured.vertices[at(3, 1) + k].colour = word(250, 250, 0, 255);
    Mesh nudged = base;  // its rectangle no longer one: drawn as two triangles
    nudged.vertices[at(6, 2) + 2].pos.x += 0.375f;
    Mesh moved = nudged;  // what moves away leaves its old place
    for (std::size_t k = 0; k < 4; ++k) moved.vertices[at(5, 1) + k].pos.x += 15.0f;
    Mesh far_apart = recoloured;
    far_apart.vertices[at(0, 0) + 8].pos.y += 12.0f;
    far_apart.vertices[at(7, 2) + 9].colour = word(0, 0, 90, 90);
    struct Step {
        const Mesh* panel;
        std::size_t most_rows;  // of tiles recomposed
    };
    const std::vector<Step> steps{{&base, 5},  {&recoloured, 1}, {&base, 1},     {&nudged, 2},
                                  {&moved, 2}, {&far_apart, 5},  {&far_apart, 0}};
    const TexturesDelta textures = white_font();
    for (SimdLevel level : test::kAllLevels) {
        if (!simd_level_supported(level)) continue;
        for (int threads : {1, 4}) {
            for (const bool direct : {true, false}) {
                JobPool pool(static_cast<std::size_t>(threads));
                Renderer r(true, level);
                r.set_job_pool(&pool);
                r.set_direct_frames(direct);
                Target t(kW, kH);
                for (std::size_t n = 0; n < steps.size(); ++n) {
                    const auto prims = frame_of(*steps[n].panel);
                    render(r, t, prims, n == 0 ? textures : TexturesDelta{});
                    const std::string where = std::string(simd_level_name(level)) + " threads " +
                                              std::to_string(threads) + (direct ? " direct" : " layered") +
                                              " frame " + std::to_string(n);
                    EXPECT_LE(r.counters().composed_tiles, steps[n].most_rows * r.tiles_x()) << where;
                    Renderer fresh(true, level);
                    Target expected(kW, kH);
                    render(fresh, expected, prims, textures);
                    EXPECT_EQ(t.pixels, expected.pixels) << where;
                }
            }
        }
    }
}

}  // namespace
}  // namespace tv::raster
