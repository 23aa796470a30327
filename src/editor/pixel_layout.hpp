#pragma once

#include <cstdint>
#include <optional>

namespace tv::editor {

// How one source word (alpha 24-31, red 16-23, green 8-15, blue 0-7) is written into
// the window's image format.
struct PixelLayout {
    bool has_alpha = false;
    std::uint32_t alpha_shift = 0;
    std::uint32_t red_shift = 16;
    std::uint32_t green_shift = 8;
    std::uint32_t blue_shift = 0;
    std::uint8_t depth = 24;
    bool msb_first = false;
    friend bool operator==(const PixelLayout&, const PixelLayout&) = default;

    // Whether source words can go to the server unchanged.
    bool direct() const;
    // The four bytes to send for one source word, as a little-endian word.
    std::uint32_t convert(std::uint32_t source) const;
};

// What the server says about the window's visual and its pixmap format.
struct VisualFormat {
    bool true_color = true;
    std::uint8_t depth = 24;
    std::uint32_t red_mask = 0xFF0000;
    std::uint32_t green_mask = 0xFF00;
    std::uint32_t blue_mask = 0xFF;
    std::uint8_t bits_per_pixel = 32;
    std::uint8_t scanline_pad = 32;
    bool msb_first = false;
};

// The layout for a visual, or none when the editor cannot draw into it.
std::optional<PixelLayout> derive_pixel_layout(const VisualFormat& format);

}  // namespace tv::editor
