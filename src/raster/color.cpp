/*
 * Blends, scans and copies rows of 32-bit pixels, and picks the form of an operation that fits a
 * SimdLevel. The blends multiply in 16-bit lanes, divide by 255 with rounding and add the source,
 * with one-pixel helpers finishing what does not fill a vector. The block forms check the whole
 * block once and then walk it with raw pointers. Gradient runs carry their colour in the caller's
 * GradientState, so consecutive runs must be drawn in pixel order.
 */
#include "raster/color.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "raster/contract.hpp"
#include "raster/pixel.hpp"

namespace tv::raster {
namespace {

// Four source-over results in SSE2, the baseline every x86-64 processor has.
__m128i over4(__m128i src, __m128i dst) {
    // Each channel becomes src + dst * (255 - alpha) / 255. With alpha 128, src 100 and dst 200:
    // 200 * 127 = 25400, plus 128 is 25528, times 257 and shifted right by 16 gives 100, so the
    // result is 200.
    const __m128i zero = _mm_setzero_si128();
    const __m128i c255 = _mm_set1_epi16(255);
    const __m128i c128 = _mm_set1_epi16(128);
    const __m128i c257 = _mm_set1_epi16(257);
    const __m128i s_lo = _mm_unpacklo_epi8(src, zero);
    const __m128i s_hi = _mm_unpackhi_epi8(src, zero);
    // Alpha is lane 3 of each pixel. One shuffle touches just the low four lanes and the other
    // just the high four, so both are needed to spread the alpha of two pixels.
    const __m128i inv_lo = _mm_sub_epi16(c255, _mm_shufflehi_epi16(_mm_shufflelo_epi16(s_lo, 0xFF), 0xFF));
    const __m128i inv_hi = _mm_sub_epi16(c255, _mm_shufflehi_epi16(_mm_shufflelo_epi16(s_hi, 0xFF), 0xFF));
    // The largest product is 255 * 255 = 65025; adding 128 gives 65153, which still fits an
    // unsigned 16-bit lane.
    __m128i d_lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(dst, zero), inv_lo), c128);
    __m128i d_hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(dst, zero), inv_hi), c128);
    d_lo = _mm_mulhi_epu16(d_lo, c257);
    d_hi = _mm_mulhi_epu16(d_hi, c257);
    // The saturating add matters when a source channel exceeds its alpha: the sum can then pass
    // 255 and would otherwise wrap to a dark value.
    return _mm_adds_epu8(src, _mm_packus_epi16(d_lo, d_hi));
}

void blend_row_words(const std::uint32_t* src, std::uint32_t* dst, std::size_t n) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        // Zero words leave the destination as it is; layers are mostly transparent.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, _mm_setzero_si128())) == 0xFFFF) continue;
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), over4(s, d));
    }
    // Up to three words remain; source_over has to round as over4 does, or the end of a row would
    // differ from its middle.
    for (; i < n; ++i) dst[i] = source_over(src[i], dst[i]);
}

}  // namespace

void blend_over_row(std::span<const std::uint32_t> src, std::span<std::uint32_t> dst) {
    blend_row_words(src.data(), dst.data(), std::min(src.size(), dst.size()));
}

void blend_tinted_row(std::span<const std::uint32_t> src, std::span<std::uint32_t> dst, std::uint32_t tint) {
    const std::size_t n = std::min(src.size(), dst.size());
    const __m128i zero = _mm_setzero_si128();
    const __m128i c128 = _mm_set1_epi16(128);
    const __m128i c257 = _mm_set1_epi16(257);
    // Holds the tint twice, widened, so one register serves both the low and the high pair of
    // pixels.
    const __m128i t16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(tint)), zero);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src.data() + i));
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), t16), c128);
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), t16), c128);
        // The tint scales alpha along with the colours, so over4 sees the reduced coverage. A
        // channel of 200 under a tint of 128 becomes 25600 / 255, rounded to 100.
        const __m128i tinted = _mm_packus_epi16(_mm_mulhi_epu16(lo, c257), _mm_mulhi_epu16(hi, c257));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst.data() + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst.data() + i), over4(tinted, d));
    }
    for (; i < n; ++i) dst[i] = tinted_source_over(src[i], tint, dst[i]);
}

void check_row_block(const RowBlock& b) {
    // An empty block touches no memory, so its offsets do not matter. Leaving here also keeps rows
    // - 1 below from wrapping.
    if (b.rows == 0 || b.width == 0) return;
    const auto fits = [](std::size_t len, std::size_t stride, std::size_t offset, std::size_t width,
                         std::size_t rows) {
        // Rows wider than the stride would overlap each other. A single row may have any stride,
        // even 0.
        if (width > stride && rows > 1) return false;
        if (offset > len) return false;
        const std::size_t last = rows - 1;
        // Dividing avoids the overflow that last * stride could have, and proves that the
        // subtraction below cannot go under zero. With len 100, stride 10, offset 5 and 10 rows, 9
        // <= 95 / 10 holds and 5 words are left for the last row.
        if (stride != 0 && last > (len - offset) / stride) return false;
        return width <= len - offset - last * stride;
    };
    if (!fits(b.src.size(), b.src_stride, b.src_offset, b.width, b.rows) ||
        !fits(b.dst.size(), b.dst_stride, b.dst_offset, b.width, b.rows)) {
        contract_failed("assertion failed: row block lies inside its buffers");
    }
}

void blend_layer_rows(const RowBlock& b) {
    check_row_block(b);
    for (std::size_t r = 0; r < b.rows; ++r) {
        blend_row_words(b.src.data() + b.src_offset + r * b.src_stride, b.dst.data() + b.dst_offset + r * b.dst_stride,
                        b.width);
    }
}

void blend_gradient_span_scalar(std::span<std::uint32_t> dst, std::uint32_t tint, GradientState& state) {
    // Each pixel uses the colour before the step is added, so afterwards `current` belongs to the
    // pixel after the run. Repeated addition keeps the float rounding equal to that of the vector
    // forms.
    auto& c = state.current;
    for (std::uint32_t& d : dst) {
        const std::uint32_t bytes = lanes_to_word(c[0], c[1], c[2], c[3]);
        d = tinted_source_over(bytes, tint, d);
        for (int k = 0; k < 4; ++k) c[k] = c[k] + state.step[k];
    }
}

void blend_rows(SimdLevel level, const RowBlock& block) {
    switch (level) {
        case SimdLevel::Avx2: blend_layer_rows_avx2(block); return;
        case SimdLevel::Sse41: blend_layer_rows_sse41(block); return;
        case SimdLevel::Scalar: blend_layer_rows(block); return;
    }
}

WordScan scan_words_baseline(const std::uint32_t* pixels, std::size_t stride, std::size_t x0, std::size_t x1,
                             std::size_t y0, std::size_t y1) {
    WordScan scan;
    for (std::size_t py = y0; py < y1; ++py) {
        const std::uint32_t* row = pixels + py * stride;
        for (std::size_t px = x0; px < x1; ++px) {
            scan.any |= row[px];
            scan.all &= row[px];
        }
        // Both answers are settled here: more words can neither clear `any` nor bring the ANDed
        // alpha back to 255. Other bits may be incomplete after an early stop. An empty area
        // returns the initial values.
        if (scan.any != 0 && (scan.all >> 24) != 0xFFu) break;
    }
    return scan;
}

void copy_words(SimdLevel level, std::uint32_t* dst, const std::uint32_t* src, std::size_t n) {
    if (level == SimdLevel::Avx2) {
        copy_words_avx2(dst, src, n);
    } else {
        std::memcpy(dst, src, n * sizeof(std::uint32_t));
    }
}

WordScan scan_words(SimdLevel level, const std::uint32_t* pixels, std::size_t stride, std::size_t x0, std::size_t x1,
                    std::size_t y0, std::size_t y1) {
    // The SSE4.1 level shares the baseline scan.
    if (level == SimdLevel::Avx2) return scan_words_avx2(pixels, stride, x0, x1, y0, y1);
    return scan_words_baseline(pixels, stride, x0, x1, y0, y1);
}

void blend_gradient_span(SimdLevel level, std::span<std::uint32_t> dst, std::uint32_t tint, GradientState& state) {
    switch (level) {
        case SimdLevel::Avx2: blend_gradient_span_avx2(dst, tint, state); return;
        case SimdLevel::Sse41: blend_gradient_span_sse(dst, tint, state); return;
        case SimdLevel::Scalar: blend_gradient_span_scalar(dst, tint, state); return;
    }
}

void copy_swap_red_blue(std::span<const std::uint32_t> src, std::span<std::uint32_t> dst) {
    const std::size_t n = std::min(src.size(), dst.size());
    // Bytes 1 and 3 stay in place, byte 2 moves down by 16 bits and byte 0 up by 16: 0x80112233
    // becomes 0x80332211.
    const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
    const __m128i low = _mm_set1_epi32(0xFF);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        for (std::size_t h = 0; h < 8; h += 4) {
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src.data() + i + h));
            const __m128i r = _mm_or_si128(_mm_and_si128(w, keep),
                                           _mm_or_si128(_mm_and_si128(_mm_srli_epi32(w, 16), low),
                                                        _mm_slli_epi32(_mm_and_si128(w, low), 16)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst.data() + i + h), r);
        }
    }
    for (; i < n; ++i) dst[i] = swap_red_blue(src[i]);
}

}  // namespace tv::raster
