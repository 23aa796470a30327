#include "kit/fonts/em_font_builder.hpp"
#include "kit/fonts/embedded_fonts.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace tv::kit {
namespace {

struct BuiltAtlas {
    std::vector<unsigned char> alpha;
    int width = 0;
    int height = 0;
    std::vector<ImFontGlyph> glyphs;  // of every font, in order
    std::vector<float> ascents;
};

// Two sizes of one face, the second merging a second face, as the kit's families do.
BuiltAtlas build_from(std::span<const unsigned char> first, std::span<const unsigned char> second) {
    ImFontAtlas atlas;
    atlas.FontBuilderIO = em_font_builder();
    static const ImWchar ranges[] = {0x20, 0x17F, 0x2026, 0x2026, 0};
    for (const float px : {13.0f, 20.5f}) {
        for (int i = 0; i < 2; ++i) {
            const auto bytes = i == 0 ? first : second;
            ImFontConfig cfg;
            cfg.FontData = const_cast<unsigned char*>(bytes.data());
            cfg.FontDataSize = static_cast<int>(bytes.size());
            cfg.FontDataOwnedByAtlas = false;
            cfg.SizePixels = px;
            cfg.GlyphRanges = ranges;
            cfg.MergeMode = i == 1;
            cfg.OversampleH = cfg.OversampleV = 1;
            atlas.AddFont(&cfg);
        }
    }
    unsigned char* pixels = nullptr;
    BuiltAtlas out;
    atlas.GetTexDataAsAlpha8(&pixels, &out.width, &out.height);
    if (pixels != nullptr) out.alpha.assign(pixels, pixels + static_cast<std::size_t>(out.width) * out.height);
    for (ImFont* font : atlas.Fonts) {
        out.ascents.push_back(font->Ascent);
        for (const ImFontGlyph& g : font->Glyphs) out.glyphs.push_back(g);
    }
    return out;
}

void expect_same(const BuiltAtlas& a, const BuiltAtlas& b) {
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    EXPECT_TRUE(a.alpha == b.alpha) << "texture pixels differ";
    EXPECT_EQ(a.ascents, b.ascents);
    ASSERT_EQ(a.glyphs.size(), b.glyphs.size());
    for (std::size_t i = 0; i < a.glyphs.size(); ++i) {
        EXPECT_EQ(std::memcmp(&a.glyphs[i], &b.glyphs[i], sizeof(ImFontGlyph)), 0) << "glyph " << i;
    }
}

// Glyphs are kept between builds: a rebuild from kept glyphs, and one from a copy of the
// font data that nothing was kept for, draw exactly what the first build drew.
TEST(EmFontBuilder, ARebuildFromKeptGlyphsEqualsAFreshBuild) {
    const auto inter = embedded_inter_instance(400);
    const auto dejavu = embedded_dejavu_sans();
    ASSERT_FALSE(inter.empty());
    ASSERT_FALSE(dejavu.empty());

    const BuiltAtlas first = build_from(inter, dejavu);
    ASSERT_GT(first.glyphs.size(), 300u);
    ASSERT_GT(first.width, 0);
    expect_same(first, build_from(inter, dejavu));

    const std::vector<unsigned char> inter_copy(inter.begin(), inter.end());
    const std::vector<unsigned char> dejavu_copy(dejavu.begin(), dejavu.end());
    expect_same(first, build_from(inter_copy, dejavu_copy));

    // Another face at the same address and length is not taken for the first one.
    std::vector<unsigned char> reused(std::max(inter.size(), dejavu.size()) + 64, 0);
    std::memcpy(reused.data(), inter.data(), inter.size());
    const BuiltAtlas from_inter = build_from(reused, dejavu);
    std::fill(reused.begin(), reused.end(), 0);
    std::memcpy(reused.data(), dejavu.data(), dejavu.size());
    const BuiltAtlas from_dejavu = build_from(reused, dejavu);
    expect_same(from_dejavu, build_from(dejavu, dejavu));
    EXPECT_FALSE(from_inter.alpha == from_dejavu.alpha);
}

}  // namespace
}  // namespace tv::kit
