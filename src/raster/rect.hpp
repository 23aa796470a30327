#pragma once

#include <array>
#include <cstdint>

#include "raster/simd_level.hpp"
#include "raster/surface.hpp"
#include "raster/triangle_job.hpp"

// Two triangles of a mesh that cover an axis-aligned rectangle with one colour
// and an unmirrored, axis-aligned texture mapping are drawn row by row, without
// edge functions; a texture at one texel per pixel is blended without sampling.
namespace tv::raster {

struct QuadVertex {
    Point position;  // offset applied
    Point uv;
    std::uint32_t colour = 0;
};

// Whether `first` and `next` cover exactly the rectangle `bounds` (the first
// triangle's min x, min y, max x, max y), cut along a diagonal.
bool is_rect_quad(const std::array<QuadVertex, 3>& first, const std::array<QuadVertex, 3>& next,
                  const std::array<float, 4>& bounds);

// Pixel columns [c0, c1) and rows [r0, r1) whose centres lie inside the
// rectangle (left and top borders excluded), clipped; nothing when empty.
struct PixelRect {
    std::int64_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
};
bool pixel_rect(const TriangleJob& job, PixelRect& out);

// Stores `solid` into every pixel of the rectangle.
void fill_rect_solid(SimdLevel level, Surface& surface, const TriangleJob& job);
// Composites `solid` source-over.
void blend_rect_solid(SimdLevel level, Surface& surface, const TriangleJob& job);
// Composites the texture tinted by `tint`: texel rows copied when the mapping is
// one texel per pixel on texel centres, sampled per pixel otherwise. Returns
// true when the copy was taken (for tests and counters).
bool texture_rect(SimdLevel level, Surface& surface, const TriangleJob& job);

}  // namespace tv::raster
