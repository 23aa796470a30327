// AVX2 set-up of four triangles side by side. Every function here carries its own target
// attribute; nothing inline is shared with other files.
#include <immintrin.h>

#include <cstring>

#include "raster/triangle_setup.hpp"

// Sets up to four triangles at once, one per vector lane, with the same integer arithmetic as the
// scalar small route. Nothing branches on a single triangle during the vector work: every lane is
// computed to the end, and bit masks record which results count. The final loop copies accepted
// lanes into the caller's set-ups and hands triangles outside the small range to
// setup_triangle_into. With a wide clip the vector part is skipped and every triangle goes that
// way.
#define TV_AVX2 __attribute__((target("avx2")))

namespace tv::raster {
namespace {

// At 8 fractional bits this is 2^29 grid units, so clip edges and pixel centres fit the 32-bit
// lanes used below.
constexpr std::int64_t kSmallClip = std::int64_t{1} << 21;

// Sign-extends to 64 bits. _mm256_mul_epi32 reads the low 32 bits of each 64-bit lane, so its
// operands must be spread out like this first.
TV_AVX2 __m256i widen(__m128i v) { return _mm256_cvtepi32_epi64(v); }

// Rows of a 4 x 4 float block to its columns.
TV_AVX2 void transpose(__m128& a, __m128& b, __m128& c, __m128& d) {
    const __m128 ab_lo = _mm_unpacklo_ps(a, b), ab_hi = _mm_unpackhi_ps(a, b);
    const __m128 cd_lo = _mm_unpacklo_ps(c, d), cd_hi = _mm_unpackhi_ps(c, d);
    a = _mm_movelh_ps(ab_lo, cd_lo);
    // movehl puts the upper half of its second argument first, hence the swapped order: the result
    // is a1 b1 c1 d1.
    b = _mm_movehl_ps(cd_lo, ab_lo);
    c = _mm_movelh_ps(ab_hi, cd_hi);
    d = _mm_movehl_ps(cd_hi, ab_hi);
}

// A vertex bound in grid units to a pixel bound inside [lo, hi].
TV_AVX2 __m128i bound(__m128i v, __m128i shift, std::int64_t lo, std::int64_t hi) {
    // The arithmetic shift rounds down for negative values too, as the scalar >> does: -28 >> 8 is
    // -1. The order, lower limit and then upper, is also the scalar one.
    return _mm_min_epi32(_mm_max_epi32(_mm_sra_epi32(v, shift), _mm_set1_epi32(static_cast<std::int32_t>(lo))),
                         _mm_set1_epi32(static_cast<std::int32_t>(hi)));
}

}  // namespace

// count must not exceed 4, the number of lanes; with 0 no position is read and the result is 0.
// Where a bit of the result is clear, the matching out entry may be untouched or partly written
// and must not be used.
TV_AVX2 unsigned setup_triangles4_avx2(const std::array<Point, 3>* positions, int count, const ClipRect& clip,
                                       SubpixelPrecision precision, TriangleSetup* out) {
    const bool small_clip = clip.x0 > -kSmallClip && clip.x1 < kSmallClip && clip.y0 > -kSmallClip && clip.y1 < kSmallClip;
    unsigned accepted = 0;
    unsigned lanes = 0;  // the triangles set up here; the others by setup_triangle_into
    // Indexed by edge and then by triangle, the reverse of TriangleSetup, so that one store writes
    // an edge quantity for all four triangles.
    alignas(32) std::int64_t x_step[3][4], y_step[3][4], value[3][4];
    alignas(16) std::int32_t left[4], top[4], right[4], bottom[4];
    alignas(16) float inv_area[4];
    unsigned exclusive[3] = {0, 0, 0};
    if (small_clip && count > 0) {
        const int bits = fractional_bits(precision);
        const std::int32_t unit = std::int32_t{1} << bits;
        const std::int32_t half = unit / 2;
        // Rows x0 y0 x1 y1 and x2 y2 of each triangle; lanes past `count` repeat the first.
        __m128 r[4];
        __m128 t[4];
        for (int k = 0; k < 4; ++k) {
            // Repeating the first triangle keeps the loads inside the caller's array; the mask
            // built from count drops those lanes later.
            const std::array<Point, 3>& p = positions[k < count ? k : 0];
            r[k] = _mm_loadu_ps(&p[0].x);
            t[k] = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&p[2].x)));
        }
        transpose(r[0], r[1], r[2], r[3]);
        transpose(t[0], t[1], t[2], t[3]);
        const __m128 coords[6] = {r[0], r[1], r[2], r[3], t[0], t[1]};  // x0 y0 x1 y1 x2 y2 per lane
        // As the scalar set-up: scaled exactly in double, below 2^29 truncated in 32 bits.
        const __m256d scale = _mm256_set1_pd(static_cast<double>(unit));
        const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
        const __m256d limit = _mm256_set1_pd(536870912.0);  // 2^29
        __m256d within = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        __m128i g[6];
        for (int c = 0; c < 6; ++c) {
            const __m256d scaled = _mm256_mul_pd(_mm256_cvtps_pd(coords[c]), scale);
            // The ordered comparison is false for NaN, so one bad coordinate clears its triangle's
            // lane for good. The conversion still runs on such a lane, but its result is masked
            // out.
            within = _mm256_and_pd(within, _mm256_cmp_pd(_mm256_and_pd(scaled, magnitude), limit, _CMP_LT_OQ));
            g[c] = _mm256_cvttpd_epi32(scaled);
        }
        // For count = 3 the mask is 0b111, which leaves out the repeated fourth lane.
        lanes = static_cast<unsigned>(_mm256_movemask_pd(within)) & ((1u << count) - 1u);
        const __m128i X[3] = {g[0], g[2], g[4]};
        const __m128i Y[3] = {g[1], g[3], g[5]};

        // Coordinates within 2^29 differ by less than 2^30, so the subtraction is done in 32 bits
        // and only the products need 64.
        const __m256i area = _mm256_sub_epi64(
            _mm256_mul_epi32(widen(_mm_sub_epi32(X[1], X[0])), widen(_mm_sub_epi32(Y[2], Y[0]))),
            _mm256_mul_epi32(widen(_mm_sub_epi32(Y[1], Y[0])), widen(_mm_sub_epi32(X[2], X[0]))));
        const unsigned positive =
            static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(area, _mm256_setzero_si256()))));

        const __m128i halves = _mm_set1_epi32(half);
        const __m128i shift = _mm_cvtsi32_si128(bits);
        const __m128i min_x = _mm_min_epi32(_mm_min_epi32(X[0], X[1]), X[2]);
        const __m128i max_x = _mm_max_epi32(_mm_max_epi32(X[0], X[1]), X[2]);
        const __m128i min_y = _mm_min_epi32(_mm_min_epi32(Y[0], Y[1]), Y[2]);
        const __m128i max_y = _mm_max_epi32(_mm_max_epi32(Y[0], Y[1]), Y[2]);
        const __m128i l = bound(_mm_sub_epi32(min_x, halves), shift, clip.x0, clip.x1);
        const __m128i rt = bound(_mm_add_epi32(max_x, halves), shift, clip.x0, clip.x1);
        const __m128i tp = bound(_mm_sub_epi32(min_y, halves), shift, clip.y0, clip.y1);
        const __m128i bt = bound(_mm_add_epi32(max_y, halves), shift, clip.y0, clip.y1);
        // Both extents must be positive; bounds clamped to the same clip edge compare equal and
        // clear the bit.
        const unsigned nonempty = static_cast<unsigned>(
            _mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(_mm_cmpgt_epi32(rt, l), _mm_cmpgt_epi32(bt, tp)))));
        _mm_store_si128(reinterpret_cast<__m128i*>(left), l);
        _mm_store_si128(reinterpret_cast<__m128i*>(right), rt);
        _mm_store_si128(reinterpret_cast<__m128i*>(top), tp);
        _mm_store_si128(reinterpret_cast<__m128i*>(bottom), bt);

        // The area's conversion is the scalar one, lane by lane; the division is IEEE either way.
        alignas(32) std::int64_t areas[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(areas), area);
        // AVX2 has no packed conversion from 64-bit integers to float. Going through double could
        // round twice and differ from the scalar inverse.
        const __m128 area_f = _mm_setr_ps(static_cast<float>(areas[0]), static_cast<float>(areas[1]),
                                          static_cast<float>(areas[2]), static_cast<float>(areas[3]));
        const __m128 inv = _mm_div_ps(_mm_set1_ps(1.0f), area_f);
        const __m128 inv_magnitude = _mm_and_ps(inv, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
        const unsigned usable = static_cast<unsigned>(_mm_movemask_ps(
            _mm_and_ps(_mm_cmpneq_ps(inv_magnitude, _mm_set1_ps(__builtin_inff())), _mm_cmpneq_ps(inv, _mm_setzero_ps()))));
        _mm_store_ps(inv_area, inv);
        // The scalar code returns at the first failed test; here all the tests have run, and a
        // triangle is accepted only if its bit is set in every mask. An unwanted lane may have
        // divided by zero, which does no harm as its bit is clear.
        accepted = lanes & positive & nonempty & usable;

        // Centre of the first bounds pixel in grid units. Shifting left multiplies negative bounds
        // correctly as well: at 8 bits, column -3 gives -768 + 128 = -640.
        const __m128i start_x = _mm_add_epi32(_mm_sll_epi32(l, shift), halves);
        const __m128i start_y = _mm_add_epi32(_mm_sll_epi32(tp, shift), halves);
        const __m128i shift64 = _mm_cvtsi32_si128(bits);
        constexpr int kEnds[3][2] = {{1, 2}, {2, 0}, {0, 1}};
        for (int k = 0; k < 3; ++k) {
            const int p = kEnds[k][0];
            const int q = kEnds[k][1];
            const __m256i dy = widen(_mm_sub_epi32(Y[p], Y[q]));
            const __m256i dx = widen(_mm_sub_epi32(X[q], X[p]));
            _mm256_store_si256(reinterpret_cast<__m256i*>(x_step[k]), _mm256_sll_epi64(dy, shift64));
            _mm256_store_si256(reinterpret_cast<__m256i*>(y_step[k]), _mm256_sll_epi64(dx, shift64));
            // Both offsets fit 32 bits, being differences of values of about 2^29 at most, so each
            // product is near 2^60 at most and the sum fits 64 bits.
            const __m256i v = _mm256_add_epi64(_mm256_mul_epi32(dy, widen(_mm_sub_epi32(start_x, X[p]))),
                                               _mm256_mul_epi32(dx, widen(_mm_sub_epi32(start_y, Y[p]))));
            _mm256_store_si256(reinterpret_cast<__m256i*>(value[k]), v);
            // Y[q] < Y[p] || (Y[q] == Y[p] && X[q] >= X[p])
            const __m128i ex = _mm_or_si128(_mm_cmpgt_epi32(Y[p], Y[q]),
                                            _mm_andnot_si128(_mm_cmpgt_epi32(X[p], X[q]), _mm_cmpeq_epi32(Y[q], Y[p])));
            exclusive[k] = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(ex)));
        }
    }
    for (int k = 0; k < count; ++k) {
        TriangleSetup& s = out[k];
        // The bit is clear for a vertex outside the small range and, with a wide clip, for every
        // triangle. Such a triangle has no bit in accepted yet, so the scalar result alone decides
        // it.
        if (!(lanes >> k & 1u)) {
            if (setup_triangle_into(positions[k], clip, precision, s)) accepted |= 1u << k;
            continue;
        }
        // This lane was in range but failed a test, so the scalar route would refuse it too and is
        // not tried.
        if (!(accepted >> k & 1u)) continue;
        s.left = left[k];
        s.top = top[k];
        s.right = right[k];
        s.bottom = bottom[k];
        s.inv_area = inv_area[k];
        // Gathers the three edges of triangle k from the per-edge arrays, in the scalar order, so
        // edge e again lies opposite vertex e.
        for (int e = 0; e < 3; ++e) {
            s.edges[e] = EdgeFunction{x_step[e][k], y_step[e][k], value[e][k], (exclusive[e] >> k & 1u) != 0};
        }
    }
    return accepted;
}

}  // namespace tv::raster
