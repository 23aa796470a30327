/*
 * Turns an encoded image in memory into an owned RGBA buffer, or none on failure.
 */
#include "desktop/window_icon.hpp"

#include <stb_image.h>

#include <climits>
#include <cstring>

namespace tv::desktop {

std::optional<WindowIcon> decode_window_icon(std::span<const unsigned char> png) {
    // stb_image takes the length as an int.
    if (png.empty() || png.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    int width = 0;
    int height = 0;
    int channels = 0;
    // The final 4 forces RGBA whatever the file holds, so a 256 x 256 image gives 262144 bytes.
    stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 4);
    if (pixels == nullptr) return std::nullopt;
    WindowIcon icon{width, height, {}};
    icon.rgba.assign(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    stbi_image_free(pixels);
    return icon;
}

}  // namespace tv::desktop
