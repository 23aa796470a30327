#include "raster/span_writers.hpp"

#include <emmintrin.h>

#include "raster/color.hpp"
#include "raster/pixel.hpp"
#include "raster/span_runs.hpp"
#include "raster/texture.hpp"

namespace tv::raster {
namespace {

enum class Planes { None, Colour, Uv, Both };

constexpr std::int64_t kPreparedDivisionRows = 4;

bool wants_colour(Planes p) { return p == Planes::Colour || p == Planes::Both; }
bool wants_uv(Planes p) { return p == Planes::Uv || p == Planes::Both; }

// Value of a plane at the first pixel of a run: row start + column * step, not
// an accumulation from the bounds' first column.
Lanes at_column(const Lanes& row, const Lanes& step_x, std::int64_t column) {
    const auto c = static_cast<float>(column);
    return {row[0] + c * step_x[0], row[1] + c * step_x[1], row[2] + c * step_x[2], row[3] + c * step_x[3]};
}

// Walks the covered rows top to bottom and hands each run to `run`
// (destination, length, colour state, uv state).
template <typename Run>
void walk_triangle(Surface& surface, const TriangleJob& job, SubpixelPrecision precision, Planes planes, Run&& run) {
    const auto setup = setup_triangle(job.positions, job.clip, precision);
    if (!setup) return;
    std::array<EdgeFunction, 3> edges = setup->edges;
    // Both divisions are exact; the prepared one costs a 128-bit division per edge up
    // front, which only a triangle of several rows earns back.
    const bool prepared = setup->bottom - setup->top > kPreparedDivisionRows;
    const EdgeDivisors divisors = prepared ? edge_divisors(edges) : EdgeDivisors{};
    AttributePlane colour;
    AttributePlane uv;
    if (wants_colour(planes)) colour = attribute_plane(*setup, job.colours);
    if (wants_uv(planes)) {
        uv = attribute_plane(*setup, {Lanes{job.uvs[0].x, job.uvs[0].y, 0.0f, 0.0f},
                                      Lanes{job.uvs[1].x, job.uvs[1].y, 0.0f, 0.0f},
                                      Lanes{job.uvs[2].x, job.uvs[2].y, 0.0f, 0.0f}});
    }
    Lanes colour_row = colour.start;
    Lanes uv_row = uv.start;
    const std::int64_t width = setup->right - setup->left;
    const std::int64_t bottom = std::min(setup->bottom, job.band_y1);
    for (std::int64_t y = setup->top; y < bottom; ++y) {
        if (y < job.band_y0) {
            // Stepped, not jumped: the rows of a band see the very values of a whole walk.
        } else if (const auto span = prepared ? row_span(edges, divisors, width) : row_span(edges, width)) {
            const auto base = static_cast<std::size_t>(y) * surface.width + static_cast<std::size_t>(setup->left);
            const auto first = base + static_cast<std::size_t>(span->start);
            const auto end = base + static_cast<std::size_t>(span->end);
            // Never fails with a clip inside the surface; checked all the same.
            if (static_cast<std::size_t>(setup->left) < surface.width && end <= surface.len && first < end) {
                GradientState c{colour.step_x, at_column(colour_row, colour.step_x, span->start)};
                const Lanes u = at_column(uv_row, uv.step_x, span->start);
                UvState t{{uv.step_x[0], uv.step_x[1]}, {u[0], u[1]}};
                run(surface.pixels + first, end - first, c, t);
            }
        }
        for (EdgeFunction& e : edges) e.value += e.y_step;
        for (int l = 0; l < 4; ++l) {
            colour_row[l] = colour_row[l] + colour.step_y[l];
            uv_row[l] = uv_row[l] + uv.step_y[l];
        }
    }
}

}  // namespace

// Baseline pixel loops: SSE2 stores and blends where the step is wider than one pixel.

void fill_rect_row_sse2(std::uint32_t* dst, std::size_t n, std::uint32_t solid) {
    std::size_t i = 0;
    const __m128i s = _mm_set1_epi32(static_cast<int>(solid));
    for (; i + 8 <= n; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), s);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 4), s);
    }
    for (; i < n; ++i) dst[i] = solid;
}

void fill_span_row_sse2(std::uint32_t* dst, std::size_t n, std::uint32_t solid) {
    std::size_t i = 0;
    if (n > 8) {
        const __m128i s = _mm_set1_epi32(static_cast<int>(solid));
        const std::size_t main = (n - 1) / 8 * 8;
        for (; i < main; i += 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), s);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 4), s);
        }
    }
    for (; i < n; ++i) dst[i] = solid;
}

namespace {

void blend_solid_run(std::uint32_t* dst, std::size_t n, std::uint32_t solid) {
    const std::uint32_t src[4] = {solid, solid, solid, solid};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) blend_over_row(src, {dst + i, 4});
    for (; i < n; ++i) dst[i] = source_over(solid, dst[i]);
}

void shade_opaque_run(std::uint32_t* dst, std::size_t n, std::uint32_t texel, GradientState& colour) {
    auto& c = colour.current;
    for (std::size_t i = 0; i < n; ++i) {
        dst[i] = tint_word(lanes_to_word(c[0], c[1], c[2], c[3]), texel);
        for (int k = 0; k < 4; ++k) c[k] = c[k] + colour.step[k];
    }
}

void texture_blend_run(std::uint32_t* dst, std::size_t n, const TextureSlot& slot, UvState& uv, std::uint32_t tint) {
    for (std::size_t i = 0; i < n; ++i) {
        dst[i] = tinted_source_over(sample_texture(slot, uv.current[0], uv.current[1]), tint, dst[i]);
        uv.current[0] = uv.current[0] + uv.step[0];
        uv.current[1] = uv.current[1] + uv.step[1];
    }
}

void texture_shade_run(std::uint32_t* dst, std::size_t n, const TextureSlot& slot, UvState& uv,
                       GradientState& colour) {
    auto& c = colour.current;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t texel = sample_texture(slot, uv.current[0], uv.current[1]);
        dst[i] = tinted_source_over(lanes_to_word(c[0], c[1], c[2], c[3]), texel, dst[i]);
        for (int k = 0; k < 4; ++k) c[k] = c[k] + colour.step[k];
        uv.current[0] = uv.current[0] + uv.step[0];
        uv.current[1] = uv.current[1] + uv.step[1];
    }
}

void tinted_row(const std::uint32_t* src, std::uint32_t* dst, std::size_t n, std::uint32_t tint) {
    blend_tinted_row({src, n}, {dst, n}, tint);
}

}  // namespace

const SpanRuns& span_runs_scalar() {
    // Rectangle rows fill as the SSE4.1 form does: steps of 8 from 8 pixels on.
    static constexpr SpanRuns runs{fill_span_row_sse2, blend_solid_run,   shade_opaque_run, blend_gradient_span_scalar,
                                   texture_blend_run, texture_shade_run, fill_rect_row_sse2, tinted_row};
    return runs;
}

const SpanRuns& span_runs(SimdLevel level) {
    switch (level) {
        case SimdLevel::Avx2: return span_runs_avx2();
        case SimdLevel::Sse41: return span_runs_sse41();
        case SimdLevel::Scalar: break;
    }
    return span_runs_scalar();
}

void fill_span_solid(SimdLevel level, SubpixelPrecision precision, Surface& surface, const TriangleJob& job) {
    const auto fill = span_runs(level).fill;
    walk_triangle(surface, job, precision, Planes::None,
                  [&](std::uint32_t* dst, std::size_t n, GradientState&, UvState&) { fill(dst, n, job.solid); });
}

void blend_span_solid(SimdLevel level, SubpixelPrecision precision, Surface& surface, const TriangleJob& job) {
    const auto blend = span_runs(level).blend_solid;
    walk_triangle(surface, job, precision, Planes::None,
                  [&](std::uint32_t* dst, std::size_t n, GradientState&, UvState&) { blend(dst, n, job.solid); });
}

void shade_span_opaque(SimdLevel level, SubpixelPrecision precision, Surface& surface, const TriangleJob& job) {
    const auto shade = span_runs(level).shade_opaque;
    walk_triangle(surface, job, precision, Planes::Colour,
                  [&](std::uint32_t* dst, std::size_t n, GradientState& c, UvState&) { shade(dst, n, job.texel, c); });
}

void shade_span_blend(SimdLevel level, SubpixelPrecision precision, Surface& surface, const TriangleJob& job) {
    const auto shade = span_runs(level).shade_blend;
    walk_triangle(surface, job, precision, Planes::Colour,
                  [&](std::uint32_t* dst, std::size_t n, GradientState& c, UvState&) { shade({dst, n}, job.texel, c); });
}

void texture_span_blend(SimdLevel level, SubpixelPrecision precision, Surface& surface, const TriangleJob& job) {
    if (job.slot == nullptr) return;
    const auto texture = span_runs(level).texture_blend;
    walk_triangle(surface, job, precision, Planes::Uv, [&](std::uint32_t* dst, std::size_t n, GradientState&, UvState& t) {
        texture(dst, n, *job.slot, t, job.tint);
    });
}

void texture_shade_span(SimdLevel level, SubpixelPrecision precision, Surface& surface, const TriangleJob& job) {
    if (job.slot == nullptr) return;
    const auto texture = span_runs(level).texture_shade;
    walk_triangle(surface, job, precision, Planes::Both, [&](std::uint32_t* dst, std::size_t n, GradientState& c, UvState& t) {
        texture(dst, n, *job.slot, t, c);
    });
}

}  // namespace tv::raster
