/*
 * Checks which X visual formats can be turned into a pixel layout and what that layout does to a
 * word. A format goes through the derivation, which yields no layout for one the editor cannot
 * draw into. A layout that comes back says whether pixels can go out unchanged, and otherwise its
 * conversion moves the channels, places or drops alpha and swaps the bytes.
 */
#include "editor/pixel_layout.hpp"

#include <gtest/gtest.h>

namespace tv::editor {
namespace {

TEST(EditorPixelLayout, VisualsTheEditorCanAndCannotDrawInto) {
    struct Case {
        const char* name;
        VisualFormat format;
        bool usable;
        bool direct;
    };
    // To be usable, a format here needs true colour, 32 bits per pixel, a scanline pad of 32 and
    // three separate eight-bit masks that lie within the depth. It is direct when red, green and
    // blue also sit at bits 16, 8 and 0 in least significant byte first order, with any alpha on
    // top.
    const Case cases[] = {
        {"depth 24 lsb", {}, true, true},
        {"depth 24 msb", {true, 24, 0xFF0000, 0xFF00, 0xFF, 32, 32, true}, true, false},
        {"depth 24 bgr", {true, 24, 0xFF, 0xFF00, 0xFF0000, 32, 32, false}, true, false},
        {"depth 32 alpha on top", {true, 32, 0xFF0000, 0xFF00, 0xFF, 32, 32, false}, true, true},
        {"depth 32 alpha at bottom", {true, 32, 0xFF000000, 0xFF0000, 0xFF00, 32, 32, false}, true, false},
        {"depth 16", {true, 16, 0xF800, 0x7E0, 0x1F, 16, 32, false}, false, false},
        {"five-bit masks at depth 24", {true, 24, 0xF80000, 0xFF00, 0xFF, 32, 32, false}, false, false},
        {"overlapping masks", {true, 24, 0xFF0000, 0xFF8000, 0xFF, 32, 32, false}, false, false},
        {"gap in the masks", {true, 24, 0xFF0000, 0xFF00, 0xFF000000, 32, 32, false}, false, false},
        {"not true colour", {false, 24, 0xFF0000, 0xFF00, 0xFF, 32, 32, false}, false, false},
        {"24 bits per pixel", {true, 24, 0xFF0000, 0xFF00, 0xFF, 24, 32, false}, false, false},
        {"scanline pad 64", {true, 24, 0xFF0000, 0xFF00, 0xFF, 32, 64, false}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto layout = derive_pixel_layout(c.format);
        ASSERT_EQ(layout.has_value(), c.usable);
        if (layout) EXPECT_EQ(layout->direct(), c.direct);
    }
}

TEST(EditorPixelLayout, ShiftsAlphaAndByteOrder) {
    const auto argb = derive_pixel_layout({true, 32, 0xFF0000, 0xFF00, 0xFF, 32, 32, false});
    ASSERT_TRUE(argb);
    EXPECT_TRUE(argb->has_alpha);
    EXPECT_EQ(argb->alpha_shift, 24u);
    EXPECT_EQ(argb->convert(0x80112233u), 0x80112233u);

    const auto rgba = derive_pixel_layout({true, 32, 0xFF000000, 0xFF0000, 0xFF00, 32, 32, false});
    ASSERT_TRUE(rgba);
    // Colour fills the upper three bytes, so alpha goes to the free one at the bottom: 0x80112233
    // becomes 0x112233 shifted up by eight, with 0x80 below it.
    EXPECT_EQ(rgba->alpha_shift, 0u);
    EXPECT_EQ(rgba->convert(0x80112233u), 0x11223380u);

    const auto rgb = derive_pixel_layout({});
    ASSERT_TRUE(rgb);
    EXPECT_FALSE(rgb->has_alpha);
    // Shift 0 is also the true shift of the layout above, so has_alpha must be read to tell the
    // two apart.
    EXPECT_EQ(rgb->alpha_shift, 0u);

    // Every word byte-swapped for a server that wants the most significant byte first.
    const auto msb = derive_pixel_layout({true, 24, 0xFF0000, 0xFF00, 0xFF, 32, 32, true});
    ASSERT_TRUE(msb);
    // Alpha goes first, giving 0x00112233, and then the bytes are reversed, which leaves the zero
    // byte at the bottom.
    EXPECT_EQ(msb->convert(0xFF112233u), 0x33221100u);
    EXPECT_EQ(msb->convert(0x00A1B2C3u), 0xC3B2A100u);

    const auto bgr = derive_pixel_layout({true, 24, 0xFF, 0xFF00, 0xFF0000, 32, 32, false});
    ASSERT_TRUE(bgr);
    EXPECT_EQ(bgr->convert(0xFF112233u), 0x00332211u);
}

}  // namespace
}  // namespace tv::editor
