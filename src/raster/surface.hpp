#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::raster {

// A borrowed view of premultiplied RGBA pixels; rows follow each other with a
// stride equal to the width. The caller owns the buffer. `len` is not checked
// against width x height here: the operations that need it check it themselves.
struct Surface {
    Surface(std::uint32_t* pixels, std::size_t len, std::size_t width, std::size_t height);

    std::uint32_t* pixels;
    std::size_t len;
    std::size_t width;
    std::size_t height;
    std::size_t max_x;
    std::size_t max_y;
    // The row `pixels` holds first: a buffer for a band of rows has none of those above it.
    std::size_t first_row = 0;
};

}  // namespace tv::raster
