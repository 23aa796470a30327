/*
 * Stores textures as 32-bit texel arrays keyed by id and samples them at normalised coordinates,
 * with nearest or linear filtering and three ways of wrapping. Uploads pass through apply, which
 * replaces a whole slot or patches a rectangle in one, then gives the id a new generation. The
 * samplers take sizes, limits and options from the slot alone. The scalar sample sets the result,
 * and the SSE4.1 code repeats its arithmetic for linear, clamped textures, so a change to one must
 * be made in the other.
 */
#include "raster/texture.hpp"

#include <smmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "raster/color.hpp"
#include "raster/contract.hpp"
#include "raster/huge_pages.hpp"
#include "raster/pixel.hpp"

namespace tv::raster {
namespace {

[[gnu::always_inline]] inline bool is_linear(const TextureOptions& options) { return options[0] != 0; }

// Any value other than 1 or 2 falls back to clamping, so an unexpected option still gives a
// defined mode.
[[gnu::always_inline]] inline TextureWrap wrap_of(const TextureOptions& options) {
    switch (options[2]) {
        case 1: return TextureWrap::Repeat;
        case 2: return TextureWrap::MirroredRepeat;
        default: return TextureWrap::ClampToEdge;
    }
}

// Truncation toward zero into i32, saturating; NaN gives 0.
[[gnu::always_inline]] inline std::int32_t saturate_i32(float x) {
    // NaN has to be caught first: both comparisons below are false for it, and casting it to an
    // integer is undefined.
    if (std::isnan(x)) return 0;
    // The bound is 2^31 because a float cannot hold 2^31 - 1; every float below it fits the cast.
    if (x >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

// NaN passes through, as the wrap arithmetic expects.
[[gnu::always_inline]] inline float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

// Brings a coordinate into [0, 1], both ends included, so the scaled result can equal the full
// texture size and callers must still limit the index. An infinite t becomes NaN in the two
// repeating modes.
[[gnu::always_inline]] inline float wrap_coordinate(float t, TextureWrap wrap) {
    switch (wrap) {
        // t - trunc(t) is the remainder with the sign of t, exactly as fmod gives
        // it (every step is exact in f32), without the library call.
        case TextureWrap::Repeat: {
            float f = t - std::trunc(t);
            // The remainder keeps the sign of t, so -0.25 stays -0.25 and becomes 0.75 here. A
            // tiny negative value can round up to exactly 1.
            if (f < 0.0f) f += 1.0f;
            return f;
        }
        case TextureWrap::MirroredRepeat: {
            // The pattern repeats every 2 units and its second half runs backwards: 1.25 folds to
            // 0.75, and -0.25 becomes 1.75, then 0.25.
            float f = t - 2.0f * std::trunc(t * 0.5f);
            if (f < 0.0f) f += 2.0f;
            if (f > 1.0f) f = 2.0f - f;
            return f;
        }
        case TextureWrap::ClampToEdge: break;
    }
    return clamp01(t);
}

// Wraps a texel index rather than a coordinate, because the neighbours taken for linear filtering
// can lie one step outside the texture. The size must not be zero, which holds since apply stores
// no empty slot.
[[gnu::always_inline]] inline std::int64_t wrap_index(std::int64_t i, std::int64_t size, std::int64_t max, TextureWrap wrap) {
    switch (wrap) {
        case TextureWrap::Repeat: {
            const std::int64_t k = i % size;
            // The C++ remainder follows the sign of i: with size 4, index -1 gives k = -1 and
            // wraps to 3.
            return k < 0 ? k + size : k;
        }
        case TextureWrap::MirroredRepeat: {
            const std::int64_t period = 2 * size;
            std::int64_t k = i % period;
            if (k < 0) k += period;
            // The edge texel is repeated at each fold. With size 4 the period is 8: index 4 gives
            // min(4, 3) = 3, and index -1 becomes 7 and gives min(7, 0) = 0.
            return std::min(k, period - 1 - k);
        }
        case TextureWrap::ClampToEdge: break;
    }
    return std::clamp<std::int64_t>(i, 0, max);
}

// byte / 255 for every byte: the same quotients as dividing, without 16 divisions per sample.
constexpr std::array<float, 256> kByteToUnit = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<float>(i) / 255.0f;
    return t;
}();

// Lane 0 holds the lowest byte, the order in which the packing at the end of sample puts the
// channels back.
[[gnu::always_inline]] inline __m128 unit_lanes(std::uint32_t word) {
    return _mm_setr_ps(kByteToUnit[word & 0xFF], kByteToUnit[(word >> 8) & 0xFF], kByteToUnit[(word >> 16) & 0xFF],
                       kByteToUnit[word >> 24]);
}

}  // namespace

TextureStore::TextureStore(bool swap) : swap_red_blue(swap), textures(0, TextureIdHash{}), texture_generations(0, TextureIdHash{}) {}

// Applies the uploads in order, so a patch may follow the full image it depends on within one
// batch. Returns how many took effect; the ones apply turns down are skipped without stopping the
// rest.
std::size_t TextureStore::update_textures(std::span<const std::pair<TextureId, ImageDelta>> uploads) {
    std::size_t applied = 0;
    for (const auto& [id, delta] : uploads) {
        if (apply(id, delta)) ++applied;
    }
    return applied;
}

// Without a position the delta defines the whole texture; with one it overwrites a rectangle of an
// existing slot. A false return leaves the store as it was.
bool TextureStore::apply(const TextureId& id, const ImageDelta& delta) {
    std::size_t count = 0;
    // The overflow test comes first because a wrapped product could happen to equal the pixel
    // count.
    if (__builtin_mul_overflow(delta.width, delta.height, &count) || count != delta.pixels.size()) {
        contract_failed_equal("image.width * image.height == image.pixels.len()", count, delta.pixels.size());
    }
    if (!delta.pos) {
        // A slot of no texels could not be sampled.
        if (count == 0) return false;
        // The slot is filled completely before it moves into the map, where it replaces any
        // earlier texture of the same id, size included.
        TextureSlot slot;
        assign_uninitialised(slot.pixels, count);
        if (swap_red_blue) {
            copy_swap_red_blue(delta.pixels, slot.pixels);
        } else {
            std::copy(delta.pixels.begin(), delta.pixels.end(), slot.pixels.begin());
        }
        slot.width = delta.width;
        slot.height = delta.height;
        slot.width_f = static_cast<float>(delta.width);
        slot.height_f = static_cast<float>(delta.height);
        slot.options = delta.options;
        slot.first_texel = slot.pixels[0];
        // A nonzero count means both dimensions are at least 1, so the subtractions cannot wrap.
        // The cap keeps the limits within the 32-bit indices the samplers clamp with.
        slot.max_x = static_cast<std::int32_t>(std::min<std::size_t>(delta.width - 1, INT32_MAX));
        slot.max_y = static_cast<std::int32_t>(std::min<std::size_t>(delta.height - 1, INT32_MAX));
        textures.insert_or_assign(id, std::move(slot));
        stamp(id);
        return true;
    }

    const auto found = textures.find(id);
    if (found == textures.end()) return false;
    TextureSlot& slot = found->second;
    const auto [x, y] = *delta.pos;
    // The patch must lie inside the slot: checking only the flat index would let
    // a patch past the right edge wrap into the next row.
    if (x > slot.width || delta.width > slot.width - x || y > slot.height || delta.height > slot.height - y) {
        // Comparing x with the width first keeps the unsigned subtraction from wrapping. In a slot
        // 8 wide, a patch 3 wide at x = 6 is refused, since 3 > 8 - 6.
        return false;
    }
    for (std::size_t r = 0; r < delta.height; ++r) {
        const std::uint32_t* src = delta.pixels.data() + r * delta.width;
        // Source rows are packed at the patch width while destination rows step by the slot width:
        // in a slot 8 wide, row 1 of a patch at (3, 2) starts at (2 + 1) * 8 + 3 = 27.
        std::uint32_t* dst = slot.pixels.data() + (y + r) * slot.width + x;
        if (swap_red_blue) {
            copy_swap_red_blue({src, delta.width}, {dst, delta.width});
        } else {
            std::copy(src, src + delta.width, dst);
        }
    }
    // The patch may have covered texel 0, and the samplers answer from this copy at the origin, so
    // it must be refreshed.
    slot.first_texel = slot.pixels[0];
    // The options of the patch take effect for the whole texture, not just the rectangle.
    slot.options = delta.options;
    stamp(id);
    return true;
}

// One counter serves all ids, so no two stamps are equal, even when an id is freed and uploaded
// again. Incrementing before storing, and stopping at the maximum, keeps 0 free to mean an absent
// texture.
void TextureStore::stamp(const TextureId& id) {
    if (generation_counter == std::numeric_limits<std::uint64_t>::max()) {
        contract_failed("texture generations exhausted");
    }
    ++generation_counter;
    texture_generations.insert_or_assign(id, generation_counter);
}

// Both entries go together, so that find and generation_of agree on which ids exist. The counter
// is not reset.
void TextureStore::free_texture(const TextureId& id) {
    textures.erase(id);
    texture_generations.erase(id);
}

// The pointer refers to the slot inside the map: it must not be used after the id is freed, and a
// later upload changes what it shows.
const TextureSlot* TextureStore::find(const TextureId& id) const {
    const auto found = textures.find(id);
    return found == textures.end() ? nullptr : &found->second;
}

std::uint64_t TextureStore::generation_of(const TextureId& id) const {
    const auto found = texture_generations.find(id);
    return found == texture_generations.end() ? 0 : found->second;
}

namespace {

// Inlined into each level's sampler below, so that each is compiled for its level (with
// SSE4.1, floor and trunc are one instruction each); the results are the same.
[[gnu::always_inline]] inline std::uint32_t sample(const TextureSlot& slot, float u, float v) {
    const bool linear = is_linear(slot.options);
    const TextureWrap wrap = wrap_of(slot.options);
    // At the origin the other modes reach only texel 0: linear gives x0 = -1, which clamping and
    // mirroring both bring back to 0. Linear repeat blends in the opposite edges there, so it has
    // to take the full path.
    if (u == 0.0f && v == 0.0f && !(wrap == TextureWrap::Repeat && linear)) return slot.first_texel;

    const float x = slot.width_f * wrap_coordinate(u, wrap);
    const float y = slot.height_f * wrap_coordinate(v, wrap);
    if (!linear) {
        // A coordinate of 1 scales to the full width, one past the last column: with width 4, x =
        // 4 is limited to column 3. NaN ends up in column 0.
        const std::int32_t col = std::min(std::max(saturate_i32(x), 0), slot.max_x);
        const std::int32_t row = std::min(std::max(saturate_i32(y), 0), slot.max_y);
        return slot.pixels[static_cast<std::size_t>(row) * slot.width + static_cast<std::size_t>(col)];
    }

    // Texel centres lie at half units. With width 4 and u = 0.5, x is 2 and xp is 1.5, so columns
    // 1 and 2 get half the weight each.
    const float xp = x - 0.5f;
    const float yp = y - 0.5f;
    // Floor, not truncation, keeps the fractions from going negative at the left and top edges: xp
    // = -0.5 gives x0 = -1 and fx = 0.5. The 64-bit type leaves room for x0 + 1 after saturation.
    const std::int64_t x0 = saturate_i32(std::floor(xp));
    const std::int64_t y0 = saturate_i32(std::floor(yp));
    const float fx = xp - static_cast<float>(x0);
    const float fy = yp - static_cast<float>(y0);
    const auto w = static_cast<std::int64_t>(slot.width);
    const auto h = static_cast<std::int64_t>(slot.height);
    const std::int64_t cx0 = wrap_index(x0, w, slot.max_x, wrap);
    const std::int64_t cx1 = wrap_index(x0 + 1, w, slot.max_x, wrap);
    const std::int64_t cy0 = wrap_index(y0, h, slot.max_y, wrap);
    const std::int64_t cy1 = wrap_index(y0 + 1, h, slot.max_y, wrap);
    const auto at = [&](std::int64_t cx, std::int64_t cy) {
        return slot.pixels[static_cast<std::size_t>(cy) * slot.width + static_cast<std::size_t>(cx)];
    };
    const std::uint32_t t00 = at(cx0, cy0);
    // On an exact centre the whole weight falls on t00, so its word is returned unchanged and the
    // other three reads are saved.
    if (fx == 0.0f && fy == 0.0f) return t00;
    const std::uint32_t t10 = at(cx1, cy0);
    const std::uint32_t t01 = at(cx0, cy1);
    const std::uint32_t t11 = at(cx1, cy1);
    // The first digit is the column step and the second the row step. With fx = 0.25 and fy = 0.5
    // the weights are w00 = w01 = 0.375 and w10 = w11 = 0.125.
    const float w00 = (1.0f - fx) * (1.0f - fy);
    const float w01 = (1.0f - fx) * fy;
    const float w10 = fx * (1.0f - fy);
    const float w11 = fy * fx;
    // Four channels side by side, each lane in the same order of operations as one channel alone.
    const __m128 value = _mm_add_ps(
        _mm_mul_ps(_mm_set1_ps(w11), unit_lanes(t11)),
        _mm_add_ps(_mm_mul_ps(_mm_set1_ps(w10), unit_lanes(t10)),
                   _mm_add_ps(_mm_mul_ps(_mm_set1_ps(w00), unit_lanes(t00)), _mm_mul_ps(_mm_set1_ps(w01), unit_lanes(t01)))));
    // Clamp to [0, 1] (max with 0 first turns NaN into 0), * 255, + 0.5, truncate.
    const __m128 clamped = _mm_min_ps(_mm_max_ps(value, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    const __m128i bytes32 =
        _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
    const __m128i bytes16 = _mm_packs_epi32(bytes32, bytes32);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(bytes16, bytes16)));
}

// Leaves u and v one step past the last texel, so a caller can continue the run. The coordinates
// build up by repeated addition; computing start + i * du instead would round differently and
// could change pixels.
[[gnu::always_inline]] inline void sample_run(const TextureSlot& slot, float& u, float& v, float du, float dv,
                                              std::span<std::uint32_t> out) {
    for (std::uint32_t& texel : out) {
        texel = sample(slot, u, v);
        u = u + du;
        v = v + dv;
    }
}

// The four lanes' bytes `shift` bits up, as sample's byte table gives them (a correctly
// rounded division either way).
__attribute__((target("sse4.1"))) inline __m128 unit_channel(__m128i words, int shift) {
    const __m128i bytes = _mm_and_si128(_mm_srli_epi32(words, shift), _mm_set1_epi32(0xFF));
    return _mm_div_ps(_mm_cvtepi32_ps(bytes), _mm_set1_ps(255.0f));
}

// Reads the four texels one by one, with no bounds check: the indices must already be clamped to
// the slot.
__attribute__((target("sse4.1"))) inline __m128i gather4(const std::uint32_t* texels, __m128i index) {
    return _mm_setr_epi32(static_cast<int>(texels[_mm_cvtsi128_si32(index)]),
                          static_cast<int>(texels[_mm_extract_epi32(index, 1)]),
                          static_cast<int>(texels[_mm_extract_epi32(index, 2)]),
                          static_cast<int>(texels[_mm_extract_epi32(index, 3)]));
}

// clamp01 of four lanes, NaN passed through.
__attribute__((target("sse4.1"))) inline __m128 clamp01_lanes(__m128 t) {
    // Comparisons with NaN are false, so the blend keeps it; a plain min or max could replace it
    // with the bound.
    t = _mm_blendv_ps(t, _mm_setzero_ps(), _mm_cmplt_ps(t, _mm_setzero_ps()));
    return _mm_blendv_ps(t, _mm_set1_ps(1.0f), _mm_cmpgt_ps(t, _mm_set1_ps(1.0f)));
}

// A texel's four bytes / 255, as sample's table gives them.
__attribute__((target("sse4.1"))) inline __m128 unit_texel(std::uint32_t word) {
    return _mm_div_ps(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(word)))), _mm_set1_ps(255.0f));
}

// The linear, clamped sample of one pixel, step for step as sample takes it, its four
// channels converted side by side.
__attribute__((target("sse4.1"))) inline std::uint32_t sample_linear_clamped1(const TextureSlot& slot, float u, float v) {
    if (u == 0.0f && v == 0.0f) return slot.first_texel;
    const float xp = slot.width_f * clamp01(u) - 0.5f;
    const float yp = slot.height_f * clamp01(v) - 0.5f;
    const float xf = std::floor(xp), yf = std::floor(yp);
    // Clamping first confines the floor to [-1, size - 1], so NaN is the one case the cast could
    // not take.
    const std::int32_t x0 = std::isnan(xf) ? 0 : static_cast<std::int32_t>(xf);
    const std::int32_t y0 = std::isnan(yf) ? 0 : static_cast<std::int32_t>(yf);
    const float fx = xp - static_cast<float>(x0);
    const float fy = yp - static_cast<float>(y0);
    const auto cx0 = static_cast<std::size_t>(std::clamp(x0, 0, slot.max_x));
    const auto cx1 = static_cast<std::size_t>(std::clamp(x0 + 1, 0, slot.max_x));
    // Above the first centre y0 is -1, and both row pointers land on row 0, which blends with
    // itself.
    const std::uint32_t* row0 = slot.pixels.data() + static_cast<std::size_t>(std::clamp(y0, 0, slot.max_y)) * slot.width;
    const std::uint32_t* row1 = slot.pixels.data() + static_cast<std::size_t>(std::clamp(y0 + 1, 0, slot.max_y)) * slot.width;
    const std::uint32_t t00 = row0[cx0];
    if (fx == 0.0f && fy == 0.0f) return t00;
    // The additions are grouped as in sample. Float addition is not associative, so another order
    // could shift the last bit and with it a rounded byte.
    const __m128 value = _mm_add_ps(
        _mm_mul_ps(_mm_set1_ps(fy * fx), unit_texel(row1[cx1])),
        _mm_add_ps(_mm_mul_ps(_mm_set1_ps(fx * (1.0f - fy)), unit_texel(row0[cx1])),
                   _mm_add_ps(_mm_mul_ps(_mm_set1_ps((1.0f - fx) * (1.0f - fy)), unit_texel(t00)),
                              _mm_mul_ps(_mm_set1_ps((1.0f - fx) * fy), unit_texel(row1[cx0])))));
    const __m128 clamped = _mm_min_ps(_mm_max_ps(value, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    const __m128i bytes32 = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
    const __m128i bytes16 = _mm_packs_epi32(bytes32, bytes32);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(bytes16, bytes16)));
}

// The linear, clamped sample of four pixels, step for step as sample takes it for each.
__attribute__((target("sse4.1"))) inline __m128i sample_linear_clamped4(const TextureSlot& slot, __m128 u, __m128 v) {
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 xp = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(slot.width_f), clamp01_lanes(u)), half);
    const __m128 yp = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(slot.height_f), clamp01_lanes(v)), half);
    const __m128 xf = _mm_floor_ps(xp), yf = _mm_floor_ps(yp);
    // The floors lie in [-1, size - 1] or are NaN, which saturates to 0.
    const __m128i x0 = _mm_andnot_si128(_mm_castps_si128(_mm_cmpunord_ps(xf, xf)), _mm_cvttps_epi32(xf));
    // The conversion turns NaN into the smallest integer; the unordered mask clears those lanes to
    // 0, as saturate_i32 does.
    const __m128i y0 = _mm_andnot_si128(_mm_castps_si128(_mm_cmpunord_ps(yf, yf)), _mm_cvttps_epi32(yf));
    const __m128 fx = _mm_sub_ps(xp, _mm_cvtepi32_ps(x0));
    const __m128 fy = _mm_sub_ps(yp, _mm_cvtepi32_ps(y0));
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi32(1);
    const __m128i max_x = _mm_set1_epi32(slot.max_x), max_y = _mm_set1_epi32(slot.max_y);
    const __m128i cx0 = _mm_min_epi32(_mm_max_epi32(x0, zero), max_x);
    const __m128i cx1 = _mm_min_epi32(_mm_max_epi32(_mm_add_epi32(x0, one), zero), max_x);
    const __m128i width = _mm_set1_epi32(static_cast<int>(slot.width));
    // The multiply keeps the low 32 bits, which is enough because sample_texture_run_sse41 limits
    // the texel count to INT32_MAX.
    const __m128i row0 = _mm_mullo_epi32(_mm_min_epi32(_mm_max_epi32(y0, zero), max_y), width);
    const __m128i row1 = _mm_mullo_epi32(_mm_min_epi32(_mm_max_epi32(_mm_add_epi32(y0, one), zero), max_y), width);
    const std::uint32_t* texels = slot.pixels.data();
    const __m128i t00 = gather4(texels, _mm_add_epi32(row0, cx0));
    const __m128i t10 = gather4(texels, _mm_add_epi32(row0, cx1));
    const __m128i t01 = gather4(texels, _mm_add_epi32(row1, cx0));
    const __m128i t11 = gather4(texels, _mm_add_epi32(row1, cx1));
    const __m128 one_f = _mm_set1_ps(1.0f);
    const __m128 w00 = _mm_mul_ps(_mm_sub_ps(one_f, fx), _mm_sub_ps(one_f, fy));
    const __m128 w01 = _mm_mul_ps(_mm_sub_ps(one_f, fx), fy);
    const __m128 w10 = _mm_mul_ps(fx, _mm_sub_ps(one_f, fy));
    const __m128 w11 = _mm_mul_ps(fy, fx);
    __m128i words = _mm_setzero_si128();
    // Each pass works out one channel for all four pixels and ORs it into place. The clamp keeps a
    // byte within 0 to 255, so it cannot spill into its neighbour.
    for (int shift = 0; shift < 32; shift += 8) {
        const __m128 value = _mm_add_ps(
            _mm_mul_ps(w11, unit_channel(t11, shift)),
            _mm_add_ps(_mm_mul_ps(w10, unit_channel(t10, shift)),
                       _mm_add_ps(_mm_mul_ps(w00, unit_channel(t00, shift)), _mm_mul_ps(w01, unit_channel(t01, shift)))));
        const __m128 clamped = _mm_min_ps(_mm_max_ps(value, _mm_setzero_ps()), one_f);
        const __m128i byte = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, _mm_set1_ps(255.0f)), half));
        words = _mm_or_si128(words, _mm_slli_epi32(byte, shift));
    }
    // sample's early answers: the texel itself on a texel centre, the first texel at (0, 0).
    const __m128 on_centre = _mm_and_ps(_mm_cmpeq_ps(fx, _mm_setzero_ps()), _mm_cmpeq_ps(fy, _mm_setzero_ps()));
    // Lanes cannot return early, so the blend runs for all four and the shortcuts overwrite its
    // result. The origin comes last because sample tests it first.
    words = _mm_blendv_epi8(words, t00, _mm_castps_si128(on_centre));
    const __m128 at_origin = _mm_and_ps(_mm_cmpeq_ps(u, _mm_setzero_ps()), _mm_cmpeq_ps(v, _mm_setzero_ps()));
    return _mm_blendv_epi8(words, _mm_set1_epi32(static_cast<int>(slot.first_texel)), _mm_castps_si128(at_origin));
}

}  // namespace

std::uint32_t sample_texture(const TextureSlot& slot, float u, float v) { return sample(slot, u, v); }

void sample_texture_run(const TextureSlot& slot, float& u, float& v, float du, float dv, std::span<std::uint32_t> out) {
    sample_run(slot, u, v, du, dv, out);
}

// Needs a processor with SSE4.1. Gives the same texels and the same final u and v as
// sample_texture_run.
__attribute__((target("sse4.1"))) void sample_texture_run_sse41(const TextureSlot& slot, float& u, float& v, float du,
                                                                float dv, std::span<std::uint32_t> out) {
    // Indices and floors stay exact in 32 bits below these sizes.
    const bool lanes = is_linear(slot.options) && wrap_of(slot.options) == TextureWrap::ClampToEdge &&
                       slot.width < (std::size_t{1} << 24) && slot.height < (std::size_t{1} << 24) &&
                       slot.pixels.size() <= static_cast<std::size_t>(INT32_MAX);
    if (!lanes) {
        sample_run(slot, u, v, du, dv, out);
        return;
    }
    std::size_t i = 0;
    for (; i + 4 <= out.size(); i += 4) {
        alignas(16) float us[4], vs[4];
        // The coordinates are stepped one pixel at a time, not by 4 * du, to reproduce the
        // rounding of the scalar run.
        for (int k = 0; k < 4; ++k) {
            us[k] = u;
            vs[k] = v;
            u = u + du;
            v = v + dv;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data() + i),
                         sample_linear_clamped4(slot, _mm_load_ps(us), _mm_load_ps(vs)));
    }
    // Finishes the one to three texels left over, if any: a run of 10 takes two groups of four and
    // two single steps.
    for (; i < out.size(); ++i) {
        out[i] = sample_linear_clamped1(slot, u, v);
        u = u + du;
        v = v + dv;
    }
}

__attribute__((target("sse4.1"))) std::uint32_t sample_texture_sse41(const TextureSlot& slot, float u, float v) {
    return sample(slot, u, v);
}

}  // namespace tv::raster
