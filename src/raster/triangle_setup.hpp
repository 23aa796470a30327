#pragma once

#include <emmintrin.h>

#include <array>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>

namespace tv::raster {

// Fixed-point vertex snapping: `Fine` has 8 fractional bits (256 units per
// pixel), `Coarse` 2 (4 units per pixel) for primitives too big for `Fine`.
enum class SubpixelPrecision : std::uint8_t { Fine, Coarse };

constexpr int fractional_bits(SubpixelPrecision precision) { return precision == SubpixelPrecision::Fine ? 8 : 2; }

struct Point {
    float x = 0.0f;
    float y = 0.0f;
};

// Pixel columns [x0, x1) and rows [y0, y1).
struct ClipRect {
    std::int64_t x0 = 0;
    std::int64_t y0 = 0;
    std::int64_t x1 = 0;
    std::int64_t y1 = 0;
};

// One edge from P to Q: zero on its line, positive toward the opposite vertex,
// equal to the doubled area there.
struct EdgeFunction {
    std::int64_t x_step = 0;  // change per pixel to the right
    std::int64_t y_step = 0;  // change per row down
    std::int64_t value = 0;   // at the centre of the current row's first bounds pixel
    bool exclusive = false;   // a centre exactly on the edge is not covered
};

struct TriangleSetup {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;   // exclusive
    std::int64_t bottom = 0;  // exclusive
    float inv_area = 0.0f;
    std::array<EdgeFunction, 3> edges{};
};

// Snaps the vertices and sets up exact integer edge functions, or gives nothing
// when the triangle cannot be drawn: a non-finite or too distant vertex, an area
// that is not positive (the orientation of (0,0), (1,0), (0,1) with y down),
// empty clipped bounds, or an edge quantity past 64 bits.
std::optional<TriangleSetup> setup_triangle(const std::array<Point, 3>& positions, const ClipRect& clip,
                                            SubpixelPrecision precision);
// The same into `out`, which is left unspecified when it gives false: no copy of the
// setup for the walks, which set up a triangle each.
bool setup_triangle_into(const std::array<Point, 3>& positions, const ClipRect& clip, SubpixelPrecision precision,
                         TriangleSetup& out);

// Up to four triangles set up side by side (AVX2; the processor must have it): bit k of the
// result is what setup_triangle_into gives for positions[k], and out[k] then its set-up.
unsigned setup_triangles4_avx2(const std::array<Point, 3>* positions, int count, const ClipRect& clip,
                               SubpixelPrecision precision, TriangleSetup* out);

// Covered columns [start, end) of one row, as offsets from the bounds' left.
struct RowSpan {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// Exact division of non-negative 64-bit values by one fixed divisor: a shift for
// a power of two, else a multiplication by a 128-bit reciprocal.
class InvariantDivisor {
public:
    InvariantDivisor() = default;  // divides by 1
    explicit InvariantDivisor(std::uint64_t divisor);
    std::uint64_t divisor() const { return divisor_; }
    std::uint64_t divide(std::uint64_t n) const {
        if (power_of_two_) return n >> shift_;
        const Wide sum = Wide{n} * reciprocal_hi_ + ((Wide{n} * reciprocal_lo_) >> 64);
        return static_cast<std::uint64_t>(sum >> 64);
    }

private:
    __extension__ typedef unsigned __int128 Wide;
    std::uint64_t divisor_ = 1;
    unsigned shift_ = 0;
    bool power_of_two_ = true;
    std::uint64_t reciprocal_hi_ = 0;
    std::uint64_t reciprocal_lo_ = 0;
};

// One divisor per edge: the magnitude of its `x_step` (1 when the step is 0).
using EdgeDivisors = std::array<InvariantDivisor, 3>;
EdgeDivisors edge_divisors(const std::array<EdgeFunction, 3>& edges);

namespace detail {

inline std::uint64_t magnitude(std::int64_t v) {
    return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

struct PlainDivision {
    std::uint64_t divide(int k, std::uint64_t n) const { return n / std::max<std::uint64_t>(magnitude(edges[k].x_step), 1); }
    const std::array<EdgeFunction, 3>& edges;
};

struct PreparedDivision {
    std::uint64_t divide(int k, std::uint64_t n) const { return divisors[k].divide(n); }
    const EdgeDivisors& divisors;
};

// Inline, as it runs once per row of every triangle.
template <typename Division>
[[gnu::always_inline]] inline std::optional<RowSpan> row_span_with(const std::array<EdgeFunction, 3>& edges,
                                                                  std::int64_t width, const Division& division) {
    if (width <= 0) return std::nullopt;
    std::uint64_t start = 0;
    std::uint64_t end = static_cast<std::uint64_t>(width);
    for (int k = 0; k < 3; ++k) {
        const EdgeFunction& e = edges[k];
        // value - 1 for an exclusive edge; below zero its magnitude is at most 2^63 + 1,
        // so every quantity fits 64 unsigned bits for any input.
        const std::uint64_t bias = e.exclusive ? 1 : 0;
        if (e.value < static_cast<std::int64_t>(bias)) {
            if (e.x_step <= 0) return std::nullopt;
            const std::uint64_t n = (std::uint64_t{0} - static_cast<std::uint64_t>(e.value)) + bias;
            const std::uint64_t q = division.divide(k, n);
            const std::uint64_t first = q + (q * static_cast<std::uint64_t>(e.x_step) != n ? 1 : 0);
            start = std::max(start, first);
        } else if (e.x_step < 0) {
            const std::uint64_t last = division.divide(k, static_cast<std::uint64_t>(e.value) - bias);
            end = std::min(end, last + 1);
        }
    }
    if (start >= end) return std::nullopt;
    return RowSpan{static_cast<std::int64_t>(start), static_cast<std::int64_t>(end)};
}

}  // namespace detail

// The covered columns of the row at which the edges stand, or nothing.
inline std::optional<RowSpan> row_span(const std::array<EdgeFunction, 3>& edges, std::int64_t width) {
    return detail::row_span_with(edges, width, detail::PlainDivision{edges});
}
inline std::optional<RowSpan> row_span(const std::array<EdgeFunction, 3>& edges, const EdgeDivisors& divisors,
                                       std::int64_t width) {
    return detail::row_span_with(edges, width, detail::PreparedDivision{divisors});
}

// The covered columns of the rows of a triangle at most eight columns wide, every pixel
// centre tested in 32-bit lanes (SSE2, at every level): no division, and an empty row costs
// a few instructions. The very columns row_span gives, when `start` accepts the rows.
class NarrowRows {
public:
    static constexpr std::int64_t kMaxWidth = 8;

    // For `rows` rows from the one the edges stand at: false when the bounds are wider than
    // kMaxWidth or an edge value over those rows and eight columns leaves 32 bits.
    bool start(const std::array<EdgeFunction, 3>& edges, std::int64_t width, std::int64_t rows) {
        if (width <= 0 || width > kMaxWidth || rows <= 0 || rows > kMaxRows) return false;
        // Every value, step and row step within +-2^24 and at most 64 rows: a value over
        // those rows and eight columns is below 2^24 * (1 + 7 + 64) < 2^31.
        std::uint64_t spread = 0;
        for (const EdgeFunction& e : edges) {
            spread |= (static_cast<std::uint64_t>(e.value) + kHalfRange) | (static_cast<std::uint64_t>(e.x_step) + kHalfRange) |
                      (static_cast<std::uint64_t>(e.y_step) + kHalfRange);
        }
        if (spread >= 2 * kHalfRange) return false;
        for (int k = 0; k < 3; ++k) {
            const EdgeFunction& e = edges[k];
            const auto x = static_cast<std::int32_t>(e.x_step);
            const auto v0 = static_cast<std::int32_t>(e.value);
            low_[k] = _mm_setr_epi32(v0, v0 + x, v0 + 2 * x, v0 + 3 * x);
            high_[k] = _mm_add_epi32(low_[k], _mm_set1_epi32(4 * x));
            down_[k] = _mm_set1_epi32(static_cast<std::int32_t>(e.y_step));
            // Covered: value > -1 on an inclusive edge, value > 0 on an exclusive one.
            floor_[k] = _mm_set1_epi32(e.exclusive ? 0 : -1);
        }
        columns_ = (1u << width) - 1u;
        wide_ = width > 4;
        return true;
    }
    // The covered columns of the current row as bits (column c is bit c), then steps a row down.
    unsigned next_row() {
        const __m128i lo = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(low_[0], floor_[0]), _mm_cmpgt_epi32(low_[1], floor_[1])),
                                         _mm_cmpgt_epi32(low_[2], floor_[2]));
        unsigned mask = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(lo)));
        for (int k = 0; k < 3; ++k) low_[k] = _mm_add_epi32(low_[k], down_[k]);
        if (wide_) {
            const __m128i hi = _mm_and_si128(
                _mm_and_si128(_mm_cmpgt_epi32(high_[0], floor_[0]), _mm_cmpgt_epi32(high_[1], floor_[1])),
                _mm_cmpgt_epi32(high_[2], floor_[2]));
            mask |= static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(hi))) << 4;
            for (int k = 0; k < 3; ++k) high_[k] = _mm_add_epi32(high_[k], down_[k]);
        }
        return mask & columns_;
    }
    // A row's columns are one run: each edge keeps a prefix or a suffix of them.
    static RowSpan span_of(unsigned mask) {
        return RowSpan{std::countr_zero(mask), std::bit_width(mask)};
    }

private:
    // Each tested quantity plus kHalfRange is below 2 * kHalfRange, a power of two, exactly
    // when it lies in range, so one test of their OR checks them all.
    static constexpr std::uint64_t kHalfRange = std::uint64_t{1} << 24;
    static constexpr std::int64_t kMaxRows = 64;
    __m128i low_[3];
    __m128i high_[3];
    __m128i down_[3];
    __m128i floor_[3];
    unsigned columns_ = 0;
    bool wide_ = false;
};

using Lanes = std::array<float, 4>;

// An attribute interpolated across the triangle: `start` at the centre of pixel
// (left, top), changing by `step_x` per pixel and `step_y` per row.
struct AttributePlane {
    Lanes start{};
    Lanes step_x{};
    Lanes step_y{};
};

AttributePlane attribute_plane(const TriangleSetup& setup, const std::array<Lanes, 3>& at_vertices);

}  // namespace tv::raster
