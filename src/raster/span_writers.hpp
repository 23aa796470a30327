#pragma once

#include "raster/simd_level.hpp"
#include "raster/surface.hpp"
#include "raster/triangle_job.hpp"
#include "raster/triangle_setup.hpp"

// The inner loops of the triangle rasteriser: each draws one triangle of the
// job into the surface, covering pixel centres exactly (see triangle_setup.hpp),
// with the vector form of `level`. All levels give identical pixels.
namespace tv::raster {

// Stores `solid` (opaque by selection).
void fill_span_solid(SimdLevel level, SubpixelPrecision precision, Surface& surface, const TriangleJob& job);
// Composites `solid` source-over.
void blend_span_solid(SimdLevel level, SubpixelPrecision precision, Surface& surface, const TriangleJob& job);
// Stores the interpolated colour tinted by `texel` (all opaque by selection).
void shade_span_opaque(SimdLevel level, SubpixelPrecision precision, Surface& surface, const TriangleJob& job);
// Composites the interpolated colour tinted by `texel`.
void shade_span_blend(SimdLevel level, SubpixelPrecision precision, Surface& surface, const TriangleJob& job);
// Composites the texel sampled at the interpolated coordinate, tinted by `tint`.
void texture_span_blend(SimdLevel level, SubpixelPrecision precision, Surface& surface, const TriangleJob& job);
// Composites the sampled texel tinted by the interpolated colour.
void texture_shade_span(SimdLevel level, SubpixelPrecision precision, Surface& surface, const TriangleJob& job);

}  // namespace tv::raster
