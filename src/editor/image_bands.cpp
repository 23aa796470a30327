#include "editor/image_bands.hpp"

#include <algorithm>
#include <cstring>

namespace tv::editor {

std::optional<BandPlan> plan_bands(std::uint64_t max_request_bytes, std::uint32_t width, std::uint32_t height) {
    std::uint64_t budget = max_request_bytes > put_image_header_bytes ? max_request_bytes - put_image_header_bytes : 0;
    if (budget <= 3) return std::nullopt;
    budget = std::min(budget, max_band_bytes);
    const std::uint64_t columns = std::max<std::uint64_t>(1, std::min<std::uint64_t>(budget / 4, width));
    const std::uint64_t rows = std::max<std::uint64_t>(1, std::min<std::uint64_t>(budget / (columns * 4), height));
    return BandPlan{static_cast<std::uint32_t>(columns), static_cast<std::uint32_t>(rows)};
}

bool bands_need_staging(const BandPlan& plan, const PixelLayout& layout, std::uint32_t width) {
    return !(layout.direct() && plan.columns >= width);
}

void for_each_band(std::span<const std::uint32_t> pixels, std::uint32_t width, std::uint32_t height,
                   const BandPlan& plan, const PixelLayout& layout, std::span<std::uint8_t> staging,
                   const std::function<void(const Band&)>& send) {
    const bool direct = layout.direct();
    const bool straight = !bands_need_staging(plan, layout, width);
    for (std::uint32_t y = 0; y < height; y += plan.rows) {
        const std::uint32_t band_h = std::min(plan.rows, height - y);
        for (std::uint32_t x = 0; x < width; x += plan.columns) {
            const std::uint32_t band_w = std::min(plan.columns, width - x);
            const std::size_t bytes = static_cast<std::size_t>(band_w) * band_h * 4;
            Band band{x, y, band_w, band_h, {}};
            if (straight) {
                band.data = {reinterpret_cast<const std::uint8_t*>(pixels.data() + static_cast<std::size_t>(y) * width), bytes};
            } else {
                std::uint8_t* dst = staging.data();
                for (std::uint32_t row = 0; row < band_h; ++row) {
                    const std::uint32_t* src = pixels.data() + static_cast<std::size_t>(y + row) * width + x;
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
