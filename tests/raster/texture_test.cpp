/*
 * Checks texture uploads and sampling against hand-worked values and against plain reference
 * computations. The upload tests send one delta at a time to a TextureStore, then read back the
 * returned count, the slot and its generation. Most sampling tests also upload to a store and
 * sample the slot it holds; one fills a slot by hand. The checks build on each other: single
 * linear samples must equal a scalar reference bit for bit, and runs of samples must equal single
 * samples taken in turn. Slots are read through pointers or references into the store, so the
 * store has to outlive them.
 */
#include "raster/texture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "simd_levels.hpp"

namespace tv::raster {
namespace {

using test::word;

constexpr TextureId kFont{TextureId::kManaged, 0};
constexpr TextureId kImage{TextureId::kUser, 7};

// Builds a delta without a position, which replaces the whole texture. The pixel count is not
// checked against w * h here; the death test relies on that to pass a short vector.
ImageDelta image(std::size_t w, std::size_t h, std::vector<std::uint32_t> pixels, TextureOptions options = {}) {
    return ImageDelta{w, h, std::move(pixels), options, std::nullopt};
}

// Copies the texels, so the result can be compared after later uploads. The slot must not be null.
std::vector<std::uint32_t> texels(const TextureSlot* slot) { return {slot->pixels.begin(), slot->pixels.end()}; }

// The position is what turns a whole image into a patch; w and h are then the size of the patched
// rectangle.
ImageDelta patch(std::size_t x, std::size_t y, std::size_t w, std::size_t h, std::vector<std::uint32_t> pixels) {
    ImageDelta d = image(w, h, std::move(pixels));
    d.pos = std::array<std::size_t, 2>{x, y};
    return d;
}

// Returns what update_textures reports for a batch of one: 1 when the delta was taken, 0 when it
// was refused.
std::size_t upload(TextureStore& store, TextureId id, ImageDelta delta) {
    const std::pair<TextureId, ImageDelta> one{id, std::move(delta)};
    return store.update_textures({&one, 1});
}

TEST(TextureStore, PatchesChangeTheirPixelsAndTakeANewGeneration) {
    TextureStore store(false);
    EXPECT_EQ(upload(store, kFont, image(2, 2, {1, 2, 3, 4})), 1u);
    EXPECT_EQ(store.generation_of(kFont), 1u);

    EXPECT_EQ(upload(store, kFont, patch(1, 1, 1, 1, {40})), 1u);
    const TextureSlot* slot = store.find(kFont);
    ASSERT_NE(slot, nullptr);
    // In a 2 x 2 image the patch at (1, 1) lands on index 1 * 2 + 1 = 3, so only the 4 becomes 40.
    EXPECT_EQ(texels(slot), (std::vector<std::uint32_t>{1, 2, 3, 40}));
    EXPECT_EQ(slot->first_texel, 1u);
    EXPECT_EQ(store.generation_of(kFont), 2u);

    // The slot pointer found earlier is read again after this patch, so the test also needs a
    // patch to leave the slot where it is.
    upload(store, kFont, patch(0, 0, 1, 1, {10}));
    EXPECT_EQ(slot->first_texel, 10u);
    EXPECT_EQ(store.generation_of(kFont), 3u);

    // Generations are never reused, also across ids.
    upload(store, kImage, image(1, 1, {5}));
    EXPECT_EQ(store.generation_of(kImage), 4u);
    store.free_texture(kImage);
    EXPECT_EQ(store.find(kImage), nullptr);
    // Generation 0 stands for an id with no texture. Uploading the same pixels again must
    // therefore give 5, not bring back 4.
    EXPECT_EQ(store.generation_of(kImage), 0u);
    upload(store, kImage, image(1, 1, {5}));
    EXPECT_EQ(store.generation_of(kImage), 5u);
}

TEST(TextureStore, RefusedUploadsChangeNothingAndUseNoGeneration) {
    TextureStore store(false);
    upload(store, kFont, image(3, 2, {1, 2, 3, 4, 5, 6}));
    const std::vector<std::uint32_t> before = texels(store.find(kFont));
    struct Case {
        const char* what;
        TextureId id;
        ImageDelta delta;
    };
    // The font is 3 x 2, so the patches fail on their extent: 2 + 2 > 3 columns and 1 + 2 > 2
    // rows. The one starting at column 4 has no pixels at all and must still be refused.
    const Case cases[] = {
        {"patch for an unknown id", kImage, patch(0, 0, 1, 1, {9})},
        {"patch past the right edge", kFont, patch(2, 0, 2, 1, {9, 9})},
        {"patch past the bottom edge", kFont, patch(0, 1, 1, 2, {9, 9})},
        {"patch starting outside", kFont, patch(4, 0, 0, 1, {})},
        {"whole image of zero pixels", kFont, image(0, 5, {})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(upload(store, c.id, c.delta), 0u) << c.what;
        EXPECT_EQ(texels(store.find(kFont)), before) << c.what;
        // The counter stays at the 1 taken by the first upload, so a refusal leaves no gap in the
        // generations.
        EXPECT_EQ(store.generation_counter, 1u) << c.what;
        EXPECT_EQ(store.find(kImage), nullptr) << c.what;
    }
    // A patch that ends exactly at the corner is inside.
    EXPECT_EQ(upload(store, kFont, patch(1, 1, 2, 1, {50, 60})), 1u);
    // The patch spans columns 1 to 2 of row 1, which are indices 4 and 5.
    EXPECT_EQ(texels(store.find(kFont)), (std::vector<std::uint32_t>{1, 2, 3, 4, 50, 60}));
}

TEST(TextureStore, SwapsRedAndBlueAtEntry) {
    TextureStore store(true);
    // Eleven is not a multiple of four or eight, so a conversion working in such groups would also
    // have leftover pixels to get right.
    std::vector<std::uint32_t> pixels(11, word(255, 0, 0, 255));
    upload(store, kFont, image(11, 1, pixels));
    for (std::uint32_t p : store.find(kFont)->pixels) EXPECT_EQ(p, word(0, 0, 255, 255));
    upload(store, kFont, patch(3, 0, 1, 1, {word(1, 2, 3, 4)}));
    // Patches are swapped like whole images: the first and third channels trade places, green and
    // alpha stay.
    EXPECT_EQ(store.find(kFont)->pixels[3], word(3, 2, 1, 4));
    // The cached first texel must hold the swapped colour, not the one passed in.
    EXPECT_EQ(store.find(kFont)->first_texel, word(0, 0, 255, 255));
}

TEST(TextureStoreDeathTest, ContractViolationsStop) {
    TextureStore store(false);
    EXPECT_DEATH(upload(store, kFont, image(2, 2, {1, 2, 3})), "left == right");
    // The statement in EXPECT_DEATH runs in a child process, so this store is still empty. The
    // patch below needs a texture to land on, or it would be refused as unknown instead of
    // stopping.
    upload(store, kFont, image(1, 1, {1}));
    EXPECT_DEATH(upload(store, kFont, patch(0, 0, 1, 1, {1, 2})), "left == right");
    // With the counter at its maximum the next generation would wrap to 0, the value that means no
    // texture.
    store.generation_counter = std::numeric_limits<std::uint64_t>::max();
    EXPECT_DEATH(upload(store, kFont, image(1, 1, {1})), "texture generations exhausted");
}

// A 4 x 2 texture whose texels say where they are: red = column * 60, green = row * 200.
TextureSlot grid(std::uint8_t filter, std::uint8_t wrap) {
    TextureStore store(false);
    std::vector<std::uint32_t> pixels;
    for (std::uint32_t r = 0; r < 2; ++r) {
        for (std::uint32_t c = 0; c < 4; ++c) pixels.push_back(word(c * 60, r * 200, 0, 255));
    }
    upload(store, kFont, image(4, 2, pixels, TextureOptions{filter, 0, wrap, 0}));
    // Returns a copy, because the store and its slot end with this function.
    return *store.find(kFont);
}

TEST(SampleTexture, WrapModesAndFilters) {
    constexpr std::uint8_t kNearest = 0, kLinear = 1;
    constexpr std::uint8_t kClamp = 0, kRepeat = 1, kMirror = 2;
    struct Case {
        const char* what;
        std::uint8_t filter, wrap;
        float u, v;
        std::uint32_t expected;
    };
    // Linear cases follow position = size * coordinate - 0.5. At u = 2/4 that is 1.5, halfway
    // between columns 1 and 2, so red is (60 + 120) / 2 = 90. At v = 0.5 it is 0.5, so green is (0
    // + 200) / 2 = 100. Repeat at u = 1 averages columns 3 and 0: (180 + 0) / 2 = 90.
    const Case cases[] = {
        {"nearest clamp at u = 1 reads column 3", kNearest, kClamp, 1.0f, 0.25f, word(180, 0, 0, 255)},
        {"nearest clamp below 0 reads column 0", kNearest, kClamp, -3.0f, 0.75f, word(0, 200, 0, 255)},
        {"linear at a texel centre is unblended", kLinear, kClamp, 2.5f / 4, 1.5f / 2, word(120, 200, 0, 255)},
        {"linear clamp at u = 0 reads column 0 twice", kLinear, kClamp, 0.0f, 0.5f, word(0, 100, 0, 255)},
        {"linear halfway between two columns", kLinear, kClamp, 2.0f / 4, 0.25f, word(90, 0, 0, 255)},
        {"repeat 1.25 as 0.25", kNearest, kRepeat, 1.25f, 0.25f, word(60, 0, 0, 255)},
        {"repeat -0.75 as 0.25", kNearest, kRepeat, -0.75f, 0.25f, word(60, 0, 0, 255)},
        {"mirrored 1.25 as 0.75", kNearest, kMirror, 1.25f, 0.25f, word(180, 0, 0, 255)},
        {"linear repeat wraps the right tap to column 0", kLinear, kRepeat, 1.0f, 0.25f, word(90, 0, 0, 255)},
        {"linear mirror reflects the left tap", kLinear, kMirror, 0.0f, 0.25f, word(0, 0, 0, 255)},
        {"NaN reads the first column", kNearest, kClamp, std::nanf(""), 0.25f, word(0, 0, 0, 255)},
    };
    for (const Case& c : cases) {
        const TextureSlot slot = grid(c.filter, c.wrap);
        EXPECT_EQ(sample_texture(slot, c.u, c.v), c.expected) << c.what;
    }
}

TEST(SampleTexture, OriginShortcutReturnsFirstTexelExceptForLinearRepeat) {
    TextureSlot slot = grid(0, 0);
    // Only the cached copy changes; pixels[0] keeps its own colour, so the result tells which of
    // the two was read.
    slot.first_texel = 0xDEADBEEFu;  // shows that the shortcut took no arithmetic
    EXPECT_EQ(sample_texture(slot, 0.0f, 0.0f), 0xDEADBEEFu);
    EXPECT_EQ(sample_texture(slot, -0.0f, 0.0f), 0xDEADBEEFu);
    slot.options = {1, 0, 1, 0};
    // Linear repeat at the origin blends the four corner texels.
    EXPECT_NE(sample_texture(slot, 0.0f, 0.0f), 0xDEADBEEFu);
    // Columns 3 and 0 give red (180 + 0) / 2 = 90, rows 1 and 0 give green (200 + 0) / 2 = 100.
    EXPECT_EQ(sample_texture(slot, 0.0f, 0.0f), word(90, 100, 0, 255));
}

}  // namespace
}  // namespace tv::raster

namespace tv::raster {
namespace {

TEST(SampleTexture, WrapRemaindersEqualTheLibraryRemainder) {
    // Repeat and mirrored sampling must see exactly fmod's remainder.
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> wide(-1e6f, 1e6f), near(-4.0f, 4.0f);
    TextureSlot slot;
    slot.pixels.resize(1024 * 1);
    // Each texel holds its own column number, so a sample directly reveals the column that was
    // chosen.
    for (std::size_t i = 0; i < slot.pixels.size(); ++i) slot.pixels[i] = static_cast<std::uint32_t>(i);
    slot.width = 1024;
    slot.height = 1;
    slot.width_f = 1024.0f;
    slot.height_f = 1.0f;
    // Must be width - 1; no upload fills in these derived fields here.
    slot.max_x = 1023;
    for (int i = 0; i < 20000; ++i) {
        const float u = i % 2 ? wide(rng) : near(rng);
        float f1 = std::fmod(u, 1.0f);
        // fmod keeps the sign of its first argument: -0.75 stays -0.75 and becomes 0.25, which is
        // column 256.
        if (f1 < 0.0f) f1 += 1.0f;
        float f2 = std::fmod(u, 2.0f);
        if (f2 < 0.0f) f2 += 2.0f;
        // The second half of the period runs backwards: 1.25 becomes 0.75, which is column 768.
        if (f2 > 1.0f) f2 = 2.0f - f2;
        slot.options = {0, 0, 1, 0};
        // A tiny negative remainder plus 1 can round to exactly 1.0, giving column 1024; the
        // minimum brings it back to the last one.
        ASSERT_EQ(sample_texture(slot, u, 0.5f), std::min<std::uint32_t>(std::uint32_t(1024.0f * f1), 1023)) << u;
        slot.options = {0, 0, 2, 0};
        ASSERT_EQ(sample_texture(slot, u, 0.5f), std::min<std::uint32_t>(std::uint32_t(1024.0f * f2), 1023)) << u;
    }
}

}  // namespace
}  // namespace tv::raster

namespace tv::raster {
namespace {

// The bilinear rule one channel at a time, straight from its definition.
std::uint32_t reference_linear(const TextureSlot& s, float u, float v) {
    // Brings a coordinate into 0 to 1 by the wrap mode in options[2]. Coordinates must be finite,
    // since a NaN would reach the integer casts below.
    const auto wrap = [&](float t) {
        switch (s.options[2]) {
            case 1: { float f = std::fmod(t, 1.0f); return f < 0 ? f + 1.0f : f; }
            case 2: { float f = std::fmod(t, 2.0f); if (f < 0) f += 2.0f; return f > 1.0f ? 2.0f - f : f; }
            default: return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        }
    };
    // Wraps the taps themselves, which can fall one texel outside. For n = 4, index -1 becomes 3
    // under repeat; under mirror it becomes 7 of a period of 8, then min(7, 0) = 0.
    const auto index = [&](std::int64_t i, std::int64_t n) -> std::int64_t {
        switch (s.options[2]) {
            case 1: return ((i % n) + n) % n;
            case 2: { const std::int64_t k = ((i % (2 * n)) + 2 * n) % (2 * n); return std::min(k, 2 * n - 1 - k); }
            default: return std::clamp<std::int64_t>(i, 0, n - 1);
        }
    };
    // Texel centres lie at half positions, so subtracting 0.5 makes a centre a whole number with
    // no fraction to blend.
    const float xp = s.width_f * wrap(u) - 0.5f, yp = s.height_f * wrap(v) - 0.5f;
    const auto x0 = static_cast<std::int64_t>(std::floor(xp)), y0 = static_cast<std::int64_t>(std::floor(yp));
    const float fx = xp - float(x0), fy = yp - float(y0);
    const auto w = std::int64_t(s.width), h = std::int64_t(s.height);
    const auto at = [&](std::int64_t x, std::int64_t y) { return s.pixels[index(y, h) * w + index(x, w)]; };
    const std::uint32_t t00 = at(x0, y0), t10 = at(x0 + 1, y0), t01 = at(x0, y0 + 1), t11 = at(x0 + 1, y0 + 1);
    if (fx == 0.0f && fy == 0.0f) return t00;
    const float w00 = (1 - fx) * (1 - fy), w01 = (1 - fx) * fy, w10 = fx * (1 - fy), w11 = fy * fx;
    std::uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const auto c = [&](std::uint32_t t) { return float((t >> (8 * k)) & 0xFF) / 255.0f; };
        // The grouping of these sums is part of the expected result: float addition depends on
        // order, and the test compares for equality without tolerance.
        float value = w11 * c(t11) + (w10 * c(t10) + (w00 * c(t00) + w01 * c(t01)));
        value = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
        // Adding 0.5 before the truncating cast rounds to the nearest byte value.
        out |= std::uint32_t(value * 255.0f + 0.5f) << (8 * k);
    }
    return out;
}

TEST(SampleTexture, LinearFilterMatchesTheRuleChannelByChannel) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> coord(-2.5f, 3.5f);
    for (int t = 0; t < 60; ++t) {
        TextureStore store(false);
        // Sizes start at 1, where both taps of an axis fall on the same texel in each wrap mode.
        const std::size_t w = 1 + rng() % 9, h = 1 + rng() % 6;
        std::vector<std::uint32_t> px(w * h);
        for (auto& p : px) p = rng();
        const std::pair<TextureId, ImageDelta> up{
            TextureId{}, ImageDelta{w, h, px, TextureOptions{1, 0, std::uint8_t(t % 3), 0}, std::nullopt}};
        store.update_textures({&up, 1});
        const TextureSlot& slot = *store.find(TextureId{});
        for (int i = 0; i < 300; ++i) {
            // The range reaches more than one period past either side, so wrapping is exercised in
            // both directions.
            const float u = coord(rng), v = coord(rng);
            ASSERT_EQ(sample_texture(slot, u, v), reference_linear(slot, u, v)) << u << "," << v;
        }
    }
}


// A run of samples, four lanes at a time where the slot allows it, against one sample after
// another along the same chain of additions: every texel and the coordinate left after it.
TEST(SampleTexture, RunsGiveTheTexelsOfOneSampleAtATime) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Start {
        float u, v, du, dv;
    };
    // 16 x 8 texels: 1/16 and 1/8 steps land on texel centres, 0.5/16 between them.
    const std::vector<Start> fixed{
        {0.0f, 0.0f, 0.0f, 0.0f},           {0.0f, 0.0f, 1.0f / 16, 0.0f},     {-0.0f, 0.0f, 0.0f, 0.0f},
        {0.5f / 16, 0.5f / 8, 1.0f / 16, 0.0f}, {0.5f / 16, 0.5f / 8, 0.0f, 1.0f / 8}, {0.25f / 16, 1.5f / 8, 1.0f / 16, 0.0f},
        {-0.3f, 1.2f, 0.07f, -0.05f},       {nan, 0.5f, 0.01f, 0.0f},          {0.5f, nan, 0.01f, 0.0f},
        {-inf, inf, 0.0f, 0.0f},            {inf, 0.3f, -inf, 0.0f},           {0.99f, 0.99f, 0.004f, 0.004f},
        {1e-30f, -1e-30f, 1e-31f, 0.0f},    {0.3f, 0.7f, -0.013f, 0.0021f},
    };
    std::mt19937 rng(64);
    std::uniform_real_distribution<float> coord(-0.5f, 1.5f), step(-0.08f, 0.08f);
    std::vector<Start> starts = fixed;
    // Every third start keeps v constant, as in a run along one texture row.
    for (int i = 0; i < 200; ++i) starts.push_back({coord(rng), coord(rng), step(rng), i % 3 == 0 ? 0.0f : step(rng)});
    std::vector<std::uint32_t> px(16 * 8);
    for (auto& p : px) p = rng();
    // Puts the largest and smallest channel values side by side in row 0, the widest difference a
    // blend can meet.
    px[3] = 0xFFFFFFFFu;
    px[4] = 0;
    for (std::uint8_t filter : {1, 0}) {
        for (std::uint8_t wrap : {0, 1, 2}) {
            TextureStore store(false);
            const std::pair<TextureId, ImageDelta> up{
                TextureId{}, ImageDelta{16, 8, px, TextureOptions{filter, 0, wrap, 0}, std::nullopt}};
            store.update_textures({&up, 1});
            const TextureSlot& slot = *store.find(TextureId{});
            for (const Start& s : starts) {
                // Lengths lie below, at and above multiples of four; 13 is three groups and one
                // left over. Length 0 must leave the coordinates as they were.
                for (std::size_t n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 13}) {
                    std::vector<std::uint32_t> expected(n);
                    float u = s.u, v = s.v;
                    for (std::uint32_t& t : expected) {
                        t = sample_texture(slot, u, v);
                        // Stepped by repeated addition, because s.u + i * s.du would round
                        // differently and miss the coordinate bits compared below.
                        u = u + s.du;
                        v = v + s.dv;
                    }
                    const auto check = [&](auto run, const char* form) {
                        // Filled with a marker so that a texel the run fails to write shows up as
                        // a mismatch.
                        std::vector<std::uint32_t> got(n, 0x12345678u);
                        float ru = s.u, rv = s.v;
                        run(slot, ru, rv, s.du, s.dv, std::span<std::uint32_t>(got));
                        // A failing ASSERT returns from this lambda only, so the loops carry on
                        // with the next case.
                        ASSERT_EQ(got, expected) << form << " filter " << int(filter) << " wrap " << int(wrap) << " at "
                                                 << s.u << "," << s.v << " step " << s.du << "," << s.dv << " n " << n;
                        // Compares bits because a NaN never equals itself and -0.0 equals 0.0 as
                        // floats.
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(ru), std::bit_cast<std::uint32_t>(u)) << form;
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(rv), std::bit_cast<std::uint32_t>(v)) << form;
                    };
                    check(sample_texture_run, "baseline");
                    // Called only where the processor has the instructions; elsewhere the baseline
                    // form alone is checked.
                    if (simd_level_supported(SimdLevel::Sse41)) check(sample_texture_run_sse41, "sse4.1");
                }
            }
        }
    }
}

}  // namespace
}  // namespace tv::raster
