// SSE4.1 forms: two pixels per step in 16-bit lanes. Every function here carries
// its own target attribute; nothing inline is shared with other files.
#include <smmintrin.h>

#include <algorithm>

#include "raster/color.hpp"
#include "raster/span_runs.hpp"
#include "raster/texture.hpp"

// Enables SSE4.1 for the marked function alone; callers must have found the processor able to run
// it.
#define TV_SSE41 __attribute__((target("sse4.1")))

namespace tv::raster {
namespace {

// Texels sampled ahead of a run's blending, in parts of this many.
constexpr std::size_t kRunChunk = 64;

// Loads just 8 bytes, so a pair at the very end of a row reads nothing past it.
TV_SSE41 __m128i widen2(const std::uint32_t* p) {
    return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// The upper four lanes are zero and carry no pixel.
TV_SSE41 __m128i widen1(std::uint32_t word) { return _mm_cvtepu8_epi16(_mm_cvtsi32_si128(static_cast<int>(word))); }

// Two widened copies of the pixel. One-pixel code can use the same register, since narrow1 keeps
// only the first copy.
TV_SSE41 __m128i broadcast16(std::uint32_t word) {
    return _mm_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(word)));
}

// (x + 128) * 257 >> 16: the rounded x / 255 for any product x of two bytes.
TV_SSE41 __m128i div255(__m128i product) {
    return _mm_mulhi_epu16(_mm_add_epi16(product, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

TV_SSE41 __m128i inverse_alpha(__m128i s16) {
    // Copies the 16-bit alpha of each pixel (bytes 6 and 7, or 14 and 15) over its four lanes. An
    // alpha of 128 thus becomes 127 in all four.
    const __m128i mask = _mm_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    return _mm_sub_epi16(_mm_set1_epi16(255), _mm_shuffle_epi8(s16, mask));
}

// Source-over on 16-bit lanes; the byte saturation becomes a minimum with 255.
TV_SSE41 __m128i over16(__m128i s16, __m128i d16) {
    // For source channel 100, alpha 128 and destination 200, 200 * 127 / 255 rounds to 100, and
    // the sum is 200.
    const __m128i d = div255(_mm_mullo_epi16(d16, inverse_alpha(s16)));
    return _mm_min_epu16(_mm_add_epi16(s16, d), _mm_set1_epi16(255));
}

TV_SSE41 void store2(std::uint32_t* p, __m128i r16) {
    // The pack makes two copies of the pixel pair, and the store writes the low 8 bytes, so no
    // word beyond the pair changes.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(r16, r16));
}

TV_SSE41 std::uint32_t narrow1(__m128i r16) {
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(r16, r16)));
}

// Four float lanes to four bytes (as 32-bit lanes): clamp (NaN to 0), * 255, + 0.5, truncate.
TV_SSE41 __m128i lanes_to_i32(__m128 c) {
    // The maximum returns its second operand if either is NaN, which is why zero comes second;
    // swapped operands would let NaN through.
    const __m128 clamped = _mm_min_ps(_mm_max_ps(c, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
}

TV_SSE41 __m128i lanes_to_16(__m128 c) {
    // Values are already within 0 to 255, so the pack only narrows them. It repeats the pixel in
    // the upper lanes.
    const __m128i i = lanes_to_i32(c);
    return _mm_packus_epi32(i, i);
}

TV_SSE41 void blend_row(const std::uint32_t* src, std::uint32_t* dst, std::size_t n) {
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        // Zero words leave the destination as it is; layers are mostly transparent.
        const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i));
        // A pair is skipped only if both words are entirely zero. A word with alpha 0 but some
        // colour must still be added.
        if (_mm_testz_si128(s, s)) continue;
        store2(dst + i, over16(_mm_cvtepu8_epi16(s), widen2(dst + i)));
    }
    // Runs at most once, for the last word of an odd width.
    for (; i < n; ++i) dst[i] = narrow1(over16(widen1(src[i]), widen1(dst[i])));
}

TV_SSE41 void blend_solid_run(std::uint32_t* dst, std::size_t n, std::uint32_t solid) {
    std::size_t i = 0;
    // Made before the branch because the tail loop needs it in both cases.
    const __m128i s16 = broadcast16(solid);
    if ((solid >> 24) == 0) {
        // dst * 255 / 255 is dst: a plain saturating add.
        const __m128i s = _mm_set1_epi32(static_cast<int>(solid));
        // Four pixels fit per step here because the bytes need no widening. Up to three remain for
        // the tail, where an inverse alpha of 255 gives the same sum.
        for (; i + 4 <= n; i += 4) {
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_adds_epu8(d, s));
        }
    } else {
        for (; i + 2 <= n; i += 2) store2(dst + i, over16(s16, widen2(dst + i)));
    }
    for (; i < n; ++i) dst[i] = narrow1(over16(s16, widen1(dst[i])));
}

// Replaces the destination instead of blending, so it fits only runs whose colour times texel is
// opaque. The same texel applies to each pixel.
TV_SSE41 void shade_opaque_run(std::uint32_t* dst, std::size_t n, std::uint32_t texel, GradientState& colour) {
    const __m128i t16 = widen1(texel);
    __m128 current = _mm_loadu_ps(colour.current.data());
    const __m128 step = _mm_loadu_ps(colour.step.data());
    for (std::size_t i = 0; i < n; ++i) {
        dst[i] = narrow1(div255(_mm_mullo_epi16(lanes_to_16(current), t16)));
        current = _mm_add_ps(current, step);
    }
    // Hands the advanced colour back, so a following run continues the ramp without a seam.
    _mm_storeu_ps(colour.current.data(), current);
}

TV_SSE41 void tinted_row(const std::uint32_t* src, std::uint32_t* dst, std::size_t n, std::uint32_t tint) {
    const __m128i t16 = broadcast16(tint);
    std::size_t i = 0;
    // Scales the source by the tint before blending, so the blend uses the scaled alpha. The
    // caller must supply n words in both buffers, as no length is checked here.
    for (; i + 2 <= n; i += 2) store2(dst + i, over16(div255(_mm_mullo_epi16(widen2(src + i), t16)), widen2(dst + i)));
    for (; i < n; ++i) dst[i] = narrow1(over16(div255(_mm_mullo_epi16(widen1(src[i]), t16)), widen1(dst[i])));
}

TV_SSE41 void texture_blend_run(std::uint32_t* dst, std::size_t n, const TextureSlot& slot, UvState& uv,
                                std::uint32_t tint) {
    std::uint32_t texels[kRunChunk];
    for (std::size_t i = 0; i < n; i += kRunChunk) {
        // Limits a part to the buffer: n = 100 is sampled and blended as 64 and then 36.
        const std::size_t m = std::min(kRunChunk, n - i);
        sample_texture_run_sse41(slot, uv.current[0], uv.current[1], uv.step[0], uv.step[1], {texels, m});
        tinted_row(texels, dst + i, m, tint);
    }
}

TV_SSE41 void texture_shade_run(std::uint32_t* dst, std::size_t n, const TextureSlot& slot, UvState& uv,
                                GradientState& colour) {
    __m128 current = _mm_loadu_ps(colour.current.data());
    const __m128 step = _mm_loadu_ps(colour.step.data());
    std::uint32_t texels[kRunChunk];
    for (std::size_t i = 0; i < n; ++i) {
        // True at the start of each part, so texels[i % kRunChunk] is always filled before it is
        // read.
        if (i % kRunChunk == 0) {
            const std::size_t m = std::min(kRunChunk, n - i);
            sample_texture_run_sse41(slot, uv.current[0], uv.current[1], uv.step[0], uv.step[1], {texels, m});
        }
        const __m128i texel = widen1(texels[i % kRunChunk]);
        const __m128i s16 = div255(_mm_mullo_epi16(lanes_to_16(current), texel));
        // Blends one pixel at a time, as the source colour differs at each one.
        dst[i] = narrow1(over16(s16, widen1(dst[i])));
        current = _mm_add_ps(current, step);
    }
    _mm_storeu_ps(colour.current.data(), current);
}


}  // namespace

TV_SSE41 void blend_layer_rows_sse41(const RowBlock& b) {
    // One check covers all the rows; the pointer arithmetic below depends on it.
    check_row_block(b);
    for (std::size_t r = 0; r < b.rows; ++r) {
        blend_row(b.src.data() + b.src_offset + r * b.src_stride, b.dst.data() + b.dst_offset + r * b.dst_stride,
                  b.width);
    }
}

void blend_over_rows_sse41(std::span<const std::uint32_t> src, std::span<std::uint32_t> dst, std::size_t stride,
                           std::size_t offset, std::size_t width, std::size_t rows) {
    // The one stride and offset apply to both buffers, which must therefore share a layout.
    blend_layer_rows_sse41(RowBlock{src, stride, offset, dst, stride, offset, width, rows});
}

TV_SSE41 void blend_gradient_span_sse(std::span<std::uint32_t> dst_span, std::uint32_t tint, GradientState& state) {
    std::uint32_t* dst = dst_span.data();
    const std::size_t n = dst_span.size();
    const __m128i t16 = broadcast16(tint);
    __m128 current = _mm_loadu_ps(state.current.data());
    const __m128 step = _mm_loadu_ps(state.step.data());
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128 c0 = current;
        const __m128 c1 = _mm_add_ps(c0, step);
        // The step is added pixel by pixel rather than doubled for a pair, because 2 * step could
        // round differently from the scalar chain.
        current = _mm_add_ps(c1, step);
        // Pixel 0 goes to the low four lanes and pixel 1 to the high four, matching widen2.
        const __m128i bytes = _mm_packus_epi32(lanes_to_i32(c0), lanes_to_i32(c1));
        store2(dst + i, over16(div255(_mm_mullo_epi16(bytes, t16)), widen2(dst + i)));
    }
    for (; i < n; ++i) {
        // The tint register holds two copies, and the single pixel uses the first.
        const __m128i s16 = div255(_mm_mullo_epi16(lanes_to_16(current), t16));
        dst[i] = narrow1(over16(s16, widen1(dst[i])));
        current = _mm_add_ps(current, step);
    }
    // Also right for an empty span: no step was added, so the state is unchanged.
    _mm_storeu_ps(state.current.data(), current);
}

const SpanRuns& span_runs_sse41() {
    // The order of entries must follow the fields of SpanRuns. Both fill entries are SSE2 routines
    // rather than functions of this level. The table is static, so the returned reference stays
    // valid.
    static constexpr SpanRuns runs{fill_span_row_sse2, blend_solid_run,   shade_opaque_run, blend_gradient_span_sse,
                                   texture_blend_run, texture_shade_run, fill_rect_row_sse2, tinted_row};
    return runs;
}

}  // namespace tv::raster
