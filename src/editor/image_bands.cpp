/*
 * Cuts a frame of 32-bit pixels into bands that fit the server's request limit and passes each one
 * with its bytes to a callback. plan_bands fixes the band size, the two staging tests tell whether
 * the caller must supply a buffer, and for_each_band then walks the frame or one rectangle of it.
 * flagged_tile_rects produces such rectangles from per-tile flags.
 */
#include "editor/image_bands.hpp"

#include <algorithm>
#include <cstring>

namespace tv::editor {

// With a limit of 262140 bytes and a 1000 × 600 frame, the budget is 262112 bytes, which gives
// 1000 columns and 262112 / 4000 = 65 rows.
std::optional<BandPlan> plan_bands(std::uint64_t max_request_bytes, std::uint32_t width, std::uint32_t height) {
    std::uint64_t budget = max_request_bytes > put_image_header_bytes ? max_request_bytes - put_image_header_bytes : 0;
    if (budget <= 3) return std::nullopt;
    budget = std::min(budget, max_band_bytes);
    // Both sizes are at least 1, even for an empty frame, because the next line divides by columns
    // and for_each_band steps by both. When a full row does not fit, the rows come out as 1: a
    // budget of 400 bytes gives bands of 100 × 1.
    const std::uint64_t columns = std::max<std::uint64_t>(1, std::min<std::uint64_t>(budget / 4, width));
    const std::uint64_t rows = std::max<std::uint64_t>(1, std::min<std::uint64_t>(budget / (columns * 4), height));
    return BandPlan{static_cast<std::uint32_t>(columns), static_cast<std::uint32_t>(rows)};
}

bool bands_need_staging(const BandPlan& plan, const PixelLayout& layout, std::uint32_t width) {
    return !(layout.direct() && plan.columns >= width);
}

std::vector<PixelRect> flagged_tile_rects(std::span<const std::uint8_t> flags, std::size_t tiles_x,
                                          std::size_t tiles_y, std::uint32_t tile, std::uint32_t width,
                                          std::uint32_t height, std::uint8_t bit) {
    std::vector<PixelRect> done;
    // The size check keeps every flag index below inside the span.
    if (tile == 0 || flags.size() < tiles_x * tiles_y) return done;
    std::vector<PixelRect> open;  // the rectangles that reach the row of tiles above
    std::vector<PixelRect> next;
    for (std::size_t ty = 0; ty < tiles_y; ++ty) {
        const std::uint32_t y0 = static_cast<std::uint32_t>(ty) * tile;
        if (y0 >= height) break;
        const std::uint32_t h = std::min(tile, height - y0);
        next.clear();
        for (std::size_t tx = 0; tx < tiles_x;) {
            if (!(flags[ty * tiles_x + tx] & bit)) {
                ++tx;
                continue;
            }
            std::size_t end = tx + 1;
            while (end < tiles_x && (flags[ty * tiles_x + end] & bit)) ++end;
            const std::uint32_t x0 = static_cast<std::uint32_t>(tx) * tile;
            // The last tile may stick out of the frame: in a width of 100, tiles 2 and 3 of 32
            // pixels span 64 to 100, not 128.
            const std::uint32_t x1 = std::min(static_cast<std::uint32_t>(end) * tile, width);
            tx = end;
            if (x0 >= x1) continue;
            // Only an exact match of left edge and width is joined. A run from 0 to 96 below one
            // from 0 to 64 starts a new rectangle.
            const auto above = std::find_if(open.begin(), open.end(),
                                            [&](const PixelRect& r) { return r.x == x0 && r.width == x1 - x0; });
            if (above != open.end()) {
                // Copied before the erase, which invalidates the iterator. Leaving open keeps the
                // rectangle from also being counted as finished after this row.
                PixelRect grown = *above;
                grown.height += h;
                open.erase(above);
                next.push_back(grown);
            } else {
                next.push_back({x0, y0, x1 - x0, h});
            }
        }
        // What is still in open found no continuation in this row and is complete; a row without
        // flagged tiles therefore closes them all.
        done.insert(done.end(), open.begin(), open.end());
        std::swap(open, next);
    }
    // Rectangles that reach the last row visited have not been closed by a following one.
    done.insert(done.end(), open.begin(), open.end());
    return done;
}

// A band is sent as one run of bytes, so its rows must follow each other in memory without a gap,
// which holds only when they span the full frame width.
bool area_needs_staging(const BandPlan& plan, const PixelLayout& layout, const PixelRect& area, std::uint32_t width) {
    return !(layout.direct() && area.x == 0 && area.width == width && plan.columns >= width);
}

void for_each_band(std::span<const std::uint32_t> pixels, std::uint32_t width, std::uint32_t height,
                   const BandPlan& plan, const PixelLayout& layout, std::span<std::uint8_t> staging,
                   const std::function<void(const Band&)>& send) {
    for_each_band(pixels, width, PixelRect{0, 0, width, height}, plan, layout, staging, send);
}

void for_each_band(std::span<const std::uint32_t> pixels, std::uint32_t width, const PixelRect& area,
                   const BandPlan& plan, const PixelLayout& layout, std::span<std::uint8_t> staging,
                   const std::function<void(const Band&)>& send) {
    const bool direct = layout.direct();
    const bool straight = !area_needs_staging(plan, layout, area, width);
    // Both plan sizes must be above zero or the loops would not advance. The last band is shorter:
    // 150 rows in steps of 65 give 65, 65 and 20.
    for (std::uint32_t dy = 0; dy < area.height; dy += plan.rows) {
        const std::uint32_t y = area.y + dy;
        const std::uint32_t band_h = std::min(plan.rows, area.height - dy);
        for (std::uint32_t dx = 0; dx < area.width; dx += plan.columns) {
            const std::uint32_t x = area.x + dx;
            const std::uint32_t band_w = std::min(plan.columns, area.width - dx);
            const std::size_t bytes = static_cast<std::size_t>(band_w) * band_h * 4;
            Band band{x, y, band_w, band_h, {}};
            if (straight) {
                // Here the inner loop runs once with x at 0, so the rows of the band are
                // contiguous in the caller's pixels.
                band.data = {reinterpret_cast<const std::uint8_t*>(pixels.data() + static_cast<std::size_t>(y) * width), bytes};
            } else {
                // The buffer is refilled from its start for each band, so send must be done with
                // the bytes when it returns.
                std::uint8_t* dst = staging.data();
                for (std::uint32_t row = 0; row < band_h; ++row) {
                    const std::uint32_t* src = pixels.data() + static_cast<std::size_t>(y + row) * width + x;
                    // The words already have the right format; the copy only packs the partial
                    // rows together.
                    if (direct) {
                        std::memcpy(dst, src, band_w * 4u);
                        dst += band_w * 4u;
                        continue;
                    }
                    for (std::uint32_t i = 0; i < band_w; ++i) {
                        const std::uint32_t v = layout.convert(src[i]);
                        std::memcpy(dst, &v, 4);  // little-endian machine
                        dst += 4;
                    }
                }
                band.data = {staging.data(), bytes};
            }
            send(band);
        }
    }
}

}  // namespace tv::editor
