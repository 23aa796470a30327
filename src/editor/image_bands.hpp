#pragma once

#include "editor/pixel_layout.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace tv::editor {

// How a frame is cut into PutImage requests: a band is at most `columns` wide and
// `rows` high, so no request carries more than the server allows or 1 MiB of pixels.
struct BandPlan {
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    friend bool operator==(const BandPlan&, const BandPlan&) = default;
};
inline constexpr std::uint64_t put_image_header_bytes = 28;
inline constexpr std::uint64_t max_band_bytes = 1'048'576;

// None when the server's maximum request length leaves no room for a pixel.
std::optional<BandPlan> plan_bands(std::uint64_t max_request_bytes, std::uint32_t width, std::uint32_t height);

// Whether the bands need a staging buffer of columns × rows × 4 bytes: only direct
// layouts in bands of whole rows go out straight from the caller's pixels.
bool bands_need_staging(const BandPlan& plan, const PixelLayout& layout, std::uint32_t width);

// A rectangle of the frame in pixels.
struct PixelRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The tiles whose flags hold `bit` as rectangles of the frame: each run of such tiles in
// a row of tiles is one rectangle, joined with the one below while their columns match.
// Tiles are `tile` pixels square; those at the right and bottom edges are cut to the frame.
std::vector<PixelRect> flagged_tile_rects(std::span<const std::uint8_t> flags, std::size_t tiles_x,
                                          std::size_t tiles_y, std::uint32_t tile, std::uint32_t width,
                                          std::uint32_t height, std::uint8_t bit);

// Whether bands of `area` need a staging buffer: only direct layouts in bands of whole
// rows of the frame go out straight from the caller's pixels.
bool area_needs_staging(const BandPlan& plan, const PixelLayout& layout, const PixelRect& area, std::uint32_t width);

struct Band {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> data;  // width × height × 4 bytes in the server's format
};

// Walks the frame row band by row band, each from left to right, and hands every band
// with its bytes to `send`; `staging` must be as large as bands_need_staging says.
void for_each_band(std::span<const std::uint32_t> pixels, std::uint32_t width, std::uint32_t height,
                   const BandPlan& plan, const PixelLayout& layout, std::span<std::uint8_t> staging,
                   const std::function<void(const Band&)>& send);

// The same over one rectangle of the frame (`plan` made for the rectangle's size).
void for_each_band(std::span<const std::uint32_t> pixels, std::uint32_t width, const PixelRect& area,
                   const BandPlan& plan, const PixelLayout& layout, std::span<std::uint8_t> staging,
                   const std::function<void(const Band&)>& send);

}  // namespace tv::editor
