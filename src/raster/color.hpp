#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "raster/simd_level.hpp"

// Row operations on premultiplied RGBA words. Each exists in up to three forms
// (baseline, SSE4.1, AVX2), and all forms of one operation give identical bytes.
namespace tv::raster {

// A colour ramp along a run: `current` is the colour of the next pixel
// (channels in stored order, 0..1 nominally), `step` is added after each pixel.
struct GradientState {
    std::array<float, 4> step{};
    std::array<float, 4> current{};
};

// Rows of one tile: `rows` runs of `width` words, each source row blended over
// the destination row at the same index. The block must lie inside both buffers.
struct RowBlock {
    std::span<const std::uint32_t> src;
    std::size_t src_stride = 0;
    std::size_t src_offset = 0;
    std::span<std::uint32_t> dst;
    std::size_t dst_stride = 0;
    std::size_t dst_offset = 0;
    std::size_t width = 0;
    std::size_t rows = 0;
};

// Baseline (SSE2, four pixels per step). Process min(src, dst) words.
void blend_over_row(std::span<const std::uint32_t> src, std::span<std::uint32_t> dst);
void blend_tinted_row(std::span<const std::uint32_t> src, std::span<std::uint32_t> dst, std::uint32_t tint);
void blend_layer_rows(const RowBlock& block);
void blend_gradient_span_scalar(std::span<std::uint32_t> dst, std::uint32_t tint, GradientState& state);

// SSE4.1 (two pixels per step).
void blend_layer_rows_sse41(const RowBlock& block);
void blend_over_rows_sse41(std::span<const std::uint32_t> src, std::span<std::uint32_t> dst, std::size_t stride,
                           std::size_t offset, std::size_t width, std::size_t rows);
void blend_gradient_span_sse(std::span<std::uint32_t> dst, std::uint32_t tint, GradientState& state);

// AVX2 (four pixels per step). The single-row forms need equal lengths.
void blend_over_row_avx2(std::span<const std::uint32_t> src, std::span<std::uint32_t> dst);
void blend_tinted_row_avx2(std::span<const std::uint32_t> src, std::span<std::uint32_t> dst, std::uint32_t tint);
void blend_layer_rows_avx2(const RowBlock& block);
void blend_over_rows_avx2(std::span<const std::uint32_t> src, std::span<std::uint32_t> dst, std::size_t stride,
                          std::size_t offset, std::size_t width, std::size_t rows);
void blend_gradient_span_avx2(std::span<std::uint32_t> dst, std::uint32_t tint, GradientState& state);

// The form of `level`, chosen once per call.
void blend_rows(SimdLevel level, const RowBlock& block);
void blend_gradient_span(SimdLevel level, std::span<std::uint32_t> dst, std::uint32_t tint, GradientState& state);

// The OR and the AND of the words of rows [y0, y1), columns [x0, x1), of a buffer `stride`
// words wide; it stops after a row once a word is set and an alpha below 255 is seen.
struct WordScan {
    std::uint32_t any = 0;
    std::uint32_t all = 0xFFFFFFFFu;
};
WordScan scan_words(SimdLevel level, const std::uint32_t* pixels, std::size_t stride, std::size_t x0, std::size_t x1,
                    std::size_t y0, std::size_t y1);
WordScan scan_words_baseline(const std::uint32_t* pixels, std::size_t stride, std::size_t x0, std::size_t x1,
                             std::size_t y0, std::size_t y1);
WordScan scan_words_avx2(const std::uint32_t* pixels, std::size_t stride, std::size_t x0, std::size_t x1,
                         std::size_t y0, std::size_t y1);

// Copies `n` words (the buffers do not overlap): 32-byte moves with AVX2, else memcpy.
void copy_words(SimdLevel level, std::uint32_t* dst, const std::uint32_t* src, std::size_t n);
void copy_words_avx2(std::uint32_t* dst, const std::uint32_t* src, std::size_t n);

// Stops the program unless the block lies inside both of its buffers.
void check_row_block(const RowBlock& block);

// Exchanges bytes 0 and 2 of every word while copying (eight words per step).
void copy_swap_red_blue(std::span<const std::uint32_t> src, std::span<std::uint32_t> dst);

}  // namespace tv::raster
