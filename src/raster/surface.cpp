/*
 * Builds the view of pixels that drawing writes into, refusing empty dimensions.
 */
#include "raster/surface.hpp"

#include "raster/contract.hpp"

namespace tv::raster {

Surface::Surface(std::uint32_t* pixels_in, std::size_t len_in, std::size_t width_in, std::size_t height_in) {
    if (width_in == 0) contract_failed("assertion failed: width > 0");
    if (height_in == 0) contract_failed("assertion failed: height > 0");
    pixels = pixels_in;
    len = len_in;
    width = width_in;
    height = height_in;
    // A zero width or height would wrap here, hence the checks above.
    max_x = width_in - 1;
    max_y = height_in - 1;
}

}  // namespace tv::raster
