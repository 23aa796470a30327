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
};

const SpanRuns& span_runs_scalar();
const SpanRuns& span_runs_sse41();
const SpanRuns& span_runs_avx2();
const SpanRuns& span_runs(SimdLevel level);

}  // namespace tv::raster
