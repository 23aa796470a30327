/*
 * Decides whether a window's visual can be drawn into and how source pixels must be rearranged for
 * it. derive_pixel_layout checks the format and reduces its colour masks to shifts, which convert
 * then applies to each word; direct tells when that work can be skipped.
 */
#include "editor/pixel_layout.hpp"

#include <bit>

namespace tv::editor {
namespace {

// The shift of a mask of exactly eight contiguous bits.
std::optional<std::uint32_t> byte_mask_shift(std::uint32_t mask) {
    if (mask == 0) return std::nullopt;
    const auto shift = static_cast<std::uint32_t>(std::countr_zero(mask));
    // 0xFF00 gives shift 8 and leaves 0xFF; 0x7E0 gives shift 5 but leaves 0x3F and is refused.
    if (shift > 24 || (mask >> shift) != 0xFFu) return std::nullopt;
    return shift;
}

}  // namespace

bool PixelLayout::direct() const {
    // At depth 24 the top byte holds no colour, so the source's alpha may stay there. At depth 32
    // that byte must be a real alpha channel.
    return !msb_first && red_shift == 16 && green_shift == 8 && blue_shift == 0 &&
           (depth == 24 || (has_alpha && alpha_shift == 24));
}

std::uint32_t PixelLayout::convert(std::uint32_t source) const {
    const std::uint32_t a = source >> 24;
    const std::uint32_t r = (source >> 16) & 0xFFu;
    const std::uint32_t g = (source >> 8) & 0xFFu;
    const std::uint32_t b = source & 0xFFu;
    std::uint32_t value = r << red_shift | g << green_shift | b << blue_shift;
    if (has_alpha) value |= a << alpha_shift;
    // The swap makes a little-endian store yield big-endian order: with default shifts and no
    // alpha, 0xFF112233 becomes 0x00112233, then 0x33221100, stored as 00 11 22 33.
    return msb_first ? __builtin_bswap32(value) : value;
}

std::optional<PixelLayout> derive_pixel_layout(const VisualFormat& format) {
    if (!format.true_color) return std::nullopt;
    if (format.depth != 24 && format.depth != 32) return std::nullopt;
    if (format.bits_per_pixel != 32) return std::nullopt;
    // Rows of 32-bit pixels already end on each of these boundaries, so they need no padding.
    if (format.scanline_pad != 8 && format.scanline_pad != 16 && format.scanline_pad != 32) return std::nullopt;
    const auto red = byte_mask_shift(format.red_mask);
    const auto green = byte_mask_shift(format.green_mask);
    const auto blue = byte_mask_shift(format.blue_mask);
    if (!red || !green || !blue) return std::nullopt;
    // Masks such as 0xFF00 and 0xFF0 each pass alone but share bits, which convert would mix.
    if ((format.red_mask & format.green_mask) != 0 || (format.red_mask & format.blue_mask) != 0 ||
        (format.green_mask & format.blue_mask) != 0) {
        return std::nullopt;
    }
    PixelLayout layout;
    layout.red_shift = *red;
    layout.green_shift = *green;
    layout.blue_shift = *blue;
    layout.depth = format.depth;
    layout.msb_first = format.msb_first;
    const std::uint32_t colour = format.red_mask | format.green_mask | format.blue_mask;
    if (format.depth == 24) {
        if (colour != 0xFFFFFFu) return std::nullopt;
        return layout;
    }
    const auto alpha_shift = static_cast<std::uint32_t>(std::countr_zero(~colour));
    layout.alpha_shift = alpha_shift;
    // The lowest free bit must start eight free ones. Colours in the low 24 bits give alpha shift
    // 24; a gap of only four bits gives no alpha, and the layout is still accepted.
    layout.has_alpha = alpha_shift <= 24 && ((0xFFull << alpha_shift) & colour) == 0;
    if (!layout.has_alpha) layout.alpha_shift = 0;
    return layout;
}

}  // namespace tv::editor
