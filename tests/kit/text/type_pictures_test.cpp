// Text drawn at the sizes asked: each face's em equals the size, and stems stay whole at
// half-point sizes and at 1.5 and 2 pixels per point (kit-type-*.png); thin icon strokes
// ink whole pixels too. The text editor's hint, text and cursor are as many points tall at
// 2 pixels per point as at 1.

#include "../gl_screen.hpp"

#include "kit/fonts/embedded_fonts.hpp"
#include "kit/fields/text_editor.hpp"
#include "kit/fonts/font_assets.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/text/label.hpp"
#include "kit/text/text_paint.hpp"
#include "kit/ui.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

namespace tv::kit {
namespace {

using test::GlScreen;
using test::Pixels;

constexpr int screen_w = 240;
constexpr int screen_h = 120;

// The outline height of a character's glyph as a fraction of the em, read with FreeType.
std::optional<float> glyph_height_em(std::span<const unsigned char> bytes, char32_t c) {
    if (bytes.empty()) return std::nullopt;
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return std::nullopt;
    std::optional<float> out;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) == 0) {
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
        const FT_UInt index = FT_Get_Char_Index(face, c);
        if (index != 0 && FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) == 0)
            out = static_cast<float>(face->glyph->metrics.height) / static_cast<float>(face->units_per_EM);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return out;
}

// White text on black: the red channel is the ink's coverage.
struct Ink {
    int top = -1, bottom = -1, left = -1, right = -1;  // inclusive pixel bounds
    float height = 0.0f;                               // rows inked at least half
};

Ink measure_ink(const Pixels& p, int x0, int y0, int x1, int y1) {
    Ink ink;
    for (int y = y0; y < y1; ++y) {
        int row_max = 0;
        for (int x = x0; x < x1; ++x) {
            const int v = p.at(x, y)[0];
            row_max = std::max(row_max, v);
            if (v > 0) {
                ink.left = ink.left < 0 ? x : std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
            }
        }
        if (row_max > 0) {
            if (ink.top < 0) ink.top = y;
            ink.bottom = y;
        }
        if (row_max >= 128) ink.height += 1.0f;
    }
    return ink;
}

// The strongest column's weakest pixel over the middle half of the ink's rows: 255 when
// some column of the stem is fully inked from top to bottom.
int stem_core(const Pixels& p, const Ink& ink) {
    const int h = ink.bottom - ink.top + 1;
    int best = 0;
    for (int x = ink.left; x <= ink.right; ++x) {
        int weakest = 255;
        for (int y = ink.top + h / 4; y <= ink.bottom - h / 4; ++y) weakest = std::min<int>(weakest, p.at(x, y)[0]);
        best = std::max(best, weakest);
    }
    return best;
}

Pixels draw(GlScreen& screen, float ppp, const std::string& text, const FontId& font) {
    screen.set_pixels_per_point(ppp);
    auto ui = [&](Context& ctx) {
        Ui u(ctx);
        paint_text(Painter::current(), ctx.fonts(), {20.0f, 20.0f}, {}, text, font, Color::hex(0xFFFFFF));
    };
    screen.render(0, 0, 0, ui);
    screen.render(0, 0, 0, ui);
    return screen.render(0, 0, 0, ui);
}

void save(const Pixels& p, const std::string& name) {
    const auto path = test::picture_dir() / name;
    ASSERT_TRUE(test::write_png(path, p)) << path;
}

// A size is an em: the interface font's capital and a CJK ideograph come out as tall as the
// size times their share of the em.
void sizes_are_ems(GlScreen& screen) {
    const auto cap = glyph_height_em(embedded_inter_instance(400), U'H');
    ASSERT_TRUE(cap);
    const Pixels latin = draw(screen, 1.0f, "H", proportional_font(13.0f));
    const Ink h = measure_ink(latin, 0, 0, screen_w, screen_h);
    ::testing::Test::RecordProperty("cap_height_13", std::to_string(h.height));
    EXPECT_NEAR(h.height, 13.0f * *cap, 0.5f) << "13-point capital, rows " << h.top << ".." << h.bottom;
    save(draw(screen, 1.0f, "Hg 国语 Ag", proportional_font(13.0f)), "kit-type-em.png");

    const auto box = glyph_height_em(cjk_font_bytes(), U'国');
    if (!box) GTEST_SKIP() << "no CJK font on this system";
    const Pixels cjk = draw(screen, 1.0f, "国", proportional_font(12.0f));
    const Ink g = measure_ink(cjk, 0, 0, screen_w, screen_h);
    ::testing::Test::RecordProperty("cjk_height_12", std::to_string(g.height));
    EXPECT_NEAR(g.height, 12.0f * *box, 1.0f) << "12-point ideograph, rows " << g.top << ".." << g.bottom;
}

void half_point_stems_are_whole(GlScreen& screen) {
    for (const float ppp : {1.0f, 1.5f, 2.0f}) {
        const Pixels p = draw(screen, ppp, "l", proportional_font(12.5f));
        const Ink ink = measure_ink(p, 0, 0, screen_w, screen_h);
        ASSERT_GE(ink.top, 0) << ppp;
        const int core = stem_core(p, ink);
        ::testing::Test::RecordProperty("stem_core_x" + std::to_string(static_cast<int>(ppp * 10)), std::to_string(core));
        EXPECT_GE(core, 245) << "12.5-point stem at " << ppp << " pixels per point";
        // As tall in pixels as the scale makes it: the "l" rises about 0.76 em.
        EXPECT_NEAR(static_cast<float>(ink.bottom - ink.top + 1), 12.5f * ppp * 0.76f, 1.0f + 0.5f * ppp) << ppp;
    }
    save(draw(screen, 2.0f, "Stimmung 12,5 Illi 调音", proportional_font(12.5f)), "kit-type-2x.png");
}

// Dear ImGui draws the editor's text: at 2 pixels per point its ink is twice as tall as at
// 1 and as tall as the kit's own text, not four times (fonts are baked in pixels, the
// layout is in points). Heights count rows inked at least half: the faint top and bottom
// rows move with hinting, which differs between the two pixel sizes.
void editor_text_is_as_many_points_tall_at_every_scale(GlScreen& screen) {
    struct Case {
        const char* name;
        std::string text;
        std::string_view hint;
        bool focused;  // shows the cursor alone
    };
    const Case cases[] = {{"hint", "", "Find a guitar rig", false}, {"text", "Find a guitar rig", "", false}, {"cursor", "", "", true}};
    const FontId font = proportional_font(13.0f);
    for (const Case& c : cases) {
        Ink ink[2];
        for (int i = 0; i < 2; ++i) {
            const float ppp = i == 0 ? 1.0f : 2.0f;
            screen.set_pixels_per_point(ppp);
            const Id id = Id::from_hash(0x7e57ed17);
            std::string text = c.text;
            auto ui = [&](Context& ctx) {
                Ui u(ctx);
                if (c.focused) ctx.request_focus(id);
                TextEditor editor;
                editor.id = id;
                editor.rect = Rect{{20.0f, 20.0f}, {110.0f, 48.0f}};
                editor.font = font;
                editor.hint = c.hint;
                editor.hint_color = Color::hex(0xFFFFFF);
                editor.text_color = Color::hex(0xFFFFFF);
                editor.show(u, text);
            };
            screen.render(0, 0, 0, ui);
            screen.render(0, 0, 0, ui);
            const Pixels p = screen.render(0, 0, 0, ui);
            ink[i] = measure_ink(p, 0, 0, screen_w, screen_h);
            ASSERT_GE(ink[i].top, 0) << c.name << " drew nothing at " << ppp;
            if (i == 1) save(p, std::string("kit-type-editor-") + c.name + "-2x.png");
        }
        ::testing::Test::RecordProperty(std::string("editor_") + c.name + "_1x", std::to_string(ink[0].height));
        ::testing::Test::RecordProperty(std::string("editor_") + c.name + "_2x", std::to_string(ink[1].height));
        EXPECT_GE(ink[0].height, 8.0f) << c.name;
        EXPECT_NEAR(ink[1].height, 2.0f * ink[0].height, 2.0f) << c.name << ": " << ink[0].height << " px at 1x";
        const std::string shown = c.text.empty() ? std::string(c.hint) : c.text;
        if (shown.empty()) continue;
        const Ink own = measure_ink(draw(screen, 2.0f, shown, font), 0, 0, screen_w, screen_h);
        EXPECT_NEAR(ink[1].height, own.height, 1.0f) << c.name << " against the kit's text";
        EXPECT_NEAR(ink[1].bottom - ink[1].top, own.bottom - own.top, 1) << c.name << " against the kit's text";
    }
}

// One screen for the suite: a second window on the fixture's display can fail to connect.
// A 12-point plus at 1x: each bar is one strongly inked row or column, not two grey ones.
void thin_icon_strokes_are_whole(GlScreen& screen) {
    screen.set_pixels_per_point(1.0f);
    auto ui = [&](Context& ctx) {
        Ui u(ctx);
        paint_icon(icons::plus, Painter::current(), {{20.0f, 20.0f}, {32.0f, 32.0f}}, Color::hex(0xFFFFFF));
    };
    for (int i = 0; i < 2; ++i) screen.render(0, 0, 0, ui);
    const Pixels p = screen.render(0, 0, 0, ui);
    save(p, "kit-icon-plus-12.png");
    // The bar's row: the one at the plus's middle column with the most ink, away from the stem.
    int best_row = 0, best = 0, best_col = 0, best_c = 0;
    for (int y = 18; y < 34; ++y)
        if (p.at(22, y)[0] > best) best = p.at(22, y)[0], best_row = y;
    for (int x = 18; x < 34; ++x)
        if (p.at(x, 22)[0] > best_c) best_c = p.at(x, 22)[0], best_col = x;
    ::testing::Test::RecordProperty("plus_bar_row_ink", std::to_string(best));
    ::testing::Test::RecordProperty("plus_stem_column_ink", std::to_string(best_c));
    EXPECT_GE(best, 200) << "horizontal bar at row " << best_row;
    EXPECT_GE(best_c, 200) << "vertical bar at column " << best_col;
}

class TypePictures : public ::testing::Test {
public:
    explicit TypePictures(void (*check)(GlScreen&)) : check_(check) {}
    static void SetUpTestSuite() { screen_ = GlScreen::open(screen_w, screen_h, why_).release(); }
    static void TearDownTestSuite() {
        delete screen_;
        screen_ = nullptr;
    }
    void TestBody() override {
        ASSERT_NE(screen_, nullptr) << "no OpenGL screen on the fixture display: " << why_;
        check_(*screen_);
    }

private:
    void (*check_)(GlScreen&);
    static inline GlScreen* screen_ = nullptr;
    static inline std::string why_;
};

const bool registered = [] {
    if (std::getenv("TV_KIT_XVFB_STATE") == nullptr) return false;
    ::testing::RegisterTest("KitTypePictures", "ASizeIsTheEm", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> TypePictures* { return new TypePictures(sizes_are_ems); });
    ::testing::RegisterTest("KitTypePictures", "HalfPointStemsHaveAFullInkCoreAtEveryScale", nullptr, nullptr, __FILE__,
                            __LINE__, []() -> TypePictures* { return new TypePictures(half_point_stems_are_whole); });
    ::testing::RegisterTest("KitTypePictures", "ThinIconStrokesInkWholePixels", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> TypePictures* { return new TypePictures(thin_icon_strokes_are_whole); });
    ::testing::RegisterTest("KitTypePictures", "EditorTextIsAsManyPointsTallAtEveryScale", nullptr, nullptr, __FILE__,
                            __LINE__, []() -> TypePictures* { return new TypePictures(editor_text_is_as_many_points_tall_at_every_scale); });
    return true;
}();

}  // namespace
}  // namespace tv::kit
