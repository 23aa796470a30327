#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "raster/canvas_pool.hpp"
#include "raster/default_init_allocator.hpp"
#include "raster/job_pool.hpp"
#include "raster/keyed_hash.hpp"
#include "raster/mesh.hpp"
#include "raster/simd_level.hpp"
#include "raster/surface.hpp"
#include "raster/texture.hpp"

// Renders the toolkit's frames on the CPU into the caller's pixels. Every
// clipped primitive is rasterised once into a layer cached by its content; only
// the 64 x 64 tiles that new, changed or vanished layers touch are composed
// again, in parallel on the caller's job pool, and every covered tile is then copied to the target.
namespace tv::raster {

inline constexpr std::size_t TILE_SIZE = 64;
inline constexpr std::size_t MAX_LAYER_EXTENT = 8192;

struct TexturesDelta {
    std::vector<std::pair<TextureId, ImageDelta>> set;
    std::vector<TextureId> free;
};

// A layer's key: the primitive as given (clip and positions in points, colours unswapped),
// so that a primitive already drawn is found without measuring or preparing its mesh
// again. A resize empties the cache, so over a key's life the frame size is fixed, and
// clip and mesh fix the layer's box.
struct PrimitiveKey {
    Mesh mesh;
    std::array<float, 4> clip{};  // points: min x, min y, max x, max y
    std::uint64_t draw_index = 0;
    std::uint64_t texture_generation = 0;
    float pixels_per_point = 1.0f;
    std::uint32_t hash = 0;  // takes no part in equality
};

// A primitive of the current frame, looked up without copying its mesh.
struct PrimitiveProbe {
    const Mesh* mesh = nullptr;
    std::array<float, 4> clip{};
    std::uint64_t draw_index = 0;
    std::uint64_t texture_generation = 0;
    float pixels_per_point = 1.0f;
    std::uint32_t hash = 0;
};

PrimitiveProbe primitive_probe(const Mesh& mesh, const std::array<float, 4>& clip, std::uint64_t draw_index,
                               float pixels_per_point, const TextureStore& textures);
PrimitiveKey primitive_key(const PrimitiveProbe& probe);

struct PrimitiveKeyHash {
    using is_transparent = void;
    KeyedHasher hasher;
    std::size_t operator()(const PrimitiveKey& key) const { return hasher.hash_word(key.hash); }
    std::size_t operator()(const PrimitiveProbe& probe) const { return hasher.hash_word(probe.hash); }
};

struct PrimitiveKeyEqual {
    using is_transparent = void;
    bool operator()(const PrimitiveKey& a, const PrimitiveKey& b) const;
    bool operator()(const PrimitiveProbe& a, const PrimitiveKey& b) const;
    bool operator()(const PrimitiveKey& a, const PrimitiveProbe& b) const { return (*this)(b, a); }
};

struct TileCoord {
    std::uint16_t tx = 0;
    std::uint16_t ty = 0;
    // The layer covers the whole tile with opaque pixels: what lies under it never shows.
    bool opaque = false;
    friend bool operator==(const TileCoord&, const TileCoord&) = default;
};

// A zeroed canvas from calloc: fresh pages are zero already, so a mostly
// transparent layer costs no writes beyond the pixels it draws. A canvas of a megabyte
// or more is mapped in huge pages of its own (a fresh 4 KiB page costs a fault each).
struct CanvasFree {
    std::size_t mapped_bytes = 0;       // 0: from calloc
    std::shared_ptr<CanvasPool> pool;  // where a mapping goes back to, if anywhere
    void operator()(std::uint32_t* p) const;
};

class CanvasPixels {
public:
    static constexpr std::size_t kHugeFrom = std::size_t{1} << 20;  // bytes

    CanvasPixels() = default;
    // Not `zeroed`: for a canvas written whole next.
    explicit CanvasPixels(std::size_t count, std::shared_ptr<CanvasPool> pool = nullptr, bool zeroed = true);
    std::uint32_t* data() { return data_.get(); }
    const std::uint32_t* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    // Every word is 0 (asked for, or fresh pages from the kernel).
    bool zeroed() const { return zeroed_; }
    operator std::span<const std::uint32_t>() const { return {data_.get(), size_}; }

private:
    std::unique_ptr<std::uint32_t[], CanvasFree> data_;
    std::size_t size_ = 0;
    bool zeroed_ = false;
};

struct Layer {
    // The tiles in which the canvas has a non-zero pixel, of a frame `frame_width` by
    // `frame_height` pixels.
    void collect_tiles(SimdLevel level, std::size_t frame_width, std::size_t frame_height);

    // A frame drawn straight into its tiles leaves its layers' rows out of their canvases:
    // they are drawn into them, with what drew them, only when a later frame composes a tile
    // with them, and most never are.
    struct Deferred {
        PreparedMesh mesh;
        std::vector<bool> rows;  // per row of tiles from the layer's first: not in the canvas yet
    };

    CanvasPixels pixels;
    std::unique_ptr<Deferred> deferred;
    std::vector<TileCoord> tiles;
    std::size_t x = 0, y = 0, width = 0, height = 0;
    std::uint64_t draw_index = 0;
    // How the canvas is drawn: the plan's steps, the clip and offset in canvas pixels.
    std::vector<MeshStep> steps;
    std::array<float, 4> clip{};
    Point offset{};
    SubpixelPrecision precision = SubpixelPrecision::Fine;
    // Set for this frame's layer that took over the canvas of the last one at its index and
    // redrew only a part, and for the one it replaced: the tiles that may have changed, tile
    // columns [0], [1) and rows [2], [3) of the frame.
    std::optional<std::array<std::size_t, 4>> changed_tiles;
    bool replaced = false;
    bool seen = false;
    bool fresh = false;
};

// What the last frame did, for tests and benchmarks.
struct FrameCounters {
    std::size_t new_layers = 0;
    std::size_t composed_tiles = 0;
    std::size_t copied_tiles = 0;
};

class Renderer {
public:
    explicit Renderer(bool swap_red_blue);
    // Test seam: a given level (one the processor runs).
    Renderer(bool swap_red_blue, SimdLevel level);

    // Brings the frame up to date at the target's size and copies it out.
    // Returns when every parallel job of the frame has finished.
    void render(Surface& target, std::span<const ClippedPrimitive> primitives, const TexturesDelta& delta,
                float pixels_per_point);
    void render_frame_tiles(std::size_t width, std::size_t height, std::span<const ClippedPrimitive> primitives,
                            const TexturesDelta& delta, float pixels_per_point);
    // Replaces every covered tile of the target with the frame's pixels.
    void copy_tiles_out(Surface& target);

    // Fresh layers larger than this many pixels are rasterised in bands one tile high
    // (a test seam: every threshold gives the same pixels).
    void set_split_threshold(std::size_t pixels) { split_threshold_ = pixels; }
    // A frame in which every layer is new (the first, one after a resize) is drawn
    // straight into its rows of tiles, one job per row (or part of one), each layer's rows
    // copied to its canvas as they are drawn, and nothing composed afterwards; off, it is
    // drawn layer by layer (a test seam: the same pixels).
    void set_direct_frames(bool on) { direct_frames_ = on; }

    // The threads the frame's parallel loops run on; none (the default): all on the
    // calling thread. The pool outlives its use here.
    void set_job_pool(JobPool* pool) { jobs_ = pool; }

    SimdLevel simd() const { return simd_; }
    const FrameCounters& counters() const { return counters_; }
    const TextureStore& textures() const { return textures_; }
    std::size_t tiles_x() const { return tiles_x_; }
    std::size_t tiles_y() const { return tiles_y_; }
    std::size_t cached_layers() const { return layers_.size(); }
    // The picture of the last frame, width × height: where render() copied tiles to the
    // target it holds the same pixels, and 0 wherever no layer ever showed.
    std::span<const std::uint32_t> frame() const { return frame_; }
    std::span<const std::uint8_t> tile_flags() const { return tile_flags_; }

    static constexpr std::uint8_t kDirty = 1;
    static constexpr std::uint8_t kCovered = 2;

private:
    struct Prepared;
    struct RasterJob;
    void run_raster_job(RasterJob& job, std::vector<Prepared>& results);
    // Draws columns [x0, x1) of rows [y0, y1) of a canvas taken over, anew.
    void redraw_part(const Prepared& r, Layer& layer, const RasterJob& job);
    // Runs on the pool: reads the textures and the layer cache, changes neither.
    // `previous[index]`: the last frame's layer at this index, if any.
    using CachedLayer = std::pair<const PrimitiveKey, Layer>;
    Prepared prepare_primitive(std::size_t index, const ClippedPrimitive& primitive, float pixels_per_point,
                               std::span<CachedLayer* const> previous);
    struct TileLayer {
        const Layer* layer;
        bool opaque;
    };
    void compose_tile(std::span<const TileLayer> layers, std::size_t tx, std::size_t ty);
    // Draws the deferred canvas rows that composing these tiles reads.
    void draw_deferred(const std::vector<std::vector<TileLayer>>& tile_layers);
    // Draws every fresh layer of `results` straight into the frame, fills its canvas and
    // lists its tiles.
    void draw_direct(std::vector<Prepared>& results);
    std::size_t lanes() const { return jobs_ != nullptr ? jobs_->lanes() : 1; }

    std::shared_ptr<CanvasPool> canvas_pool_ = std::make_shared<CanvasPool>();
    std::vector<std::uint8_t> tile_flags_;
    std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>> frame_;
    std::size_t width_ = 0, height_ = 0;
    TextureStore textures_;
    std::unordered_map<PrimitiveKey, Layer, PrimitiveKeyHash, PrimitiveKeyEqual> layers_;
    std::size_t tiles_x_ = 0, tiles_y_ = 0;
    float size_f_[2] = {0.0f, 0.0f};
    bool swap_red_blue_;
    bool resized_ = false;
    std::size_t split_threshold_ = 2 * TILE_SIZE * TILE_SIZE;
    bool direct_frames_ = true;
    SimdLevel simd_;
    JobPool* jobs_ = nullptr;
    FrameCounters counters_;
};

}  // namespace tv::raster
