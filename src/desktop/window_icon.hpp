#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tv::desktop {

// Decoded RGBA pixels, top row first.
struct WindowIcon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

inline constexpr int window_icon_size = 256;

// The program's 256 x 256 icon as PNG bytes (window_icon_png.cpp, made by make_window_icon.py).
std::span<const unsigned char> window_icon_png();
// None when the bytes are not an image the decoder reads.
std::optional<WindowIcon> decode_window_icon(std::span<const unsigned char> png);

}  // namespace tv::desktop
