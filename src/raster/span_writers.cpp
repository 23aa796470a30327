#include "raster/span_writers.hpp"

#include <emmintrin.h>

#include <optional>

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

// A plane's four lanes in one register: the very single-precision sums and products of
// the lanes taken one by one, without spilling four scalars around each run's call.
struct PlaneRow {
    __m128 row;
    __m128 step_x;
    __m128 step_y;
    PlaneRow() : row(_mm_setzero_ps()), step_x(_mm_setzero_ps()), step_y(_mm_setzero_ps()) {}
    explicit PlaneRow(const AttributePlane& p)
        : row(_mm_loadu_ps(p.start.data())), step_x(_mm_loadu_ps(p.step_x.data())), step_y(_mm_loadu_ps(p.step_y.data())) {}
    void step() { row = _mm_add_ps(row, step_y); }
    // Value at the first pixel of a run: row start + column * step, not an accumulation
    // from the bounds' first column.
    Lanes at_column(std::int64_t column) const {
        Lanes out;
        _mm_storeu_ps(out.data(), _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(static_cast<float>(column)), step_x)));
        return out;
    }
    Lanes step_per_column() const {
        Lanes out;
        _mm_storeu_ps(out.data(), step_x);
        return out;
    }
};

// Walks the covered rows top to bottom and hands each run to `run`
// (destination, length, colour state, uv state).
template <typename Run>
void walk_setup(Surface& surface, const TriangleJob& job, const TriangleSetup& setup, Planes planes, Run&& run) {
    const std::int64_t top = std::max(setup.top, job.band_y0);
    const std::int64_t bottom = std::min(setup.bottom, job.band_y1);
    if (top >= bottom) return;
    // Only the planes a writer reads are set up, and only once a row has a pixel to write:
    // many small triangles cover no pixel centre. The rows above it are stepped, not
    // jumped, so that every row sees the values of a walk from the top of the bounds;
    // the edges are exact integers and jump. The value at a row of the bounds fits 64
    // bits, so the wrapping sum is that value.
    PlaneRow colour_row, uv_row;
    bool planes_ready = planes == Planes::None;
    const auto ready_planes = [&](std::int64_t y) {
        if (wants_colour(planes)) colour_row = PlaneRow(attribute_plane(setup, job.colours));
        if (wants_uv(planes)) {
            uv_row = PlaneRow(attribute_plane(setup, {Lanes{job.uvs[0].x, job.uvs[0].y, 0.0f, 0.0f},
                                                      Lanes{job.uvs[1].x, job.uvs[1].y, 0.0f, 0.0f},
                                                      Lanes{job.uvs[2].x, job.uvs[2].y, 0.0f, 0.0f}}));
        }
        for (std::int64_t r = setup.top; r < y; ++r) {
            if (wants_colour(planes)) colour_row.step();
            if (wants_uv(planes)) uv_row.step();
        }
        planes_ready = true;
    };
    const auto skipped = static_cast<std::uint64_t>(top - setup.top);
    std::array<EdgeFunction, 3> edges = setup.edges;
    for (EdgeFunction& e : edges) {
        e.value = static_cast<std::int64_t>(static_cast<std::uint64_t>(e.value) + skipped * static_cast<std::uint64_t>(e.y_step));
    }
    const std::int64_t width = setup.right - setup.left;
    const auto write = [&](std::int64_t y, const RowSpan& span) {
        const auto row = static_cast<std::size_t>(y) - surface.first_row;
        const auto base = row * surface.width + static_cast<std::size_t>(setup.left);
        const auto first = base + static_cast<std::size_t>(span.start);
        const auto end = base + static_cast<std::size_t>(span.end);
        // Never fails with a clip inside the surface and a band inside its rows; checked all the same.
        if (static_cast<std::size_t>(y) >= surface.first_row && static_cast<std::size_t>(setup.left) < surface.width &&
            end <= surface.len && first < end) {
            if (!planes_ready) ready_planes(y);
            GradientState c;
            UvState t;
            if (wants_colour(planes)) c = GradientState{colour_row.step_per_column(), colour_row.at_column(span.start)};
            if (wants_uv(planes)) {
                const Lanes u = uv_row.at_column(span.start);
                const Lanes du = uv_row.step_per_column();
                t = UvState{{du[0], du[1]}, {u[0], u[1]}};
            }
            run(surface.pixels + first, end - first, c, t);
        }
    };
    const auto step_planes = [&] {
        if (!planes_ready) return;
        if (wants_colour(planes)) colour_row.step();
        if (wants_uv(planes)) uv_row.step();
    };
    // Most triangles of a frame are a few pixels wide: their centres are tested directly.
    NarrowRows narrow;
    if (narrow.start(edges, width, bottom - top)) {
        for (std::int64_t y = top; y < bottom; ++y) {
            if (const unsigned mask = narrow.next_row()) write(y, NarrowRows::span_of(mask));
            step_planes();
        }
        return;
    }
    // Both divisions are exact; the prepared one costs a 128-bit division per edge up
    // front, which only a triangle of several rows earns back.
    const bool prepared = setup.bottom - setup.top > kPreparedDivisionRows;
    const EdgeDivisors divisors = prepared ? edge_divisors(edges) : EdgeDivisors{};
    for (std::int64_t y = top; y < bottom; ++y) {
        if (const auto span = prepared ? row_span(edges, divisors, width) : row_span(edges, width)) write(y, *span);
        for (EdgeFunction& e : edges) e.value += e.y_step;
        step_planes();
    }
}

// A set-up given with the job is walked as it is: a set-up of its own here would be cleared
// for every triangle, which costs more than many a small triangle's pixels.
template <typename Run>
void walk_triangle(Surface& surface, const TriangleJob& job, SubpixelPrecision precision, Planes planes, Run&& run) {
    if (job.setup != nullptr) {
        if (job.setup_accepted) walk_setup(surface, job, *job.setup, planes, run);
        return;
    }
    TriangleSetup own;
    if (setup_triangle_into(job.positions, job.clip, precision, own)) walk_setup(surface, job, own, planes, run);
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

namespace {

// Runs this short are written in place, not through a level's loop: the call would cost
// more than the pixels (every vector register of the walk saved around it), and each
// form gives the bytes the definitions in pixel.hpp give.
constexpr std::size_t kShortFill = 8;
constexpr std::size_t kShortBlend = 3;

}  // namespace

namespace {

// Inlined into the walks: a call would save their vector registers around it.
[[gnu::always_inline]] inline void gradient_short(std::uint32_t* dst, std::size_t n, std::uint32_t tint,
                                                  GradientState& state) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i tint16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(tint)), zero);
    const auto mul_div255 = [&](__m128i x, __m128i y) {
        const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, y), _mm_set1_epi16(128));
        return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    };
    __m128 colour = _mm_loadu_ps(state.current.data());
    const __m128 step = _mm_loadu_ps(state.step.data());
    for (std::size_t i = 0; i < n; ++i) {
        // max takes its second operand for a NaN: 0, as float_to_byte gives.
        const __m128 clamped = _mm_min_ps(_mm_max_ps(colour, _mm_setzero_ps()), _mm_set1_ps(1.0f));
        const __m128i bytes = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
        const __m128i src = mul_div255(_mm_packs_epi32(bytes, zero), tint16);
        const __m128i inv = _mm_sub_epi16(_mm_set1_epi16(255), _mm_shufflelo_epi16(src, 0xFF));
        const __m128i d16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(dst[i])), zero);
        const __m128i sum = _mm_add_epi16(src, mul_div255(d16, inv));
        dst[i] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));  // saturates at 255
        colour = _mm_add_ps(colour, step);
    }
    _mm_storeu_ps(state.current.data(), colour);
}

}  // namespace

void blend_gradient_short(std::uint32_t* dst, std::size_t n, std::uint32_t tint, GradientState& state) {
    gradient_short(dst, n, tint, state);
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
                  [&](std::uint32_t* dst, std::size_t n, GradientState&, UvState&) {
                      if (n > kShortFill) return fill(dst, n, job.solid);
                      for (std::size_t i = 0; i < n; ++i) dst[i] = job.solid;
                  });
}

void blend_span_solid(SimdLevel level, SubpixelPrecision precision, Surface& surface, const TriangleJob& job) {
    const auto blend = span_runs(level).blend_solid;
    walk_triangle(surface, job, precision, Planes::None,
                  [&](std::uint32_t* dst, std::size_t n, GradientState&, UvState&) {
                      if (n > kShortBlend) return blend(dst, n, job.solid);
                      for (std::size_t i = 0; i < n; ++i) dst[i] = source_over(job.solid, dst[i]);
                  });
}

void shade_span_opaque(SimdLevel level, SubpixelPrecision precision, Surface& surface, const TriangleJob& job) {
    const auto shade = span_runs(level).shade_opaque;
    walk_triangle(surface, job, precision, Planes::Colour,
                  [&](std::uint32_t* dst, std::size_t n, GradientState& c, UvState&) { shade(dst, n, job.texel, c); });
}

void shade_span_blend(SimdLevel level, SubpixelPrecision precision, Surface& surface, const TriangleJob& job) {
    const auto shade = span_runs(level).shade_blend;
    walk_triangle(surface, job, precision, Planes::Colour, [&](std::uint32_t* dst, std::size_t n, GradientState& c, UvState&) {
        if (n > kShortBlend) return shade({dst, n}, job.texel, c);
        gradient_short(dst, n, job.texel, c);
    });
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
