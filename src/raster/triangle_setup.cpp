/*
 * Turns three float vertices and a clip into pixel bounds, an inverse area and three integer edge
 * functions, exact once the vertices are snapped to the subpixel grid. Small inputs take a 64-bit
 * route without overflow tests; larger ones are worked out in 128 bits and refused when a result
 * does not fit 64. An accepted set-up feeds the other functions: its edge steps give the divisors
 * for row spans, its edge values and inverse area the attribute planes. A refused set-up may be
 * partly written, so its contents must not be read.
 */
#include "raster/triangle_setup.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace tv::raster {
namespace {

// 128-bit integers, a compiler extension, keep every setup quantity exact.
__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

constexpr i128 kI64Min = std::numeric_limits<std::int64_t>::min();
constexpr i128 kI64Max = std::numeric_limits<std::int64_t>::max();
// Up to this limit a scaled coordinate converts to 64 bits, and the difference of two, at most
// 2^53, still fits.
constexpr double kMaxGridUnits = 4503599627370496.0;  // 2^52

bool fits64(i128 v) { return v >= kI64Min && v <= kI64Max; }

// The pixel bounds of the snapped vertices clamped into the clip, and the inverse of
// the doubled area; false when the bounds are empty or the inverse unusable.
// `small`: the clip is within 2^21 pixels, so the bounds' extents fit 64 bits.
template <bool small>
[[gnu::always_inline]] inline bool bound_and_invert(const std::array<std::int64_t, 3>& X,
                                                    const std::array<std::int64_t, 3>& Y, const ClipRect& clip, int bits,
                                                    float area, TriangleSetup& s) {
    const std::int64_t half = (std::int64_t{1} << bits) / 2;
    const auto [min_x, max_x] = std::minmax({X[0], X[1], X[2]});
    const auto [min_y, max_y] = std::minmax({Y[0], Y[1], Y[2]});
    // Pixel c has its centre at c * unit + half. The shifts round down, below zero too, so left
    // may be one column early but not late, and right is one past the last centre not beyond
    // max_x. With 8 bits, x from 300 to 700 gives (300 - 128) >> 8 = 0 and (700 + 128) >> 8 = 3:
    // columns 0 to 2, the last centred at 640.
    s.left = std::min(std::max((min_x - half) >> bits, clip.x0), clip.x1);
    s.right = std::min(std::max((max_x + half) >> bits, clip.x0), clip.x1);
    s.top = std::min(std::max((min_y - half) >> bits, clip.y0), clip.y1);
    s.bottom = std::min(std::max((max_y + half) >> bits, clip.y0), clip.y1);
    // A triangle wholly beside the clip has both bounds clamped to the same clip edge, so its
    // extent is zero and it is refused here.
    if constexpr (small) {
        if (s.right - s.left <= 0 || s.bottom - s.top <= 0) return false;
    } else {
        if (i128{s.right} - s.left <= 0 || i128{s.bottom} - s.top <= 0) return false;
    }
    s.inv_area = 1.0f / area;
    return !std::isinf(s.inv_area) && s.inv_area != 0.0f;
}

// setup_triangle for vertices and clip small enough that nothing can overflow 64 bits.
[[gnu::always_inline]] inline bool setup_small(const std::array<std::int64_t, 3>& X, const std::array<std::int64_t, 3>& Y,
                                               const ClipRect& clip, int bits, TriangleSetup& s) {
    const std::int64_t unit = std::int64_t{1} << bits;
    const std::int64_t half = unit / 2;
    // Coordinate differences stay below 2^30, so each product is below 2^60. At 8 bits (0,0),
    // (1,0), (0,1) give 256 * 256 = 65536; swapping two vertices negates that, and collinear ones
    // give 0.
    const std::int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
    if (area <= 0) return false;
    if (!bound_and_invert<true>(X, Y, clip, bits, static_cast<float>(area), s)) return false;

    const std::int64_t start_x = s.left * unit + half;
    const std::int64_t start_y = s.top * unit + half;
    // Edge k joins the two vertices other than k, so its value divided by the doubled area is the
    // weight of vertex k. attribute_plane relies on this order.
    constexpr std::array<std::array<int, 2>, 3> kEnds{{{1, 2}, {2, 0}, {0, 1}}};
    for (int k = 0; k < 3; ++k) {
        const int p = kEnds[k][0];
        const int q = kEnds[k][1];
        const std::int64_t dy = Y[p] - Y[q];
        const std::int64_t dx = X[q] - X[p];
        EdgeFunction& e = s.edges[k];
        e.x_step = dy * unit;
        e.y_step = dx * unit;
        e.value = dy * (start_x - X[p]) + dx * (start_y - Y[p]);
        // Two triangles of accepted orientation on either side of a shared edge run along it in
        // opposite directions, so exactly one finds it exclusive and a centre on the line is drawn
        // once. A positive area ensures that P and Q differ.
        e.exclusive = Y[q] < Y[p] || (Y[q] == Y[p] && X[q] >= X[p]);
    }
    return true;
}

}  // namespace

std::optional<TriangleSetup> setup_triangle(const std::array<Point, 3>& positions, const ClipRect& clip,
                                            SubpixelPrecision precision) {
    // Constructed in place so that the set-up is written straight into the returned object; a
    // refusal can leave it half filled, hence the reset.
    std::optional<TriangleSetup> out(std::in_place);
    if (!setup_triangle_into(positions, clip, precision, *out)) out.reset();
    return out;
}

bool setup_triangle_into(const std::array<Point, 3>& positions, const ClipRect& clip, SubpixelPrecision precision,
                         TriangleSetup& s) {
    const int bits = fractional_bits(precision);
    const std::int64_t unit = std::int64_t{1} << bits;
    const std::int64_t half = unit / 2;

    // A NaN or infinite coordinate fails the range test as well. Vertices within 2^29 grid
    // units and a clip within 2^21 pixels keep every setup quantity below 2^63: the same
    // values in 64-bit arithmetic, no overflow to test. A truncated coordinate is within
    // 2^29 exactly when the unrounded one is.
    constexpr double kSmallGrid = 536870912.0;  // 2^29
    constexpr std::int64_t kSmallClip = std::int64_t{1} << 21;
    std::array<std::int64_t, 3> X{};
    std::array<std::int64_t, 3> Y{};
    bool in_range = true;
    bool small = clip.x0 > -kSmallClip && clip.x1 < kSmallClip && clip.y0 > -kSmallClip && clip.y1 < kSmallClip;
    if (small) {
        // The six coordinates at once: scaling by a power of two is exact in double, a
        // NaN fails the comparison, and below 2^29 the 32-bit truncation is the 64-bit one.
        const __m128 xy01 = _mm_loadu_ps(&positions[0].x);
        // Loads just the eight bytes of the third point; a full 16-byte load would read past the
        // array.
        const __m128 xy2 = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&positions[2].x)));
        const __m128d scale = _mm_set1_pd(static_cast<double>(unit));
        const __m128d p0 = _mm_mul_pd(_mm_cvtps_pd(xy01), scale);
        const __m128d p1 = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(xy01, xy01)), scale);
        const __m128d p2 = _mm_mul_pd(_mm_cvtps_pd(xy2), scale);
        const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
        const __m128d limit = _mm_set1_pd(kSmallGrid);
        const __m128d within = _mm_and_pd(_mm_and_pd(_mm_cmplt_pd(_mm_and_pd(p0, magnitude), limit),
                                                     _mm_cmplt_pd(_mm_and_pd(p1, magnitude), limit)),
                                          _mm_cmplt_pd(_mm_and_pd(p2, magnitude), limit));
        // One bit stands for the x lane and one for the y lane, so 3 means that all six
        // coordinates passed.
        if (_mm_movemask_pd(within) == 3) {
            alignas(16) std::int32_t grid[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(grid), _mm_unpacklo_epi64(_mm_cvttpd_epi32(p0), _mm_cvttpd_epi32(p1)));
            _mm_store_si128(reinterpret_cast<__m128i*>(grid + 4), _mm_cvttpd_epi32(p2));
            // Each conversion leaves an x, y pair in its low half, so after the join the x values
            // sit at even places and the y values at odd ones.
            X = {grid[0], grid[2], grid[4]};
            Y = {grid[1], grid[3], grid[5]};
            return setup_small(X, Y, clip, bits, s);
        }
    }
    for (int k = 0; k < 3; ++k) {
        const double sx = static_cast<double>(positions[k].x) * static_cast<double>(unit);
        const double sy = static_cast<double>(positions[k].y) * static_cast<double>(unit);
        const double ax = std::fabs(sx), ay = std::fabs(sy);
        in_range = in_range & (ax <= kMaxGridUnits) & (ay <= kMaxGridUnits);
        small = small & (ax < kSmallGrid) & (ay < kSmallGrid);
    }
    // This must precede the casts: converting a NaN, or a value beyond the integer's range, is
    // undefined.
    if (!in_range) return false;
    for (int k = 0; k < 3; ++k) {
        // The cast truncates toward zero: at 8 bits 1.7 becomes 435 and -1.7 becomes -435.
        X[k] = static_cast<std::int64_t>(static_cast<double>(positions[k].x) * static_cast<double>(unit));
        Y[k] = static_cast<std::int64_t>(static_cast<double>(positions[k].y) * static_cast<double>(unit));
    }
    if (small) return setup_small(X, Y, clip, bits, s);

    const i128 area = i128{X[1] - X[0]} * (Y[2] - Y[0]) - i128{Y[1] - Y[0]} * (X[2] - X[0]);
    if (area <= 0) return false;
    if (!bound_and_invert<false>(X, Y, clip, bits, static_cast<float>(area), s)) return false;

    const i128 start_x = i128{s.left} * unit + half;
    const i128 start_y = i128{s.top} * unit + half;
    const i128 width = i128{s.right} - s.left;
    const i128 height = i128{s.bottom} - s.top;
    constexpr std::array<std::array<int, 2>, 3> kEnds{{{1, 2}, {2, 0}, {0, 1}}};
    for (int k = 0; k < 3; ++k) {
        const int p = kEnds[k][0];
        const int q = kEnds[k][1];
        const i128 dy = i128{Y[p]} - Y[q];
        const i128 dx = i128{X[q]} - X[p];
        const i128 x_step = dy * unit;
        const i128 y_step = dx * unit;
        const i128 off_x = start_x - X[p];
        const i128 off_y = start_y - Y[p];
        // The offsets grow with the clip, which has no limit here. Testing them before they are
        // multiplied keeps both factors within 64 bits, so the products cannot overflow 128.
        if (!fits64(x_step) || !fits64(y_step) || !fits64(off_x) || !fits64(off_y)) return false;
        const i128 a = dy * off_x;
        const i128 b = dx * off_y;
        if (!fits64(a) || !fits64(b) || !fits64(a + b)) return false;
        const i128 value = a + b;
        i128 lowest = value;
        // An edge function is linear, so its extremes over the bounds lie at the corners. Testing
        // the corners one past the last column and row means that stepping across or down the
        // bounds cannot overflow either.
        for (const i128 c : {i128{0}, width}) {
            // A corner on the top row first: it bounds the partial sum below.
            const i128 top_corner = value + c * x_step;
            if (!fits64(top_corner)) return false;
            const i128 bottom_corner = top_corner + height * y_step;
            if (!fits64(bottom_corner)) return false;
            lowest = std::min({lowest, top_corner, bottom_corner});
        }
        // Leaves room for one below the lowest value, since an exclusive edge is judged by value -
        // 1.
        if (!fits64(lowest - 1)) return false;
        EdgeFunction& e = s.edges[k];
        e.x_step = static_cast<std::int64_t>(x_step);
        e.y_step = static_cast<std::int64_t>(y_step);
        e.value = static_cast<std::int64_t>(value);
        e.exclusive = Y[q] < Y[p] || (Y[q] == Y[p] && X[q] >= X[p]);
    }
    return true;
}

// A divisor of 0 becomes 1, which is what edge_divisors needs for an edge whose x_step is 0.
InvariantDivisor::InvariantDivisor(std::uint64_t divisor) : divisor_(std::max<std::uint64_t>(divisor, 1)) {
    power_of_two_ = (divisor_ & (divisor_ - 1)) == 0;  // has_single_bit calls libgcc's popcount here
    // The shift also serves a divisor of 1, whose reciprocal, 2^128, would not fit 128 bits.
    if (power_of_two_) {
        shift_ = static_cast<unsigned>(std::countr_zero(divisor_));
    } else {
        // floor(2^128 / d) + 1; d is no power of two, so d does not divide 2^128.
        // For n and d below 2^64 the high 128 bits of n times this are n / d exactly.
        const u128 reciprocal = ~u128{0} / divisor_ + 1;
        reciprocal_hi_ = static_cast<std::uint64_t>(reciprocal >> 64);
        reciprocal_lo_ = static_cast<std::uint64_t>(reciprocal);
    }
}

// The divisors depend on x_step alone, which stays the same from row to row, so one set serves the
// whole triangle while the edge values advance.
EdgeDivisors edge_divisors(const std::array<EdgeFunction, 3>& edges) {
    return {InvariantDivisor(detail::magnitude(edges[0].x_step)), InvariantDivisor(detail::magnitude(edges[1].x_step)),
            InvariantDivisor(detail::magnitude(edges[2].x_step))};
}

// Needs an accepted set-up. With (0,0), (1,0), (0,1) at 8 bits, bounds starting at pixel (0,0) and
// an attribute of 0, 1, 0, the weights there are 0, 0.5, 0.5 and start is 0.5; one pixel right
// they are -1, 1.5, 0.5, so step_x is 1.5 - 0.5 = 1.
AttributePlane attribute_plane(const TriangleSetup& setup, const std::array<Lanes, 3>& a) {
    const auto at = [&](std::int64_t e0, std::int64_t e1) {
        const float b0 = static_cast<float>(e0) * setup.inv_area;
        const float b1 = static_cast<float>(e1) * setup.inv_area;
        const float b2 = (1.0f - b0) - b1;
        Lanes out{};
        // The grouping fixes how the sum rounds; another order can change the last bits of the
        // result.
        for (int l = 0; l < 4; ++l) out[l] = b2 * a[2][l] + (b1 * a[1][l] + b0 * a[0][l]);
        return out;
    };
    const EdgeFunction& e0 = setup.edges[0];
    const EdgeFunction& e1 = setup.edges[1];
    AttributePlane plane;
    plane.start = at(e0.value, e1.value);
    // The steps are added as integers, so rounding starts only at the conversion to float. The
    // bounds are at least one pixel each way, so these sums lie within the range the set-up
    // checked.
    const Lanes right = at(e0.value + e0.x_step, e1.value + e1.x_step);
    const Lanes below = at(e0.value + e0.y_step, e1.value + e1.y_step);
    for (int l = 0; l < 4; ++l) {
        plane.step_x[l] = right[l] - plane.start[l];
        plane.step_y[l] = below[l] - plane.start[l];
    }
    return plane;
}

}  // namespace tv::raster
