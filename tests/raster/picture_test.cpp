// A known frame drawn whole and compared with a reviewed reference image.
// TV_WRITE_REFERENCE=1 rewrites the image (review it before committing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "raster/pixel.hpp"
#include "raster/renderer.hpp"
#include "simd_levels.hpp"

namespace tv::raster {
namespace {

using test::word;

constexpr std::size_t kW = 100, kH = 70;
constexpr TextureId kAtlas{TextureId::kManaged, 0};

Vertex v(float x, float y, std::uint32_t c, float s = 0, float t = 0) { return Vertex{{x, y}, {s, t}, c}; }

ClippedPrimitive quad(float x0, float y0, float x1, float y1, std::uint32_t c, float u0 = 0, float v0 = 0,
                      float u1 = 0, float v1 = 0) {
    return ClippedPrimitive{{0, 0, kW, kH},
                            Mesh{kAtlas, {0, 1, 2, 0, 2, 3},
                                 {v(x0, y0, c, u0, v0), v(x1, y0, c, u1, v0), v(x1, y1, c, u1, v1), v(x0, y1, c, u0, v1)}}};
}

// An 8 x 8 atlas: texel (0, 0) white; the 4 x 4 block at (4, 0) a picture; (0, 4)..(3, 7) a glyph "L".
std::vector<std::uint32_t> atlas_texels() {
    std::vector<std::uint32_t> t(64, 0);
    t[0] = 0xFFFFFFFFu;
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) t[y * 8 + 4 + x] = word(60 * x, 60 * y, 200, 255);
    }
    for (std::uint32_t y = 4; y < 8; ++y) t[y * 8 + 0] = 0xFFFFFFFFu;
    for (std::uint32_t x = 0; x < 4; ++x) t[7 * 8 + x] = 0xFFFFFFFFu;
    t[6 * 8 + 1] = word(128, 128, 128, 128);  // an anti-aliased edge texel
    return t;
}

std::vector<ClippedPrimitive> picture() {
    std::vector<ClippedPrimitive> p;
    p.push_back(quad(0, 0, 100, 70, word(30, 30, 40, 255), 0.01f, 0.01f, 0.01f, 0.01f));  // background, white texel
    p.push_back(quad(10, 10, 60, 40, word(255, 0, 0, 255), 0.01f, 0.01f, 0.01f, 0.01f));   // opaque red
    p.push_back(quad(40, 25, 90, 60, word(0, 0, 128, 128), 0.01f, 0.01f, 0.01f, 0.01f));   // translucent blue
    p.push_back(ClippedPrimitive{{0, 0, kW, kH},
                                 Mesh{kAtlas, {0, 1, 2},
                                      {v(5, 45, word(255, 0, 0, 255), 0.01f, 0.01f), v(35, 68, word(0, 255, 0, 255), 0.01f, 0.01f),
                                       v(5, 68, word(0, 0, 255, 255), 0.01f, 0.01f)}}});  // gradient
    p.push_back(quad(64, 2, 68, 6, 0xFFFFFFFFu, 4 / 8.0f, 0, 1, 4 / 8.0f));               // picture, texel exact
    for (int g = 0; g < 3; ++g) {                                                          // glyphs, tinted yellow
        const float x = 70.0f + 5.0f * g;
        p.push_back(quad(x, 62, x + 4, 66, word(255, 255, 0, 255), 0, 4 / 8.0f, 4 / 8.0f, 1));
    }
    return p;
}

std::vector<std::uint32_t> draw(SimdLevel level) {
    Renderer r(false, level);
    TexturesDelta d;
    d.set.push_back({kAtlas, ImageDelta{8, 8, atlas_texels(), {0, 0, 0, 0}, std::nullopt}});
    std::vector<std::uint32_t> pixels(kW * kH, 0);
    Surface s(pixels.data(), pixels.size(), kW, kH);
    r.render(s, picture(), d, 1.0f);
    return pixels;
}

// PAM (P7) with RGB_ALPHA tuples: the stored bytes as they are.
std::string reference_path() { return std::string(TV_RASTER_DATA_DIR) + "/picture_100x70.pam"; }

void write_pam(const std::vector<std::uint32_t>& px) {
    std::ofstream out(reference_path(), std::ios::binary);
    out << "P7\nWIDTH " << kW << "\nHEIGHT " << kH << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (std::uint32_t p : px) {
        const char b[4] = {char(p & 0xFF), char((p >> 8) & 0xFF), char((p >> 16) & 0xFF), char(p >> 24)};
        out.write(b, 4);
    }
}

std::vector<std::uint32_t> read_pam() {
    std::ifstream in(reference_path(), std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string marker = "ENDHDR\n";
    const auto at = all.find(marker);
    if (at == std::string::npos || all.size() != at + marker.size() + kW * kH * 4) return {};
    std::vector<std::uint32_t> px(kW * kH);
    const auto* bytes = reinterpret_cast<const unsigned char*>(all.data() + at + marker.size());
    for (std::size_t i = 0; i < px.size(); ++i) {
        px[i] = word(bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]);
    }
    return px;
}

TEST(Picture, HandComputedPixels) {
    const auto px = draw(SimdLevel::Scalar);
    const auto at = [&](std::size_t x, std::size_t y) { return px[y * kW + x]; };
    EXPECT_EQ(at(2, 2), word(30, 30, 40, 255));
    EXPECT_EQ(at(20, 20), word(255, 0, 0, 255));
    // Blue (0, 0, 128, 128) over red: 255 * 127 / 255 = 127 red, blue 128.
    EXPECT_EQ(at(50, 30), word(127, 0, 128, 255));
    // Over the background: 30 * 127 / 255 = 15 (14.94), 40 * 127 / 255 + 128 = 148 (19.92 + 128).
    EXPECT_EQ(at(80, 50), word(15, 15, 148, 255));
    // The picture lands texel for texel: pixel (64 + x, 2 + y) is texel (4 + x, y).
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(at(64 + x, 2 + y), word(60 * x, 60 * y, 200, 255));
    }
    // Glyph "L": white texels tinted yellow, the grey edge texel over the background, empty texels transparent.
    EXPECT_EQ(at(70, 62), word(255, 255, 0, 255));
    EXPECT_EQ(at(73, 65), word(255, 255, 0, 255));
    EXPECT_EQ(at(72, 62), word(30, 30, 40, 255));
    // (128, 128, 0, 128) over (30, 30, 40): 128 + 15, 128 + 15, 0 + 20 (19.92).
    EXPECT_EQ(at(71, 64), word(143, 143, 20, 255));
    // The gradient's corner near its red vertex, the partial tiles' last pixel.
    EXPECT_GT(channel_of(at(6, 66), 2), 200u);
    EXPECT_EQ(at(99, 69), word(30, 30, 40, 255));
}

TEST(Picture, WholeImageMatchesTheReviewedReference) {
    const auto px = draw(SimdLevel::Scalar);
    if (std::getenv("TV_WRITE_REFERENCE") != nullptr) write_pam(px);
    const auto reference = read_pam();
    ASSERT_FALSE(reference.empty()) << reference_path();
    EXPECT_EQ(px, reference);
    for (SimdLevel level : test::vector_levels()) EXPECT_EQ(draw(level), reference) << simd_level_name(level);
}

}  // namespace
}  // namespace tv::raster
