#include "raster/renderer.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "raster/color.hpp"
#include "raster/contract.hpp"
#include "raster/huge_pages.hpp"

namespace tv::raster {
namespace {

// Four lanes over the words of a buffer, so that the multiplications overlap. Only the
// cache's buckets depend on it: keys are compared whole.
struct LaneHash {
    static constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    std::uint64_t lane[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull};

    static std::uint64_t step(std::uint64_t h, std::uint64_t w) {
        h = (h ^ w) * kMul;
        return h ^ (h >> 29);
    }
    void add(std::uint64_t w) { lane[0] = step(lane[0], w); }
    void add_bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        std::size_t i = 0;
        for (; i + 32 <= size; i += 32) {
            for (int k = 0; k < 4; ++k) {
                std::uint64_t w;
                std::memcpy(&w, p + i + 8 * k, 8);
                lane[k] = step(lane[k], w);
            }
        }
        for (; i + 8 <= size; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            add(w);
        }
        if (i < size) {
            std::uint64_t w = 0;
            std::memcpy(&w, p + i, size - i);
            add(w);
        }
        lane[1] = step(lane[1], size);
    }
    // The first and last kEnd bytes (all of a shorter buffer), and the size.
    static constexpr std::size_t kEnd = 64;
    void add_ends(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        if (size <= 2 * kEnd) {
            add_bytes(p, size);
            return;
        }
        add_bytes(p, kEnd);
        add_bytes(p + size - kEnd, kEnd);
        add(size);
    }
    std::uint32_t finish() const {
        std::uint64_t h = lane[0] ^ std::rotl(lane[1], 17) ^ std::rotl(lane[2], 31) ^ std::rotl(lane[3], 47);
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 33;
        return static_cast<std::uint32_t>(h ^ (h >> 32));
    }
};

constexpr float kExactBelow = 16777216.0f;  // 2^24: whole numbers below it are exact floats

std::size_t ceil_div(std::size_t a, std::size_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// Truncation into an unsigned pixel coordinate; negative values and NaN give 0.
std::size_t to_unsigned(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.8446744e19f) return SIZE_MAX;
    return static_cast<std::size_t>(v);
}

template <typename T>
bool same_words(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

bool same_primitive(const Mesh& am, const std::array<float, 4>& aclip, std::uint64_t adraw, std::uint64_t agen, float appp,
                    const Mesh& bm, const std::array<float, 4>& bclip, std::uint64_t bdraw, std::uint64_t bgen, float bppp) {
    return am.texture == bm.texture && adraw == bdraw && agen == bgen &&
           std::bit_cast<std::uint32_t>(appp) == std::bit_cast<std::uint32_t>(bppp) &&
           std::bit_cast<std::array<std::uint32_t, 4>>(aclip) == std::bit_cast<std::array<std::uint32_t, 4>>(bclip) &&
           same_words(am.indices, bm.indices) && same_words(am.vertices, bm.vertices);
}

struct TileScan {
    bool visible = false;
    bool opaque = false;  // every alpha 255
};

// Rows [y0, y1), columns [x0, x1) of a canvas `width` wide: whether they hold a non-zero
// pixel, and whether every pixel is opaque. Each row is folded whole, which vectorises,
// and the scan stops once the answer is known.
TileScan scan_tile(SimdLevel level, const std::uint32_t* pixels, std::size_t width, std::size_t x0, std::size_t x1,
                   std::size_t y0, std::size_t y1) {
    const WordScan scan = scan_words(level, pixels, width, x0, x1, y0, y1);
    return TileScan{scan.any != 0, scan.any != 0 && (scan.all >> 24) == 0xFFu};
}

// The layer's part of tile (tx, ty) in canvas pixels, or nothing when it shows nothing;
// rows limited to [row0, row1).
std::optional<TileCoord> scan_layer_tile(SimdLevel level, const Layer& layer, std::size_t tx, std::size_t ty,
                                         std::size_t row0, std::size_t row1, std::size_t frame_width,
                                         std::size_t frame_height) {
    const std::size_t tile_x1 = std::min(tx * TILE_SIZE + TILE_SIZE, frame_width);
    const std::size_t tile_y1 = std::min(ty * TILE_SIZE + TILE_SIZE, frame_height);
    const std::size_t x0 = std::max(tx * TILE_SIZE, layer.x), x1 = std::min(tile_x1, layer.x + layer.width);
    const std::size_t y0 = std::max({ty * TILE_SIZE, layer.y, layer.y + row0});
    const std::size_t y1 = std::min({tile_y1, layer.y + layer.height, layer.y + row1});
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    const TileScan scan = scan_tile(level, layer.pixels.data(), layer.width, x0 - layer.x, x1 - layer.x, y0 - layer.y, y1 - layer.y);
    if (!scan.visible) return std::nullopt;
    const bool whole = x0 == tx * TILE_SIZE && x1 == tile_x1 && y0 == ty * TILE_SIZE && y1 == tile_y1;
    return TileCoord{static_cast<std::uint16_t>(tx), static_cast<std::uint16_t>(ty), whole && scan.opaque};
}

// Source-over of an opaque pixel gives that pixel whatever lay below: composing from the
// last layer that covers the tile opaquely gives the pixels of composing all.
template <typename TileLayers>
std::size_t compose_from(const TileLayers& layers) {
    for (std::size_t k = layers.size(); k-- > 0;) {
        if (layers[k].opaque) return k;
    }
    return 0;
}

// Runs job(k) for every k of `order` on the pool's lanes: each takes the next job once
// it is done with one, so a thread held up (by other load on its core) holds up one job,
// not a share of the list fixed in advance; list the costliest first. With one job it
// runs here and wakes no worker.
template <typename Job>
void run_ordered(JobPool* pool, std::span<const std::uint32_t> order, const Job& job) {
    run_jobs(pool, order.size(), 1, [&](std::size_t k) { job(order[k]); });
}

// A share of a long loop of cheap jobs: a few per lane, so that a lane held up is made
// up for by the others.
std::size_t share_of(std::size_t count, std::size_t lanes) { return std::max<std::size_t>(1, count / (lanes * 8)); }

struct IndexRange {
    std::size_t first = 0, last = 0;
    std::size_t begin() const { return first; }
    std::size_t end() const { return last; }
};

// body(range) for consecutive ranges of `grain` indices covering [0, count).
template <typename Body>
void for_ranges(JobPool* pool, std::size_t count, std::size_t grain, const Body& body) {
    run_jobs(pool, ceil_div(count, grain), 1,
             [&](std::size_t share) { body(IndexRange{share * grain, std::min(count, share * grain + grain)}); });
}

}  // namespace

bool PrimitiveKeyEqual::operator()(const PrimitiveKey& a, const PrimitiveKey& b) const {
    return same_primitive(a.mesh, a.clip, a.draw_index, a.texture_generation, a.pixels_per_point, b.mesh, b.clip,
                          b.draw_index, b.texture_generation, b.pixels_per_point);
}

bool PrimitiveKeyEqual::operator()(const PrimitiveProbe& a, const PrimitiveKey& b) const {
    return same_primitive(*a.mesh, a.clip, a.draw_index, a.texture_generation, a.pixels_per_point, b.mesh, b.clip,
                          b.draw_index, b.texture_generation, b.pixels_per_point);
}

PrimitiveProbe primitive_probe(const Mesh& mesh, const std::array<float, 4>& clip, std::uint64_t draw_index,
                               float pixels_per_point, const TextureStore& textures) {
    PrimitiveProbe probe{&mesh, clip, draw_index, textures.generation_of(mesh.texture), pixels_per_point, 0};
    LaneHash h;
    h.add_bytes(clip.data(), sizeof clip);
    h.add(draw_index);
    h.add(mesh.texture.kind);
    h.add(mesh.texture.value);
    h.add(probe.texture_generation);
    h.add(std::bit_cast<std::uint32_t>(pixels_per_point));
    // The hash only picks the bucket and keys are compared whole, so the ends of the
    // lists are enough: the draw index alone already tells a frame's primitives apart.
    h.add_ends(mesh.indices.data(), mesh.indices.size() * sizeof(std::uint32_t));
    h.add_ends(mesh.vertices.data(), mesh.vertices.size() * sizeof(Vertex));
    probe.hash = h.finish();
    return probe;
}

PrimitiveKey primitive_key(const PrimitiveProbe& probe) {
    return PrimitiveKey{*probe.mesh, probe.clip, probe.draw_index, probe.texture_generation, probe.pixels_per_point,
                        probe.hash};
}

CanvasPixels::CanvasPixels(std::size_t count, std::shared_ptr<CanvasPool> pool, bool zeroed) : size_(count) {
    const std::size_t bytes = count * sizeof(std::uint32_t);
    if (bytes >= kHugeFrom) {
        std::size_t size = huge_mapping_size(bytes);
        bool zero = true;
        void* mapped = pool ? pool->take(bytes, size, zeroed, &zero) : map_huge_zeroed(bytes);
        if (mapped != nullptr) {
            zeroed_ = zero;
            data_ = std::unique_ptr<std::uint32_t[], CanvasFree>(static_cast<std::uint32_t*>(mapped),
                                                                 CanvasFree{size, std::move(pool)});
            return;
        }
    }
    void* words = zeroed ? std::calloc(count, sizeof(std::uint32_t)) : std::malloc(bytes);
    zeroed_ = zeroed;
    data_ = std::unique_ptr<std::uint32_t[], CanvasFree>(static_cast<std::uint32_t*>(words));
    // Allocation failure ends the program.
    if (count != 0 && data_ == nullptr) contract_failed("layer canvas allocation failed");
}

void CanvasFree::operator()(std::uint32_t* p) const {
    if (mapped_bytes != 0 && pool) {
        pool->give(p, mapped_bytes);
    } else if (mapped_bytes != 0) {
        unmap_huge(p, mapped_bytes);
    } else {
        std::free(p);
    }
}

void Layer::collect_tiles(SimdLevel level, std::size_t frame_width, std::size_t frame_height) {
    tiles.clear();
    const std::size_t tx_end = std::min(ceil_div(x + width, TILE_SIZE), ceil_div(frame_width, TILE_SIZE));
    const std::size_t ty_end = std::min(ceil_div(y + height, TILE_SIZE), ceil_div(frame_height, TILE_SIZE));
    for (std::size_t ty = y / TILE_SIZE; ty < ty_end; ++ty) {
        for (std::size_t tx = x / TILE_SIZE; tx < tx_end; ++tx) {
            if (const auto t = scan_layer_tile(level, *this, tx, ty, 0, height, frame_width, frame_height)) tiles.push_back(*t);
        }
    }
}

struct Renderer::Prepared {
    Layer* hit = nullptr;
    std::optional<std::pair<PrimitiveKey, Layer>> fresh;
    PreparedMesh mesh;  // what the fresh layer draws
    std::vector<MeshStep> steps;
    // How the fresh layer is drawn: its clip and offset in canvas pixels, its precision.
    std::array<float, 4> clip{};
    Point offset{};
    SubpixelPrecision precision = SubpixelPrecision::Fine;
    // The last frame's layer at this index, whose canvas this one can take over, redrawing
    // only canvas columns [area[0], area[1]) of rows [area[2], area[3]); then the tiles that
    // holds, as Layer::changed_tiles gives them.
    Layer* base = nullptr;
    std::array<std::size_t, 4> area{};
    std::array<std::size_t, 4> tiles{};
};

// One piece of rasterising work: a fresh layer whole, or its rows in one row of tiles.
struct Renderer::RasterJob {
    std::size_t result = 0;
    bool whole = true;
    std::size_t y0 = 0, y1 = 0;  // canvas rows (band parts)
    std::size_t ty = 0;
    // The rows hold an older drawing, and only its columns [x0, x1) are drawn again; the
    // tiles of rows [scan_y0, scan_y1) are listed.
    bool clear = false;
    std::size_t x0 = 0, x1 = 0;
    std::size_t scan_y0 = 0, scan_y1 = 0;
    std::vector<TileCoord> tiles;  // the band's tiles with a visible pixel
};

namespace {

template <typename T>
bool same_bits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The part of the canvas of `old` (the layer of the last frame's primitive at this index,
// placed alike) in which drawing `steps` would change a pixel: columns [0], [1) of rows
// [2], [3), empty when none. The plans' first steps that draw alike (the same vertices, taken
// as the same shape) and their last ones that do are left out: a pixel that no other step of
// either plan can reach gets the same steps in the same order, so the same value. Nothing
// when the canvas cannot be taken over.
std::optional<std::array<std::size_t, 4>> area_to_redraw(const PrimitiveKey& old_key, const Layer& old,
                                                         const PrimitiveProbe& probe, const Layer& layer,
                                                         const std::array<float, 4>& clip, Point offset,
                                                         SubpixelPrecision precision, std::span<const MeshStep> steps) {
    const Mesh& mesh = *probe.mesh;
    const Mesh& was = old_key.mesh;
    if (old.x != layer.x || old.y != layer.y || old.width != layer.width || old.height != layer.height ||
        old.pixels.size() != old.width * old.height || old.pixels.data() == nullptr || old.precision != precision ||
        !same_bits(old.clip, clip) || !same_bits(old.offset.x, offset.x) || !same_bits(old.offset.y, offset.y) ||
        !(was.texture == mesh.texture) || old_key.texture_generation != probe.texture_generation ||
        !same_bits(old_key.pixels_per_point, probe.pixels_per_point) || !same_bits(old_key.clip, probe.clip)) {
        return std::nullopt;
    }
    // Both meshes passed preparation, so every index of a step names a vertex.
    const auto same_step = [&](const MeshStep& a, const MeshStep& b) {
        if (a.quad != b.quad) return false;
        const std::size_t count = a.quad ? 6 : 3;
        for (std::size_t k = 0; k < count; ++k) {
            if (std::memcmp(&was.vertices[was.indices[a.index + k]], &mesh.vertices[mesh.indices[b.index + k]],
                            sizeof(Vertex)) != 0) {
                return false;
            }
        }
        return true;
    };
    const std::span<const MeshStep> before = old.steps;
    const std::size_t common = std::min(before.size(), steps.size());
    std::size_t head = 0;
    while (head < common && same_step(before[head], steps[head])) ++head;
    std::size_t tail = 0;
    while (tail < common - head && same_step(before[before.size() - 1 - tail], steps[steps.size() - 1 - tail])) ++tail;
    // The steps' positions as prepare_mesh scales them and the walk offsets them.
    constexpr float kBig = std::numeric_limits<float>::max();
    float lo_x = kBig, hi_x = -kBig, lo_y = kBig, hi_y = -kBig;
    const auto add = [&](const Mesh& m, std::span<const MeshStep> plan) {
        for (const MeshStep& step : plan.subspan(head, plan.size() - head - tail)) {
            const std::size_t count = step.quad ? 6 : 3;
            for (std::size_t k = 0; k < count; ++k) {
                const Point p = m.vertices[m.indices[step.index + k]].pos;
                const float x = p.x * probe.pixels_per_point + offset.x;
                const float y = p.y * probe.pixels_per_point + offset.y;
                lo_x = std::min(lo_x, x);
                hi_x = std::max(hi_x, x);
                lo_y = std::min(lo_y, y);
                hi_y = std::max(hi_y, y);
            }
        }
    };
    add(was, before);
    add(mesh, steps);
    if (!(lo_x <= hi_x) || !(lo_y <= hi_y)) return std::array<std::size_t, 4>{};
    // A step writes only pixels whose centres lie inside its positions' bounds; two pixels
    // more on every side leave room for the snapping and the walk's row tests.
    const auto span_of = [](float lo, float hi, std::size_t size) {
        const float first = std::floor(lo) - 2.0f, end = std::ceil(hi) + 3.0f;
        const auto limit = static_cast<float>(size);
        return std::pair{first <= 0.0f ? std::size_t{0} : static_cast<std::size_t>(std::min(first, limit)),
                         end <= 0.0f ? std::size_t{0} : static_cast<std::size_t>(std::min(end, limit))};
    };
    const auto [x0, x1] = span_of(lo_x, hi_x, layer.width);
    const auto [y0, y1] = span_of(lo_y, hi_y, layer.height);
    if (x0 >= x1 || y0 >= y1) return std::array<std::size_t, 4>{};
    return std::array<std::size_t, 4>{x0, x1, y0, y1};
}

}  // namespace

Renderer::Renderer(bool swap_red_blue) : Renderer(swap_red_blue, detect_simd_level()) {}

Renderer::Renderer(bool swap_red_blue, SimdLevel level)
    : textures_(swap_red_blue), layers_(0, PrimitiveKeyHash{}), swap_red_blue_(swap_red_blue), simd_(level) {}

void Renderer::render(Surface& target, std::span<const ClippedPrimitive> primitives, const TexturesDelta& delta,
                      float pixels_per_point) {
    render_frame_tiles(target.width, target.height, primitives, delta, pixels_per_point);
    copy_tiles_out(target);
}

Renderer::Prepared Renderer::prepare_primitive(std::size_t index, const ClippedPrimitive& primitive, float ppp,
                                               std::span<CachedLayer* const> previous) {
    Prepared out;
    const Mesh* mesh = std::get_if<Mesh>(&primitive.primitive);
    if (mesh == nullptr || mesh->indices.empty() || mesh->vertices.empty()) return out;
    const float cmin_x = primitive.clip[0] * ppp, cmin_y = primitive.clip[1] * ppp;
    const float cmax_x = primitive.clip[2] * ppp, cmax_y = primitive.clip[3] * ppp;
    if (!(cmin_x < cmax_x) || !(cmin_y < cmax_y)) return out;
    // A hit needs neither the bounds nor the checks below: an equal primitive passed them.
    const PrimitiveProbe probe = primitive_probe(*mesh, primitive.clip, index, ppp, textures_);
    if (const auto found = layers_.find(probe); found != layers_.end()) {
        out.hit = &found->second;
        return out;
    }
    auto prepared = prepare_mesh(*mesh, swap_red_blue_, ppp);
    if (!prepared) return out;
    const MeshBounds* bounds = &*prepared;
    // The layer spans the vertices drawn. Below 2^24 every position minus the whole-pixel
    // layer origin is exact, so a layer placed by them draws what one placed by all would.
    const bool used = bounds->used_max.x < kExactBelow && bounds->used_max.y < kExactBelow;
    const Point bound_min = used ? bounds->used_min : bounds->min;
    const Point bound_max = used ? bounds->used_max : bounds->max;
    // fmax/fmin take the other operand of a NaN, so a NaN lo becomes 0.
    const float lo_x = std::fmax(0.0f, std::fmax(std::floor(cmin_x), bound_min.x));
    const float lo_y = std::fmax(0.0f, std::fmax(std::floor(cmin_y), bound_min.y));
    const float hi_x = std::fmin(std::fmin(std::ceil(cmax_x), bound_max.x), size_f_[0]);
    const float hi_y = std::fmin(std::fmin(std::ceil(cmax_y), bound_max.y), size_f_[1]);
    if (!std::isfinite(lo_x) || !std::isfinite(lo_y) || !std::isfinite(hi_x) || !std::isfinite(hi_y) ||
        !(lo_x < hi_x) || !(lo_y < hi_y)) {
        return out;
    }
    const Point extent{bounds->max.x - bounds->min.x, bounds->max.y - bounds->min.y};
    const std::size_t x0 = to_unsigned(lo_x), y0 = to_unsigned(lo_y);
    const std::size_t x1 = to_unsigned(std::ceil(hi_x)), y1 = to_unsigned(std::ceil(hi_y));
    if (x1 <= x0 || y1 <= y0 || x1 - x0 > MAX_LAYER_EXTENT || y1 - y0 > MAX_LAYER_EXTENT) return out;

    // The canvas comes once the frame knows how it is drawn (layer by layer, or straight
    // into its tiles).
    Layer layer;
    layer.x = x0;
    layer.y = y0;
    layer.width = x1 - x0;
    layer.height = y1 - y0;
    layer.draw_index = index;
    const float fx = std::floor(lo_x), fy = std::floor(lo_y);
    const bool coarse = layer.width > 4096 || layer.height > 4096 || !(extent.x <= 4096.0f) || !(extent.y <= 4096.0f);
    out.clip = {lo_x - fx, lo_y - fy, hi_x - fx, hi_y - fy};
    out.offset = Point{-fx, -fy};
    out.precision = coarse ? SubpixelPrecision::Coarse : SubpixelPrecision::Fine;
    out.mesh = std::move(prepared->mesh);
    plan_mesh(out.mesh, out.offset, out.steps);
    if (index < previous.size() && previous[index] != nullptr) {
        Layer& old = previous[index]->second;
        if (const auto area = area_to_redraw(previous[index]->first, old, probe, layer, out.clip, out.offset,
                                             out.precision, out.steps)) {
            out.base = &old;
            out.area = *area;
        }
    }
    out.fresh.emplace(primitive_key(probe), std::move(layer));
    return out;
}

void Renderer::redraw_part(const Prepared& r, Layer& layer, const RasterJob& job) {
    // The steps that can write a column of the part: a step writes only pixels whose centres
    // lie inside its positions' bounds (two pixels of room for the snapping).
    thread_local std::vector<MeshStep> steps;
    steps.clear();
    const auto left = static_cast<float>(job.x0) - 2.0f, right = static_cast<float>(job.x1) + 2.0f;
    const auto top = static_cast<float>(job.y0), bottom = static_cast<float>(job.y1);
    const auto& idx = r.mesh.indices;
    const auto& vs = r.mesh.vertices;
    for (const MeshStep& step : r.steps) {
        if (!step_meets_band(step, top, bottom)) continue;
        float lo = vs[idx[step.index]].pos.x, hi = lo;
        for (std::size_t k = 1; k < (step.quad ? 6u : 3u); ++k) {
            const float x = vs[idx[step.index + k]].pos.x;
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        if (hi + r.offset.x >= left && lo + r.offset.x <= right) steps.push_back(step);
    }
    // Drawn onto cleared rows of their own, as onto a fresh canvas, and the part copied in:
    // the pixels beside it keep the older drawing, which they equal.
    thread_local std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>> rows;
    const std::size_t words = (job.y1 - job.y0) * layer.width;
    if (rows.size() < words) assign_uninitialised(rows, words);
    std::memset(rows.data(), 0, words * sizeof(std::uint32_t));
    Surface view(rows.data(), words, layer.width, layer.height);
    view.first_row = job.y0;
    draw_mesh_steps(simd_, textures_, view, r.clip, r.mesh, r.offset, r.precision, steps, nullptr,
                    static_cast<std::int64_t>(job.y0), static_cast<std::int64_t>(job.y1));
    for (std::size_t y = job.y0; y < job.y1; ++y) {
        std::memcpy(layer.pixels.data() + y * layer.width + job.x0, rows.data() + (y - job.y0) * layer.width + job.x0,
                    (job.x1 - job.x0) * sizeof(std::uint32_t));
    }
}

void Renderer::run_raster_job(RasterJob& job, std::vector<Prepared>& results) {
    Prepared& r = results[job.result];
    Layer& layer = r.fresh->second;
    Surface canvas(layer.pixels.data(), layer.pixels.size(), layer.width, layer.height);
    if (job.clear && job.y1 > job.y0 && job.x1 > job.x0) {
        redraw_part(r, layer, job);
    } else if (job.whole) {
        draw_mesh_steps(simd_, textures_, canvas, r.clip, r.mesh, r.offset, r.precision, r.steps);
        layer.collect_tiles(simd_, width_, height_);
        return;
    }
    // The whole clip with a band of rows: the bands together write what the whole does.
    if (!job.clear) {
        draw_mesh_steps(simd_, textures_, canvas, r.clip, r.mesh, r.offset, r.precision, r.steps, nullptr,
                        static_cast<std::int64_t>(job.y0), static_cast<std::int64_t>(job.y1));
    }
    const std::size_t scan_y0 = job.clear ? job.scan_y0 : job.y0, scan_y1 = job.clear ? job.scan_y1 : job.y1;
    const std::size_t tx_end = std::min(ceil_div(layer.x + layer.width, TILE_SIZE), tiles_x_);
    for (std::size_t tx = layer.x / TILE_SIZE; tx < tx_end; ++tx) {
        if (const auto t = scan_layer_tile(simd_, layer, tx, job.ty, scan_y0, scan_y1, width_, height_)) job.tiles.push_back(*t);
    }
}

void Renderer::render_frame_tiles(std::size_t width, std::size_t height, std::span<const ClippedPrimitive> primitives,
                                  const TexturesDelta& delta, float pixels_per_point) {
    if (width == 0) contract_failed("assertion failed: width > 0");
    if (height == 0) contract_failed("assertion failed: height > 0");
    if (!(pixels_per_point > 0.0f)) contract_failed("assertion failed: pixels_per_point > 0.0");
    counters_ = FrameCounters{};

    if (width == width_ && height == height_) {
        resized_ = false;
    } else {
        // Cleared below: every row by a direct frame as it draws, else all of it at once.
        assign_uninitialised(frame_, width * height);
        width_ = width;
        height_ = height;
        resized_ = true;
        layers_.clear();
    }
    // The last frame's layers by index, for a primitive that changed to take one over.
    std::vector<CachedLayer*> previous(primitives.size(), nullptr);
    for (CachedLayer& entry : layers_) {
        Layer& layer = entry.second;
        layer.seen = false;
        layer.changed_tiles.reset();
        if (layer.draw_index < previous.size()) previous[layer.draw_index] = &entry;
    }
    size_f_[0] = static_cast<float>(width);
    size_f_[1] = static_cast<float>(height);
    tiles_x_ = ceil_div(width, TILE_SIZE);
    tiles_y_ = ceil_div(height, TILE_SIZE);
    textures_.update_textures(delta.set);

    std::vector<Prepared> results(primitives.size());
    run_jobs(jobs_, primitives.size(), share_of(primitives.size(), lanes()),
             [&](std::size_t i) { results[i] = prepare_primitive(i, primitives[i], pixels_per_point, previous); });
    const bool any_hit = std::any_of(results.begin(), results.end(), [](const Prepared& r) { return r.hit != nullptr; });
    const bool any_fresh = std::any_of(results.begin(), results.end(), [](const Prepared& r) { return r.fresh.has_value(); });
    const bool direct = direct_frames_ && !any_hit && any_fresh;
    if (direct) {
        draw_direct(results);
    } else if (resized_) {
        std::fill(frame_.begin(), frame_.end(), 0u);
    }
    if (!direct) {
        // A layer that takes over its predecessor's canvas keeps the tiles, and the rows not
        // yet drawn, of the rows it does not redraw.
        for (Prepared& r : results) {
            if (r.base == nullptr || !r.fresh) continue;
            Layer& layer = r.fresh->second;
            Layer& old = *r.base;
            const auto [x0, x1, y0, y1] = r.area;
            if (y0 < y1) {
                r.tiles = {(layer.x + x0) / TILE_SIZE, std::min(ceil_div(layer.x + x1, TILE_SIZE), tiles_x_),
                           (layer.y + y0) / TILE_SIZE, std::min(ceil_div(layer.y + y1, TILE_SIZE), tiles_y_)};
            }
            layer.pixels = std::move(old.pixels);
            layer.changed_tiles = r.tiles;
            old.changed_tiles = r.tiles;
            old.replaced = true;
            // The rows of tiles redrawn are listed anew.
            for (const TileCoord t : old.tiles) {
                if (t.ty < r.tiles[2] || t.ty >= r.tiles[3]) layer.tiles.push_back(t);
            }
            layer.deferred = std::move(old.deferred);
        }
        run_jobs(jobs_, results.size(), share_of(results.size(), lanes()), [&](std::size_t i) {
            if (!results[i].fresh || results[i].base != nullptr) return;
            Layer& layer = results[i].fresh->second;
            layer.pixels = CanvasPixels(layer.width * layer.height, canvas_pool_);
            layer.tiles.reserve(64);
        });
    }
    // Large layers are rasterised in bands one tile high, so one big primitive (a panel,
    // the background) no longer holds up the whole frame on one thread.
    std::vector<RasterJob> jobs;
    for (std::size_t i = 0; i < results.size() && !direct; ++i) {
        if (!results[i].fresh) continue;
        const Layer& layer = results[i].fresh->second;
        if (results[i].base != nullptr) {
            // A row of tiles not yet drawn into the canvas is drawn whole, so that its tiles
            // can be listed; in one drawn, only the rows that can change.
            const auto& area = results[i].area;
            for (std::size_t ty = results[i].tiles[2]; ty < results[i].tiles[3]; ++ty) {
                RasterJob job{i, false};
                job.ty = ty;
                job.clear = true;
                job.scan_y0 = std::max(ty * TILE_SIZE, layer.y) - layer.y;
                job.scan_y1 = std::min(ty * TILE_SIZE + TILE_SIZE, layer.y + layer.height) - layer.y;
                const std::size_t row = ty - layer.y / TILE_SIZE;
                if (layer.deferred && row < layer.deferred->rows.size() && layer.deferred->rows[row]) {
                    layer.deferred->rows[row] = false;
                    job.y0 = job.scan_y0;
                    job.y1 = job.scan_y1;
                    job.x1 = layer.width;
                } else {
                    job.y0 = std::max(job.scan_y0, area[2]);
                    job.y1 = std::min(job.scan_y1, area[3]);
                    job.x0 = area[0];
                    job.x1 = area[1];
                }
                jobs.push_back(std::move(job));
            }
            continue;
        }
        if (layer.width * layer.height <= split_threshold_) {
            jobs.push_back(RasterJob{i, true});
            continue;
        }
        const std::size_t ty_end = std::min(ceil_div(layer.y + layer.height, TILE_SIZE), tiles_y_);
        for (std::size_t ty = layer.y / TILE_SIZE; ty < ty_end; ++ty) {
            RasterJob job{i, false};
            job.y0 = std::max(ty * TILE_SIZE, layer.y) - layer.y;
            job.y1 = std::min(ty * TILE_SIZE + TILE_SIZE, layer.y + layer.height) - layer.y;
            job.ty = ty;
            jobs.push_back(std::move(job));
        }
    }
    // The costliest jobs first, so that no large one starts last and holds up the frame:
    // a triangle costs about as much as a few dozen pixels.
    std::vector<std::pair<std::size_t, std::size_t>> order(jobs.size());  // (cost, job)
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        const RasterJob& job = jobs[j];
        const Prepared& r = results[job.result];
        const Layer& layer = r.fresh->second;
        const std::size_t rows = job.whole ? layer.height : job.y1 - job.y0;
        const std::size_t triangles = r.mesh.indices.size() / 3 * rows / std::max<std::size_t>(layer.height, 1);
        order[j] = {triangles * 48 + rows * layer.width, j};
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::uint32_t> job_order(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) job_order[k] = static_cast<std::uint32_t>(order[k].second);
    run_ordered(jobs_, job_order, [&](std::size_t j) { run_raster_job(jobs[j], results); });
    // Bands were made in row order, so the tiles come in the order collect_tiles lists them.
    for (const RasterJob& job : jobs) {
        if (job.whole) continue;
        auto& tiles = results[job.result].fresh->second.tiles;
        tiles.insert(tiles.end(), job.tiles.begin(), job.tiles.end());
    }
    for (Prepared& r : results) {
        if (r.hit != nullptr) {
            r.hit->seen = true;
            r.hit->fresh = false;
        } else if (r.fresh) {
            Layer& layer = r.fresh->second;
            if (r.base != nullptr && !direct) {
                std::sort(layer.tiles.begin(), layer.tiles.end(), [](const TileCoord& a, const TileCoord& b) {
                    return a.ty != b.ty ? a.ty < b.ty : a.tx < b.tx;
                });
                if (layer.deferred) {
                    const auto& rows = layer.deferred->rows;
                    if (std::any_of(rows.begin(), rows.end(), [](bool pending) { return pending; })) {
                        layer.deferred->mesh = std::move(r.mesh);
                    } else {
                        layer.deferred.reset();
                    }
                }
            }
            layer.steps = std::move(r.steps);
            layer.clip = r.clip;
            layer.offset = r.offset;
            layer.precision = r.precision;
            r.fresh->second.seen = true;
            r.fresh->second.fresh = true;
            layers_.insert_or_assign(std::move(r.fresh->first), std::move(r.fresh->second));
            ++counters_.new_layers;
        }
    }

    tile_flags_.assign(tiles_x_ * tiles_y_, 0);
    bool any_dirty = false;
    for (const auto& [key, layer] : layers_) {
        const auto in_changed_tiles = [&](const TileCoord t) {
            const auto& c = layer.changed_tiles;
            return !c || (t.tx >= (*c)[0] && t.tx < (*c)[1] && t.ty >= (*c)[2] && t.ty < (*c)[3]);
        };
        if (layer.replaced) {
            // What it showed elsewhere its successor shows alike.
            for (const TileCoord t : layer.tiles) {
                if (!in_changed_tiles(t)) continue;
                tile_flags_[t.ty * tiles_x_ + t.tx] |= kDirty;
                any_dirty = true;
            }
            continue;
        }
        const bool changed = !layer.seen || layer.fresh;
        for (const TileCoord t : layer.tiles) {
            std::uint8_t& flags = tile_flags_[t.ty * tiles_x_ + t.tx];
            flags |= kCovered;
            if (changed && in_changed_tiles(t)) {
                flags |= kDirty;
                any_dirty = true;
            }
        }
    }
    std::erase_if(layers_, [](const auto& entry) { return !entry.second.seen; });

    if (direct) {
        // The frame holds every tile already; what the layered path would compose is counted.
        for (const std::uint8_t flags : tile_flags_) counters_.composed_tiles += (flags & kDirty) != 0 ? 1 : 0;
    } else if (resized_ || counters_.new_layers != 0 || any_dirty) {
        std::vector<const Layer*> sorted;
        sorted.reserve(layers_.size());
        for (const auto& [key, layer] : layers_) sorted.push_back(&layer);
        std::sort(sorted.begin(), sorted.end(),
                  [](const Layer* a, const Layer* b) { return a->draw_index < b->draw_index; });
        // Per dirty tile, its layers in draw order.
        std::vector<std::vector<TileLayer>> tile_layers(tile_flags_.size());
        for (const Layer* layer : sorted) {
            for (const TileCoord t : layer->tiles) {
                const std::size_t i = t.ty * tiles_x_ + t.tx;
                if (tile_flags_[i] & kDirty) tile_layers[i].push_back(TileLayer{layer, t.opaque});
            }
        }
        draw_deferred(tile_layers);
        // One job per dirty tile: a changed control dirties a few, and wakes as many threads.
        std::vector<std::uint32_t> dirty;
        for (std::size_t i = 0; i < tile_flags_.size(); ++i) {
            if (tile_flags_[i] & kDirty) dirty.push_back(static_cast<std::uint32_t>(i));
        }
        run_ordered(jobs_, dirty, [&](std::size_t i) { compose_tile(tile_layers[i], i % tiles_x_, i / tiles_x_); });
        counters_.composed_tiles += dirty.size();
    }
    // Frees take effect after drawing: a texture freed in this delta still served this frame.
    for (const TextureId& id : delta.free) textures_.free_texture(id);
}

void Renderer::draw_direct(std::vector<Prepared>& results) {
    const std::size_t w = width_, h = height_;
    // Per layer, its steps that meet each of its tile rows, so that a row of tiles walks
    // only the triangles that can write it.
    struct Binned {
        std::size_t result = 0;
        std::size_t row0 = 0;                // first tile row
        std::vector<std::uint32_t> start;    // per tile row from row0, then the end
        std::vector<MeshStep> steps;
        std::vector<std::uint8_t> in_frame;  // per tile row from row0 and part: drawn in the frame only
    };
    std::vector<Binned> binned;
    std::vector<std::vector<std::size_t>> row_layers(tiles_y_);  // indices into binned, draw order
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i].fresh) continue;
        const Layer& layer = results[i].fresh->second;
        Binned b;
        b.result = i;
        b.row0 = layer.y / TILE_SIZE;
        const std::size_t row_end = std::min(ceil_div(layer.y + layer.height, TILE_SIZE), tiles_y_);
        for (std::size_t ty = b.row0; ty < row_end; ++ty) row_layers[ty].push_back(binned.size());
        binned.push_back(std::move(b));
    }
    for_ranges(jobs_, binned.size(), 1, [&](const auto& range) {
        for (std::size_t j = range.begin(); j != range.end(); ++j) {
            Binned& b = binned[j];
            const Prepared& r = results[b.result];
            const Layer& layer = r.fresh->second;
            const std::size_t rows = std::min(ceil_div(layer.y + layer.height, TILE_SIZE), tiles_y_) - b.row0;
            // Tile row k's rows in canvas pixels.
            std::vector<float> tops(rows), bottoms(rows);
            for (std::size_t k = 0; k < rows; ++k) {
                tops[k] = static_cast<float>(std::max((b.row0 + k) * TILE_SIZE, layer.y) - layer.y);
                bottoms[k] = static_cast<float>(std::min((b.row0 + k + 1) * TILE_SIZE, layer.y + layer.height) - layer.y);
            }
            // A step meets row k (step_meets_band) when it reaches below the row's top and
            // above its bottom; tops and bottoms grow with k, so the rows it meets run from
            // the first it reaches above the bottom of to the last it reaches below the top
            // of. Both are guessed from the extent, then moved to the exact rows.
            const auto row_guess = [&](float y) {
                const float guess = (static_cast<float>(layer.y) + y) / static_cast<float>(TILE_SIZE);
                const std::size_t k = guess > static_cast<float>(b.row0) ? static_cast<std::size_t>(guess) - b.row0 : 0;
                return std::min(k, rows - 1);
            };
            std::vector<std::pair<std::uint32_t, std::uint32_t>> span(r.steps.size());
            std::vector<std::int64_t> change(rows + 1, 0);
            for (std::size_t n = 0; n < r.steps.size(); ++n) {
                const MeshStep& st = r.steps[n];
                const float lo = st.min_y - 1.0f, hi = st.max_y + 1.0f;
                const auto above_bottom = [&](std::size_t k) { return !(lo >= bottoms[k]); };
                const auto below_top = [&](std::size_t k) { return !(hi <= tops[k]); };
                std::size_t first = row_guess(st.min_y);
                while (first > 0 && above_bottom(first - 1)) --first;
                while (first < rows && !above_bottom(first)) ++first;
                std::size_t end = row_guess(st.max_y) + 1;  // one past the last
                while (end < rows && below_top(end)) ++end;
                while (end > 0 && !below_top(end - 1)) --end;
                if (first >= end) {
                    span[n] = {1, 0};
                    continue;
                }
                span[n] = {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end - 1)};
                ++change[first];
                --change[end];
            }
            std::vector<std::uint32_t> count(rows, 0);
            std::int64_t running = 0;
            for (std::size_t k = 0; k < rows; ++k) count[k] = static_cast<std::uint32_t>(running += change[k]);
            b.start.assign(rows + 1, 0);
            for (std::size_t k = 0; k < rows; ++k) b.start[k + 1] = b.start[k] + count[k];
            b.steps.resize(b.start[rows]);
            std::vector<std::uint32_t> fill(b.start.begin(), b.start.end() - 1);
            for (std::size_t n = 0; n < r.steps.size(); ++n) {
                for (std::uint32_t q = span[n].first; q <= span[n].second && span[n].first <= span[n].second; ++q) {
                    b.steps[fill[q]++] = r.steps[n];
                }
            }
        }
    });

    for_ranges(jobs_, binned.size(), share_of(binned.size(), lanes()), [&](const auto& range) {
        for (std::size_t j = range.begin(); j != range.end(); ++j) {
            Layer& layer = results[binned[j].result].fresh->second;
            // Every row is copied in below.
            layer.pixels = CanvasPixels(layer.width * layer.height, canvas_pool_, false);
        }
    });
    // On several threads a row of tiles is drawn in parts of fewer pixel rows, so that the
    // rows rich in text do not hold up the frame; a tile's flags join the parts' findings.
    const std::size_t parts = lanes() > 1 ? 2 : 1;
    for (Binned& b : binned) b.in_frame.assign((b.start.size() - 1) * parts, 0);
    struct Found {
        std::size_t layer;  // into binned
        std::uint16_t tx;
        bool visible;
        bool opaque;  // every pixel opaque and every row of the part covered
    };
    std::vector<std::vector<Found>> found(tiles_y_ * parts);
    for_ranges(jobs_, tiles_y_ * parts, 1, [&](const auto& range) {
        for (std::size_t job = range.begin(); job != range.end(); ++job) {
            const std::size_t ty = job / parts, part = job % parts;
            const std::size_t tile_y0 = ty * TILE_SIZE, tile_y1 = std::min(h, tile_y0 + TILE_SIZE);
            const std::size_t step = ceil_div(tile_y1 - tile_y0, parts);
            const std::size_t y0 = std::min(tile_y1, tile_y0 + part * step), y1 = std::min(tile_y1, y0 + step);
            if (y1 <= y0) continue;
            std::fill(frame_.begin() + static_cast<std::ptrdiff_t>(y0 * w),
                      frame_.begin() + static_cast<std::ptrdiff_t>(y1 * w), 0u);
            // Columns [drawn0, drawn1) of these rows hold something already; the frame is 0 elsewhere.
            std::size_t drawn0 = w, drawn1 = 0;
            for (const std::size_t j : row_layers[ty]) {
                Binned& b = binned[j];
                const Prepared& r = results[b.result];
                const Layer& layer = r.fresh->second;
                const std::size_t k = ty - b.row0;
                const std::size_t iy0 = std::max(y0, layer.y), iy1 = std::min(y1, layer.y + layer.height);
                if (iy1 <= iy0) continue;
                // Drawn onto nothing, a layer's pixels are its canvas's: drawn in place. Over
                // something, it is drawn alone into this thread's band of rows, which stays in
                // the cache, and composed from there. Either way its canvas gets these rows
                // only if a later frame composes with them, and most never do.
                const bool in_place = drawn1 <= layer.x || layer.x + layer.width <= drawn0;
                const std::size_t cy0 = iy0 - layer.y, cy1 = iy1 - layer.y;
                std::uint32_t* band = nullptr;
                const std::span<const MeshStep> steps =
                    std::span<const MeshStep>(b.steps).subspan(b.start[k], b.start[k + 1] - b.start[k]);
                // Only the tiles whose columns these steps can write are drawn, cleared and
                // looked at: a step writes only pixels whose centres lie inside its
                // positions' bounds (two pixels of room for the snapping). The others show
                // nothing of the layer in these rows.
                float lo = std::numeric_limits<float>::max(), hi = -lo;
                for (const MeshStep& st : steps) {
                    lo = std::min(lo, st.min_x);
                    hi = std::max(hi, st.max_x);
                }
                const std::size_t tx_first = layer.x / TILE_SIZE;
                const std::size_t tx_end = std::min(ceil_div(layer.x + layer.width, TILE_SIZE), tiles_x_);
                std::size_t tx_lo = tx_end, tx_hi = tx_end;
                if (lo <= hi) {
                    const float width_f = static_cast<float>(layer.width);
                    const float c0 = std::floor(lo) - 2.0f, c1 = std::ceil(hi) + 3.0f;
                    const std::size_t x0 = c0 <= 0.0f ? 0 : static_cast<std::size_t>(std::min(c0, width_f));
                    const std::size_t x1 = c1 <= 0.0f ? 0 : static_cast<std::size_t>(std::min(c1, width_f));
                    if (x0 < x1) {
                        tx_lo = (layer.x + x0) / TILE_SIZE;
                        tx_hi = std::min(ceil_div(layer.x + x1, TILE_SIZE), tx_end);
                    }
                }
                // Canvas columns [col0, col1): those of the tiles drawn.
                const std::size_t col0 = std::max(tx_lo * TILE_SIZE, layer.x) - layer.x;
                const std::size_t col1 = std::min(tx_hi * TILE_SIZE, layer.x + layer.width) - layer.x;
                if (tx_lo >= tx_hi) {
                    // Nothing to draw: every tile is one the layer shows nothing in.
                } else if (in_place) {
                    const std::size_t origin = layer.y * w + layer.x;
                    Surface view(frame_.data() + origin, w * h - origin, w, layer.height);
                    draw_mesh_steps(simd_, textures_, view, r.clip, r.mesh, r.offset, r.precision, steps, nullptr,
                                    static_cast<std::int64_t>(cy0), static_cast<std::int64_t>(cy1));
                } else {
                    thread_local std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>> rows;
                    const std::size_t words = (cy1 - cy0) * layer.width;
                    if (rows.size() < words) assign_uninitialised(rows, words);
                    band = rows.data();
                    if (col0 == 0 && col1 == layer.width) {
                        std::memset(band, 0, words * sizeof(std::uint32_t));
                    } else {
                        for (std::size_t y = 0; y < cy1 - cy0; ++y) {
                            std::memset(band + y * layer.width + col0, 0, (col1 - col0) * sizeof(std::uint32_t));
                        }
                    }
                    Surface view(band, words, layer.width, layer.height);
                    view.first_row = cy0;
                    draw_mesh_steps(simd_, textures_, view, r.clip, r.mesh, r.offset, r.precision, steps, nullptr,
                                    static_cast<std::int64_t>(cy0), static_cast<std::int64_t>(cy1));
                }
                b.in_frame[k * parts + part] = 1;
                for (std::size_t tx = tx_first; tx < tx_end; ++tx) {
                    const std::size_t tile_x1 = std::min(tx * TILE_SIZE + TILE_SIZE, w);
                    const std::size_t ix0 = std::max(tx * TILE_SIZE, layer.x), ix1 = std::min(tile_x1, layer.x + layer.width);
                    if (ix1 <= ix0) continue;
                    if (tx < tx_lo || tx >= tx_hi) {
                        found[job].push_back(Found{j, static_cast<std::uint16_t>(tx), false, false});
                        continue;
                    }
                    const std::size_t cx0 = ix0 - layer.x;
                    const TileScan scan = in_place ? scan_tile(simd_, frame_.data(), w, ix0, ix1, iy0, iy1)
                                                   : scan_tile(simd_, band, layer.width, cx0, cx0 + (ix1 - ix0), 0, cy1 - cy0);
                    const bool whole = ix0 == tx * TILE_SIZE && ix1 == tile_x1 && iy0 == y0 && iy1 == y1;
                    found[job].push_back(Found{j, static_cast<std::uint16_t>(tx), scan.visible, whole && scan.opaque});
                    if (!scan.visible) continue;
                    if (!in_place) {
                        // Source-over of opaque pixels gives the pixels themselves: copied.
                        if (scan.opaque) {
                            for (std::size_t y = iy0; y < iy1; ++y) {
                                std::memcpy(frame_.data() + y * w + ix0, band + (y - iy0) * layer.width + cx0,
                                            (ix1 - ix0) * sizeof(std::uint32_t));
                            }
                        } else {
                            blend_rows(simd_, RowBlock{std::span<const std::uint32_t>(band, (cy1 - cy0) * layer.width),
                                                       layer.width, cx0, std::span<std::uint32_t>(frame_.data(), w * h),
                                                       w, iy0 * w + ix0, ix1 - ix0, iy1 - iy0});
                        }
                    }
                    drawn0 = std::min(drawn0, ix0);
                    drawn1 = std::max(drawn1, ix1);
                }
            }
        }
    });
    for (Binned& b : binned) {
        const std::size_t rows = b.start.size() - 1;
        std::vector<bool> pending(rows, false);
        bool any = false;
        for (std::size_t k = 0; k < rows; ++k) {
            for (std::size_t part = 0; part < parts; ++part) {
                if (b.in_frame[k * parts + part] != 0) pending[k] = any = true;
            }
        }
        if (!any) continue;
        Prepared& r = results[b.result];
        auto deferred = std::make_unique<Layer::Deferred>();
        deferred->mesh = std::move(r.mesh);
        deferred->rows = std::move(pending);
        r.fresh->second.deferred = std::move(deferred);
    }
    // A tile shows a layer when one of its parts does, and is covered opaquely when every
    // part is. Layers come in draw order and tiles left to right, as collect_tiles lists them.
    for (std::size_t ty = 0; ty < tiles_y_; ++ty) {
        std::vector<Found> row;
        for (std::size_t part = 0; part < parts; ++part) {
            row.insert(row.end(), found[ty * parts + part].begin(), found[ty * parts + part].end());
        }
        std::stable_sort(row.begin(), row.end(),
                         [](const Found& a, const Found& b) { return a.layer != b.layer ? a.layer < b.layer : a.tx < b.tx; });
        for (std::size_t n = 0; n < row.size();) {
            std::size_t m = n;
            bool visible = false, opaque = true;
            std::size_t seen_parts = 0;
            for (; m < row.size() && row[m].layer == row[n].layer && row[m].tx == row[n].tx; ++m) {
                visible = visible || row[m].visible;
                opaque = opaque && row[m].opaque;
                ++seen_parts;
            }
            // A part the layer has no rows in leaves the tile partly covered.
            const std::size_t tile_rows = std::min(h, ty * TILE_SIZE + TILE_SIZE) - ty * TILE_SIZE;
            const std::size_t real_parts = ceil_div(tile_rows, ceil_div(tile_rows, parts));
            if (visible) {
                results[binned[row[n].layer].result].fresh->second.tiles.push_back(
                    TileCoord{row[n].tx, static_cast<std::uint16_t>(ty), opaque && seen_parts == real_parts});
            }
            n = m;
        }
    }
}

void Renderer::compose_tile(std::span<const TileLayer> layers, std::size_t tx, std::size_t ty) {
    const std::size_t x0 = tx * TILE_SIZE, x1 = std::min(width_, x0 + TILE_SIZE);
    const std::size_t y0 = ty * TILE_SIZE, y1 = std::min(height_, y0 + TILE_SIZE);
    const std::size_t from = compose_from(layers);
    if (layers.empty() || !layers[from].opaque) {
        for (std::size_t y = y0; y < y1; ++y) std::fill_n(frame_.data() + y * width_ + x0, x1 - x0, 0u);
    }
    bool first = true;
    for (const TileLayer& entry : layers.subspan(from)) {
        const Layer* layer = entry.layer;
        const std::size_t ix0 = std::max(x0, layer->x), ix1 = std::min(x1, layer->x + layer->width);
        const std::size_t iy0 = std::max(y0, layer->y), iy1 = std::min(y1, layer->y + layer->height);
        if (ix1 <= ix0 || iy1 <= iy0) continue;
        const std::uint32_t* src = layer->pixels.data() + (iy0 - layer->y) * layer->width + (ix0 - layer->x);
        if (first) {
            // Source-over onto the cleared tile gives the source itself: copy it.
            for (std::size_t y = iy0; y < iy1; ++y, src += layer->width) {
                std::memcpy(frame_.data() + y * width_ + ix0, src, (ix1 - ix0) * sizeof(std::uint32_t));
            }
            first = false;
            continue;
        }
        blend_rows(simd_, RowBlock{layer->pixels, layer->width, (iy0 - layer->y) * layer->width + (ix0 - layer->x),
                                   frame_, width_, iy0 * width_ + ix0, ix1 - ix0, iy1 - iy0});
    }
}

void Renderer::draw_deferred(const std::vector<std::vector<TileLayer>>& tile_layers) {
    struct Need {
        Layer* layer;
        std::size_t ty;
    };
    std::vector<Need> needs;
    std::vector<Layer*> touched;
    for (std::size_t i = 0; i < tile_layers.size(); ++i) {
        const std::vector<TileLayer>& list = tile_layers[i];
        const std::size_t ty = i / tiles_x_;
        for (std::size_t k = compose_from(list); k < list.size(); ++k) {
            // The layers are this renderer's own, listed as const only for composing.
            Layer* layer = const_cast<Layer*>(list[k].layer);
            if (!layer->deferred) continue;
            const std::size_t row = ty - layer->y / TILE_SIZE;
            std::vector<bool>& rows = layer->deferred->rows;
            if (row >= rows.size() || !rows[row]) continue;
            rows[row] = false;
            needs.push_back(Need{layer, ty});
            touched.push_back(layer);
        }
    }
    if (needs.empty()) return;
    // Each row of tiles of a canvas is drawn by one job: the rows it writes are its own.
    for_ranges(jobs_, needs.size(), 1, [&](const auto& range) {
        for (std::size_t n = range.begin(); n != range.end(); ++n) {
            Layer& layer = *needs[n].layer;
            const Layer::Deferred& d = *layer.deferred;
            const std::size_t y0 = std::max(needs[n].ty * TILE_SIZE, layer.y) - layer.y;
            const std::size_t y1 = std::min(needs[n].ty * TILE_SIZE + TILE_SIZE, layer.y + layer.height) - layer.y;
            // Part of the row may hold the layer already (drawn in its canvas over
            // something): drawn again on a cleared row, it holds the same.
            std::memset(layer.pixels.data() + y0 * layer.width, 0, (y1 - y0) * layer.width * sizeof(std::uint32_t));
            Surface view(layer.pixels.data(), layer.pixels.size(), layer.width, layer.height);
            draw_mesh_steps(simd_, textures_, view, layer.clip, d.mesh, layer.offset, layer.precision, layer.steps,
                            nullptr, static_cast<std::int64_t>(y0), static_cast<std::int64_t>(y1));
        }
    });
    for (Layer* layer : touched) {
        if (layer->deferred && std::none_of(layer->deferred->rows.begin(), layer->deferred->rows.end(),
                                            [](bool pending) { return pending; })) {
            layer->deferred.reset();
        }
    }
}

void Renderer::copy_tiles_out(Surface& target) {
    if (frame_.empty()) return;
    if (frame_.size() != width_ * height_) {
        contract_failed_equal("frame.pixels.len() == width * height", frame_.size(), width_ * height_);
    }
    if (target.len != frame_.size()) contract_failed_equal("target.len() == frame.pixels.len()", target.len, frame_.size());
    std::vector<std::size_t> copied(tiles_y_, 0);
    // Copied, not blended: blending the frame over the previous target would make
    // translucent pixels denser every frame and keep vanished content on screen.
    run_jobs(jobs_, tiles_y_, 1, [&](std::size_t ty) {
        const std::size_t y0 = ty * TILE_SIZE, y1 = std::min(height_, y0 + TILE_SIZE);
        // Runs of covered tiles side by side are copied a pixel row at a time, and a row of
        // tiles covered whole in one piece: target and frame have the same stride.
        for (std::size_t tx = 0; tx < tiles_x_;) {
            if (!(tile_flags_[ty * tiles_x_ + tx] & kCovered)) {
                ++tx;
                continue;
            }
            std::size_t end = tx + 1;
            while (end < tiles_x_ && (tile_flags_[ty * tiles_x_ + end] & kCovered)) ++end;
            const std::size_t x0 = tx * TILE_SIZE, x1 = std::min(width_, end * TILE_SIZE);
            if (x0 == 0 && x1 == width_) {
                copy_words(simd_, target.pixels + y0 * width_, frame_.data() + y0 * width_, (y1 - y0) * width_);
            } else {
                for (std::size_t y = y0; y < y1; ++y) {
                    copy_words(simd_, target.pixels + y * width_ + x0, frame_.data() + y * width_ + x0, x1 - x0);
                }
            }
            copied[ty] += end - tx;
            tx = end;
        }
    });
    for (std::size_t c : copied) counters_.copied_tiles += c;
}

}  // namespace tv::raster
