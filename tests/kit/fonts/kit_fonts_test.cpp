/*
 * Checks which font each kit text family draws with, by comparing the glyph advances Dear ImGui
 * baked with advances FreeType computes from the same font bytes. The Reference struct is that
 * second measurement, and the KitFonts fixture supplies a context with the kit's fonts registered.
 * A character must be noted on a font before its glyph is looked up, which the glyph helper does
 * for the tests outside a frame. Other tests cover text styles, catalog coverage, font data that
 * cannot be loaded, fonts first asked for inside a frame, and the form of variation axis tags.
 */
#include "kit/context.hpp"
#include "kit/fonts/embedded_fonts.hpp"
#include "kit/fonts/font_assets.hpp"
#include "kit/fonts/font_manager.hpp"
#include "kit/fonts/kit_fonts.hpp"
#include "kit/i18n/kit_catalog.hpp"
#include "kit/imgui_bridge.hpp"
#include "common/utf8.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>
#include <vector>

namespace tv::kit {
namespace {

using Names = std::vector<std::string>;

// Advances as FreeType gives them at Dear ImGui's size request (the font's real height
// in pixels), optionally at variation coordinates.
struct Reference {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    Reference(std::span<const unsigned char> bytes, int px, std::vector<std::pair<FT_ULong, float>> axes = {}) {
        FT_Init_FreeType(&library);
        // FreeType reads the face straight from these bytes without copying them, so they must
        // outlive the Reference.
        FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face);
        if (!axes.empty()) {
            FT_MM_Var* mm = nullptr;
            FT_Get_MM_Var(face, &mm);
            std::vector<FT_Fixed> coords(mm->num_axis);
            for (FT_UInt a = 0; a < mm->num_axis; ++a) {
                // Each axis starts at the font's own default, so an axis the caller does not name
                // keeps it and a tag the font lacks has no effect.
                coords[a] = mm->axis[a].def;
                for (const auto& [tag, value] : axes) {
                    // Design coordinates are 16.16 fixed point: a weight of 500 becomes 500 *
                    // 65536 = 32768000.
                    if (mm->axis[a].tag == tag) coords[a] = static_cast<FT_Fixed>(value * 65536.0f);
                }
            }
            FT_Set_Var_Design_Coordinates(face, mm->num_axis, coords.data());
            FT_Done_MM_Var(library, mm);
        }
        // As the kit bakes: the size is the em, hinted by the auto-hinter to whole pixels.
        FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(px) * 64, 72, 72);
    }
    ~Reference() {
        // A face belongs to its library and would be freed along with it, so it has to be released
        // first.
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    float advance(char32_t c) const {
        // The flags decide the hinting and with it the rounding of the advance, so they must match
        // what the kit bakes with, or the comparisons below drift apart.
        FT_Load_Char(face, c, FT_LOAD_NO_BITMAP | FT_LOAD_FORCE_AUTOHINT | FT_LOAD_TARGET_NORMAL);
        // Advances come in 1/64 pixel: 1152 gives 18.0.
        return static_cast<float>(face->glyph->advance.x) / 64.0f;
    }
};

// Packs four characters with the first in the highest byte, as FreeType stores axis tags: "wght"
// becomes 0x77676874. It reads t[0] to t[3] unchecked, so the string needs at least four
// characters.
constexpr FT_ULong tag(const char* t) {
    return (FT_ULong(t[0]) << 24) | (FT_ULong(t[1]) << 16) | (FT_ULong(t[2]) << 8) | FT_ULong(t[3]);
}

class KitFonts : public ::testing::Test {
protected:
    KitFonts() { kit_font_definitions(context); }
    FontManager& fonts() { return context.fonts(); }
    // The glyph as text laid out in the family gets it: characters are baked once met.
    const ImFontGlyph* glyph(std::string_view family, float size, char32_t c) {
        ImGuiScope scope(context);
        const FontId id{size, std::string(family)};
        std::string text;
        append_utf8(text, c);
        // Noting comes before the lookup because a character is baked only once it has been met.
        // The font is then asked for again, so the lookup does not rest on the pointer from before
        // the note.
        fonts().note_characters(fonts().font(id), text);
        ImFont* font = fonts().font(id);
        return font == nullptr ? nullptr : font->FindGlyphNoFallback(static_cast<ImWchar>(c));
    }
    Context context;
    // Depends on the machine: without a CJK font the bytes are empty, and the tests shorten their
    // expectations or skip the CJK part.
    bool has_cjk = !cjk_font_bytes().empty();
};

// The order of names is the order in which fonts are tried for a character, so the lists are
// compared whole. The CJK font is expected last, and only where the machine has one.
TEST_F(KitFonts, FamiliesReadInTheKitsOrder) {
    Names cjk = has_cjk ? Names{"zelko-cjk"} : Names{};
    // Takes the list by value and extends that copy.
    auto with_cjk = [&](Names names) {
        names.insert(names.end(), cjk.begin(), cjk.end());
        return names;
    };
    EXPECT_EQ(fonts().family(family_proportional), with_cjk({"zelko-inter-regular", "DejaVuSans"}));
    // The monospace family is expected to be the default list with only the CJK font added, so the
    // interface font must not appear in it.
    EXPECT_EQ(fonts().family(family_monospace), with_cjk(FontDefinitions::defaults().families.at("Monospace")));
    EXPECT_EQ(fonts().family(family_emphasis), with_cjk({"zelko-inter-emphasis", "zelko-ui-fallback-DejaVuSans"}));
    EXPECT_EQ(fonts().family(family_button), with_cjk({"zelko-inter-button", "zelko-ui-fallback-DejaVuSans"}));
    EXPECT_EQ(fonts().family(family_monospace).front(), "DejaVuSansMono");
}

// Sums the advances of a sample text and compares the sum with FreeType's at the expected weight
// and at a weight another family uses. The second comparison is needed because neighbouring
// weights are close: with a sum 9 px from the right weight and 2 px from the wrong one, the
// tolerance alone would still pass.
TEST_F(KitFonts, EachFamilyDrawsTheInterfaceFontAtItsWeight) {
    struct Case {
        std::string_view family;
        float weight;
        float other_weight;
    };
    const std::string sample = "Hamburgefonstiv Quartz 0123456789";
    for (const Case& c : {Case{family_proportional, 400, 500}, Case{family_button, 500, 400}, Case{family_emphasis, 600, 500}}) {
        SCOPED_TRACE(std::string(c.family));
        const Reference right(ui_font_bytes(), 48, {{tag("wght"), c.weight}, {tag("opsz"), 14.0f}});
        const Reference wrong(ui_font_bytes(), 48, {{tag("wght"), c.other_weight}, {tag("opsz"), 14.0f}});
        float got = 0, want = 0, other = 0;
        for (char ch : sample) {
            const ImFontGlyph* g = glyph(c.family, 48.0f, static_cast<unsigned char>(ch));
            ASSERT_NE(g, nullptr);
            got += g->AdvanceX;
            want += right.advance(static_cast<unsigned char>(ch));
            other += wrong.advance(static_cast<unsigned char>(ch));
        }
        // Allows half a pixel of rounding per character, 16.5 px for the 33 characters here.
        EXPECT_NEAR(got, want, 0.5f * static_cast<float>(sample.size()));
        EXPECT_LT(std::abs(got - want), std::abs(got - other));
    }
}

TEST_F(KitFonts, GlyphsTheInterfaceFontLacksComeFromBehindIt) {
    // "ɕ" only DejaVu has; "關" only the CJK font.
    const Reference sans(embedded_dejavu_sans(), 32);
    const Reference mono(embedded_dejavu_sans_mono(), 32);
    EXPECT_FALSE(fonts().font_has_glyph("zelko-inter-regular", U'ɕ'));
    for (std::string_view family : {family_proportional, std::string_view(family_monospace), std::string_view(family_button),
                                    std::string_view(family_emphasis)}) {
        SCOPED_TRACE(std::string(family));
        const ImFontGlyph* g = glyph(family, 32.0f, U'ɕ');
        ASSERT_NE(g, nullptr);
        // The advances must be equal, not just near, so a glyph taken from a font with another
        // advance fails. Monospace text is expected to fall back to DejaVu Sans Mono and the other
        // families to DejaVu Sans.
        EXPECT_EQ(g->AdvanceX, (family == family_monospace ? mono : sans).advance(U'ɕ'));
    }
    // The skip returns from the test here, after the DejaVu checks, so those still run on a
    // machine without a CJK font.
    if (!has_cjk) GTEST_SKIP() << "no CJK font on this machine (fonts-noto-cjk)";
    const Reference cjk(cjk_font_bytes(), 32);
    EXPECT_FALSE(fonts().font_has_glyph("zelko-inter-button", U'關'));
    for (std::string_view family : {std::string_view(family_button), family_proportional, std::string_view(family_emphasis)}) {
        const ImFontGlyph* g = glyph(family, 32.0f, U'關');
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->AdvanceX, cjk.advance(U'關'));
    }
}

TEST_F(KitFonts, ButtonAndHeadingStylesMoveToTheKitFamilies) {
    const TextStyles before = TextStyles::defaults();
    for (bool dark : {true, false}) {
        const auto styles = fonts().text_styles(dark);
        // Only the family changes: the size must still be that of the default style, in the dark
        // and the light set alike.
        EXPECT_EQ(styles->get(TextStyle::Heading), (FontId{before.get(TextStyle::Heading)->size, family_emphasis}));
        EXPECT_EQ(styles->get(TextStyle::Button), (FontId{before.get(TextStyle::Button)->size, family_button}));
        for (TextStyle s : {TextStyle::Small, TextStyle::Body, TextStyle::Monospace}) EXPECT_EQ(styles->get(s), before.get(s));
    }
}

// A caller may hold a style set while the fonts are installed. The set it holds must keep the old
// family, while a set fetched afterwards shows the new one, so the install has to replace the set
// rather than write into the shared one.
TEST(KitFontStyles, ASharedStyleIsCopiedBeforeItChanges) {
    Context context;
    const std::shared_ptr<const TextStyles> held = context.fonts().text_styles(true);
    install_fonts_write(context);
    EXPECT_EQ(held->get(TextStyle::Button)->family, family_proportional);
    EXPECT_EQ(context.fonts().text_styles(true)->get(TextStyle::Button)->family, family_button);
    EXPECT_EQ(context.fonts().text_styles(false)->get(TextStyle::Heading)->family, family_emphasis);
}

TEST_F(KitFonts, EveryCatalogCharacterHasAGlyph) {
    std::string missing;
    // Notes the whole text first and then walks it by code point, adding the decimal value of any
    // character without a glyph to the list: a missing "關" would add "38364 ".
    auto check = [&](std::string_view text) {
        ImGuiScope scope(context);
        const FontId id{13.0f, std::string(family_proportional)};
        fonts().note_characters(fonts().font(id), text);  // as laying the text out does
        ImFont* font = fonts().font(id);
        for (const char* p = text.data(); p < text.data() + text.size();) {
            unsigned int c = 0;
            p += ImTextCharFromUtf8(&c, p, text.data() + text.size());
            // Only the interface font and the CJK font count here. A character that just DejaVu
            // could draw is reported as missing, even though the text would still show it.
            const bool in_fonts = fonts().font_has_glyph("zelko-inter-regular", c) ||
                                  (has_cjk && fonts().font_has_glyph("zelko-cjk", c));
            if (!in_fonts || font->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr) {
                missing += std::to_string(c) + " ";
            }
        }
    };
    for (int l = 0; l < language_count; ++l) {
        const auto language = static_cast<Language>(l);
        // Without a CJK font languages 1 to 4 are passed over, so their characters are not
        // reported as missing.
        if (!has_cjk && l >= 1 && l <= 4) continue;
        for (const CatalogEntry& row : kit_catalog_rows(language)) check(row.message);
        for (const auto& [_, text] : dialog_text_fields(dialog_texts_for(language))) check(text);
    }
    EXPECT_EQ(missing, "");
}

// Registers one good font in front and two unusable ones behind it. The unusable ones must neither
// stop the atlas from being built nor leave the family without glyphs.
TEST(KitFontsWithoutCjk, UnloadableDataIsLeftOutAndTextStillDraws) {
    Context context;
    FontManager& fonts = context.fonts();
    fonts.add_font("zelko-inter-regular", inter_font_with_axes(400.0f), {{std::string(family_proportional), FontPriority::Highest}});
    // Static because FontData refers to bytes it does not own: a plain local array declared after
    // the context would be gone before the context is destroyed.
    static const unsigned char not_a_font[] = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 0};
    fonts.add_font("broken", FontData{not_a_font, 0, {}, {}}, {{std::string(family_proportional), FontPriority::Lowest}});
    fonts.add_font("empty", FontData{}, {{std::string(family_proportional), FontPriority::Lowest}});
    ImGuiScope scope(context);
    ImFont* font = fonts.font(FontId{14.0f, std::string(family_proportional)});
    ASSERT_NE(font, nullptr);
    EXPECT_NE(font->FindGlyphNoFallback('A'), nullptr);
    EXPECT_TRUE(ImGui::GetIO().Fonts->IsBuilt());
    // The huge width limit and the wrap width of 0 keep the text on one line, so x is its full
    // width.
    EXPECT_GT(font->CalcTextSizeA(14.0f, 1e9f, 0.0f, "Hello").x, 20.0f);
}

// Fonts and characters first asked for inside a frame: a pass without input to lose is
// drawn again with them baked; a pass with a click is shown with stand-ins, and the next
// frame, which comes at once, has them.
TEST_F(KitFonts, FontsAndCharactersAskedForInAFrameArriveInThatFrameOrTheNext) {
    struct Case {
        const char* name;
        float size;
        const char* text;
        bool click;
    };
    FrameInput input;
    input.viewport.size = {400.0f, 300.0f};
    context.run_frame(input, [](Context&) {});  // sizing frame
    double time = 1.0;
    // Neither size has been asked for earlier in this test, so both cases start with a font that
    // still has to be baked.
    for (const Case& c : {Case{"no input", 37.0f, "\u0255", false}, Case{"a click", 41.0f, "\u2693", true}}) {
        SCOPED_TRACE(c.name);
        // The generation tells whether the atlas was rebuilt: it must change within the frame in
        // the case without input, and only after it in the case with a click.
        const std::uint64_t generation = fonts().atlas_generation();
        FrameInput frame = input;
        frame.time = (time += 1.0);
        if (c.click) {
            frame.events.push_back(PointerMoved{{10.0f, 10.0f}});
            frame.events.push_back(PointerButtonEvent{{10.0f, 10.0f}, PointerButton::Primary, true, {}});
        }
        // The callback can run more than once per frame, so each pass adds an entry and the last
        // entry describes the pass that is shown.
        std::vector<std::pair<float, bool>> seen;  // per pass: the font's size, whether it has the glyph
        const FrameOutput asked = context.run_frame(frame, [&](Context& ctx) {
            ImFont* font = ctx.fonts().font(FontId{c.size, std::string(family_button)});
            ctx.fonts().note_characters(font, c.text);
            std::string_view text = c.text;
            std::size_t at = 0;
            const char32_t ch = next_code_point(text, at);
            seen.emplace_back(font->FontSize, font->FindGlyphNoFallback(static_cast<ImWchar>(ch)) != nullptr);
        });
        ASSERT_FALSE(seen.empty());
        if (!c.click) {
            EXPECT_EQ(seen.back(), (std::pair{c.size, true}));  // the pass shown has them
            EXPECT_EQ(asked.passes, static_cast<int>(seen.size()));
            EXPECT_NE(fonts().atlas_generation(), generation);
            continue;
        }
        // A second pass would have to do without the click, so exactly one pass may run even
        // though the font is not ready.
        EXPECT_EQ(seen.size(), 1u);  // the click's pass is shown, with a stand-in
        EXPECT_NE(seen.back().first, c.size);
        EXPECT_EQ(asked.redraw_after, 0.0);  // the next frame comes at once to show them
        EXPECT_EQ(fonts().atlas_generation(), generation);
        // The follow-up frame carries no events, so nothing in it holds back the new font.
        frame.events.clear();
        frame.time = (time += 1.0);
        context.run_frame(frame, [&](Context& ctx) {
            ImFont* font = ctx.fonts().font(FontId{c.size, std::string(family_button)});
            EXPECT_EQ(font->FontSize, c.size);
            EXPECT_NE(font->FindGlyphNoFallback(0x2693), nullptr);  // an anchor: DejaVu has it, outside ASCII
        });
        EXPECT_NE(fonts().atlas_generation(), generation);
    }
}

// The table fixes the rule: one to four printable ASCII characters, with spaces only at the end.
// So "ab" and "ab  " pass, while "a b " and " abc" fail. A refused tag must leave the coordinate
// list as it was.
TEST(KitFontAxes, TagsAreChecked) {
    struct Case {
        std::string_view tag;
        bool ok;
    };
    for (const Case& c : {Case{"wght", true}, Case{"opsz", true}, Case{"ab  ", true}, Case{"ab", true}, Case{" abc", false},
                          Case{"a b ", false}, Case{"abcde", false}, Case{"", false}, Case{"ab\x7f", false}, Case{"w\tgh", false}}) {
        std::vector<VariationCoord> coords;
        EXPECT_EQ(push_variation_axes(coords, c.tag, 1.0f), c.ok) << c.tag;
        EXPECT_EQ(coords.size(), c.ok ? 1u : 0u);
    }
    const FontData inter = inter_font_with_axes(500.0f);
    ASSERT_EQ(inter.variations.size(), 2u);
    EXPECT_EQ(inter.variations[0], (VariationCoord{{'w', 'g', 'h', 't'}, 500.0f}));
    EXPECT_EQ(inter.variations[1], (VariationCoord{{'o', 'p', 's', 'z'}, 14.0f}));
    // Comparing the pointers shows that the font data is shared by the weights, not copied for
    // each.
    EXPECT_EQ(inter.bytes.data(), ui_font_bytes().data());
}

}  // namespace
}  // namespace tv::kit
