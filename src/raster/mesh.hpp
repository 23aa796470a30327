#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "raster/simd_level.hpp"
#include "raster/surface.hpp"
#include "raster/texture.hpp"
#include "raster/triangle_setup.hpp"

namespace tv::raster {

// A vertex as the toolkit gives it: five 32-bit words.
struct Vertex {
    Point pos;
    Point uv;
    std::uint32_t colour = 0;  // premultiplied RGBA
};
static_assert(sizeof(Vertex) == 20);

struct Mesh {
    TextureId texture;
    std::vector<std::uint32_t> indices;
    std::vector<Vertex> vertices;
};

// A toolkit callback that paints by itself; the renderer skips it.
struct PaintCallback {};

struct ClippedPrimitive {
    std::array<float, 4> clip{};  // min x, min y, max x, max y in points
    std::variant<Mesh, PaintCallback> primitive;
};

// Positions in frame pixels, colours already channel-swapped when asked,
// every triangle in the winding of (0,0), (1,0), (0,1) with y down.
struct PreparedMesh {
    TextureId texture;
    std::vector<std::uint32_t> indices;
    std::vector<Vertex> vertices;
    // Every index names a vertex and every position is finite (as prepare_mesh finds them),
    // so that the walk's plan need not test each triangle for it.
    bool checked = false;
};

// Bounds of the positions in frame pixels; NaN coordinates move none.
struct MeshBounds {
    Point min;
    Point max;
    // Over the vertices the indices name: a draw command may carry its list's other
    // vertices between the ones it uses, and nothing is drawn outside these.
    Point used_min;
    Point used_max;
};

struct PreparedMeshBounds : MeshBounds {
    PreparedMesh mesh;
};

// Nothing for a malformed mesh (an index count that is not a multiple of three,
// or an index at or past the vertex count): it is refused before a vertex is read.
std::optional<PreparedMeshBounds> prepare_mesh(const Mesh& mesh, bool swap_red_blue, float pixels_per_point);

// The operation chosen for a triangle or rectangle, for tests and counters.
enum class MeshOp : std::uint8_t {
    FillSpanSolid,
    BlendSpanSolid,
    ShadeSpanOpaque,
    ShadeSpanBlend,
    TextureSpanBlend,
    TextureShadeSpan,
    FillRectSolid,
    BlendRectSolid,
    TextureRect,
};

// One step of the walk over a mesh's triangles: a triangle, or two that cover a rectangle
// and are drawn as one, with the extents in y and x of its (first) triangle, offset applied.
struct MeshStep {
    std::uint32_t index = 0;  // the triangle's first index
    bool quad = false;
    float min_y = 0.0f;
    float max_y = 0.0f;
    float min_x = 0.0f;
    float max_x = 0.0f;
};

// The steps that rasterize_mesh takes for `mesh` and `offset`, in order: triangles that
// cannot be drawn (a bad index, a non-finite or degenerate position) are left out.
void plan_mesh(const PreparedMesh& mesh, Point offset, std::vector<MeshStep>& steps);

// Whether a step can write a row of [top, bottom): one a row or more clear of it cannot.
inline bool step_meets_band(const MeshStep& step, float top, float bottom) {
    return !(step.max_y + 1.0f <= top || step.min_y - 1.0f >= bottom);
}

// Draws `steps` of a plan of `mesh` with `offset`, as rasterize_mesh does (below). Any
// subset that holds every step meeting the band gives the band's pixels of the whole plan.
void draw_mesh_steps(SimdLevel level, const TextureStore& textures, Surface& target, const std::array<float, 4>& clip,
                     const PreparedMesh& mesh, Point offset, SubpixelPrecision precision,
                     std::span<const MeshStep> steps, std::vector<MeshOp>* chosen = nullptr, std::int64_t band_y0 = 0,
                     std::int64_t band_y1 = INT64_MAX);

// Draws the mesh into `target` with source-over, triangle after triangle in
// index order, `offset` added to every position, inside `clip` (target pixels).
// Only rows `band_y0` up to `band_y1` are written; the pixels there are those of the
// whole mesh drawn without a band.
void rasterize_mesh(SimdLevel level, const TextureStore& textures, Surface& target, const std::array<float, 4>& clip,
                    const PreparedMesh& mesh, Point offset, SubpixelPrecision precision,
                    std::vector<MeshOp>* chosen = nullptr, std::int64_t band_y0 = 0,
                    std::int64_t band_y1 = INT64_MAX);

}  // namespace tv::raster
