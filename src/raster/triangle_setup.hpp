#pragma once

#include <array>
#include <cstdint>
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

// Covered columns [start, end) of one row, as offsets from the bounds' left.
struct RowSpan {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// Exact division of non-negative 64-bit values by one fixed divisor: a shift for
// a power of two, else a multiplication by a 128-bit reciprocal.
class InvariantDivisor {
public:
    explicit InvariantDivisor(std::uint64_t divisor = 1);
    std::uint64_t divisor() const { return divisor_; }
    std::uint64_t divide(std::uint64_t n) const;

private:
    std::uint64_t divisor_;
    unsigned shift_ = 0;
    bool power_of_two_ = true;
    std::uint64_t reciprocal_hi_ = 0;
    std::uint64_t reciprocal_lo_ = 0;
};

// One divisor per edge: the magnitude of its `x_step` (1 when the step is 0).
using EdgeDivisors = std::array<InvariantDivisor, 3>;
EdgeDivisors edge_divisors(const std::array<EdgeFunction, 3>& edges);

// The covered columns of the row at which the edges stand, or nothing.
std::optional<RowSpan> row_span(const std::array<EdgeFunction, 3>& edges, std::int64_t width);
std::optional<RowSpan> row_span(const std::array<EdgeFunction, 3>& edges, const EdgeDivisors& divisors,
                                std::int64_t width);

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
