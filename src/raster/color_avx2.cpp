// AVX2 forms: four pixels per step in 16-bit lanes (eight for plain saturating
// adds, 32 for stores). Every function here carries its own target attribute;
// nothing inline is shared with other files.
#include <immintrin.h>

#include <algorithm>

#include "raster/color.hpp"
#include "raster/contract.hpp"
#include "raster/span_runs.hpp"
#include "raster/texture.hpp"

// Lets the compiler emit AVX2 for the marked function alone, so such a function may run only on a
// processor that has AVX2.
#define TV_AVX2 __attribute__((target("avx2")))

namespace tv::raster {
namespace {

// Texels sampled ahead of a run's blending, in parts of this many.
constexpr std::size_t kRunChunk = 64;

// Reads 16 bytes, so four words must be readable at p. Pixels 0 and 1 land in the low 128-bit half
// and 2 and 3 in the high half, an order that store4 relies on.
TV_AVX2 __m256i widen4(const std::uint32_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Four widened copies of one pixel, lined up with the lanes of widen4.
TV_AVX2 __m256i broadcast16(std::uint32_t word) {
    return _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(word)));
}

// Rounded division by 255 for products up to 65025; adding 128 to more than 65407 would wrap the
// lane. For 25400 it computes 25528 * 257 >> 16 = 100.
TV_AVX2 __m256i div255(__m256i product) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(product, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

TV_AVX2 __m256i over16(__m256i s16, __m256i d16) {
    // The byte shuffle works inside each 128-bit half, so the same pattern appears twice. Bytes 6
    // and 7 are the alpha lane of a half's first pixel, 14 and 15 that of its second.
    const __m256i mask = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15,  //
                                          6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    const __m256i inv = _mm256_sub_epi16(_mm256_set1_epi16(255), _mm256_shuffle_epi8(s16, mask));
    const __m256i d = div255(_mm256_mullo_epi16(d16, inv));
    // Both terms are at most 255, so the sum stays within 510 and cannot wrap; the minimum then
    // does the work of a byte saturation.
    return _mm256_min_epu16(_mm256_add_epi16(s16, d), _mm256_set1_epi16(255));
}

TV_AVX2 void store4(std::uint32_t* p, __m256i r16) {
    // A 256-bit pack would interleave the two halves. Packing them as separate 128-bit operands
    // keeps the pixels in order.
    const __m128i packed = _mm_packus_epi16(_mm256_castsi256_si128(r16), _mm256_extracti128_si256(r16, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), packed);
}

// One pixel in the low 128 bits, for the tails and the one-sample loops.
TV_AVX2 __m128i widen1(std::uint32_t word) { return _mm_cvtepu8_epi16(_mm_cvtsi32_si128(static_cast<int>(word))); }

TV_AVX2 __m128i div255_1(__m128i product) {
    return _mm_mulhi_epu16(_mm_add_epi16(product, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

TV_AVX2 __m128i over16_1(__m128i s16, __m128i d16) {
    // Spreads alpha over the low four lanes alone. The upper four hold no pixel, and narrow1 drops
    // them.
    const __m128i inv = _mm_sub_epi16(_mm_set1_epi16(255), _mm_shufflelo_epi16(s16, 0xFF));
    const __m128i d = div255_1(_mm_mullo_epi16(d16, inv));
    return _mm_min_epu16(_mm_add_epi16(s16, d), _mm_set1_epi16(255));
}

TV_AVX2 std::uint32_t narrow1(__m128i r16) {
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(r16, r16)));
}

TV_AVX2 std::uint32_t over1(std::uint32_t src, std::uint32_t dst) { return narrow1(over16_1(widen1(src), widen1(dst))); }

TV_AVX2 __m128i lanes_to_i32(__m128 c) {
    // Operand order matters: the maximum returns its second operand when one is NaN, so NaN
    // becomes 0. Clamping first also keeps the result within 0 to 255; for example 0.5 gives 127.5
    // + 0.5 = 128.
    const __m128 clamped = _mm_min_ps(_mm_max_ps(c, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
}

TV_AVX2 __m128i lanes_to_16(__m128 c) {
    const __m128i i = lanes_to_i32(c);
    // The four lanes appear twice in the result; the one-pixel code uses the first copy.
    return _mm_packus_epi32(i, i);
}

TV_AVX2 void blend_row(const std::uint32_t* src, std::uint32_t* dst, std::size_t n) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // Zero words leave the destination as it is; layers are mostly transparent.
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        // The test needs all 128 bits to be zero, not just the alphas: a word with alpha 0 and
        // nonzero colour still adds light to the destination.
        if (_mm_testz_si128(s, s)) continue;
        store4(dst + i, over16(_mm256_cvtepu8_epi16(s), widen4(dst + i)));
    }
    // At most three words are left, blended with the same arithmetic in 128-bit registers.
    for (; i < n; ++i) dst[i] = over1(src[i], dst[i]);
}

TV_AVX2 void fill_run(std::uint32_t* dst, std::size_t n, std::uint32_t solid) {
    std::size_t i = 0;
    if (n > 32) {
        const __m256i s = _mm256_set1_epi32(static_cast<int>(solid));
        // Rounds down from n - 1, so 1 to 32 words are left for the loop below: n = 64 gives 32
        // here and 32 singly, n = 65 gives 64 and 1. The n > 32 test keeps n - 1 from wrapping at
        // 0.
        const std::size_t main = (n - 1) / 32 * 32;
        for (; i < main; i += 32) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), s);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 8), s);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 16), s);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 24), s);
        }
    }
    for (; i < n; ++i) dst[i] = solid;
}

TV_AVX2 void blend_solid_run(std::uint32_t* dst, std::size_t n, std::uint32_t solid) {
    std::size_t i = 0;
    // The branch depends on alpha alone, so a solid colour with alpha 0 and nonzero channels is
    // added in full.
    if ((solid >> 24) == 0) {
        // dst * 255 / 255 is dst: a plain saturating add.
        const __m256i s = _mm256_set1_epi32(static_cast<int>(solid));
        for (; i + 8 <= n; i += 8) {
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_adds_epu8(d, s));
        }
    } else {
        const __m256i s16 = broadcast16(solid);
        for (; i + 4 <= n; i += 4) store4(dst + i, over16(s16, widen4(dst + i)));
    }
    // Serves both branches: with alpha 0 the inverse is 255, so over1 gives the same bytes as the
    // saturating add.
    for (; i < n; ++i) dst[i] = over1(solid, dst[i]);
}

// Writes the product of colour and texel without reading the destination. That equals source-over
// only where the product has alpha 255, so the caller must choose this run for opaque pixels. One
// texel serves the whole run.
TV_AVX2 void shade_opaque_run(std::uint32_t* dst, std::size_t n, std::uint32_t texel, GradientState& colour) {
    const __m128i t16 = widen1(texel);
    __m128 current = _mm_loadu_ps(colour.current.data());
    const __m128 step = _mm_loadu_ps(colour.step.data());
    for (std::size_t i = 0; i < n; ++i) {
        dst[i] = narrow1(div255_1(_mm_mullo_epi16(lanes_to_16(current), t16)));
        current = _mm_add_ps(current, step);
    }
    // Stores the colour of the pixel after the run, so that the next run goes on from there.
    _mm_storeu_ps(colour.current.data(), current);
}

TV_AVX2 void texture_blend_run(std::uint32_t* dst, std::size_t n, const TextureSlot& slot, UvState& uv,
                               std::uint32_t tint) {
    std::uint32_t texels[kRunChunk];
    for (std::size_t i = 0; i < n; i += kRunChunk) {
        // The last part is shorter: n = 150 is handled as 64, 64 and 22. The texel buffer thus has
        // a fixed size however long the run is.
        const std::size_t m = std::min(kRunChunk, n - i);
        // Sampling uses the SSE4.1 routine at this level too, so both levels blend texels from the
        // same sampler.
        sample_texture_run_sse41(slot, uv.current[0], uv.current[1], uv.step[0], uv.step[1], {texels, m});
        // Both spans get length m because the callee rejects unequal lengths.
        blend_tinted_row_avx2({texels, m}, {dst + i, m}, tint);
    }
}

TV_AVX2 void texture_shade_run(std::uint32_t* dst, std::size_t n, const TextureSlot& slot, UvState& uv,
                               GradientState& colour) {
    // The colour stays in a register across the refills of the texel buffer and is written back
    // once, after the loop.
    __m128 current = _mm_loadu_ps(colour.current.data());
    const __m128 step = _mm_loadu_ps(colour.step.data());
    std::uint32_t texels[kRunChunk];
    for (std::size_t i = 0; i < n; ++i) {
        // Refills at i = 0, 64, 128 and so on, before the first read of each part; the last refill
        // asks for just the texels still needed.
        if (i % kRunChunk == 0) {
            const std::size_t m = std::min(kRunChunk, n - i);
            sample_texture_run_sse41(slot, uv.current[0], uv.current[1], uv.step[0], uv.step[1], {texels, m});
        }
        const __m128i texel = widen1(texels[i % kRunChunk]);
        // The colour is scaled by the texel, alpha included, before the blend takes its coverage
        // from the result.
        const __m128i s16 = div255_1(_mm_mullo_epi16(lanes_to_16(current), texel));
        dst[i] = narrow1(over16_1(s16, widen1(dst[i])));
        current = _mm_add_ps(current, step);
    }
    _mm_storeu_ps(colour.current.data(), current);
}

// Rows of 32 or more: steps of 32 (four 32-byte stores), then steps of 4 (16-byte
// stores); rows of 4 to 31: steps of 4; the rest singly.
TV_AVX2 void fill_rect_row(std::uint32_t* dst, std::size_t n, std::uint32_t solid) {
    std::size_t i = 0;
    const __m256i s = _mm256_set1_epi32(static_cast<int>(solid));
    if (n >= 32) {
        for (; i + 32 <= n; i += 32) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), s);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 8), s);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 16), s);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 24), s);
        }
    }
    // The low half holds four copies of the colour. For n = 39 the loops write 32, then 4, then 3
    // words.
    const __m128i s4 = _mm256_castsi256_si128(s);
    for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), s4);
    for (; i < n; ++i) dst[i] = solid;
}

// Gives the span function the pointer-and-length signature used in the table below. Both spans
// share n, so the length check always passes.
void tinted_row(const std::uint32_t* src, std::uint32_t* dst, std::size_t n, std::uint32_t tint) {
    blend_tinted_row_avx2({src, n}, {dst, n}, tint);
}

}  // namespace

void blend_over_row_avx2(std::span<const std::uint32_t> src, std::span<std::uint32_t> dst) {
    // Unlike the baseline form, which blends the shorter length, this one treats unequal lengths
    // as a broken contract.
    if (src.size() != dst.size()) contract_failed_equal("src.len() == dst.len()", src.size(), dst.size());
    blend_row(src.data(), dst.data(), dst.size());
}

TV_AVX2 void blend_tinted_row_avx2(std::span<const std::uint32_t> src, std::span<std::uint32_t> dst,
                                   std::uint32_t tint) {
    if (src.size() != dst.size()) contract_failed_equal("src.len() == dst.len()", src.size(), dst.size());
    const std::size_t n = dst.size();
    const __m256i t16 = broadcast16(tint);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // The tint is applied and rounded to 8-bit range first, then the blend rounds again.
        // Merging the two steps could change the bytes.
        const __m256i s16 = div255(_mm256_mullo_epi16(widen4(src.data() + i), t16));
        store4(dst.data() + i, over16(s16, widen4(dst.data() + i)));
    }
    // The tail needs the tint in a 128-bit register, where one pixel fills the low four lanes.
    const __m128i t1 = widen1(tint);
    for (; i < n; ++i) {
        dst[i] = narrow1(over16_1(div255_1(_mm_mullo_epi16(widen1(src[i]), t1)), widen1(dst[i])));
    }
}

void blend_layer_rows_avx2(const RowBlock& b) {
    // Must come before the loop, which forms raw pointers from the offsets and strides with no
    // further checks.
    check_row_block(b);
    for (std::size_t r = 0; r < b.rows; ++r) {
        blend_row(b.src.data() + b.src_offset + r * b.src_stride, b.dst.data() + b.dst_offset + r * b.dst_stride,
                  b.width);
    }
}

void blend_over_rows_avx2(std::span<const std::uint32_t> src, std::span<std::uint32_t> dst, std::size_t stride,
                          std::size_t offset, std::size_t width, std::size_t rows) {
    // Source and destination share stride and offset, so this blends the same rectangle of two
    // buffers laid out alike.
    blend_layer_rows_avx2(RowBlock{src, stride, offset, dst, stride, offset, width, rows});
}

TV_AVX2 void blend_gradient_span_avx2(std::span<std::uint32_t> dst_span, std::uint32_t tint, GradientState& state) {
    std::uint32_t* dst = dst_span.data();
    const std::size_t n = dst_span.size();
    const __m256i t16 = broadcast16(tint);
    __m128 current = _mm_loadu_ps(state.current.data());
    const __m128 step = _mm_loadu_ps(state.step.data());
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // The same chain of additions as one pixel at a time.
        const __m128 c0 = current;
        const __m128 c1 = _mm_add_ps(c0, step);
        const __m128 c2 = _mm_add_ps(c1, step);
        const __m128 c3 = _mm_add_ps(c2, step);
        current = _mm_add_ps(c3, step);
        // Each pack puts the earlier pixel in the low four lanes. The clamped values are at most
        // 255, so the narrowing loses nothing.
        const __m128i b01 = _mm_packus_epi32(lanes_to_i32(c0), lanes_to_i32(c1));
        const __m128i b23 = _mm_packus_epi32(lanes_to_i32(c2), lanes_to_i32(c3));
        // _mm256_set_m128i takes the high half first; b01 must end up low to match the pixel order
        // of widen4.
        const __m256i s16 = div255(_mm256_mullo_epi16(_mm256_set_m128i(b23, b01), t16));
        store4(dst + i, over16(s16, widen4(dst + i)));
    }
    const __m128i t1 = widen1(tint);
    for (; i < n; ++i) {
        const __m128i s16 = div255_1(_mm_mullo_epi16(lanes_to_16(current), t1));
        dst[i] = narrow1(over16_1(s16, widen1(dst[i])));
        current = _mm_add_ps(current, step);
    }
    // Exactly n steps have been added, whichever loops ran, so splitting a run leaves the colours
    // unchanged.
    _mm_storeu_ps(state.current.data(), current);
}

TV_AVX2 void copy_words_avx2(std::uint32_t* dst, const std::uint32_t* src, std::size_t n) {
    std::size_t i = 0;
    // For n = 45 the three loops copy 32, 8 and 5 words. Unaligned moves are used, so neither
    // pointer needs 32-byte alignment.
    for (; i + 32 <= n; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 8));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 16));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 24));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 8), b);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 16), c);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 24), d);
    }
    for (; i + 8 <= n; i += 8) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)));
    }
    for (; i < n; ++i) dst[i] = src[i];
}

TV_AVX2 WordScan scan_words_avx2(const std::uint32_t* pixels, std::size_t stride, std::size_t x0, std::size_t x1,
                                 std::size_t y0, std::size_t y1) {
    WordScan scan;
    for (std::size_t py = y0; py < y1; ++py) {
        const std::uint32_t* row = pixels + py * stride;
        std::size_t px = x0;
        if (x1 - px >= 8) {
            // Zero is neutral for OR and all ones for AND, so the first vector passes through
            // unchanged.
            __m256i any = _mm256_setzero_si256(), all = _mm256_set1_epi32(-1);
            for (; px + 8 <= x1; px += 8) {
                const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + px));
                any = _mm256_or_si256(any, w);
                all = _mm256_and_si256(all, w);
            }
            // Folds eight words to four, then two, then one, with OR for `any` and AND for `all`.
            // The lowest 32 bits end up combining all eight columns.
            __m128i a = _mm_or_si128(_mm256_castsi256_si128(any), _mm256_extracti128_si256(any, 1));
            __m128i b = _mm_and_si128(_mm256_castsi256_si128(all), _mm256_extracti128_si256(all, 1));
            a = _mm_or_si128(a, _mm_unpackhi_epi64(a, a));
            b = _mm_and_si128(b, _mm_unpackhi_epi64(b, b));
            a = _mm_or_si128(a, _mm_srli_epi64(a, 32));
            b = _mm_and_si128(b, _mm_srli_epi64(b, 32));
            scan.any |= static_cast<std::uint32_t>(_mm_cvtsi128_si32(a));
            scan.all &= static_cast<std::uint32_t>(_mm_cvtsi128_si32(b));
        }
        for (; px < x1; ++px) {
            scan.any |= row[px];
            scan.all &= row[px];
        }
        // Tested once per row, like the baseline, so both forms cover the same rows and return
        // equal words.
        if (scan.any != 0 && (scan.all >> 24) != 0xFFu) break;
    }
    return scan;
}

const SpanRuns& span_runs_avx2() {
    // Entries go by position. The two fills and the solid blend have the same signature, so the
    // compiler would accept them swapped.
    static constexpr SpanRuns runs{fill_run,          blend_solid_run,   shade_opaque_run, blend_gradient_span_avx2,
                                   texture_blend_run, texture_shade_run, fill_rect_row,    tinted_row};
    return runs;
}

}  // namespace tv::raster
