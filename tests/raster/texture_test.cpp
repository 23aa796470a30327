#include "raster/texture.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

#include "simd_levels.hpp"

namespace tv::raster {
namespace {

using test::word;

constexpr TextureId kFont{TextureId::kManaged, 0};
constexpr TextureId kImage{TextureId::kUser, 7};

ImageDelta image(std::size_t w, std::size_t h, std::vector<std::uint32_t> pixels, TextureOptions options = {}) {
    return ImageDelta{w, h, std::move(pixels), options, std::nullopt};
}

ImageDelta patch(std::size_t x, std::size_t y, std::size_t w, std::size_t h, std::vector<std::uint32_t> pixels) {
    ImageDelta d = image(w, h, std::move(pixels));
    d.pos = std::array<std::size_t, 2>{x, y};
    return d;
}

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
    EXPECT_EQ(slot->pixels, (std::vector<std::uint32_t>{1, 2, 3, 40}));
    EXPECT_EQ(slot->first_texel, 1u);
    EXPECT_EQ(store.generation_of(kFont), 2u);

    upload(store, kFont, patch(0, 0, 1, 1, {10}));
    EXPECT_EQ(slot->first_texel, 10u);
    EXPECT_EQ(store.generation_of(kFont), 3u);

    // Generations are never reused, also across ids.
    upload(store, kImage, image(1, 1, {5}));
    EXPECT_EQ(store.generation_of(kImage), 4u);
    store.free_texture(kImage);
    EXPECT_EQ(store.find(kImage), nullptr);
    EXPECT_EQ(store.generation_of(kImage), 0u);
    upload(store, kImage, image(1, 1, {5}));
    EXPECT_EQ(store.generation_of(kImage), 5u);
}

TEST(TextureStore, RefusedUploadsChangeNothingAndUseNoGeneration) {
    TextureStore store(false);
    upload(store, kFont, image(3, 2, {1, 2, 3, 4, 5, 6}));
    const std::vector<std::uint32_t> before = store.find(kFont)->pixels;
    struct Case {
        const char* what;
        TextureId id;
        ImageDelta delta;
    };
    const Case cases[] = {
        {"patch for an unknown id", kImage, patch(0, 0, 1, 1, {9})},
        {"patch past the right edge", kFont, patch(2, 0, 2, 1, {9, 9})},
        {"patch past the bottom edge", kFont, patch(0, 1, 1, 2, {9, 9})},
        {"patch starting outside", kFont, patch(4, 0, 0, 1, {})},
        {"whole image of zero pixels", kFont, image(0, 5, {})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(upload(store, c.id, c.delta), 0u) << c.what;
        EXPECT_EQ(store.find(kFont)->pixels, before) << c.what;
        EXPECT_EQ(store.generation_counter, 1u) << c.what;
        EXPECT_EQ(store.find(kImage), nullptr) << c.what;
    }
    // A patch that ends exactly at the corner is inside.
    EXPECT_EQ(upload(store, kFont, patch(1, 1, 2, 1, {50, 60})), 1u);
    EXPECT_EQ(store.find(kFont)->pixels, (std::vector<std::uint32_t>{1, 2, 3, 4, 50, 60}));
}

TEST(TextureStore, SwapsRedAndBlueAtEntry) {
    TextureStore store(true);
    std::vector<std::uint32_t> pixels(11, word(255, 0, 0, 255));
    upload(store, kFont, image(11, 1, pixels));
    for (std::uint32_t p : store.find(kFont)->pixels) EXPECT_EQ(p, word(0, 0, 255, 255));
    upload(store, kFont, patch(3, 0, 1, 1, {word(1, 2, 3, 4)}));
    EXPECT_EQ(store.find(kFont)->pixels[3], word(3, 2, 1, 4));
    EXPECT_EQ(store.find(kFont)->first_texel, word(0, 0, 255, 255));
}

TEST(TextureStoreDeathTest, ContractViolationsStop) {
    TextureStore store(false);
    EXPECT_DEATH(upload(store, kFont, image(2, 2, {1, 2, 3})), "left == right");
    upload(store, kFont, image(1, 1, {1}));
    EXPECT_DEATH(upload(store, kFont, patch(0, 0, 1, 1, {1, 2})), "left == right");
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
    slot.first_texel = 0xDEADBEEFu;  // shows that the shortcut took no arithmetic
    EXPECT_EQ(sample_texture(slot, 0.0f, 0.0f), 0xDEADBEEFu);
    EXPECT_EQ(sample_texture(slot, -0.0f, 0.0f), 0xDEADBEEFu);
    slot.options = {1, 0, 1, 0};
    // Linear repeat at the origin blends the four corner texels.
    EXPECT_NE(sample_texture(slot, 0.0f, 0.0f), 0xDEADBEEFu);
    EXPECT_EQ(sample_texture(slot, 0.0f, 0.0f), word(90, 100, 0, 255));
}

}  // namespace
}  // namespace tv::raster
