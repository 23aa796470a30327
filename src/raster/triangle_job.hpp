#pragma once

#include <array>
#include <cstdint>

#include "raster/triangle_setup.hpp"

namespace tv::raster {

struct TextureSlot;

// One triangle as the mesh rasteriser hands it to the span writers: what is
// constant over the triangle is worked out once, here.
struct TriangleJob {
    ClipRect clip;                                // inside the target surface, never negative
    std::array<Lanes, 3> colours{};               // vertex colour bytes / 255, stored channel order
    std::array<Point, 3> positions{};             // surface pixels, offset applied
    std::array<Point, 3> uvs{};
    std::array<float, 4> bounds{};                // min x, min y, max x, max y of the positions (rectangles)
    std::uint32_t texel = 0xFFFFFFFFu;            // sampled at vertex 0 when all uvs are equal
    std::uint32_t tint = 0xFFFFFFFFu;             // vertex 0's colour when all colours are equal
    std::uint32_t solid = 0xFFFFFFFFu;            // texel tinted by tint
    const TextureSlot* slot = nullptr;            // read by the texturing writers
    // The positions' set-up when given (null: the writer sets them up), and whether
    // setup_triangle_into accepts them.
    const TriangleSetup* setup = nullptr;
    bool setup_accepted = false;
    // The rows written, within the clip. Set up and stepped over the whole clip all the
    // same, so a triangle drawn in bands gives the pixels of one drawn whole.
    std::int64_t band_y0 = 0;
    std::int64_t band_y1 = INT64_MAX;
};

}  // namespace tv::raster
