#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "raster/color.hpp"
#include "raster/simd_level.hpp"

namespace tv::raster {

struct TextureSlot;

// A texture coordinate along a run: `current` for the next pixel, `step` added after it.
struct UvState {
    std::array<float, 2> step{};
    std::array<float, 2> current{};
};

// The pixel loops of the span writers for one level; each writes `n` words from `dst` on.
struct SpanRuns {
    void (*fill)(std::uint32_t* dst, std::size_t n, std::uint32_t solid);
    void (*blend_solid)(std::uint32_t* dst, std::size_t n, std::uint32_t solid);
    void (*shade_opaque)(std::uint32_t* dst, std::size_t n, std::uint32_t texel, GradientState& colour);
    void (*shade_blend)(std::span<std::uint32_t> dst, std::uint32_t texel, GradientState& colour);
    void (*texture_blend)(std::uint32_t* dst, std::size_t n, const TextureSlot& slot, UvState& uv,
                          std::uint32_t tint);
    void (*texture_shade)(std::uint32_t* dst, std::size_t n, const TextureSlot& slot, UvState& uv,
                          GradientState& colour);
    // Rectangle rows: a solid row fill, and tinted source-over of texel rows.
    void (*fill_rect_row)(std::uint32_t* dst, std::size_t n, std::uint32_t solid);
    void (*tinted_row)(const std::uint32_t* src, std::uint32_t* dst, std::size_t n, std::uint32_t tint);
};

// Plain SSE2 stores, the same steps at the baseline and SSE4.1 levels:
// runs longer than 8 in steps of 8 but the last 1..8; rect rows of 8 or more in steps of 8.
void fill_span_row_sse2(std::uint32_t* dst, std::size_t n, std::uint32_t solid);
void fill_rect_row_sse2(std::uint32_t* dst, std::size_t n, std::uint32_t solid);

// A gradient run of a few pixels in SSE2, which the walks write in place rather than call
// a level's loop for: the bytes blend_gradient_span_scalar gives, `state` advanced alike.
void blend_gradient_short(std::uint32_t* dst, std::size_t n, std::uint32_t tint, GradientState& state);

const SpanRuns& span_runs_scalar();
const SpanRuns& span_runs_sse41();
const SpanRuns& span_runs_avx2();
const SpanRuns& span_runs(SimdLevel level);

}  // namespace tv::raster
