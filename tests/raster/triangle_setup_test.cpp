#include "raster/triangle_setup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "raster/simd_level.hpp"

namespace tv::raster {
namespace {

constexpr ClipRect kClip{0, 0, 64, 64};

std::array<Point, 3> tri(float x0, float y0, float x1, float y1, float x2, float y2) {
    return {Point{x0, y0}, Point{x1, y1}, Point{x2, y2}};
}

TEST(TriangleSetup, AcceptsOnlyDrawableTriangles) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::array<Point, 3> p;
        bool drawn;
    };
    const Case cases[] = {
        {"expected winding", tri(0, 0, 4, 0, 0, 4), true},
        {"other winding", tri(0, 0, 0, 4, 4, 0), false},
        {"collinear", tri(0, 0, 2, 2, 4, 4), false},
        {"NaN vertex", tri(0, 0, nan, 0, 0, 4), false},
        {"infinite vertex", tri(0, 0, 4, 0, 0, inf), false},
        {"area lost in snapping", tri(0, 0, 0.001f, 0, 0, 0.001f), false},
        {"entirely outside the clip", tri(100, 100, 104, 100, 100, 104), false},
        {"left of the clip", tri(-10, 0, -5, 0, -10, 4), false},
    };
    for (const Case& c : cases) {
        for (SubpixelPrecision precision : {SubpixelPrecision::Fine, SubpixelPrecision::Coarse}) {
            EXPECT_EQ(setup_triangle(c.p, kClip, precision).has_value(), c.drawn) << c.what;
        }
    }
}

TEST(TriangleSetup, SnapsByTruncationAtBothPrecisions) {
    // Edge 0 runs from vertex 1 to vertex 2: its y_step is S * (X2 - X1) = -S * X1.
    const auto fine = setup_triangle(tri(0, 0, 10.3f, 0, 0, 10.3f), kClip, SubpixelPrecision::Fine);
    const auto coarse = setup_triangle(tri(0, 0, 10.3f, 0, 0, 10.3f), kClip, SubpixelPrecision::Coarse);
    ASSERT_TRUE(fine && coarse);
    EXPECT_EQ(fine->edges[0].y_step, -256 * 2636);
    EXPECT_EQ(coarse->edges[0].y_step, -4 * 41);
    // Bounds hold every pixel whose centre can be inside, clipped.
    EXPECT_EQ(fine->left, 0);
    EXPECT_EQ(fine->top, 0);
    EXPECT_EQ(fine->right, 10);
    EXPECT_EQ(fine->bottom, 10);
}

TEST(TriangleSetup, RefusesCoordinatesAndEdgeValuesPastTheirRange) {
    const ClipRect wide{0, 0, std::int64_t{1} << 40, 64};
    // 2^44 pixels is exactly 2^52 grid units at Fine; the next float above is too far.
    const float at_limit = 17592186044416.0f;                       // 2^44
    const float past_limit = std::nextafter(at_limit, INFINITY);
    EXPECT_EQ(setup_triangle(tri(0, 0, past_limit, 0, 0, 4), kClip, SubpixelPrecision::Fine), std::nullopt);
    EXPECT_EQ(setup_triangle(tri(0, 0, past_limit * 64, 0, 0, 4), kClip, SubpixelPrecision::Coarse),
              std::nullopt);
    // In range, but the edge values over the bounds need more than 64 bits.
    EXPECT_EQ(setup_triangle(tri(0, 0, at_limit, 0, 0, at_limit), wide, SubpixelPrecision::Fine), std::nullopt);
    EXPECT_EQ(setup_triangle(tri(-1e12f, -1e12f, 2e12f, -1e12f, -1e12f, 2e12f), kClip, SubpixelPrecision::Fine),
              std::nullopt);
    // A big triangle whose quantities still fit covers the whole clip.
    const auto big = setup_triangle(tri(-1e6f, -1e6f, 2e6f, -1e6f, -1e6f, 2e6f), kClip, SubpixelPrecision::Fine);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->right - big->left, 64);
    for (std::int64_t y = 0; y < 64; ++y) {
        auto edges = big->edges;
        for (auto& e : edges) e.value += y * e.y_step;
        const auto span = row_span(edges, 64);
        ASSERT_TRUE(span);
        EXPECT_EQ(span->start, 0);
        EXPECT_EQ(span->end, 64);
    }
}

// Small triangles and clips take a 64-bit setup; a clip past 2^21 pixels takes the
// overflow-checked one. Triangles inside both clips must come out the same from each.
TEST(TriangleSetup, SmallAndCheckedSetupsAgree) {
    const ClipRect small{0, 0, 1200, 800};
    const ClipRect large{0, 0, std::int64_t{1} << 22, std::int64_t{1} << 22};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(-20.0f, 1220.0f), y(-20.0f, 820.0f), d(-40.0f, 40.0f);
    int drawn = 0;
    for (int n = 0; n < 4000; ++n) {
        const float x0 = x(rng), y0 = y(rng);
        auto p = tri(x0, y0, x0 + d(rng), y0 + d(rng), x0 + d(rng), y0 + d(rng));
        if (n % 2 == 0) std::swap(p[1], p[2]);
        for (SubpixelPrecision precision : {SubpixelPrecision::Fine, SubpixelPrecision::Coarse}) {
            const auto a = setup_triangle(p, small, precision);
            const auto b = setup_triangle(p, large, precision);
            // Only triangles the small clip does not cut can be compared.
            if (!b || b->left < 0 || b->top < 0 || b->right > small.x1 || b->bottom > small.y1) continue;
            ASSERT_TRUE(a.has_value()) << n;
            ++drawn;
            EXPECT_EQ(a->left, b->left);
            EXPECT_EQ(a->top, b->top);
            EXPECT_EQ(a->right, b->right);
            EXPECT_EQ(a->bottom, b->bottom);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(a->inv_area), std::bit_cast<std::uint32_t>(b->inv_area));
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(a->edges[k].x_step, b->edges[k].x_step);
                EXPECT_EQ(a->edges[k].y_step, b->edges[k].y_step);
                EXPECT_EQ(a->edges[k].value, b->edges[k].value);
                EXPECT_EQ(a->edges[k].exclusive, b->edges[k].exclusive);
            }
        }
    }
    EXPECT_GT(drawn, 2000);
}

// Four triangles set up side by side give what setup_triangle_into gives each: the same
// acceptance and, when accepted, the same fields. Batches mix drawable triangles, ones the
// set-up refuses (winding, no area, NaN, outside the clip) and ones past the 32-bit grid
// range, at both precisions, with small and large clips and batches of one to four.
TEST(TriangleSetup, FourAtOnceAgreeWithOneAtATime) {
    if (!simd_level_supported(SimdLevel::Avx2)) GTEST_SKIP() << "processor lacks AVX2";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ClipRect clips[] = {{0, 0, 1200, 800}, {3, 5, 40, 30}, {-8, -8, 64, 64},
                              {0, 0, std::int64_t{1} << 22, std::int64_t{1} << 22}};
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> x(-30.0f, 1230.0f), y(-30.0f, 830.0f), d(-6.0f, 6.0f), far(-3e6f, 3e6f);
    const auto random_triangle = [&]() {
        const float x0 = x(rng), y0 = y(rng);
        auto p = tri(x0, y0, x0 + d(rng), y0 + d(rng), x0 + d(rng), y0 + d(rng));
        switch (rng() % 8) {
            case 0: p[1].x = nan; break;
            case 1: p[2] = p[0]; break;
            case 2: p[0].x = far(rng); break;                      // past 2^29 grid units at Fine
            case 3: p[1] = Point{p[0].x + 0.001f, p[0].y}; break;  // area lost in snapping
            default: break;
        }
        return p;
    };
    int accepted = 0, refused = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        std::array<std::array<Point, 3>, 4> batch;
        for (auto& p : batch) p = random_triangle();
        const int count = 1 + static_cast<int>(rng() % 4);
        for (const ClipRect& clip : clips) {
            for (SubpixelPrecision precision : {SubpixelPrecision::Fine, SubpixelPrecision::Coarse}) {
                std::array<TriangleSetup, 4> four;
                const unsigned got = setup_triangles4_avx2(batch.data(), count, clip, precision, four.data());
                ASSERT_EQ(got >> count, 0u) << trial;
                for (int k = 0; k < count; ++k) {
                    TriangleSetup one;
                    const bool expected = setup_triangle_into(batch[k], clip, precision, one);
                    ASSERT_EQ((got >> k & 1u) != 0, expected) << "trial " << trial << " triangle " << k;
                    if (!expected) {
                        ++refused;
                        continue;
                    }
                    ++accepted;
                    const TriangleSetup& a = four[k];
                    ASSERT_EQ(a.left, one.left) << trial;
                    ASSERT_EQ(a.top, one.top) << trial;
                    ASSERT_EQ(a.right, one.right) << trial;
                    ASSERT_EQ(a.bottom, one.bottom) << trial;
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(a.inv_area), std::bit_cast<std::uint32_t>(one.inv_area)) << trial;
                    for (int e = 0; e < 3; ++e) {
                        ASSERT_EQ(a.edges[e].x_step, one.edges[e].x_step) << trial;
                        ASSERT_EQ(a.edges[e].y_step, one.edges[e].y_step) << trial;
                        ASSERT_EQ(a.edges[e].value, one.edges[e].value) << trial;
                        ASSERT_EQ(a.edges[e].exclusive, one.edges[e].exclusive) << trial;
                    }
                }
            }
        }
    }
    EXPECT_GT(accepted, 5000);
    EXPECT_GT(refused, 5000);
}

TEST(RowSpan, StaysInsideTheBoundsWidth) {
    // An edge whose first covered column is 10, in a row 5 wide: empty.
    std::array<EdgeFunction, 3> edges{EdgeFunction{1, 0, -10, false}, EdgeFunction{0, 0, 5, false},
                                      EdgeFunction{0, 0, 5, false}};
    EXPECT_EQ(row_span(edges, 5), std::nullopt);
    EXPECT_EQ(row_span(edges, 11)->start, 10);
    // Exclusive: value 0 on the line is not covered; one step later it is.
    edges[0] = EdgeFunction{3, 0, 0, true};
    EXPECT_EQ(row_span(edges, 11)->start, 1);
    // A falling edge ends the run: value 7, step -2 covers columns 0..3.
    edges[0] = EdgeFunction{-2, 0, 7, false};
    EXPECT_EQ(row_span(edges, 11)->end, 4);
    edges[0] = EdgeFunction{-2, 0, 7, false};
    EXPECT_EQ(row_span(edges, 2)->end, 2);
    // Outside and never coming in.
    edges[0] = EdgeFunction{0, 0, -1, false};
    EXPECT_EQ(row_span(edges, 11), std::nullopt);
}

// The covered columns by the rule itself in 128-bit arithmetic: a column c is covered when
// every edge's value + c * x_step is positive, or zero on an inclusive edge.
std::optional<RowSpan> reference_span(const std::array<EdgeFunction, 3>& edges, std::int64_t width) {
    __extension__ typedef __int128 i128;
    i128 start = 0, end = width;
    for (const EdgeFunction& e : edges) {
        const i128 biased = i128{e.value} - (e.exclusive ? 1 : 0);
        const i128 step = e.x_step;
        if (biased < 0) {
            if (step <= 0) return std::nullopt;
            start = std::max(start, (-biased + step - 1) / step);
        } else if (step < 0) {
            end = std::min(end, biased / -step + 1);
        }
    }
    if (width <= 0 || start >= end) return std::nullopt;
    return RowSpan{static_cast<std::int64_t>(start), static_cast<std::int64_t>(end)};
}

TEST(RowSpan, EdgeValuesAtTheEndsOfTheirRangeGiveTheRulesColumns) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const std::vector<std::int64_t> values{kMin, kMin + 1, -(std::int64_t{1} << 62), -7, -1, 0, 1, 6, kMax - 1, kMax};
    const std::vector<std::int64_t> steps{kMin, -(std::int64_t{1} << 62), -3, -1, 0, 1, 2, 3, std::int64_t{1} << 62, kMax};
    const EdgeFunction open{0, 0, 1, false};
    for (std::int64_t value : values) {
        for (std::int64_t step : steps) {
            for (bool exclusive : {false, true}) {
                for (std::int64_t width : {std::int64_t{0}, std::int64_t{1}, std::int64_t{5}, kMax}) {
                    const std::array<EdgeFunction, 3> edges{EdgeFunction{step, 0, value, exclusive}, open, open};
                    const auto expected = reference_span(edges, width);
                    const std::array<EdgeFunction, 3> edges_k{open, open, edges[0]};
                    for (const auto& e : {edges, edges_k}) {
                        const auto plain = row_span(e, width);
                        const auto prepared = row_span(e, edge_divisors(e), width);
                        ASSERT_EQ(plain.has_value(), expected.has_value()) << value << " " << step << " " << exclusive;
                        ASSERT_EQ(prepared.has_value(), expected.has_value()) << value << " " << step;
                        if (!expected) continue;
                        EXPECT_EQ(plain->start, expected->start) << value << " " << step << " " << exclusive << " " << width;
                        EXPECT_EQ(plain->end, expected->end) << value << " " << step << " " << exclusive << " " << width;
                        EXPECT_EQ(prepared->start, expected->start) << value << " " << step;
                        EXPECT_EQ(prepared->end, expected->end) << value << " " << step;
                    }
                }
            }
        }
    }
}

// Every row a narrow walk accepts gives the rule's columns: random edges around the range's
// ends, widths 1 to 8, every row until the walk's last; rows past it are not asked for.
TEST(NarrowRows, AcceptedRowsGiveTheRulesColumns) {
    constexpr std::int64_t kHalf = std::int64_t{1} << 24;
    std::mt19937_64 rng(23);
    const std::vector<std::int64_t> ends{-kHalf - 1, -kHalf, -kHalf + 1, -1, 0, 1, kHalf - 1, kHalf};
    const auto pick = [&](std::int64_t scale) {
        switch (rng() % 4) {
            case 0: return ends[rng() % ends.size()];
            case 1: return static_cast<std::int64_t>(rng() % 9) - 4;
            default: return static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(2 * scale + 1)) - scale;
        }
    };
    int accepted = 0, refused = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        std::array<EdgeFunction, 3> edges{};
        const std::int64_t scale = std::int64_t{1} << (rng() % 26);
        for (EdgeFunction& e : edges) e = EdgeFunction{pick(scale), pick(scale), pick(scale), (rng() & 1) != 0};
        const std::int64_t width = static_cast<std::int64_t>(rng() % 10);
        const std::int64_t rows = static_cast<std::int64_t>(rng() % 70);
        NarrowRows narrow;
        if (!narrow.start(edges, width, rows)) {
            ++refused;
            continue;
        }
        ++accepted;
        ASSERT_TRUE(width >= 1 && width <= NarrowRows::kMaxWidth && rows >= 1);
        for (std::int64_t y = 0; y < rows; ++y) {
            const unsigned mask = narrow.next_row();
            const auto expected = reference_span(edges, width);
            ASSERT_EQ(mask != 0, expected.has_value()) << "trial " << trial << " row " << y;
            if (expected) {
                const RowSpan got = NarrowRows::span_of(mask);
                ASSERT_EQ(got.start, expected->start) << "trial " << trial << " row " << y;
                ASSERT_EQ(got.end, expected->end) << "trial " << trial << " row " << y;
                // One run: no column between its ends is left out.
                ASSERT_EQ(std::popcount(mask), got.end - got.start) << "trial " << trial;
            }
            for (EdgeFunction& e : edges) e.value += e.y_step;
        }
    }
    // Both outcomes are exercised.
    EXPECT_GT(accepted, 1000);
    EXPECT_GT(refused, 1000);
}

TEST(InvariantDivisor, EqualsPlainIntegerDivision) {
    std::mt19937_64 rng(11);
    std::vector<std::uint64_t> divisors{1, 2, 3, 5, 7, 255, 256, 257, 641, 1000000007ull,
                                        (1ull << 63) - 1, 1ull << 63, (1ull << 63) + 1, ~0ull, ~0ull - 1};
    for (int i = 0; i < 200; ++i) divisors.push_back((rng() >> (rng() % 63)) | 1);
    for (std::uint64_t d : divisors) {
        const InvariantDivisor div(d);
        std::vector<std::uint64_t> numerators{0, 1, d - 1, d, d + 1, 2 * d - 1, ~0ull, ~0ull - 1, 1ull << 63};
        for (int i = 0; i < 200; ++i) numerators.push_back(rng() >> (rng() % 64));
        for (std::uint64_t n : numerators) ASSERT_EQ(div.divide(n), n / d) << n << " / " << d;
    }
}

TEST(AttributePlane, InterpolatesVertexValuesAtPixelCentres) {
    // Right triangle over a 16 x 16 box: a lane equal to x / 16 steps by 1/16 per pixel.
    const auto s = setup_triangle(tri(0, 0, 16, 0, 0, 16), kClip, SubpixelPrecision::Fine);
    ASSERT_TRUE(s);
    const AttributePlane plane = attribute_plane(*s, {Lanes{0, 0, 1, 0.5f}, Lanes{1, 0, 1, 0.5f}, Lanes{0, 1, 1, 0.5f}});
    EXPECT_FLOAT_EQ(plane.start[0], 0.5f / 16);
    EXPECT_FLOAT_EQ(plane.start[1], 0.5f / 16);
    EXPECT_FLOAT_EQ(plane.step_x[0], 1.0f / 16);
    EXPECT_NEAR(plane.step_x[1], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(plane.step_y[1], 1.0f / 16);
    EXPECT_NEAR(plane.start[2], 1.0f, 1e-6f);
    EXPECT_NEAR(plane.step_x[3], 0.0f, 1e-6f);
}

}  // namespace
}  // namespace tv::raster
