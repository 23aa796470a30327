#include "raster/mesh.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "raster/pixel.hpp"
#include "raster/rect.hpp"
#include "raster/running_bounds.hpp"
#include "raster/span_writers.hpp"

namespace tv::raster {
namespace {

// Truncation toward zero with saturation into [0, cap]; NaN gives 0.
std::int64_t to_pixel(float v, std::size_t cap) {
    if (!(v > 0.0f)) return 0;
    if (static_cast<double>(v) >= static_cast<double>(cap)) return static_cast<std::int64_t>(cap);
    return static_cast<std::int64_t>(v);
}

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// byte / 255 for every byte: the same quotients as dividing, without twelve divisions a triangle.
constexpr std::array<float, 256> kByteToUnit = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<float>(i) / 255.0f;
    return t;
}();

Lanes unit_lanes(std::uint32_t word) {
    return {kByteToUnit[channel_of(word, 0)], kByteToUnit[channel_of(word, 1)], kByteToUnit[channel_of(word, 2)],
            kByteToUnit[channel_of(word, 3)]};
}

// The last value of a function of two words, kept for a run of triangles that ask for the
// same: a mesh's flat parts all sample the toolkit's white texel, and share few colours.
struct LastValue {
    template <typename Compute>
    std::uint32_t of(std::uint32_t a, std::uint32_t b, Compute&& compute) {
        if (!valid || a != a_in || b != b_in) {
            value = compute();
            a_in = a;
            b_in = b;
            valid = true;
        }
        return value;
    }
    bool valid = false;
    std::uint32_t a_in = 0, b_in = 0, value = 0;
};

bool same_uv(Point a, Point b) { return a.x == b.x && a.y == b.y; }

void record(std::vector<MeshOp>* chosen, MeshOp op) {
    if (chosen != nullptr) chosen->push_back(op);
}

// Four running bounds side by side, so that the comparisons overlap; equal values keep
// the one met first, so only the sign of a zero bound can depend on the order.
struct LaneBounds {
    static constexpr float kBig = 3.4028235e38f;
    float min_x[4] = {kBig, kBig, kBig, kBig}, min_y[4] = {kBig, kBig, kBig, kBig};
    float max_x[4] = {-kBig, -kBig, -kBig, -kBig}, max_y[4] = {-kBig, -kBig, -kBig, -kBig};

    void add(int lane, float x, float y) {
        min_x[lane] = running_min(min_x[lane], x);
        min_y[lane] = running_min(min_y[lane], y);
        max_x[lane] = running_max(max_x[lane], x);
        max_y[lane] = running_max(max_y[lane], y);
    }
    // add(k, x[k], y[k]) for the four lanes at once: minps and maxps give their second
    // operand, here the running value, for a NaN, and so on ties, as running_min does.
    void add4(const float* x, const float* y) {
        const __m128 xs = _mm_loadu_ps(x), ys = _mm_loadu_ps(y);
        _mm_storeu_ps(min_x, _mm_min_ps(xs, _mm_loadu_ps(min_x)));
        _mm_storeu_ps(min_y, _mm_min_ps(ys, _mm_loadu_ps(min_y)));
        _mm_storeu_ps(max_x, _mm_max_ps(xs, _mm_loadu_ps(max_x)));
        _mm_storeu_ps(max_y, _mm_max_ps(ys, _mm_loadu_ps(max_y)));
    }
    void finish(Point& lo, Point& hi) const {
        lo = Point{min_x[0], min_y[0]};
        hi = Point{max_x[0], max_y[0]};
        for (int l = 1; l < 4; ++l) {
            lo = Point{running_min(lo.x, min_x[l]), running_min(lo.y, min_y[l])};
            hi = Point{running_max(hi.x, max_x[l]), running_max(hi.y, max_y[l])};
        }
    }
};

}  // namespace

std::optional<PreparedMeshBounds> prepare_mesh(const Mesh& mesh, bool swap, float pixels_per_point) {
    if (mesh.indices.size() % 3 != 0) return std::nullopt;
    for (std::uint32_t i : mesh.indices) {
        if (i >= mesh.vertices.size()) return std::nullopt;
    }
    // The bounds come from the passes that scale and wind, four lanes each. The scaling
    // is monotonic, so they are the bounds of the scaled positions.
    PreparedMeshBounds out{MeshBounds{}, PreparedMesh{mesh.texture, mesh.indices, mesh.vertices, false}};
    LaneBounds all, used;
    auto& vs = out.mesh.vertices;
    const std::size_t all_lanes = vs.size() - vs.size() % 4;
    bool finite = true;
    const auto scale = [&](Vertex& v) {
        v.pos.x = v.pos.x * pixels_per_point;
        v.pos.y = v.pos.y * pixels_per_point;
        // x - x is 0 exactly for a finite x, NaN for an infinite or NaN one.
        finite = finite & (v.pos.x - v.pos.x == 0.0f) & (v.pos.y - v.pos.y == 0.0f);
        if (swap) v.colour = swap_red_blue(v.colour);
    };
    // Vertex i goes to lane i % 4, the ones past the last whole four to lane 0.
    std::size_t i = 0;
    for (; i < all_lanes; i += 4) {
        float x[4], y[4];
        for (std::size_t k = 0; k < 4; ++k) {
            scale(vs[i + k]);
            x[k] = vs[i + k].pos.x;
            y[k] = vs[i + k].pos.y;
        }
        all.add4(x, y);
    }
    for (; i < vs.size(); ++i) {
        scale(vs[i]);
        all.add(0, vs[i].pos.x, vs[i].pos.y);
    }
    out.mesh.checked = finite;
    auto& idx = out.mesh.indices;
    const std::size_t used_lanes = idx.size() - idx.size() % 4;
    // The positions of triangle t, its winding made that of (0,0), (1,0), (0,1) after.
    const auto wind = [&](std::size_t t, float* x, float* y) {
        const Point p0 = vs[idx[t]].pos, p1 = vs[idx[t + 1]].pos, p2 = vs[idx[t + 2]].pos;
        x[0] = p0.x, x[1] = p1.x, x[2] = p2.x;
        y[0] = p0.y, y[1] = p1.y, y[2] = p2.y;
        const float e1x = p1.x - p0.x, e1y = p1.y - p0.y;
        const float e2x = p2.x - p0.x, e2y = p2.y - p0.y;
        if (e1x * e2y < e1y * e2x) std::swap(idx[t + 1], idx[t + 2]);
    };
    // Index j's position goes to lane j % 4, past the last whole four to lane 0: four
    // triangles are twelve indices, three whole lanes of four.
    std::size_t t = 0;
    for (; t + 12 <= used_lanes; t += 12) {
        float x[12], y[12];
        for (std::size_t k = 0; k < 4; ++k) wind(t + 3 * k, x + 3 * k, y + 3 * k);
        for (std::size_t k = 0; k < 12; k += 4) used.add4(x + k, y + k);
    }
    for (; t + 3 <= idx.size(); t += 3) {
        float x[3], y[3];
        wind(t, x, y);
        for (std::size_t k = 0; k < 3; ++k) used.add(t + k < used_lanes ? static_cast<int>((t + k) % 4) : 0, x[k], y[k]);
    }
    all.finish(out.min, out.max);
    used.finish(out.used_min, out.used_max);
    return out;
}

namespace {

// `checked`: the mesh says every index and position is usable, so none is tested here.
template <bool checked>
void plan_steps(const PreparedMesh& mesh, Point offset, std::vector<MeshStep>& steps) {
    steps.clear();
    steps.reserve(mesh.indices.size() / 3);
    const auto& idx = mesh.indices;
    const auto& vs = mesh.vertices;
    const auto vertex_at = [&](std::size_t i) -> const Vertex* {
        if constexpr (checked) {
            return &vs[idx[i]];
        } else {
            return idx[i] < vs.size() ? &vs[idx[i]] : nullptr;
        }
    };
    std::size_t i = 0;
    while (i + 3 <= idx.size()) {
        const Vertex* v[3] = {vertex_at(i), vertex_at(i + 1), vertex_at(i + 2)};
        if (!checked && (v[0] == nullptr || v[1] == nullptr || v[2] == nullptr)) {
            i += 3;
            continue;
        }
        Point p[3];
        for (int k = 0; k < 3; ++k) p[k] = Point{v[k]->pos.x + offset.x, v[k]->pos.y + offset.y};
        if (!checked && (!finite(p[0]) || !finite(p[1]) || !finite(p[2]))) {
            i += 3;
            continue;
        }
        const auto [min_x, max_x] = std::minmax({p[0].x, p[1].x, p[2].x});
        const auto [min_y, max_y] = std::minmax({p[0].y, p[1].y, p[2].y});
        if (max_x <= min_x || max_y <= min_y) {
            i += 3;
            continue;
        }
        // Only one colour can make a rectangle (the table's rectangle attempts).
        bool quad = false;
        // A rectangle's first triangle has its corners on its bounds: most others fail here.
        const auto on_bounds = [&](Point q) {
            return (q.x == min_x || q.x == max_x) && (q.y == min_y || q.y == max_y);
        };
        if (v[1]->colour == v[0]->colour && v[2]->colour == v[0]->colour && i + 6 <= idx.size() &&
            on_bounds(p[0]) && on_bounds(p[1]) && on_bounds(p[2])) {
            const Vertex* n[3] = {vertex_at(i + 3), vertex_at(i + 4), vertex_at(i + 5)};
            if (n[0] != nullptr && n[1] != nullptr && n[2] != nullptr) {
                std::array<QuadVertex, 3> first, next;
                for (int k = 0; k < 3; ++k) {
                    first[k] = QuadVertex{p[k], v[k]->uv, v[k]->colour};
                    next[k] = QuadVertex{Point{n[k]->pos.x + offset.x, n[k]->pos.y + offset.y}, n[k]->uv, n[k]->colour};
                }
                quad = is_rect_quad(first, next, {min_x, min_y, max_x, max_y});
            }
        }
        steps.push_back(MeshStep{static_cast<std::uint32_t>(i), quad, min_y, max_y, min_x, max_x});
        i += quad ? 6 : 3;
    }
}

}  // namespace

void plan_mesh(const PreparedMesh& mesh, Point offset, std::vector<MeshStep>& steps) {
    // A finite position plus an offset below 2^100 cannot overflow, so it stays finite.
    constexpr float kSmallOffset = 1.2676506e30f;  // 2^100
    if (mesh.checked && std::fabs(offset.x) < kSmallOffset && std::fabs(offset.y) < kSmallOffset) {
        plan_steps<true>(mesh, offset, steps);
    } else {
        plan_steps<false>(mesh, offset, steps);
    }
}

void draw_mesh_steps(SimdLevel level, const TextureStore& textures, Surface& target, const std::array<float, 4>& clip,
                     const PreparedMesh& mesh, Point offset, SubpixelPrecision precision,
                     std::span<const MeshStep> steps, std::vector<MeshOp>* chosen, std::int64_t band_y0,
                     std::int64_t band_y1) {
    const TextureSlot* slot = textures.find(mesh.texture);
    if (slot == nullptr) return;
    const ClipRect pixel_clip{to_pixel(clip[0], target.width), to_pixel(clip[1], target.height),
                              to_pixel(std::ceil(clip[2]), target.width), to_pixel(std::ceil(clip[3]), target.height)};
    if (pixel_clip.x1 <= pixel_clip.x0 || pixel_clip.y1 <= pixel_clip.y0) return;

    const auto& idx = mesh.indices;
    const auto& vs = mesh.vertices;
    const bool banded = band_y0 > 0 || band_y1 != INT64_MAX;
    const auto band_top = static_cast<float>(band_y0), band_bottom = static_cast<float>(band_y1);
    LastValue texels;  // by the coordinate's bits
    LastValue solids;  // by texel and tint
    // One job for the whole walk: a fresh one per triangle costs a 200-byte clear each.
    TriangleJob job;
    job.clip = pixel_clip;
    job.band_y0 = band_y0;
    job.band_y1 = band_y1;
    job.slot = slot;
    // With AVX2 the triangles of four steps at a time are set up side by side.
    const bool batched = level == SimdLevel::Avx2;
    std::array<std::array<Point, 3>, 4> batch_positions{};
    std::array<TriangleSetup, 4> batch_setups;
    unsigned batch_accepted = 0;
    std::size_t batch_end = 0, batch_slot = 0;
    const auto positions_of = [&](const MeshStep& step, std::array<Point, 3>& out) {
        for (int k = 0; k < 3; ++k) {
            const Point p = vs[idx[step.index + static_cast<std::size_t>(k)]].pos;
            out[k] = Point{p.x + offset.x, p.y + offset.y};
        }
    };
    for (std::size_t n = 0; n < steps.size(); ++n) {
        const MeshStep& step = steps[n];
        // A step a row or more clear of the band writes none of its rows.
        if (banded && !step_meets_band(step, band_top, band_bottom)) continue;
        const Vertex* v[3] = {&vs[idx[step.index]], &vs[idx[step.index + 1]], &vs[idx[step.index + 2]]};
        if (batched && !step.quad) {
            if (n >= batch_end) {
                // This step and the next three that walk a triangle in the band.
                int count = 0;
                for (std::size_t m = n; m < steps.size() && count < 4; ++m) {
                    if (steps[m].quad || (banded && !step_meets_band(steps[m], band_top, band_bottom))) continue;
                    positions_of(steps[m], batch_positions[static_cast<std::size_t>(count++)]);
                    batch_end = m + 1;
                }
                batch_accepted = setup_triangles4_avx2(batch_positions.data(), count, pixel_clip, precision,
                                                       batch_setups.data());
                batch_slot = 0;
            }
            const std::size_t slot_index = batch_slot++;
            job.positions = batch_positions[slot_index];
            job.setup = &batch_setups[slot_index];
            job.setup_accepted = (batch_accepted >> slot_index & 1u) != 0;
        } else {
            positions_of(step, job.positions);
            job.setup = nullptr;
        }
        // Only the rectangle writers read the bounds, only the texturing ones the coordinates.
        if (step.quad) {
            const auto [min_x, max_x] = std::minmax({job.positions[0].x, job.positions[1].x, job.positions[2].x});
            job.bounds = {min_x, step.min_y, max_x, step.max_y};
        }
        const bool uv_equal = same_uv(v[1]->uv, v[0]->uv) && same_uv(v[2]->uv, v[0]->uv);
        const bool colours_equal = v[1]->colour == v[0]->colour && v[2]->colour == v[0]->colour;
        if (!uv_equal) {
            for (int k = 0; k < 3; ++k) job.uvs[k] = v[k]->uv;
        }
        const Point uv0 = v[0]->uv;
        job.texel = uv_equal ? texels.of(std::bit_cast<std::uint32_t>(uv0.x), std::bit_cast<std::uint32_t>(uv0.y),
                                         [&] { return sample_texture(*slot, uv0.x, uv0.y); })
                             : 0xFFFFFFFFu;
        job.tint = colours_equal ? v[0]->colour : 0xFFFFFFFFu;
        job.solid = 0xFFFFFFFFu;
        // Only the shading writers read the vertex colours.
        if (!colours_equal) {
            for (int k = 0; k < 3; ++k) job.colours[k] = unit_lanes(v[k]->colour);
        }
        if (!uv_equal && !colours_equal) {
            record(chosen, MeshOp::TextureShadeSpan);
            texture_shade_span(level, precision, target, job);
            continue;
        }
        if (uv_equal && !colours_equal) {
            const bool opaque = alpha_of(job.texel) == 255 && alpha_of(v[0]->colour) == 255 &&
                                alpha_of(v[1]->colour) == 255 && alpha_of(v[2]->colour) == 255;
            record(chosen, opaque ? MeshOp::ShadeSpanOpaque : MeshOp::ShadeSpanBlend);
            (opaque ? shade_span_opaque : shade_span_blend)(level, precision, target, job);
            continue;
        }
        if (uv_equal) {
            job.solid = solids.of(job.texel, job.tint, [&] {
                const Lanes t = unit_lanes(job.texel), c = unit_lanes(job.tint);
                // Equals mul_div255 of the texel and tint bytes for every pair.
                return lanes_to_word(t[0] * c[0], t[1] * c[1], t[2] * c[2], t[3] * c[3]);
            });
        }
        const bool opaque = alpha_of(job.solid) == 255;
        if (uv_equal && step.quad) {
            record(chosen, opaque ? MeshOp::FillRectSolid : MeshOp::BlendRectSolid);
            (opaque ? fill_rect_solid : blend_rect_solid)(level, target, job);
        } else if (uv_equal) {
            record(chosen, opaque ? MeshOp::FillSpanSolid : MeshOp::BlendSpanSolid);
            (opaque ? fill_span_solid : blend_span_solid)(level, precision, target, job);
        } else if (step.quad) {
            record(chosen, MeshOp::TextureRect);
            texture_rect(level, target, job);
        } else {
            record(chosen, MeshOp::TextureSpanBlend);
            texture_span_blend(level, precision, target, job);
        }
    }
}

void rasterize_mesh(SimdLevel level, const TextureStore& textures, Surface& target, const std::array<float, 4>& clip,
                    const PreparedMesh& mesh, Point offset, SubpixelPrecision precision, std::vector<MeshOp>* chosen,
                    std::int64_t band_y0, std::int64_t band_y1) {
    if (textures.find(mesh.texture) == nullptr) return;
    std::vector<MeshStep> steps;
    plan_mesh(mesh, offset, steps);
    draw_mesh_steps(level, textures, target, clip, mesh, offset, precision, steps, chosen, band_y0, band_y1);
}

}  // namespace tv::raster
