/*
 * Tests text measurement, shortening with an ellipsis, title row widths and shrinking text to fit
 * a cell. Limits are mostly derived from widths measured through the same fonts, so the cases sit
 * right at the boundary between fitting and not fitting. Shortened results are compared with a
 * slow scan over every character prefix, which serves as the reference. Each test gets a fresh
 * fixture with its own context, so changing the fonts' text styles in one does not affect another.
 */
#include "kit/context.hpp"
#include "kit/fonts/font_manager.hpp"
#include "kit/fonts/kit_fonts.hpp"
#include "kit/text/text_layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv::kit {
namespace {

class TextLayout : public ::testing::Test {
protected:
    TextLayout() { kit_font_definitions(context); }
    FontManager& fonts() { return context.fonts(); }
    float width(std::string_view text) { return text_width(fonts(), text, font); }

    // The longest character prefix whose "…" form fits, by scanning every prefix.
    std::string reference_elision(std::string_view text, float max_width) {
        // Starting from the bare ellipsis makes it the answer when no prefix fits, even if the
        // ellipsis itself is wider than max_width.
        std::string best(ellipsis);
        for (std::size_t i = 1; i <= text.size(); ++i) {
            // Skips lengths that would end inside a UTF-8 character: for "Ü" (two bytes) length 1
            // is passed over and 2 is tried. The size check comes first so that the full length is
            // tried without reading past the end.
            if (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
            std::string candidate = std::string(text.substr(0, i)) + std::string(ellipsis);
            // The scan goes on after a miss, so the last hit is the longest. The half point
            // matches the slack that elide_text allows.
            if (width(candidate) <= max_width + 0.5f) best = candidate;
        }
        return best;
    }

    Context context;
    FontId font{12.5f, std::string(family_proportional)};
};

TEST_F(TextLayout, MeasuresOneLineInTheFontsSize) {
    const Galley g = layout_text(fonts(), "Output level", font);
    EXPECT_EQ(g.text, "Output level");
    EXPECT_EQ(g.min.x, 0.0f);
    EXPECT_GT(g.width(), 50.0f);
    EXPECT_LT(g.width(), 90.0f);
    EXPECT_NEAR(g.height(), 12.5f, 1.0f);
    // Glyph advances are whole pixels, so sizes scale only roughly (12.5 is drawn at the 13
    // pixels it is baked at, so twice that is 26); no wrapping at any width.
    EXPECT_GT(text_width(fonts(), "Output level", FontId{26.0f, font.family}), 1.8f * g.width());
    // Joining two copies adds exactly one space width, so advances simply sum and nothing is
    // adjusted at the joins.
    EXPECT_NEAR(width("Output level Output level"), 2.0f * g.width() + width(" "), 0.01f);
    EXPECT_EQ(width(""), 0.0f);
}

TEST_F(TextLayout, ElisionFollowsTheSlackAndTheEllipsisRules) {
    const std::string text = "Reverb and delay";
    const float whole = width(text);
    const float dots = width(ellipsis);
    struct Case {
        const char* what;
        std::string_view text;
        float max_width;
        bool shortened;
        std::string expected;  // empty: the reference scan
    };
    const std::vector<Case> cases = {
        {"empty text is never shortened", "", 0.0f, false, ""},
        {"exactly fits", text, whole, false, text},
        {"0.5 over still fits", text, whole - 0.5f, false, text},
        {"more than 0.5 over is shortened", text, whole - 0.75f, true, ""},
        {"narrower than the ellipsis gives it alone", text, dots - 0.01f, true, std::string(ellipsis)},
        {"zero width", text, 0.0f, true, std::string(ellipsis)},
        {"just the ellipsis", text, dots, true, ""},
        {"half", text, whole / 2.0f, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ElidedText e = elide_text(fonts(), c.text, font, c.max_width);
        EXPECT_EQ(e.shortened, c.shortened);
        // An empty expected value means the reference scan only for shortened cases. The empty
        // text is compared with "" directly, since the scan would return an ellipsis for it.
        const std::string want = c.shortened && c.expected.empty() ? reference_elision(c.text, c.max_width) : c.expected;
        EXPECT_EQ(e.galley.text, want);
        // The lone ellipsis is exempt because it is returned even when the room is zero.
        if (e.shortened && e.galley.text != ellipsis) EXPECT_LE(e.galley.width(), c.max_width + 0.5f);
    }
}

TEST_F(TextLayout, CutsFallBetweenCharactersAndKeepTrailingSpaces) {
    // Covers characters of two bytes (umlauts, Cyrillic), three (Chinese) and four (the escaped
    // one), plus a run of spaces. The "y" after \xB8 is not a hex digit, so it ends the escape.
    const std::vector<std::string> texts = {"Überprüfung läuft gerade", "Загрузка пресета", "關閉退出設定檔案",
                                            "ab    cdefgh", "x\xF0\x9F\x8E\xB8y guitar"};
    for (const std::string& text : texts) {
        const float whole = width(text);
        for (float fraction : {0.2f, 0.35f, 0.5f, 0.65f, 0.8f, 0.95f}) {
            SCOPED_TRACE(text + " at " + std::to_string(fraction));
            const float max = whole * fraction;
            const ElidedText e = elide_text(fonts(), text, font, max);
            EXPECT_TRUE(e.shortened);
            EXPECT_EQ(e.galley.text, reference_elision(text, max));
            ASSERT_TRUE(e.galley.text.ends_with(ellipsis));
            const std::string prefix = e.galley.text.substr(0, e.galley.text.size() - ellipsis.size());
            EXPECT_EQ(text.substr(0, prefix.size()), prefix);
            // The first byte left out must not be a continuation byte (10xxxxxx), otherwise the
            // cut has split a character.
            if (prefix.size() < text.size()) EXPECT_NE(static_cast<unsigned char>(text[prefix.size()]) & 0xC0, 0x80);
        }
    }
    // "ab " fits with its space kept rather than trimmed.
    const float keep_space = width("ab " + std::string(ellipsis));
    EXPECT_EQ(elide_text(fonts(), "ab    cdefgh", font, keep_space).galley.text, "ab " + std::string(ellipsis));
}

TEST_F(TextLayout, TitleRowsAddPaddingAndGaps) {
    // Read before the Button style is cleared at the end of this test; dereferencing it requires
    // that the default styles define one.
    const FontId button{fonts().text_styles(true)->get(TextStyle::Button)->size, family_button};
    const float a = text_width(fonts(), "Rack", button);
    const float b = text_width(fonts(), "Presets", button);
    const std::string_view one[] = {"Rack"};
    const std::string_view two[] = {"Rack", "Presets"};
    EXPECT_FLOAT_EQ(title_text_width(context, one), a + 14.0f);
    // Two titles take 14 points of padding each, 28 in total, plus a gap of 1 between them.
    EXPECT_FLOAT_EQ(title_text_width(context, two), a + b + 28.0f + 1.0f);
    EXPECT_EQ(title_text_width(context, {}), 0.0f);
    // The button font is weight 500, so wider than the regular one.
    EXPECT_GT(text_width(fonts(), "Presets and Rack", FontId{40.0f, std::string(family_button)}),
              text_width(fonts(), "Presets and Rack", FontId{40.0f, std::string(family_proportional)}));

    // A style without a Button font measures in proportional 14.
    context.fonts().text_styles_slot(true)->fonts[static_cast<std::size_t>(TextStyle::Button)].reset();
    // The slot was changed in place, so the same call now takes the fallback font. Checks that
    // need the Button style have to come before this point.
    EXPECT_FLOAT_EQ(title_text_width(context, one),
                    text_width(fonts(), "Rack", FontId{14.0f, std::string(family_proportional)}) + 14.0f);
}

// A label that does not fit its cell is set smaller before it is cut, and a cut ends in "…".
TEST_F(TextLayout, FittingSetsTheTextSmallerBeforeCuttingIt) {
    const FontId eleven{11.0f, std::string(family_proportional)};
    const std::string text = "Corte de graves";
    const float whole = text_width(fonts(), text, eleven);
    const float at_min = text_width(fonts(), text, FontId{8.5f, std::string(family_proportional)});
    struct Case {
        const char* what;
        float room;
        bool smaller;
        bool shortened;
    };
    // The second room is the midpoint of the two measured widths: too narrow at size 11, wide
    // enough at 8.5. The last is 10 below the smallest width, so shrinking alone cannot be enough.
    const Case cases[] = {
        {"fits at its size", whole + 1.0f, false, false},
        {"fits smaller", (whole + at_min) / 2.0f, true, false},
        {"fits at the least size", at_min + 0.25f, true, false},
        {"cut at the least size", at_min - 10.0f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FittedText f = fit_text(fonts(), text, eleven, c.room, 8.5f);
        EXPECT_EQ(f.shortened, c.shortened);
        EXPECT_EQ(f.font.size < eleven.size, c.smaller);
        EXPECT_GE(f.font.size, 8.5f);
        EXPECT_EQ(f.font.family, eleven.family);
        // Holds for all four cases, with the same half-point slack as elision.
        EXPECT_LE(text_width(fonts(), f.text, f.font), c.room + 0.5f);
        if (c.shortened) {
            EXPECT_TRUE(f.text.ends_with(ellipsis)) << f.text;
        } else {
            EXPECT_EQ(f.text, text);
            // The largest quarter-point size that fits: a quarter point more does not.
            if (c.smaller)
                EXPECT_GT(text_width(fonts(), text, FontId{f.font.size + 0.25f, eleven.family}), c.room + 0.5f);
        }
    }
    // Empty text stays empty even with no room at all; it does not turn into an ellipsis.
    EXPECT_EQ(fit_text(fonts(), "", eleven, 0.0f, 8.5f).text, "");
}

}  // namespace
}  // namespace tv::kit
