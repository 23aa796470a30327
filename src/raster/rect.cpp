/*
 * Draws axis-aligned rectangles made of two triangles row by row, as a solid store, a solid blend
 * or a tinted texture. A caller can test a pair of triangles with is_rect_quad and describe the
 * rectangle in a TriangleJob; each drawing function then turns the job's bounds, clip and band
 * into whole pixel columns and rows with pixel_rect. Rows are checked against the surface buffer
 * before a pointer into it is formed, and the pixels are handed to row kernels chosen by SIMD
 * level. The texture path has two branches, a direct texel-row blend and per-pixel sampling.
 */
#include "raster/rect.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "raster/running_bounds.hpp"
#include "raster/span_runs.hpp"
#include "raster/texture.hpp"

namespace tv::raster {
namespace {

// Starts inverted, so the first ordinary coordinate replaces both ends.
struct UvRange {
    float u_min = std::numeric_limits<float>::infinity();
    float u_max = -std::numeric_limits<float>::infinity();
    float v_min = std::numeric_limits<float>::infinity();
    float v_max = -std::numeric_limits<float>::infinity();
};

// NaN operands are passed over.
UvRange uv_range(const std::array<Point, 3>& uvs) {
    UvRange r;
    for (const Point& t : uvs) {
        r.u_min = running_min(r.u_min, t.x);
        r.u_max = running_max(r.u_max, t.x);
        r.v_min = running_min(r.v_min, t.y);
        r.v_max = running_max(r.v_max, t.y);
    }
    return r;
}

// Adds 0.5 and truncates toward zero, saturating; NaN gives 0.
std::int64_t pixel_boundary(float v) {
    // Pixel c has its centre at c + 0.5, so a border exactly on a centre excludes that pixel on
    // the left and includes it on the right: 2.5 to 5.5 gives columns 3, 4 and 5. The sum is taken
    // in double because in float 0.49999997 + 0.5 would round up to 1.
    const double x = static_cast<double>(v) + 0.5;
    if (std::isnan(x)) return 0;
    if (x >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (x <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

// The buffer begins at first_row, not at row 0: with first_row 64 and width 100, row 66 and column
// 5 give word 205. Nothing is checked here, so rows_inside must have passed first.
std::uint32_t* row_at(Surface& s, std::int64_t r, std::int64_t c0) {
    return s.pixels + (static_cast<std::size_t>(r) - s.first_row) * s.width + static_cast<std::size_t>(c0);
}

// Every row written, [r0, r1), lies inside the buffer; the clip and the band make this hold.
bool rows_inside(const Surface& s, const PixelRect& p, std::int64_t r0, std::int64_t r1) {
    if (r1 <= r0) return true;
    if (p.c0 < 0 || r0 < 0 || static_cast<std::size_t>(r0) < s.first_row || static_cast<std::size_t>(p.c1) > s.width) {
        return false;
    }
    // One past the last word written; r0 >= first_row was checked above, so the unsigned
    // subtraction cannot wrap.
    const auto last = (static_cast<std::size_t>(r1 - 1) - s.first_row) * s.width + static_cast<std::size_t>(p.c1);
    return last <= s.len;
}

}  // namespace

bool is_rect_quad(const std::array<QuadVertex, 3>& first, const std::array<QuadVertex, 3>& next,
                  const std::array<float, 4>& bounds) {
    const std::array<Point, 3> uvs{first[0].uv, first[1].uv, first[2].uv};
    const UvRange r = uv_range(uvs);
    const auto [x_min, y_min, x_max, y_max] = bounds;
    unsigned corners[2] = {0, 0};  // one bit per corner, per triangle
    for (int k = 0; k < 6; ++k) {
        const QuadVertex& q = k < 3 ? first[k] : next[k - 3];
        // Comparisons are exact, and a NaN position or uv fails them. In a rectangle of zero width
        // every vertex counts as right, so a corner repeats and the pair is refused.
        const bool right = q.position.x == x_max;
        const bool bottom = q.position.y == y_max;
        if (!right && q.position.x != x_min) return false;
        if (!bottom && q.position.y != y_min) return false;
        // The smaller u must lie on the left and the smaller v at the top, which refuses mirrored
        // and rotated mappings. The range comes from the first triangle, and the second must match
        // it exactly.
        if (q.uv.x != (right ? r.u_max : r.u_min)) return false;
        if (q.uv.y != (bottom ? r.v_max : r.v_min)) return false;
        if (q.colour != first[0].colour) return false;
        // 0 is top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
        const unsigned corner = 2u * bottom + right;
        unsigned& set = corners[k / 3];
        if (set & (1u << corner)) return false;  // three different corners per triangle
        set |= 1u << corner;
    }
    if ((corners[0] | corners[1]) != 0xFu) return false;
    // Each triangle holds three corners and together they hold four, so exactly two are shared.
    // Two on the same side would mean triangles that overlap and leave a gap.
    const unsigned shared = corners[0] & corners[1];
    // Diagonally opposite: top-right with bottom-left, or top-left with bottom-right.
    return shared == 0b0110u || shared == 0b1001u;
}

bool pixel_rect(const TriangleJob& job, PixelRect& out) {
    const auto [x_min, y_min, x_max, y_max] = job.bounds;
    if (!std::isfinite(x_min) || !std::isfinite(y_min) || !std::isfinite(x_max) || !std::isfinite(y_max)) {
        return false;
    }
    out.c0 = std::max(job.clip.x0, pixel_boundary(x_min));
    out.c1 = std::min(job.clip.x1, pixel_boundary(x_max));
    out.r0 = std::max({job.clip.y0, job.band_y0, pixel_boundary(y_min)});
    out.r1 = std::min({job.clip.y1, job.band_y1, pixel_boundary(y_max)});
    return out.c1 - out.c0 > 0 && out.r1 - out.r0 > 0;
}

void fill_rect_solid(SimdLevel level, Surface& surface, const TriangleJob& job) {
    PixelRect p;
    if (!pixel_rect(job, p) || !rows_inside(surface, p, p.r0, p.r1)) return;
    const auto fill = span_runs(level).fill_rect_row;
    const auto cols = static_cast<std::size_t>(p.c1 - p.c0);
    for (std::int64_t r = p.r0; r < p.r1; ++r) fill(row_at(surface, r, p.c0), cols, job.solid);
}

void blend_rect_solid(SimdLevel level, Surface& surface, const TriangleJob& job) {
    PixelRect p;
    if (!pixel_rect(job, p) || !rows_inside(surface, p, p.r0, p.r1)) return;
    const auto blend = span_runs(level).blend_solid;
    const auto cols = static_cast<std::size_t>(p.c1 - p.c0);
    for (std::int64_t r = p.r0; r < p.r1; ++r) blend(row_at(surface, r, p.c0), cols, job.solid);
}

bool texture_rect(SimdLevel level, Surface& surface, const TriangleJob& job) {
    // Set up on the whole rectangle, the band only limiting the rows written, so that a
    // rectangle drawn in bands samples as one drawn whole.
    TriangleJob whole_job = job;
    whole_job.band_y0 = 0;
    whole_job.band_y1 = INT64_MAX;
    PixelRect p;
    // False also covers the cases where nothing is drawn, not just sampling.
    if (job.slot == nullptr || !pixel_rect(whole_job, p)) return false;
    const std::int64_t band0 = std::max(p.r0, job.band_y0), band1 = std::min(p.r1, job.band_y1);
    if (!rows_inside(surface, p, band0, band1)) return false;
    const TextureSlot& slot = *job.slot;
    const SpanRuns& runs = span_runs(level);
    const std::int64_t cols = p.c1 - p.c0;
    const std::int64_t rows = p.r1 - p.r0;
    const UvRange r = uv_range(job.uvs);
    const auto [x_min, y_min, x_max, y_max] = job.bounds;
    const float du = (r.u_max - r.u_min) / (x_max - x_min);
    const float dv = (r.v_max - r.v_min) / (y_max - y_min);
    // Distance from the rectangle's edge to the first pixel drawn, so a clipped rectangle starts
    // partway into the texture. With x_min 10, c0 14, u from 0 to 1 over 16 pixels and a texture
    // 16 wide, u_first is 0.28125 and ex is 4.5, the centre of texel 4.
    float ox = static_cast<float>(p.c0) - x_min;
    float oy = static_cast<float>(p.r0) - y_min;
    // An edge at 10.3 still has column 10 as its first, which makes the distance negative.
    if (!(ox >= 0.0f)) ox = 0.0f;
    if (!(oy >= 0.0f)) oy = 0.0f;
    const float u_first = 0.5f * du + (ox * du + r.u_min);
    const float v_first = 0.5f * dv + (oy * dv + r.v_min);

    const float ex = u_first * slot.width_f;
    const float ey = v_first * slot.height_f;
    const float ex_max = r.u_max * slot.width_f;
    const float ey_max = r.v_max * slot.height_f;
    const float fx = du * slot.width_f;
    const float fy = dv * slot.height_f;
    bool exact = std::isfinite(ex) && std::isfinite(ey) && std::isfinite(ex_max) && std::isfinite(ey_max) &&
                 std::isfinite(fx) && std::isfinite(fy) && ex >= 0.0f && ey >= 0.0f && ex_max >= 0.0f &&
                 ey_max >= 0.0f;
    exact = exact && std::fabs(fx - 1.0f) < 0.01f && std::fabs(fy - 1.0f) < 0.01f;
    // The drift summed up to the last pixel plus the first sample's distance from a texel centre
    // must stay below a hundredth of a texel. A step of 1.00005 adds about 0.005 over 100 columns
    // and passes if the start is centred, but about 0.015 over 300 and fails.
    exact = exact &&
            static_cast<float>(cols - 1) * std::fabs(fx - 1.0f) + std::fabs(ex - std::floor(ex) - 0.5f) < 0.01f &&
            static_cast<float>(rows - 1) * std::fabs(fy - 1.0f) + std::fabs(ey - std::floor(ey) - 0.5f) < 0.01f;
    if (exact) {
        const double tx = std::floor(ex);
        const double ty = std::floor(ey);
        std::size_t texels = 0;
        // The whole block must lie inside the texture and its storage before the casts and pointer
        // arithmetic below rely on it.
        exact = tx + static_cast<double>(cols) <= static_cast<double>(slot.width) &&
                ty + static_cast<double>(rows) <= static_cast<double>(slot.height) &&
                !__builtin_mul_overflow(slot.width, slot.height, &texels) && texels <= slot.pixels.size();
        if (exact) {
            const auto x0 = static_cast<std::size_t>(tx);
            const auto y0 = static_cast<std::size_t>(ty);
            // j counts from the top of the whole rectangle, so a band reads the texel rows that
            // belong to it.
            for (std::int64_t j = band0 - p.r0; j < band1 - p.r0; ++j) {
                const std::uint32_t* src = slot.pixels.data() + (y0 + static_cast<std::size_t>(j)) * slot.width + x0;
                runs.tinted_row(src, row_at(surface, p.r0 + j, p.c0), static_cast<std::size_t>(cols), job.tint);
            }
            return true;
        }
    }

    float v = v_first;
    for (std::int64_t j = 0; j < band1 - p.r0; ++j) {
        if (p.r0 + j >= band0) {
            // Rebuilt for each row, so every row starts again at u_first; v does not change along
            // a row.
            UvState uv{{du, 0.0f}, {u_first, v}};
            runs.texture_blend(row_at(surface, p.r0 + j, p.c0), static_cast<std::size_t>(cols), slot, uv, job.tint);
        }
        v = v + dv;  // stepped, not jumped: every row sees the value of the whole walk
    }
    return false;
}

}  // namespace tv::raster
