#include "raster/span_writers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstdlib>
#include <random>
#include <vector>

#include "raster/pixel.hpp"
#include "raster/span_runs.hpp"
#include "raster/texture.hpp"
#include "simd_levels.hpp"

namespace tv::raster {
namespace {

using test::word;

constexpr std::size_t kW = 64;
constexpr std::size_t kH = 48;
constexpr std::array<SubpixelPrecision, 2> kPrecisions{SubpixelPrecision::Fine, SubpixelPrecision::Coarse};

struct Canvas {
    explicit Canvas(std::uint32_t fill = 0) : pixels(kW * kH, fill) {}
    Surface surface() { return Surface(pixels.data(), pixels.size(), kW, kH); }
    std::uint32_t at(std::size_t x, std::size_t y) const { return pixels[y * kW + x]; }
    std::vector<std::uint32_t> pixels;
};

TriangleJob job_for(std::array<Point, 3> p, ClipRect clip = {0, 0, kW, kH}) {
    TriangleJob job;
    job.positions = p;
    job.clip = clip;
    return job;
}

// Counts writes: every covered pixel gains 1 in channel 0.
constexpr std::uint32_t kCountOne = 1;

// Independent per-pixel test: is the centre of pixel (x, y) inside the snapped
// triangle, owning the centres on its bottom and right edges only?
bool centre_covered(const std::array<Point, 3>& p, SubpixelPrecision precision, std::int64_t x, std::int64_t y) {
    const double s = precision == SubpixelPrecision::Fine ? 256.0 : 4.0;
    __extension__ typedef __int128 wide;
    wide X[3], Y[3];
    for (int k = 0; k < 3; ++k) {
        X[k] = static_cast<std::int64_t>(std::trunc(double(p[k].x) * s));
        Y[k] = static_cast<std::int64_t>(std::trunc(double(p[k].y) * s));
    }
    const wide area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
    if (area <= 0) return false;
    // Centre in grid units, doubled to stay integral at any precision.
    const wide cx = 2 * static_cast<wide>(x) * static_cast<std::int64_t>(s) + static_cast<std::int64_t>(s);
    const wide cy = 2 * static_cast<wide>(y) * static_cast<std::int64_t>(s) + static_cast<std::int64_t>(s);
    for (int k = 0; k < 3; ++k) {
        const int a = (k + 1) % 3;
        const int b = (k + 2) % 3;
        // Cross product of the edge a -> b with the centre: positive toward the third vertex.
        const wide side = (X[b] - X[a]) * (cy - 2 * Y[a]) - (Y[b] - Y[a]) * (cx - 2 * X[a]);
        if (side > 0) continue;
        if (side < 0) return false;
        // On the line: the edge owns it only when it is a bottom or right edge.
        const bool top_or_left = Y[b] < Y[a] || (Y[b] == Y[a] && X[b] >= X[a]);
        if (top_or_left) return false;
    }
    return true;
}

std::array<Point, 3> random_triangle(std::mt19937& rng) {
    // Half-pixel steps often put centres exactly on edges; the rest are free.
    std::uniform_real_distribution<float> free_x(-12.0f, kW + 12.0f), free_y(-12.0f, kH + 12.0f);
    std::uniform_int_distribution<int> half_x(-10, 2 * kW + 10), half_y(-10, 2 * kH + 10);
    std::array<Point, 3> p;
    const bool on_grid = rng() % 2 == 0;
    for (Point& v : p) {
        v = on_grid ? Point{half_x(rng) * 0.5f, half_y(rng) * 0.5f} : Point{free_x(rng), free_y(rng)};
    }
    if (rng() % 8 == 0) p[2] = Point{p[0].x + (p[1].x - p[0].x) * 0.5f, p[0].y + (p[1].y - p[0].y) * 0.5f};
    // Expected winding, as the mesh rasteriser orients it.
    const float cross = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[1].y - p[0].y) * (p[2].x - p[0].x);
    if (cross < 0) std::swap(p[1], p[2]);
    return p;
}

TEST(SpanCoverage, MatchesAPerPixelInsideTestAtBothPrecisions) {
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 400; ++trial) {
        const auto p = random_triangle(rng);
        ClipRect clip{0, 0, kW, kH};
        if (trial % 2 == 1) {
            clip = ClipRect{std::int64_t(rng() % 20), std::int64_t(rng() % 20), std::int64_t(30 + rng() % 35),
                            std::int64_t(25 + rng() % 24)};
        }
        TriangleJob job = job_for(p, clip);
        job.solid = kCountOne;
        for (SubpixelPrecision precision : kPrecisions) {
            for (SimdLevel level : test::kAllLevels) {
                if (!simd_level_supported(level)) continue;
                Canvas canvas;
                Surface s = canvas.surface();
                blend_span_solid(level, precision, s, job);
                for (std::size_t y = 0; y < kH; ++y) {
                    for (std::size_t x = 0; x < kW; ++x) {
                        const bool in_clip = std::int64_t(x) >= clip.x0 && std::int64_t(x) < clip.x1 &&
                                             std::int64_t(y) >= clip.y0 && std::int64_t(y) < clip.y1;
                        const std::uint32_t expected = in_clip && centre_covered(p, precision, x, y) ? 1 : 0;
                        ASSERT_EQ(canvas.at(x, y), expected)
                            << "trial " << trial << " " << simd_level_name(level) << " pixel " << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST(SpanCoverage, RunsNeverLeaveTheBounds) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 300; ++trial) {
        const auto p = random_triangle(rng);
        for (SubpixelPrecision precision : kPrecisions) {
            const auto setup = setup_triangle(p, ClipRect{3, 2, 40, 30}, precision);
            if (!setup) continue;
            auto edges = setup->edges;
            const auto divisors = edge_divisors(edges);
            const std::int64_t width = setup->right - setup->left;
            for (std::int64_t y = setup->top; y < setup->bottom; ++y) {
                const auto fast = row_span(edges, divisors, width);
                const auto plain = row_span(edges, width);
                ASSERT_EQ(fast.has_value(), plain.has_value());
                if (fast) {
                    EXPECT_GE(fast->start, 0);
                    EXPECT_LT(fast->start, fast->end);
                    EXPECT_LE(fast->end, width);
                    EXPECT_EQ(fast->start, plain->start);
                    EXPECT_EQ(fast->end, plain->end);
                }
                for (auto& e : edges) e.value += e.y_step;
            }
        }
    }
}

TEST(SpanCoverage, SharedDiagonalWritesEverySquarePixelOnce) {
    for (SubpixelPrecision precision : kPrecisions) {
        for (SimdLevel level : test::kAllLevels) {
            if (!simd_level_supported(level)) continue;
            Canvas canvas;
            Surface s = canvas.surface();
            // The diagonal x + y = 20 passes through pixel centres.
            TriangleJob a = job_for({Point{2, 2}, Point{18, 2}, Point{2, 18}});
            TriangleJob b = job_for({Point{18, 2}, Point{18, 18}, Point{2, 18}});
            a.solid = b.solid = kCountOne;
            blend_span_solid(level, precision, s, a);
            blend_span_solid(level, precision, s, b);
            for (std::size_t y = 0; y < kH; ++y) {
                for (std::size_t x = 0; x < kW; ++x) {
                    const bool inside = x >= 2 && x < 18 && y >= 2 && y < 18;
                    ASSERT_EQ(canvas.at(x, y), inside ? 1u : 0u) << simd_level_name(level) << " " << x << "," << y;
                }
            }
        }
    }
}

TEST(SpanCoverage, TopEdgeCentresAreNotCoveredBottomEdgeCentresAre) {
    for (SubpixelPrecision precision : kPrecisions) {
        Canvas below;  // horizontal top edge at y = 2.5, triangle below it
        Surface s1 = below.surface();
        TriangleJob top = job_for({Point{0, 2.5f}, Point{8, 2.5f}, Point{0, 10.5f}});
        top.solid = kCountOne;
        blend_span_solid(SimdLevel::Scalar, precision, s1, top);
        EXPECT_EQ(below.at(1, 2), 0u);
        EXPECT_EQ(below.at(1, 3), 1u);

        Canvas above;  // horizontal bottom edge at y = 2.5, triangle above it
        Surface s2 = above.surface();
        TriangleJob bottom = job_for({Point{0, -5.5f}, Point{8, 2.5f}, Point{0, 2.5f}});
        bottom.solid = kCountOne;
        blend_span_solid(SimdLevel::Scalar, precision, s2, bottom);
        EXPECT_EQ(above.at(1, 2), 1u);
        EXPECT_EQ(above.at(1, 3), 0u);
    }
}

TEST(SpanWriters, FailedSetupWritesNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (SimdLevel level : test::kAllLevels) {
        if (!simd_level_supported(level)) continue;
        Canvas canvas(word(5, 6, 7, 8));
        Surface s = canvas.surface();
        TriangleJob job = job_for({Point{0, 0}, Point{nan, 0}, Point{0, 9}});
        job.solid = word(10, 10, 10, 0);
        blend_span_solid(level, SubpixelPrecision::Fine, s, job);
        shade_span_blend(level, SubpixelPrecision::Fine, s, job_for({Point{0, 0}, Point{0, 9}, Point{9, 0}}));
        EXPECT_EQ(canvas.pixels, Canvas(word(5, 6, 7, 8)).pixels);
    }
}

TEST(SpanWriters, WorkedSolidValues) {
    struct Case {
        const char* what;
        std::uint32_t solid, dst, expected;
    };
    const Case cases[] = {
        {"half red over white", word(128, 0, 0, 128), word(255, 255, 255, 255), word(255, 127, 127, 255)},
        {"red saturates", word(200, 0, 0, 100), word(255, 0, 0, 255), word(255, 0, 0, 255)},
        {"alpha 0 adds", word(10, 20, 30, 0), word(250, 1, 2, 99), word(255, 21, 32, 99)},
        {"opaque replaces", word(9, 8, 7, 255), word(1, 2, 3, 4), word(9, 8, 7, 255)},
    };
    for (const Case& c : cases) {
        for (SimdLevel level : test::kAllLevels) {
            if (!simd_level_supported(level)) continue;
            Canvas canvas(c.dst);
            Surface s = canvas.surface();
            TriangleJob job = job_for({Point{0, 0}, Point{60, 0}, Point{0, 40}});
            job.solid = c.solid;
            blend_span_solid(level, SubpixelPrecision::Fine, s, job);
            EXPECT_EQ(canvas.at(3, 3), c.expected) << c.what << " " << simd_level_name(level);
            EXPECT_EQ(canvas.at(63, 47), c.dst) << c.what;
        }
    }
}

TEST(SpanWriters, ColourLanesClampToByteRange) {
    for (SimdLevel level : test::kAllLevels) {
        if (!simd_level_supported(level)) continue;
        Canvas canvas;
        Surface s = canvas.surface();
        TriangleJob job = job_for({Point{0, 0}, Point{30, 0}, Point{0, 30}});
        job.colours = {Lanes{2.0f, -1.0f, 0.5f, 1.0f}, Lanes{2.0f, -1.0f, 0.5f, 1.0f}, Lanes{2.0f, -1.0f, 0.5f, 1.0f}};
        job.texel = 0xFFFFFFFFu;
        shade_span_opaque(level, SubpixelPrecision::Fine, s, job);
        EXPECT_EQ(canvas.at(2, 2), word(255, 0, 128, 255)) << simd_level_name(level);
    }
}

TEST(SpanWriters, OpaqueShadeStoresTheInterpolatedColour) {
    Canvas canvas(word(1, 2, 3, 4));
    Surface s = canvas.surface();
    TriangleJob job = job_for({Point{0, 0}, Point{32, 0}, Point{0, 32}});
    job.colours = {Lanes{1, 0, 0, 1}, Lanes{0, 1, 0, 1}, Lanes{0, 0, 1, 1}};
    shade_span_opaque(SimdLevel::Scalar, SubpixelPrecision::Fine, s, job);
    // Near vertex 0 mostly red; every covered pixel opaque; the channels share out 255.
    EXPECT_GT(channel_of(canvas.at(0, 0), 0), 240u);
    for (std::size_t y = 0; y < 31; ++y) {
        for (std::size_t x = 0; x + y < 31; ++x) {
            const std::uint32_t p = canvas.at(x, y);
            ASSERT_EQ(alpha_of(p), 255u);
            const std::uint32_t sum = channel_of(p, 0) + channel_of(p, 1) + channel_of(p, 2);
            ASSERT_NEAR(double(sum), 255.0, 2.0) << x << "," << y;
        }
    }
}

// A random texture with random filter and wrap.
TextureSlot random_slot(std::mt19937& rng) {
    TextureStore store(false);
    const std::size_t w = 1 + rng() % 7, h = 1 + rng() % 5;
    const TextureId id{};
    const std::pair<TextureId, ImageDelta> upload{
        id, ImageDelta{w, h, test::edge_words(w * h, rng),
                       TextureOptions{std::uint8_t(rng() % 2), 0, std::uint8_t(rng() % 3), 0}, std::nullopt}};
    store.update_textures({&upload, 1});
    return *store.find(id);
}

using Writer = void (*)(SimdLevel, SubpixelPrecision, Surface&, const TriangleJob&);
struct NamedWriter {
    const char* name;
    Writer writer;
};
constexpr NamedWriter kWriters[] = {
    {"fill_span_solid", fill_span_solid},       {"blend_span_solid", blend_span_solid},
    {"shade_span_opaque", shade_span_opaque},   {"shade_span_blend", shade_span_blend},
    {"texture_span_blend", texture_span_blend}, {"texture_shade_span", texture_shade_span},
};

TriangleJob random_job(std::mt19937& rng, const TextureSlot& slot) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), uv(-1.5f, 2.5f);
    TriangleJob job = job_for(random_triangle(rng));
    for (auto& c : job.colours) c = {unit(rng), unit(rng), unit(rng), unit(rng)};
    for (auto& t : job.uvs) t = {uv(rng), uv(rng)};
    const auto words = test::edge_words(3, rng);
    job.texel = words[0];
    job.tint = words[1];
    job.solid = words[2];
    job.slot = &slot;
    return job;
}

TEST(SpanIdentity, EveryWriterGivesTheSamePixelsAtEveryLevel) {
    std::mt19937 rng(77);
    for (int trial = 0; trial < 150; ++trial) {
        const TextureSlot slot = random_slot(rng);
        const TriangleJob job = random_job(rng, slot);
        const auto background = test::edge_words(kW * kH, rng);
        for (const NamedWriter& w : kWriters) {
            for (SubpixelPrecision precision : kPrecisions) {
                Canvas expected;
                expected.pixels = background;
                Surface es = expected.surface();
                w.writer(SimdLevel::Scalar, precision, es, job);
                for (SimdLevel level : test::vector_levels()) {
                    Canvas got;
                    got.pixels = background;
                    Surface gs = got.surface();
                    w.writer(level, precision, gs, job);
                    ASSERT_EQ(got.pixels, expected.pixels) << w.name << " " << simd_level_name(level) << " trial " << trial;
                }
            }
        }
    }
}

TEST(SpanIdentity, RunLengthsAroundEveryStepAndSpecialAlphas) {
    // Rows of this triangle run from 70 pixels down to 1.
    std::mt19937 rng(8);
    const TextureSlot slot = random_slot(rng);
    for (std::uint32_t alpha : {0u, 1u, 128u, 254u, 255u}) {
        TriangleJob job = job_for({Point{0, 0}, Point{71, 0}, Point{0, 47}}, ClipRect{0, 0, kW, kH});
        job.solid = word(200, 30, 255, alpha);
        job.tint = job.solid;
        job.texel = word(255, 128, 7, alpha);
        for (auto& c : job.colours) c = {0.9f, 0.2f, 1.0f, alpha / 255.0f};
        job.colours[1][0] = 0.1f;
        job.uvs = {Point{0, 0}, Point{1, 0}, Point{0, 1}};
        job.slot = &slot;
        const auto background = test::edge_words(kW * kH, rng);
        for (const NamedWriter& w : kWriters) {
            Canvas expected;
            expected.pixels = background;
            Surface es = expected.surface();
            w.writer(SimdLevel::Scalar, SubpixelPrecision::Fine, es, job);
            for (SimdLevel level : test::vector_levels()) {
                Canvas got;
                got.pixels = background;
                Surface gs = got.surface();
                w.writer(level, SubpixelPrecision::Fine, gs, job);
                ASSERT_EQ(got.pixels, expected.pixels) << w.name << " " << simd_level_name(level) << " alpha " << alpha;
            }
        }
    }
}

// The walks write runs of up to three pixels of a gradient in place: those give the bytes
// and the end state of the baseline loop, for colours out of range, on a byte's rounding
// edge, NaN and infinite, over every special alpha.
TEST(SpanWriters, ShortGradientRunsGiveTheBaselineBytes) {
    std::mt19937 rng(41);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> specials{0.0f, -0.0f, 1.0f, -0.5f, 1.5f, nan, inf, -inf, 0.5f / 255.0f,
                                      std::nextafter(0.5f / 255.0f, 0.0f), 127.5f / 255.0f, 254.5f / 255.0f};
    std::uniform_real_distribution<float> unit(-0.1f, 1.1f), step(-0.3f, 0.3f);
    const auto lane = [&] { return rng() % 3 == 0 ? specials[rng() % specials.size()] : unit(rng); };
    for (int trial = 0; trial < 4000; ++trial) {
        GradientState start;
        for (int k = 0; k < 4; ++k) {
            start.current[k] = lane();
            start.step[k] = rng() % 5 == 0 ? 0.0f : step(rng);
        }
        const auto words = test::edge_words(4, rng);
        for (std::size_t n = 0; n <= 3; ++n) {
            std::vector<std::uint32_t> expected(words.begin() + 1, words.begin() + 1 + static_cast<std::ptrdiff_t>(n));
            std::vector<std::uint32_t> got = expected;
            GradientState a = start, b = start;
            blend_gradient_span_scalar(expected, words[0], a);
            blend_gradient_short(got.data(), n, words[0], b);
            ASSERT_EQ(got, expected) << "trial " << trial << " n " << n;
            for (int k = 0; k < 4; ++k) {
                ASSERT_EQ(std::isnan(a.current[k]), std::isnan(b.current[k])) << trial;
                if (!std::isnan(a.current[k])) ASSERT_EQ(a.current[k], b.current[k]) << trial;
            }
        }
    }
}

TEST(SpanWriters, LeftClippedTriangleMatchesTheUnclippedOneWhereBothDraw) {
    // A gradient across the whole width: starting runs from the bounds' first
    // column instead of row start + start * step would shift it by the clipped columns.
    TriangleJob job = job_for({Point{0, 0}, Point{64, 4}, Point{2, 44}});
    job.colours = {Lanes{0, 0, 0, 1}, Lanes{1, 0.5f, 0, 1}, Lanes{0, 1, 1, 1}};
    job.texel = 0xFFFFFFFFu;
    for (SimdLevel level : test::kAllLevels) {
        if (!simd_level_supported(level)) continue;
        Canvas whole;
        Surface ws = whole.surface();
        shade_span_blend(level, SubpixelPrecision::Fine, ws, job);
        TriangleJob clipped = job;
        clipped.clip.x0 = 20;
        Canvas part;
        Surface ps = part.surface();
        shade_span_blend(level, SubpixelPrecision::Fine, ps, clipped);
        std::size_t compared = 0;
        for (std::size_t y = 0; y < kH; ++y) {
            for (std::size_t x = 0; x < kW; ++x) {
                if (x < 20) {
                    ASSERT_EQ(part.at(x, y), 0u);
                    continue;
                }
                ASSERT_EQ(part.at(x, y) == 0, whole.at(x, y) == 0) << x << "," << y;
                if (whole.at(x, y) == 0) continue;
                ++compared;
                for (int k = 0; k < 4; ++k) {
                    // Both planes come from the same vertices; only f32 rounding may differ.
                    ASSERT_LE(std::abs(int(channel_of(part.at(x, y), k)) - int(channel_of(whole.at(x, y), k))), 1)
                        << simd_level_name(level) << " " << x << "," << y;
                }
            }
        }
        EXPECT_GT(compared, 300u);
    }
}

TEST(SpanWriters, TexturedTriangleSamplesAtPixelCentres) {
    // A nearest-filtered 4 x 4 texture mapped one texel per 8 pixels.
    TextureStore store(false);
    std::vector<std::uint32_t> texels;
    for (std::uint32_t i = 0; i < 16; ++i) texels.push_back(word(i * 16, 255 - i * 16, 0, 255));
    const std::pair<TextureId, ImageDelta> up{TextureId{}, ImageDelta{4, 4, texels, {}, std::nullopt}};
    store.update_textures({&up, 1});
    TriangleJob job = job_for({Point{0, 0}, Point{32, 0}, Point{0, 32}});
    job.uvs = {Point{0, 0}, Point{1, 0}, Point{0, 1}};
    job.tint = 0xFFFFFFFFu;
    job.slot = store.find(TextureId{});
    Canvas canvas;
    Surface s = canvas.surface();
    texture_span_blend(SimdLevel::Scalar, SubpixelPrecision::Fine, s, job);
    for (std::size_t y = 0; y < 32; y += 3) {
        for (std::size_t x = 0; x + y < 31; x += 3) {
            ASSERT_EQ(canvas.at(x, y), texels[(y / 8) * 4 + x / 8]) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace tv::raster
